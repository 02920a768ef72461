/*
 * Gathers one clip's report in two steps: a single scan collects the damage, then the finished
 * scene list is walked to draw three pictures per scene. ScanClip hands each frame's findings to
 * the visitor, which fills a damage list by scene and the clip's damaged runs. Scenes, breaks and
 * damage entries are joined purely by index, so the visitor has to start a new entry at exactly
 * the breaks that ScanClip records in details.
 */
#include "dvseq/pictures/report_scan.h"

#include "dvseq/clips/clip_frame_reader.h"
#include "dvseq/inspect/clip_scan.h"
#include "dvseq/inspect/scene_list.h"
#include "dvseq/pictures/frame_picture.h"
#include "dvseq/pictures/image_encoder.h"

namespace dvclip {

const char kReportPictureType[] = "image/jpeg";
const float kReportPictureQuality = 0.9f;

namespace {

// Called once per damaged frame, so frames counts frames however many blocks are bad. Both kinds
// of audio fault go into one sum.
void Add(SceneDamage* scene, const DvFrameDamage& damage) {
    ++scene->frames;
    scene->concealedBlocks += damage.videoConcealedBlocks;
    scene->errorBlocks += damage.videoErrorBlocks;
    scene->audioBlocks += damage.audioErrorBlocks + damage.audioNoPackBlocks;
    scene->misplacedBlocks += damage.misplacedBlocks;
}

// A frame that cannot be drawn or encoded gives an empty string, which the page shows as "no
// picture"; the report goes on.
std::string PictureOf(ClipFrameReader& frames, const std::wstring& path, DWORD frame) {
    RgbImage image;
    std::string jpeg;
    if (!DrawClipFrame(frames, path, frame, 1, &image) || FAILED(EncodeJpeg(image, kReportPictureQuality, &jpeg)))
        return {};
    return jpeg;
}

}  // namespace

bool GatherReportClip(ClipFrameReader& frames, const ClipRequest& range, double gapSeconds, ReportClip* clip,
                      std::string* failure) {
    ClipDetails details;
    // One entry per scene: a break begins the next one.
    std::vector<SceneDamage> damage(1);
    const auto visit = [&](const FrameReport& report) {
        // The new entry comes before the damage is added, because a break belongs to the frame
        // that begins the next scene: damage in that frame counts there.
        if (report.breakKinds != 0) damage.emplace_back();
        if (!report.damage.Any()) return;
        Add(&damage.back(), report.damage);
        AddDamagedFrame(&clip->damage, static_cast<DWORD>(report.frame));
    };
    // After a failure clip->damage may already hold runs from the frames visited so far, so the
    // caller should not use the clip.
    if (!ScanClip(range, gapSeconds, &details, failure, visit)) return false;

    clip->path = range.path;
    clip->kind = details.kind;
    clip->sawDv = details.sawDv;
    clip->system = details.first.system;
    clip->firstFrame = range.firstFrame;
    clip->frames = details.framesRead;
    const std::vector<Scene> scenes = ScenesOf(details);
    for (size_t i = 0; i < scenes.size(); ++i) {
        ReportScene scene;
        scene.firstFrame = scenes[i].firstFrame;
        scene.frameCount = scenes[i].frameCount;
        scene.start = scenes[i].start;
        // Scene i + 1 begins at break i, whose values before it are scene i's last.
        scene.breakKinds = i == 0 ? 0 : details.breaks[i - 1].kinds;
        // Three scenes have two breaks, so the last scene finds none after it and takes the values
        // at the end of the scan.
        scene.end = i < details.breaks.size() ? details.breaks[i].before : details.last;
        scene.damage = i < damage.size() ? damage[i] : SceneDamage();
        // SceneRow computes the same three frame numbers for the labels, so both have to agree.
        const DWORD shown[3] = {scene.firstFrame, scene.firstFrame + scene.frameCount / 2,
                                scene.firstFrame + scene.frameCount - 1};
        for (int p = 0; p < 3; ++p) scene.pictures[p] = PictureOf(frames, range.path, shown[p]);
        clip->scenes.push_back(std::move(scene));
    }
    return true;
}

}  // namespace dvclip
