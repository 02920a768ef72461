/*
 * Pins down what an engine answers while its clip list is empty: default stream type, zeroed
 * counters, and failure from the queries that need a clip. A table-driven test then passes a null
 * output pointer in each case and expects E_POINTER. Each case runs on a fresh engine, so the list
 * is empty there too.
 */
#include "engine/clip_engine.h"

#include "tests/engine/clip_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace dvclip;

namespace {

// What a new engine reports, before any clip is added.
TEST(ClipControl, NewEngineHasTheDefaultStreamAndNoClip) {
    ClipEngine engine;
    EXPECT_EQ(144000u, engine.FrameSize());
    EXPECT_TRUE(enginetest::SameDvInfo(ClipEngine::defaultDvInfo, engine.DvInfo()));
    // Literal values, because the comparison with defaultDvInfo would still pass if that constant
    // itself changed.
    EXPECT_EQ(0xD1C030CFu, engine.DvInfo().dwDVAAuxSrc);
    EXPECT_EQ(0xFFFCC833u, engine.DvInfo().dwDVVAuxCtl);

    // A failed query must leave the caller's path as it was.
    char path[8] = "intact";
    DWORD first = 5, count = 6;
    EXPECT_EQ(E_FAIL, engine.GetCurrentClip(path, sizeof path, &first, &count));
    EXPECT_STREQ("intact", path);

    DWORD closed = 0;
    EXPECT_EQ(S_OK, engine.GetClipClosed(&closed));
    EXPECT_EQ(1u, closed);
    // Filled with 9 so that a figure the call fails to write cannot pass as 0.
    DWORD status[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(S_OK, engine.GetStatus(&status[0], &status[1], &status[2], &status[3], &status[4]));
    for (DWORD figure : status) EXPECT_EQ(0u, figure);
    LONGLONG frames = -1;
    EXPECT_EQ(S_OK, engine.GetFramesDelivered(&frames));
    EXPECT_EQ(0, frames);
    // Unlike the path above, the percentage is written even on failure: -1 must become 0.
    LONG percent = -1;
    EXPECT_EQ(E_FAIL, engine.GetProgress(&percent)) << "nothing to tell of an empty list";
    EXPECT_EQ(0, percent);
    EXPECT_FALSE(engine.LimitReached());
}

struct NullCase {
    const char* name;
    std::function<HRESULT(ClipEngine&)> call;
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class ClipControlNullPointers : public ::testing::TestWithParam<NullCase> {};

TEST_P(ClipControlNullPointers, AnswerEPointer) {
    ClipEngine engine;
    EXPECT_EQ(E_POINTER, GetParam().call(engine));
}

// At namespace scope, so the lambdas below can use it without a capture; its value is never read.
DWORD scratch;

// With valid pointers GetCurrentClip and GetProgress answer E_FAIL here, so E_POINTER shows that
// the null check takes precedence over the empty list.
const NullCase nullCases[] = {
    {"CurrentClipPath", [](ClipEngine& e) { return e.GetCurrentClip(nullptr, 16, &scratch, &scratch); }},
    {"CurrentClipFirst",
     [](ClipEngine& e) {
         char p[4];
         return e.GetCurrentClip(p, 4, nullptr, &scratch);
     }},
    {"CurrentClipCount",
     [](ClipEngine& e) {
         char p[4];
         return e.GetCurrentClip(p, 4, &scratch, nullptr);
     }},
    {"FramesDelivered", [](ClipEngine& e) { return e.GetFramesDelivered(nullptr); }},
    {"ClipClosed", [](ClipEngine& e) { return e.GetClipClosed(nullptr); }},
    {"StatusFirst", [](ClipEngine& e) { return e.GetStatus(nullptr, &scratch, &scratch, &scratch, &scratch); }},
    {"StatusLast", [](ClipEngine& e) { return e.GetStatus(&scratch, &scratch, &scratch, &scratch, nullptr); }},
    {"Progress", [](ClipEngine& e) { return e.GetProgress(nullptr); }},
    {"ProduceFrame", [](ClipEngine& e) { return e.ProduceFrame(nullptr); }},
};

INSTANTIATE_TEST_SUITE_P(Outputs, ClipControlNullPointers, ::testing::ValuesIn(nullCases),
                         [](const ::testing::TestParamInfo<NullCase>& info) { return info.param.name; });

}  // namespace
