// The report page of a long capture stays usable: a 13-hour PAL capture of 500 scenes, with
// damage spread over it, gives a page under 10 MB whose tape map marks every damaged frame with
// at most one mark per thousandth of the bar. The pictures are the 1/8 pictures of busy real
// frames (fine detail and noise, the costliest to encode), as dvseq encodes them for the page.
#include "dvseq/pictures/frame_picture.h"
#include "dvseq/pictures/image_encoder.h"
#include "dvseq/pictures/report_page.h"
#include "dvseq/pictures/report_scan.h"

#include "avi/dv_break_finder.h"
#include "tests/support/com_apartment.h"
#include "tests/support/dv_avi_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

TEST(ReportPage, ThirteenHoursOfFiveHundredScenesStayUnderTenMegabytes) {
    dvtest::ComApartment com(COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(com);
    const std::vector<std::vector<BYTE>> frames = dvtest::FramesOfDataFile("pal-busy.dv", DvSystem::Pal625);
    ASSERT_FALSE(frames.empty());
    std::vector<std::string> pictures;
    for (const std::vector<BYTE>& frame : frames) {
        RgbImage image;
        ASSERT_TRUE(DrawFramePicture(frame.data(), frame.size(), 1, &image));
        std::string jpeg;
        ASSERT_EQ(S_OK, EncodeJpeg(image, kReportPictureQuality, &jpeg));
        pictures.push_back(jpeg);
    }

    constexpr DWORD kFrames = 13 * 3600 * 25;
    constexpr DWORD kScenes = 500;
    ReportClip clip;
    clip.path = L"D:\\capture\\tape 17 & 18 <summer>.avi";
    clip.kind = "type-2";
    clip.sawDv = true;
    clip.frames = kFrames;
    for (DWORD i = 0; i < kScenes; ++i) {
        ReportScene scene;
        scene.firstFrame = i * (kFrames / kScenes);
        scene.frameCount = i + 1 < kScenes ? kFrames / kScenes : kFrames - scene.firstFrame;
        scene.breakKinds = i == 0 ? 0 : kDvBreakTimecode | kDvBreakRecorded;
        scene.start.hasTimecode = scene.end.hasTimecode = true;
        scene.start.hasRecorded = scene.end.hasRecorded = true;
        scene.start.hasAudio = true;
        scene.start.audio = {48000, 2, 16};
        for (int p = 0; p < 3; ++p) scene.pictures[p] = pictures[(i + p) % pictures.size()];
        scene.damage.frames = 12;
        scene.damage.errorBlocks = 1200;
        clip.scenes.push_back(scene);
    }
    // 6,000 runs of damaged frames, 2 to 4 frames each, every 195 frames: far more than the bar
    // has room for.
    for (DWORD frame = 100; frame + 4 < kFrames; frame += 195)
        for (DWORD n = 0; n < 2 + frame % 3; ++n) AddDamagedFrame(&clip.damage, frame + n);

    const std::string page = ReportPage({clip}, kReportPictureType, 1.0);
    std::printf("a 13-hour capture of %u scenes: a page of %zu bytes (%.2f MB)\n", unsigned(kScenes), page.size(),
                static_cast<double>(page.size()) / 1e6);
    EXPECT_LT(page.size(), 10u * 1000 * 1000);
    EXPECT_NE(std::string::npos, page.find("tape 17 &amp; 18 &lt;summer&gt;.avi"));

    // Every damaged frame lies under a mark; marks do not overlap and are few.
    std::vector<std::pair<DWORD, DWORD>> marks;
    const std::regex mark("class=\"damage\"[^>]*data-first-frame=\"([0-9]+)\" data-last-frame=\"([0-9]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), mark), end; it != end; ++it)
        marks.emplace_back(std::stoul((*it)[1]), std::stoul((*it)[2]));
    ASSERT_FALSE(marks.empty());
    EXPECT_LE(marks.size(), 1000u);
    size_t next = 0;
    for (const DamagedRun& run : clip.damage) {
        while (next < marks.size() && marks[next].second < run.firstFrame) ++next;
        ASSERT_LT(next, marks.size()) << "no mark for frame " << run.firstFrame;
        EXPECT_LE(marks[next].first, run.firstFrame);
        EXPECT_GE(marks[next].second, run.firstFrame + run.frameCount - 1);
    }
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_LT(marks[i - 1].second, marks[i].first);
}

TEST(ReportPage, RunsOfDamagedFramesGrowOnlyWithTheNextFrame) {
    std::vector<DamagedRun> runs;
    for (DWORD frame : {3u, 4u, 5u, 9u, 10u, 20u}) AddDamagedFrame(&runs, frame);
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(3u, runs[0].firstFrame);
    EXPECT_EQ(3u, runs[0].frameCount);
    EXPECT_EQ(9u, runs[1].firstFrame);
    EXPECT_EQ(2u, runs[1].frameCount);
    EXPECT_EQ(20u, runs[2].firstFrame);
    EXPECT_EQ(1u, runs[2].frameCount);
}

}  // namespace
