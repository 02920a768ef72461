// Small hosts for testing the pin framework before (and beside) the system's own filter:
//   PinHostFilter  a FilterCore that owns the pins added to it and reports them by index;
//   SourceHostFilter  the same for a SourceFilterCore and its streaming pins;
//   ScriptedTypes  a list of offered media types and a verdict on candidate types, for the
//                  MediaTypeAt and VerifyMediaType hooks of a test pin;
//   ScriptedPin    a PinCore of either direction whose hooks answer as told and count calls.
//   MakeType       builds a media type from its GUIDs and format block.
//
//   auto* filter = new dvtest::PinHostFilter;
//   Microsoft::WRL::ComPtr<IBaseFilter> holder(filter->BaseFilter());  // the first reference
//   auto* pin = filter->AddPin(new dvtest::ScriptedPin(filter, L"Output", PINDIR_OUTPUT));
//
// The pins live as long as the filter; references on a pin are references on the filter.
#pragma once

#include "framework/filter_core.h"
#include "framework/pin_core.h"
#include "framework/source_filter_core.h"
#include "framework/streaming_pin_core.h"

#include <functional>
#include <memory>
#include <vector>

namespace dvclip {

namespace dvtest {

// Fills type with the given GUIDs and a copy of block (no block when it is empty); the sample
// fields keep their fresh values.
void MakeType(MediaTypeValue* type, const GUID& major, const GUID& sub, const GUID& format,
              const std::vector<BYTE>& block = {});

class PinHostFilter final : public FilterCore {
public:
    PinHostFilter() noexcept;
    ~PinHostFilter() override;

    // Takes ownership of pin, which was built with this filter and Lock(); returns it.
    template <typename Pin>
    Pin* AddPin(Pin* pin) {
        pins_.emplace_back(pin);
        return pin;
    }
    SectionLock& Lock() noexcept { return lock_; }
    // The filter's reference count as an AddRef/Release pair reads it (the pair itself
    // changes nothing).
    ULONG References();

    int CountPins() override;
    PinCore* PinAt(int index) override;
    // Pins are found by their 1-based position, "1", "2", ...
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

private:
    SectionLock lock_;
    std::vector<std::unique_ptr<PinCore>> pins_;
};

class SourceHostFilter final : public SourceFilterCore {
public:
    SourceHostFilter() noexcept;
    // The pins go first, while the lock they share still exists.
    ~SourceHostFilter() override;

    // Takes ownership of pin, which was built with this filter; returns it.
    template <typename Pin>
    Pin* AddPin(Pin* pin) {
        pins_.emplace_back(pin);
        return pin;
    }
    // Hands the pin back to the caller; the filter no longer lists it.
    std::unique_ptr<StreamingPinCore> TakePin(StreamingPinCore* pin);

    int CountPins() override { return static_cast<int>(pins_.size()); }
    PinCore* PinAt(int index) override;

private:
    std::vector<std::unique_ptr<StreamingPinCore>> pins_;
};

class ScriptedTypes {
public:
    // Offered at the next free position.
    void Offer(const AM_MEDIA_TYPE& type);
    // [accept all] The verdict of VerifyMediaType on a candidate.
    void SetVerdict(std::function<HRESULT(const MediaTypeValue&)> verdict) { verdict_ = std::move(verdict); }

    HRESULT TypeAt(int position, MediaTypeValue* type);
    HRESULT Verify(const MediaTypeValue* type);
    // Calls of TypeAt and Verify so far.
    int TypeAtCalls() const noexcept { return typeAtCalls_; }
    int VerifyCalls() const noexcept { return verifyCalls_; }

private:
    std::vector<std::unique_ptr<MediaTypeValue>> offered_;
    std::function<HRESULT(const MediaTypeValue&)> verdict_;
    int typeAtCalls_ = 0;
    int verifyCalls_ = 0;
};

class ScriptedPin final : public PinCore {
public:
    ScriptedPin(PinHostFilter* filter, const wchar_t* name, PIN_DIRECTION direction) noexcept;

    ScriptedTypes types;
    HRESULT finishResult = S_OK;    // FinishConnection's answer
    HRESULT tearDownResult = S_OK;  // TearDownConnection's answer
    int finishCalls = 0;
    int tearDownCalls = 0;

    // A new set of offered types: enumerators made before this fall out of sync.
    void ChangeTypeSet() noexcept { ++typeSetVersion_; }

    HRESULT Activate() override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    HRESULT VerifyMediaType(const MediaTypeValue* type) override { return types.Verify(type); }
    HRESULT TearDownConnection() override;
    HRESULT FinishConnection(IPin* peer) override;
    HRESULT MediaTypeAt(int position, MediaTypeValue* type) override { return types.TypeAt(position, type); }

    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
};

}  // namespace dvtest

}  // namespace dvclip
