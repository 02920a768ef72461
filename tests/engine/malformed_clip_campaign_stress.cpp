// The long malformed-input campaign ('make stress'): 12,000 seeds past those of the fast set,
// each through admission and playback. DVTEST_CAMPAIGN_FIRST and DVTEST_CAMPAIGN_COUNT choose
// another range, for instance to run one failing seed again; DVTEST_CAMPAIGN_TRACE names each
// seed on stderr before it runs.
#include "tests/engine/malformed_clip_campaign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace dvclip;

namespace dvclip::enginetest {
namespace {

DWORD EnvironmentNumber(const char* name, DWORD fallback) {
    char text[32];
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (length == 0 || length >= sizeof text) return fallback;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

TEST(MalformedClipStress, TwelveThousandSeedsEndInRefusalOrAnOrderlyEnd) {
    ComApartment com;
    ASSERT_TRUE(SUCCEEDED(com.get()));
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    MalformedClipCampaign campaign;
    ASSERT_TRUE(campaign.Prepare(temp));

    const DWORD first = EnvironmentNumber("DVTEST_CAMPAIGN_FIRST", 100000);
    const DWORD count = EnvironmentNumber("DVTEST_CAMPAIGN_COUNT", 12000);
    const ULONGLONG started = GetTickCount64();
    const CampaignCounts counts = campaign.RunEngineCases(first, count);
    EXPECT_EQ(count, counts.cases);
    std::printf(
        "seeds [%lu, %lu): %zu cases in %llu ms: %zu refused, %zu played to the end, %zu ended by an error, "
        "%zu unplayable; %zu frames\n",
        static_cast<unsigned long>(first), static_cast<unsigned long>(first + count), counts.cases,
        GetTickCount64() - started, counts.refused, counts.endedCleanly, counts.endedByError, counts.unplayable,
        counts.frames);
}

}  // namespace
}  // namespace dvclip::enginetest
