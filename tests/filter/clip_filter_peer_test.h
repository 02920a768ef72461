// The fixture of tests that connect a new clip filter's pin straight to a recording downstream
// pin, without a graph: ClipFilterTest with the peer, which keeps a copy of every sample's data.
#pragma once

#include "tests/filter/clip_filter_harness.h"
#include "tests/support/recording_input_pin.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

namespace dvclip {

namespace dvtest {

class ClipFilterPeerTest : public ClipFilterTest {
protected:
    void SetUp() override {
        ClipFilterTest::SetUp();
        peer->KeepSampleData(true);
    }
    void TearDown() override {
        if (clip.filter) {
            EXPECT_EQ(clip.filter->Stop(), S_OK);
            clip.pin->Disconnect();
            peer->Disconnect();
        }
        ClipFilterTest::TearDown();
    }

    Microsoft::WRL::ComPtr<RecordingInputPin> peer = RecordingInputPin::Create();
};

}  // namespace dvtest

}  // namespace dvclip
