/*
 * Checks how requested clips become a filter's sequence. The ClipAdmission tests offer fixture
 * files to a live filter through AdmitClips and compare the admitted clips, frame counts and
 * refusal messages. The GatherClips test only turns sources and cut lists into requests, with no
 * filter or COM set up. Every request carries an origin text, which leads a message back to its
 * argument or list line.
 */
#include "dvseq/clip_admission.h"

#include "filter/clip_source_filter.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <wrl/client.h>

using namespace dvclip;
using Microsoft::WRL::ComPtr;

namespace {

// A new clip source filter of this process, reached through its sequence control, and a scratch
// folder of fixture clips: pal.avi (PAL, 3 frames), ntsc.avi (NTSC, 3 frames), text.avi (no AVI).
class ClipAdmission : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        HRESULT hr = E_FAIL;
        InnerUnknown* inner = CreateClipSourceFilter(nullptr, &hr);
        ASSERT_NE(nullptr, inner) << std::hex << hr;
        ComPtr<IUnknown> unknown(reinterpret_cast<IUnknown*>(inner));
        ASSERT_EQ(S_OK, unknown.As(&control_));
        ASSERT_TRUE(dir_.Valid());
        dvtest::FixtureRecipe pal;
        ASSERT_EQ(S_OK, dvtest::WriteDvAvi(dir_.File("pal.avi"), pal));
        dvtest::FixtureRecipe ntsc;
        ntsc.system = dvtest::DvSystem::Ntsc;
        ASSERT_EQ(S_OK, dvtest::WriteDvAvi(dir_.File("ntsc.avi"), ntsc));
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // test offers the file.
        std::ofstream(dir_.File("text.avi")) << "not a clip\n";
    }
    // The control goes before CoUninitialize, since a COM object must not be released after its
    // apartment is closed. The scratch folder is removed later, when the fixture is destroyed.
    void TearDown() override {
        control_.Reset();
        CoUninitialize();
    }
    // Numbers the requests from 1 in call order. A frameCount of 0 asks for everything from
    // firstFrame to the clip's end.
    ClipRequest Request(const std::string& name, DWORD firstFrame = 0, DWORD frameCount = 0) {
        ClipRequest clip;
        clip.path = dir_.File(name);
        clip.firstFrame = firstFrame;
        clip.frameCount = frameCount;
        clip.origin = "argument " + std::to_string(++arguments_);
        return clip;
    }

    ComPtr<IClipSequenceControl> control_;
    dvtest::ScopedTempDir dir_;
    int arguments_ = 0;
};

// Every refusal is named with where the clip came from and why, the clips after a refusal are
// still offered, and each admitted clip carries the frames the filter resolved it to.
TEST_F(ClipAdmission, NamesEveryRefusalAndKeepsAdmitting) {
    // A braced list evaluates its elements left to right, so these are reliably arguments 1 to 7.
    const std::vector<ClipRequest> requests = {
        Request("pal.avi"),       Request("missing.avi"), Request("pal.avi", 1, 1), Request("text.avi"),
        Request("pal.avi", 2, 5), Request("ntsc.avi"),    Request("pal.avi", 2),
    };
    std::vector<AdmittedClip> admitted;
    std::vector<std::string> failures;
    EXPECT_FALSE(AdmitClips(control_.Get(), requests, &admitted, &failures));

    ASSERT_EQ(3u, admitted.size());
    // Whole clip: 3 frames; one frame from 1: 1; frame 2 to the end: 3 - 2 = 1.
    const DWORD expectedFrames[] = {3, 1, 1};
    for (size_t i = 0; i < admitted.size(); ++i) {
        EXPECT_EQ(dir_.File("pal.avi"), admitted[i].path) << i;
        EXPECT_EQ(expectedFrames[i], admitted[i].frames) << i;
    }
    // 3 + 1 + 1: the refused clips added nothing to the filter's sequence.
    EXPECT_EQ(5u, TotalFrames(control_.Get()));

    // Argument 5 asks for 5 frames from 2, so its last is 2 + 5 - 1 = 6, while the clip ends at
    // frame 2. Argument 6 is refused because a PAL clip was admitted first.
    const struct {
        const char* origin;
        const char* name;
        const char* reason;
    } refusals[] = {
        {"argument 2", "missing.avi", "not found"},
        {"argument 4", "text.avi", "not a DV file"},
        {"argument 5", "pal.avi", "frames 2 to 6 lie outside the clip"},
        {"argument 6", "ntsc.avi", "another DV system (525/60 NTSC) than the first clip's (625/50 PAL)"},
    };
    ASSERT_EQ(std::size(refusals), failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
        const std::string prefix = std::string(refusals[i].origin) + ": " + dir_.File(refusals[i].name) + ": ";
        EXPECT_EQ(0u, failures[i].find(prefix)) << failures[i];
        EXPECT_NE(std::string::npos, failures[i].find(refusals[i].reason)) << failures[i];
    }
}

TEST_F(ClipAdmission, AdmitsAllWithoutAFailure) {
    std::vector<AdmittedClip> admitted;
    std::vector<std::string> failures;
    // NTSC is accepted here because it comes first in a new filter's sequence. Starting at frame 1
    // leaves 3 - 1 = 2 frames.
    EXPECT_TRUE(AdmitClips(control_.Get(), {Request("ntsc.avi", 1), Request("ntsc.avi")}, &admitted, &failures));
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(2u, admitted.size());
    EXPECT_EQ(2u, admitted[0].frames);
    EXPECT_EQ(3u, admitted[1].frames);
}

// A cut list that cannot be read is named and skipped; the clips of the others and of the
// command line are gathered in order, a list's relative paths taken against the list's folder.
TEST(GatherClips, ResolvesListsAndNamesUnreadableOnes) {
    dvtest::ScopedTempDir dir;
    ASSERT_TRUE(dir.Valid());
    std::ofstream(dir.File("cuts.txt")) << "# two takes\nb.avi 4 2\n\"c d.avi\"\n";

    Options options;
    ClipSource first;
    first.clip.path = dir.File("a.avi");
    first.clip.origin = "argument 1";
    ClipSource missing;
    missing.kind = ClipSource::Kind::CutList;
    missing.listPath = dir.File("none.txt");
    ClipSource list;
    list.kind = ClipSource::Kind::CutList;
    list.listPath = dir.File("cuts.txt");
    options.sources = {first, missing, list};

    std::vector<ClipRequest> clips;
    std::vector<std::string> failures;
    EXPECT_FALSE(GatherClips(options, &clips, &failures));
    ASSERT_EQ(1u, failures.size());
    // Only the start is compared; the reason that follows is left open.
    EXPECT_EQ(0u, failures[0].find("cannot read the cut list " + dir.File("none.txt") + ": ")) << failures[0];

    const struct {
        const char* name;
        DWORD firstFrame;
        DWORD frameCount;
        std::string origin;
    } expected[] = {
        {"a.avi", 0, 0, "argument 1"},
        {"b.avi", 4, 2, dir.File("cuts.txt") + ":2"},
        {"c d.avi", 0, 0, dir.File("cuts.txt") + ":3"},
    };
    // Stops here on a wrong count, as the loop indexes expected by the position in clips.
    ASSERT_EQ(std::size(expected), clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(dir.File(expected[i].name), clips[i].path) << i;
        EXPECT_EQ(expected[i].firstFrame, clips[i].firstFrame) << i;
        EXPECT_EQ(expected[i].frameCount, clips[i].frameCount) << i;
        EXPECT_EQ(expected[i].origin, clips[i].origin) << i;
    }
}

}  // namespace
