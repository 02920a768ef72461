// The input pin of dvseq's sink: takes the clip source's interleaved DV and hands every sample
// to the frame tap, whose writer thread writes the frame out of the buffer it arrived in. It
// offers upstream an allocator of its own, whose buffers keep room in front of the frame for
// what a writer puts before it (an AVI chunk header) and lie back to back, so that consecutive
// frames reach the file in one write and without a copy. With the graph's clock it holds each
// frame until its time; without one it hands it on at once.
#pragma once

#include "dvseq/job/frame_tap.h"

#include "framework/free_list_allocator.h"
#include "framework/input_pin_core.h"
#include "base/sync_primitives.h"

#include <wrl/client.h>

namespace dvclip {

class DvSinkPin final : public InputPinCore {
public:
    DvSinkPin(FilterCore* filter, SectionLock* lock, FrameTap* tap) noexcept;

    // PinCore:
    HRESULT Activate() override;
    HRESULT Deactivate() override;
    HRESULT BeginRun(REFERENCE_TIME start) override;
    // Interleaved DV ('dvsd') only.
    HRESULT VerifyMediaType(const MediaTypeValue* type) override;
    // The pin has no preferences; upstream's types are tried.
    HRESULT MediaTypeAt(int position, MediaTypeValue* type) override;

    // InputPinCore:
    HRESULT OfferAllocator(IMemAllocator** allocator) override;
    HRESULT TakeSample(IMediaSample* sample) override;
    // EC_COMPLETE to the graph, once the filter runs: the graph counts completions only from
    // its Run on, so one that comes while paused waits for BeginRun.
    HRESULT TakeEndOfStream() override;
    void BeginFlushing() override;
    void EndFlushing() override;

private:
    // With a clock: waits until the sample is due. false when the wait was cut short by a stop
    // or a flush, and the sample is to be dropped.
    bool WaitUntilDue(IMediaSample* sample);

    Microsoft::WRL::ComPtr<FrameTap> tap_;
    Microsoft::WRL::ComPtr<FreeListAllocator> ownAllocator_;
    bool endOfStreamPending_ = false;
    // Set from Run on; a sample that arrives while paused waits for it when there is a clock.
    SyncEvent running_;
    // Set by a stop or a flush; ends every wait for a sample's time.
    SyncEvent released_;
};

}  // namespace dvclip
