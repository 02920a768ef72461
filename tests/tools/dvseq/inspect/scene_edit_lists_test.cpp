// Scene lists for editors: the CMX 3600 events and CSV rows of scenes whose packs are chosen,
// PAL and drop-frame NTSC, with and without timecode.
#include "dvseq/inspect/scene_edit_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dvclip;

namespace {

// A null timecode leaves hasTimecode as the Scene sets it by default, which the tests use for
// sources without one. The display mode is marked known but keeps its default value, which the CSV
// rows show as 4:3.
Scene MakeScene(const wchar_t* path, DWORD first, DWORD count, DvSystem system, const char* timecode) {
    Scene scene;
    scene.path = path;
    scene.firstFrame = first;
    scene.frameCount = count;
    scene.start.system = system;
    if (timecode != nullptr) {
        // The character before the frame number decides the counting: ';' makes the timecode
        // drop-frame, ':' non-drop.
        unsigned h, m, s, f;
        char separator = ':';
        EXPECT_EQ(5, std::sscanf(timecode, "%u:%u:%u%c%u", &h, &m, &s, &separator, &f));
        scene.start.hasTimecode = true;
        scene.start.timecode = {std::uint8_t(h), std::uint8_t(m), std::uint8_t(s), std::uint8_t(f), separator == ';'};
    }
    scene.start.hasAudio = true;
    scene.start.audio = {48000, 2, 16};
    scene.start.hasDisplayMode = true;
    return scene;
}

TEST(EditDecisionList, CutsEachSceneFromItsSourceTimecodeOntoOneTimeline) {
    // At 25 frames a second, 250 frames last 10:00 and 30 last 1:05, so 23:59:59:20 plus 30 wraps
    // to 00:00:01:00. Without a timecode, frame 1000 becomes 00:00:40:00. Each record time starts
    // where the last event ended, from 01:00:00:00.
    std::vector<Scene> scenes = {
        MakeScene(L"C:\\dv\\beach.avi", 0, 250, DvSystem::Pal625, "10:00:05:00"),
        MakeScene(L"C:\\dv\\beach.avi", 250, 30, DvSystem::Pal625, "23:59:59:20"),  // runs past midnight
        MakeScene(L"C:\\dv\\old.dv", 1000, 25, DvSystem::Pal625, nullptr),
    };
    // A scene without sound must be listed as V instead of AA/V.
    scenes[2].start.hasAudio = false;
    const std::string edl = EdlText(scenes, "holiday");
    const char* const lines[] = {
        "TITLE: holiday",
        "FCM: NON-DROP FRAME",
        "001  AX       AA/V  C        10:00:05:00 10:00:15:00 01:00:00:00 01:00:10:00",
        "* FROM CLIP NAME: beach.avi",
        "* SOURCE FILE: C:\\dv\\beach.avi FRAMES 0-249",
        "002  AX       AA/V  C        23:59:59:20 00:00:01:00 01:00:10:00 01:00:11:05",
        "003  AX       V     C        00:00:40:00 00:00:41:00 01:00:11:05 01:00:12:05",
        "* NO TIMECODE: SOURCE TIMES COUNT THE CLIP'S FRAMES",
    };
    for (const char* line : lines)
        EXPECT_NE(edl.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << edl;

    // Drop-frame counting skips labels ;00 and ;01 at minute 3, so four frames from 01:02:59;28
    // end at 01:03:00;04.
    const std::vector<Scene> ntsc = {
        MakeScene(L"n.dv", 0, 4, DvSystem::Ntsc525, "01:02:59;28"),
        MakeScene(L"n.dv", 4, 1800, DvSystem::Ntsc525, "01:03:00;04"),
    };
    const std::string dropEdl = EdlText(ntsc, "n");
    // The timeline's minute 0 is a multiple of ten and drops no labels, so the 1800 frames from
    // 01:00:00;00 plus 4 skip labels only on entering minute 1, giving 01:01:00;06.
    for (const char* line :
         {"FCM: DROP FRAME", "001  AX       AA/V  C        01:02:59;28 01:03:00;04 01:00:00;00 01:00:00;04",
          "002  AX       AA/V  C        01:03:00;04 01:04:00;06 01:00:00;04 01:01:00;06"}) {
        EXPECT_NE(dropEdl.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << dropEdl;
    }
}

TEST(SceneCsv, GivesARowPerSceneWhoseTimecodesNameItAgain) {
    // Here timecode_out names the last frame itself, not the one after it as in the EDL: 50 frames
    // from 10:00:05:00 give 10:00:06:24. The first path holds a comma and quotes, so its field
    // must be quoted and its quotes doubled.
    std::vector<Scene> scenes = {
        MakeScene(L"C:\\dv\\a, \"b\".avi", 10, 50, DvSystem::Pal625, "10:00:05:00"),
        MakeScene(L"n.dv", 0, 3, DvSystem::Ntsc525, "01:02:59;28"),
        MakeScene(L"x.dv", 0, 1, DvSystem::Pal625, nullptr),
    };
    scenes[0].start.hasRecorded = true;
    scenes[0].start.recorded = {2004, 7, 15, 14, 30, 0};
    const std::string csv = CsvText(scenes);
    const char* const rows[] = {
        "scene,file,first_frame,frame_count,seconds,timecode_in,timecode_out,recorded,aspect,audio\r\n",
        "1,\"C:\\dv\\a, \"\"b\"\".avi\",10,50,2.000,10:00:05:00,10:00:06:24,2004-07-15 14:30:00,4:3,"
        "\"48 kHz, 2 channels, 16-bit\"\r\n",
        "2,n.dv,0,3,0.100,01:02:59;28,01:03:00;02,,4:3,\"48 kHz, 2 channels, 16-bit\"\r\n",
        "3,x.dv,0,1,0.040,,,,4:3,\"48 kHz, 2 channels, 16-bit\"\r\n",
    };
    for (const char* row : rows) EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
}

TEST(SceneListFormat, ComesFromItsNameOrTheOutputsExtension) {
    SceneListFormat format;
    EXPECT_TRUE(SceneListFormatOf("EDL", &format));
    EXPECT_EQ(format, SceneListFormat::Edl);
    EXPECT_FALSE(SceneListFormatOf("xml", &format));
    EXPECT_EQ(SceneListFormatOfPath(L"C:\\a\\scenes.csv"), SceneListFormat::Csv);
    // Only the file name's own extension counts, so the dot in the folder a.edl must not select
    // Edl.
    EXPECT_EQ(SceneListFormatOfPath(L"C:\\a.edl\\scenes"), SceneListFormat::CutList);
    EXPECT_EQ(SceneListFormatOfPath(L"scenes.dvcut"), SceneListFormat::CutList);
    EXPECT_EQ(SceneListFormatOfPath(L""), SceneListFormat::CutList);
}

}  // namespace
