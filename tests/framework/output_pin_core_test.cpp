/*
 * Checks how an output pin connects, agrees on an allocator, delivers and lets go, by scripting
 * both ends of the connection and comparing results, recorded calls and reference counts. Tests
 * set failures on the pin or its peer before Connect, because negotiation runs inside that call.
 * The fixture supplies one filter with a fresh pin and peer, and its teardown disconnects both
 * sides before checking for leaked objects. Later tests swap the recording peer for the Sample
 * Grabber and Null Renderer, so the same pin also meets real DirectShow input pins and their
 * allocators.
 */
#include "framework/output_pin_core.h"

#include "tests/support/com_apartment.h"
#include "tests/support/pin_host_filter.h"
#include "tests/support/recording_input_pin.h"
#include "tests/support/runtime_filters.h"

#include <gtest/gtest.h>

#include <qedit.h>

#include <algorithm>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::MakeType;
using dvtest::PinEvent;
using dvtest::RecordingInputPin;
using Microsoft::WRL::ComPtr;

// An output pin whose buffer wishes and failures are set by the test, and which records
// every ConfigureBuffers call.
class TestOutputPin final : public OutputPinCore {
public:
    explicit TestOutputPin(dvtest::PinHostFilter* filter) noexcept
        : OutputPinCore(filter, &filter->Lock(), L"Output") {}

    dvtest::ScriptedTypes types;
    // Three buffers of 4096 bytes, alignment 1, no prefix. ConfigureBuffers applies these values
    // whatever the peer asked for.
    ALLOCATOR_PROPERTIES wish = {3, 4096, 1, 0};
    std::vector<HRESULT> configureResults;  // answers in turn, then S_OK
    bool markRequest = false;               // write cBuffers 77 into the request it receives
    HRESULT createResult = S_OK;            // a failure replaces the memory allocator's creation
    std::vector<ALLOCATOR_PROPERTIES> requests;
    // Bare pointers without a reference, good for comparing identity only: a refused allocator may
    // already be gone when a test looks here.
    std::vector<IMemAllocator*> configured;

    HRESULT ConfigureBuffers(IMemAllocator* candidate, ALLOCATOR_PROPERTIES* request) override {
        // The copy is taken before markRequest can change the record, so requests holds what the
        // pin passed in, not what this method wrote back.
        requests.push_back(*request);
        configured.push_back(candidate);
        if (markRequest) request->cBuffers = 77;
        // The call was recorded just above, so its index is the size minus one. With
        // configureResults = {VFW_E_SIZENOTSET}, call 0 fails and call 1 lies past the end and
        // goes on to SetProperties. A success code in the list also goes on to SetProperties,
        // whose result is then the answer.
        size_t call = configured.size() - 1;
        if (call < configureResults.size() && FAILED(configureResults[call])) return configureResults[call];
        ALLOCATOR_PROPERTIES granted;
        return candidate->SetProperties(&wish, &granted);
    }
    HRESULT CreateDefaultAllocator(IMemAllocator** created) override {
        // The base is not called in this case, so no allocator comes into being and the pin has
        // nothing to fall back on.
        if (FAILED(createResult)) return createResult;
        return OutputPinCore::CreateDefaultAllocator(created);
    }

    // Activation does nothing here, so the tests call CommitAllocator and DecommitAllocator
    // themselves.
    HRESULT Activate() override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    // Verdict and offered types both come from the script in types: SetVerdict decides what is
    // accepted, Offer fills what MediaTypeAt lists.
    HRESULT VerifyMediaType(const MediaTypeValue* type) override { return types.Verify(type); }
    HRESULT MediaTypeAt(int position, MediaTypeValue* type) override { return types.TypeAt(position, type); }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
};

// A memory allocator whose Decommit can be made to fail.
class StubbornAllocator final : public RefCounted<IMemAllocator> {
public:
    // real_ takes its own reference, so the caller may pass a pointer from a temporary ComPtr that
    // ends with the statement.
    explicit StubbornAllocator(IMemAllocator* real) : real_(real) {}
    HRESULT decommitResult = S_OK;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        return real_->SetProperties(request, actual);
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override {
        return real_->GetProperties(props);
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return real_->Commit(); }
    HRESULT STDMETHODCALLTYPE Decommit() override {
        // A scripted failure is not forwarded, so the wrapped allocator keeps its state and a
        // later successful call still has the work to do.
        return FAILED(decommitResult) ? decommitResult : real_->Decommit();
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override {
        return real_->GetBuffer(sample, start, stop, flags);
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override { return real_->ReleaseBuffer(sample); }

private:
    // Private, so the object can end only through its reference count and not by a stray delete or
    // on the stack.
    ~StubbornAllocator() override = default;
    ComPtr<IMemAllocator> real_;
};

// Reads the count without changing it: Release returns the count after its own decrement, so an
// object with one owner goes 1, 2, 1 and yields 1. The caller must hold a reference, otherwise the
// Release would destroy the object.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

ComPtr<IMemAllocator> NewMemoryAllocator() {
    ComPtr<IMemAllocator> allocator;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failure is therefore recorded and a null pointer returned. COM must already be initialised
    // on this thread, which the fixture's com_ takes care of.
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator)), S_OK);
    return allocator;
}

// Shared set-up for all tests here. The filter is kept alive by filterHolder, while filter and pin
// are plain pointers that must not be used once that holder is reset.
class OutputPinCoreTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_);
        // Taken before the filter and the pin exist, so that the comparison in TearDown covers
        // both of them.
        objectsBefore = objectCount;
        filter = new dvtest::PinHostFilter;
        filterHolder = filter->BaseFilter();
        FreshPair();
        // The format block is 32 bytes of filler, enough to see whether the type arrives unchanged
        // at the other end.
        MakeType(&dv, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, std::vector<BYTE>(32, 0x5A));
    }
    void TearDown() override {
        Release();
        // Dropping the filter has to come before the count is compared, and after Release, which
        // still uses the pin.
        filterHolder.Reset();
        EXPECT_EQ(objectCount, objectsBefore);
    }

    // Lets go of the pin's and the peer's connection and checks that the peer is free again.
    void Release() {
        // Both null checks matter: the first FreshPair calls this before anything exists, and
        // TearDown runs even when SetUp stopped early.
        if (pin && pin->IsConnected()) {
            EXPECT_EQ(pin->Disconnect(), S_OK);
        }
        if (peer) {
            // Each side is disconnected separately, since the pin's Disconnect is not relied on to
            // reach the peer. The result is ignored because the peer may not be connected. A count
            // of 1 afterwards means that only the fixture still holds it.
            peer->Disconnect();
            EXPECT_EQ(peer->RefCount(), 1);
        }
    }
    // A new pin and peer for the next case of a table.
    void FreshPair() {
        // The old pair must be parted before the pointers are replaced, or the old pin would keep
        // a connection that the fixture can no longer reach.
        Release();
        pin = filter->AddPin(new TestOutputPin(filter));
        peer = RecordingInputPin::Create();
    }
    void ExpectNothingHeld() {
        EXPECT_FALSE(pin->IsConnected());
        EXPECT_EQ(pin->Allocator(), nullptr);
        EXPECT_EQ(pin->InputPin(), nullptr);
        // The peer implements both IPin and IMemInputPin on one object, so a count of 1 shows that
        // the pin released each interface it took.
        EXPECT_EQ(peer->RefCount(), 1);
    }

    // Declared first and therefore destroyed last, after the COM pointers below it have been
    // released.
    dvtest::ComApartment com_;
    LONG objectsBefore = 0;
    dvtest::PinHostFilter* filter = nullptr;
    ComPtr<IBaseFilter> filterHolder;
    TestOutputPin* pin = nullptr;
    ComPtr<RecordingInputPin> peer;
    MediaTypeValue dv;
};

// The pin tries the peer's allocator first and falls back to a memory allocator of its own. One
// ConfigureBuffers call means the first candidate was kept, two mean a fallback. In the third case
// the peer's allocator is configured, then refused in NotifyAllocator, and the second candidate is
// configured and accepted.
TEST_F(OutputPinCoreTest, AllocatorNegotiation) {
    struct Case {
        const char* name;
        bool peerOffersOwn;
        HRESULT ownNotifyResult;
        std::vector<HRESULT> configureResults;
        size_t expectedConfigureCalls;
        bool expectPeersAllocator;
    };
    const Case cases[] = {
        {"peer has no allocator", false, S_OK, {}, 1, false},
        {"peer's allocator accepted", true, S_OK, {}, 1, true},
        {"peer refuses its own allocator", true, VFW_E_BADALIGN, {}, 2, false},
        {"peer's allocator cannot be configured", true, S_OK, {VFW_E_SIZENOTSET}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPair();
        // Created even when it is not offered, so that the identity check below has a real
        // allocator to differ from.
        ComPtr<IMemAllocator> peersOwn = NewMemoryAllocator();
        if (c.peerOffersOwn) peer->OfferAllocator(peersOwn.Get());
        peer->SetOwnAllocatorNotifyResult(c.ownNotifyResult);
        pin->configureResults = c.configureResults;

        ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
        ASSERT_NE(pin->Allocator(), nullptr);
        // The cast picks the IMemInputPin base within the peer; with several interfaces on one
        // object, the addresses of its bases can differ.
        EXPECT_EQ(pin->InputPin(), static_cast<IMemInputPin*>(peer.Get()));
        EXPECT_EQ(pin->Allocator() == peersOwn.Get(), c.expectPeersAllocator);
        EXPECT_EQ(pin->configured.size(), c.expectedConfigureCalls);
        // The last allocator configured must be the one kept; nothing may be configured after the
        // choice is made.
        EXPECT_EQ(pin->configured.back(), pin->Allocator());
        const auto notifications = peer->Notifications();
        ASSERT_FALSE(notifications.empty());
        EXPECT_EQ(notifications.back().allocator, pin->Allocator());
        EXPECT_EQ(notifications.back().readOnly, FALSE);
        EXPECT_EQ(peer->AcceptedAllocator(), pin->Allocator());

        // The properties were set on the allocator that was kept.
        ALLOCATOR_PROPERTIES granted = {};
        ASSERT_EQ(pin->Allocator()->GetProperties(&granted), S_OK);
        EXPECT_EQ(granted.cBuffers, pin->wish.cBuffers);
        EXPECT_EQ(granted.cbBuffer, pin->wish.cbBuffer);

        // A refused allocator of the peer is not kept.
        Release();
        // The peer also has to give up its offer. After that peersOwn is the only owner left, and
        // a count of 1 shows that neither side kept a reference, whether the allocator was
        // accepted or refused.
        peer->OfferAllocator(nullptr);
        EXPECT_EQ(References(peersOwn.Get()), 1u);
    }
}

// The request starts as {0, 0, 1, 0}, and the peer's record is used whatever its call returned:
// {5, 64, 4, 0} arrives even with E_FAIL. Only an alignment of 0 is changed, so {3, 1000, 0, 0}
// becomes {3, 1000, 1, 0}.
TEST_F(OutputPinCoreTest, ConfigureBuffersReceivesThePeersRequirements) {
    struct Case {
        const char* name;
        HRESULT result;
        bool proposes;
        ALLOCATOR_PROPERTIES proposal;
        ALLOCATOR_PROPERTIES expected;
    };
    const Case cases[] = {
        {"fails the call", E_NOTIMPL, false, {}, {0, 0, 1, 0}},
        {"leaves the record untouched", S_OK, false, {}, {0, 0, 1, 0}},
        {"alignment 0 becomes 1", S_OK, true, {3, 1000, 0, 0}, {3, 1000, 1, 0}},
        {"proposal passed as it is", S_OK, true, {2, 500, 16, 8}, {2, 500, 16, 8}},
        {"proposal passed also with a failure", E_FAIL, true, {5, 64, 4, 0}, {5, 64, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPair();
        peer->SetAllocatorRequirements(c.result, c.proposes ? &c.proposal : nullptr);
        ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
        // The peer offers no allocator in this test, so a single attempt and a single request are
        // expected.
        ASSERT_EQ(pin->requests.size(), 1u);
        const ALLOCATOR_PROPERTIES& got = pin->requests[0];
        EXPECT_EQ(got.cBuffers, c.expected.cBuffers);
        EXPECT_EQ(got.cbBuffer, c.expected.cbBuffer);
        EXPECT_EQ(got.cbAlign, c.expected.cbAlign);
        EXPECT_EQ(got.cbPrefix, c.expected.cbPrefix);
    }
}

// Both attempts share one request: what the first ConfigureBuffers wrote, the second sees.
TEST_F(OutputPinCoreTest, BothAttemptsShareOneRequest) {
    ComPtr<IMemAllocator> peersOwn = NewMemoryAllocator();
    peer->OfferAllocator(peersOwn.Get());
    // Refusing only its own allocator forces a second attempt that can still succeed.
    peer->SetOwnAllocatorNotifyResult(E_FAIL);
    pin->markRequest = true;
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    ASSERT_EQ(pin->requests.size(), 2u);
    // 0 because the snapshot precedes the marking; the 77 written during the first call shows up
    // in the second snapshot.
    EXPECT_EQ(pin->requests[0].cBuffers, 0);
    EXPECT_EQ(pin->requests[1].cBuffers, 77);
    EXPECT_EQ(pin->configured[0], peersOwn.Get());
    EXPECT_NE(pin->configured[1], peersOwn.Get());
    Release();
    peer->OfferAllocator(nullptr);
}

// Only the failure of the second attempt is reported; the peer, which had accepted the
// connection, is told to disconnect.
TEST_F(OutputPinCoreTest, FailedNegotiationFailsTheConnection) {
    struct Case {
        const char* name;
        bool peerOffersOwn;
        std::vector<HRESULT> configureResults;
        HRESULT notifyResult;
        HRESULT createResult;
        HRESULT expected;
    };
    // In the first case attempt one fails with VFW_E_BADALIGN and attempt two with
    // VFW_E_SIZENOTSET, and Connect returns the latter. In the last case nothing is offered and
    // creation fails, so its error comes back before any ConfigureBuffers call.
    const Case cases[] = {
        {"configuration fails", true, {VFW_E_BADALIGN, VFW_E_SIZENOTSET}, S_OK, S_OK, VFW_E_SIZENOTSET},
        {"every allocator refused", true, {}, VFW_E_NO_ALLOCATOR, S_OK, VFW_E_NO_ALLOCATOR},
        {"memory allocator not available", false, {}, S_OK, REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPair();
        ComPtr<IMemAllocator> peersOwn = NewMemoryAllocator();
        if (c.peerOffersOwn) peer->OfferAllocator(peersOwn.Get());
        pin->configureResults = c.configureResults;
        peer->SetNotifyAllocatorResult(c.notifyResult);
        pin->createResult = c.createResult;
        EXPECT_EQ(pin->Connect(peer.Get(), &dv), c.expected);
        ExpectNothingHeld();
        const auto events = peer->Events();
        ASSERT_FALSE(events.empty());
        // ReceiveConnection comes first because allocators are negotiated only after the peer has
        // accepted the type, which is why a failure has to be undone on the peer as well.
        EXPECT_EQ(events.front(), PinEvent::ReceiveConnection);
        EXPECT_EQ(events.back(), PinEvent::Disconnect);
        peer->OfferAllocator(nullptr);
        EXPECT_EQ(References(peersOwn.Get()), 1u);
    }
}

TEST_F(OutputPinCoreTest, PeerOfTheSameDirectionIsRefusedBeforeAnyQuery) {
    peer->SetDirection(PINDIR_OUTPUT);
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), VFW_E_INVALID_DIRECTION);
    // Zero queries prove the order of the checks: direction is tested before the peer is asked for
    // IMemInputPin.
    EXPECT_EQ(peer->MemInputPinQueries(), 0u);
    ExpectNothingHeld();
}

TEST_F(OutputPinCoreTest, PeerWithoutMemInputPinIsRefused) {
    peer->SetMemInputPinAvailable(false);
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), E_NOINTERFACE);
    EXPECT_EQ(peer->MemInputPinQueries(), 1u);
    // The missing interface must end the attempt before the peer is offered a type, otherwise the
    // peer would be left with a connection to undo.
    EXPECT_EQ(peer->CountOf(PinEvent::ReceiveConnection), 0u);
    ExpectNothingHeld();
}

// Also a refusal after the peer's IMemInputPin was taken lets go of it.
TEST_F(OutputPinCoreTest, RefusedTypeReleasesThePeersInterfaces) {
    // The pin's own check refuses here, and its E_FAIL is reported as VFW_E_TYPE_NOT_ACCEPTED.
    pin->types.SetVerdict([](const MediaTypeValue&) { return E_FAIL; });
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(peer->MemInputPinQueries(), 1u);
    ExpectNothingHeld();

    // Now the pin accepts and the peer refuses. The same pin is used again, so the first refusal
    // must have left it able to connect.
    pin->types.SetVerdict(nullptr);
    peer->RefuseTypes([](const AM_MEDIA_TYPE&) { return VFW_E_TYPE_NOT_ACCEPTED; });
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), VFW_E_TYPE_NOT_ACCEPTED);
    ExpectNothingHeld();
}

TEST_F(OutputPinCoreTest, DeliveryNeedsAConnection) {
    // The second pass connects, commits and disconnects first; the answers must match those of a
    // pin that was not connected at all.
    for (bool afterDisconnection : {false, true}) {
        SCOPED_TRACE(afterDisconnection);
        if (afterDisconnection) {
            ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
            ASSERT_EQ(pin->CommitAllocator(), S_OK);
            ASSERT_EQ(pin->Disconnect(), S_OK);
        }
        IMediaSample* sample = nullptr;
        EXPECT_EQ(pin->GetEmptySample(&sample, nullptr, nullptr, 0), E_NOINTERFACE);
        // The sample is still null because GetEmptySample failed, so the pin has to notice the
        // missing connection before it touches the sample.
        EXPECT_EQ(pin->DeliverSample(sample), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pin->SendEndOfStream(), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pin->SendBeginFlush(), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pin->SendEndFlush(), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pin->SendNewSegment(0, 10, 1.0), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(pin->CommitAllocator(), VFW_E_NO_ALLOCATOR);
        EXPECT_EQ(pin->DecommitAllocator(), VFW_E_NO_ALLOCATOR);
    }
}

TEST_F(OutputPinCoreTest, DisconnectDecommitsAndReleasesTheAllocator) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    // An extra reference keeps the allocator alive past the disconnection, so that its state can
    // be examined afterwards.
    ComPtr<IMemAllocator> allocator = pin->Allocator();
    ASSERT_EQ(pin->CommitAllocator(), S_OK);
    ASSERT_EQ(pin->Disconnect(), S_OK);
    // The peer holds the accepted allocator too and must let go before the count can fall to 1.
    peer->Disconnect();
    EXPECT_EQ(References(allocator.Get()), 1u);
    ComPtr<IMediaSample> sample;
    // Shows that Disconnect decommitted the allocator and did not merely release it.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ExpectNothingHeld();
}

TEST_F(OutputPinCoreTest, FailedDecommitKeepsTheConnection) {
    auto* stubborn = new StubbornAllocator(NewMemoryAllocator().Get());
    // A new object starts without a counted reference, so this pointer is its first owner,
    // matching the count of 1 expected at the end.
    ComPtr<IMemAllocator> offered = stubborn;
    peer->OfferAllocator(offered.Get());
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    ASSERT_EQ(pin->Allocator(), offered.Get());

    stubborn->decommitResult = VFW_E_TIMEOUT;
    // Decommit comes first in Disconnect, and its failure stops the rest. Allocator, input pin and
    // connection all stay in place, which is what lets the second Disconnect below succeed.
    EXPECT_EQ(pin->Disconnect(), VFW_E_TIMEOUT);
    EXPECT_TRUE(pin->IsConnected());
    EXPECT_EQ(pin->Allocator(), offered.Get());
    EXPECT_EQ(pin->InputPin(), static_cast<IMemInputPin*>(peer.Get()));

    stubborn->decommitResult = S_OK;
    EXPECT_EQ(pin->Disconnect(), S_OK);
    peer->Disconnect();
    peer->OfferAllocator(nullptr);
    EXPECT_EQ(References(offered.Get()), 1u);
    ExpectNothingHeld();
}

TEST_F(OutputPinCoreTest, DeliveryAndDownstreamCallsReachThePeer) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    // Passed only to calls that are expected to fail, so there is no reference to release.
    IMediaSample* sample = nullptr;
    EXPECT_EQ(pin->GetEmptySample(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(pin->CommitAllocator(), S_OK);

    ComPtr<IMediaSample> filled;
    ASSERT_EQ(pin->GetEmptySample(&filled, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(filled->GetSize(), pin->wish.cbBuffer);
    REFERENCE_TIME start = 400000, stop = 800000;
    ASSERT_EQ(filled->SetTime(&start, &stop), S_OK);
    ASSERT_EQ(filled->SetActualDataLength(100), S_OK);
    EXPECT_EQ(pin->DeliverSample(filled.Get()), S_OK);
    // S_FALSE is a success code by which a receiver asks for no more data. The pin must hand it
    // back unchanged, not turn it into S_OK, and the sample still counts as received.
    peer->SetReceiveResult(S_FALSE);
    EXPECT_EQ(pin->DeliverSample(filled.Get()), S_FALSE);
    // The buffer goes back to the allocator here; a sample still held at the later decommit would
    // delay the freeing of the memory.
    filled.Reset();

    EXPECT_EQ(pin->SendNewSegment(10, 20, 2.0), S_OK);
    EXPECT_EQ(pin->SendEndOfStream(), S_OK);
    EXPECT_EQ(pin->SendBeginFlush(), S_OK);
    EXPECT_EQ(pin->SendEndFlush(), S_OK);
    // The whole sequence is compared, so a repeated NotifyAllocator or a call forwarded twice
    // would fail the test as well.
    EXPECT_EQ(peer->Events(), (std::vector<PinEvent>{PinEvent::ReceiveConnection, PinEvent::NotifyAllocator,
                                                     PinEvent::Receive, PinEvent::Receive, PinEvent::NewSegment,
                                                     PinEvent::EndOfStream, PinEvent::BeginFlush, PinEvent::EndFlush}));
    const auto samples = peer->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].timeResult, S_OK);
    EXPECT_EQ(samples[0].start, start);
    EXPECT_EQ(samples[0].stop, stop);
    EXPECT_EQ(samples[0].actualLength, 100);
    REFERENCE_TIME segmentStart, segmentStop;
    double rate;
    peer->LastSegment(&segmentStart, &segmentStop, &rate);
    EXPECT_EQ(segmentStart, 10);
    EXPECT_EQ(segmentStop, 20);
    EXPECT_EQ(rate, 2.0);

    EXPECT_EQ(pin->DecommitAllocator(), S_OK);
    EXPECT_EQ(pin->GetEmptySample(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

// The pin only sends these downstream; called on it they are refused.
TEST_F(OutputPinCoreTest, InputSideCallsAreUnexpected) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    // Drops the events of connecting, so that the list is empty unless one of the refused calls
    // was forwarded.
    peer->ClearRecords();
    IPin* itf = pin;
    EXPECT_EQ(itf->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(itf->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(itf->EndFlush(), E_UNEXPECTED);
    EXPECT_TRUE(peer->Events().empty());
}

// The runtime's own input pins as peers, with the runtime's allocator.
class RuntimePeerTest : public OutputPinCoreTest, public testing::WithParamInterface<const GUID*> {
protected:
    void SetUp() override {
        OutputPinCoreTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before pin is used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(dvtest::CreateRuntimeInput(*GetParam(), &runtime), S_OK);
        pin->wish = {2, 144000, 1, 0};
    }
    void TearDown() override {
        // The filter is stopped before its pin is disconnected, because a pin of a running filter
        // may refuse to disconnect. The tests may have done all this already, or set-up may have
        // failed, hence the null checks and ignored results.
        if (runtime.filter) runtime.filter->Stop();
        if (runtime.pin) runtime.pin->Disconnect();
        if (pin) pin->Disconnect();
        // The runtime objects must be gone before the base TearDown compares object counts, since
        // they could still refer to the pin.
        runtime = {};
        OutputPinCoreTest::TearDown();
    }
    void ExpectConnectedTo(const MediaTypeValue& type) {
        ComPtr<IPin> back;
        ASSERT_EQ(runtime.pin->ConnectedTo(&back), S_OK);
        EXPECT_EQ(back.Get(), static_cast<IPin*>(pin));
        MediaTypeValue seen;
        ASSERT_EQ(runtime.pin->ConnectionMediaType(&seen), S_OK);
        EXPECT_TRUE(seen.Equals(type));
        ASSERT_NE(pin->Allocator(), nullptr);
        // Only a lower bound, because it is up to the runtime's pin whether it offers an allocator
        // and whether it accepts the first one.
        EXPECT_GE(pin->configured.size(), 1u);
    }
    dvtest::RuntimeInput runtime;
};

TEST_P(RuntimePeerTest, ConnectsAndDeliversThroughTheRealAllocator) {
    ASSERT_EQ(pin->Connect(runtime.pin.Get(), &dv), S_OK);
    ExpectConnectedTo(dv);

    ASSERT_EQ(pin->CommitAllocator(), S_OK);
    ASSERT_EQ(runtime.filter->Run(0), S_OK);
    // Four samples pass through a request for two buffers, so buffers have to be reused. Each
    // sample is released at the end of its round; with flags 0, GetEmptySample would wait if all
    // buffers stayed in use.
    for (int i = 0; i < 4; ++i) {
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(pin->GetEmptySample(&sample, nullptr, nullptr, 0), S_OK);
        EXPECT_GE(sample->GetSize(), 144000);
        BYTE* data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        std::fill(data, data + 144000, static_cast<BYTE>(i));
        ASSERT_EQ(sample->SetActualDataLength(144000), S_OK);
        // REFERENCE_TIME counts 100 ns units, so each sample lasts 40 ms: i = 1 gives 400000 to
        // 800000, joining the previous one without a gap.
        REFERENCE_TIME start = i * 400000LL, stop = start + 400000;
        ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
        EXPECT_EQ(pin->DeliverSample(sample.Get()), S_OK);
    }
    EXPECT_EQ(pin->SendEndOfStream(), S_OK);
    ASSERT_EQ(runtime.filter->Stop(), S_OK);
    EXPECT_EQ(pin->DecommitAllocator(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_OK);
    EXPECT_EQ(runtime.pin->Disconnect(), S_OK);
}

TEST_P(RuntimePeerTest, NegotiatesOurOwnTypeWhenNoneIsGiven) {
    pin->types.Offer(dv);
    // With a null type the pin has to find one itself, here the single type offered through
    // MediaTypeAt.
    ASSERT_EQ(pin->Connect(runtime.pin.Get(), nullptr), S_OK);
    ExpectConnectedTo(dv);
}

TEST_P(RuntimePeerTest, FailedAttemptsLeaveThePeersCountAlone) {
    // The runtime pin's usual count is not known in advance, so it is measured first and compared
    // instead of being expected to be 1.
    const ULONG before = References(runtime.pin.Get());
    pin->types.SetVerdict([](const MediaTypeValue&) { return E_FAIL; });
    EXPECT_EQ(pin->Connect(runtime.pin.Get(), &dv), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(References(runtime.pin.Get()), before);

    pin->types.SetVerdict(nullptr);
    // Two failures cover both paths: a peer with its own allocator uses up both, one without uses
    // only the first, and Connect returns the same code either way.
    pin->configureResults = {VFW_E_SIZENOTSET, VFW_E_SIZENOTSET};
    EXPECT_EQ(pin->Connect(runtime.pin.Get(), &dv), VFW_E_SIZENOTSET);
    EXPECT_EQ(References(runtime.pin.Get()), before);
    ComPtr<IPin> back;
    // The peer had accepted the connection by the time configuration failed, so this shows that it
    // was told to disconnect.
    EXPECT_EQ(runtime.pin->ConnectedTo(&back), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(pin->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Runtime, RuntimePeerTest, testing::Values(&CLSID_SampleGrabber, &CLSID_NullRenderer),
                         [](const testing::TestParamInfo<const GUID*>& info) {
                             // The parameter is a pointer, which would make a poor test name; the
                             // GUIDs are compared by value to choose a readable one.
                             return IsEqualGUID(*info.param, CLSID_SampleGrabber) ? "SampleGrabber" : "NullRenderer";
                         });

// A grabber told to take video only refuses DV in its ReceiveConnection; that refusal is the
// answer, and the grabber is left as it was.
TEST_F(OutputPinCoreTest, GrabberRefusalIsPassedOn) {
    dvtest::RuntimeInput grabber;
    ASSERT_EQ(dvtest::CreateRuntimeInput(CLSID_SampleGrabber, &grabber), S_OK);
    ComPtr<ISampleGrabber> control;
    ASSERT_EQ(grabber.filter.As(&control), S_OK);
    MediaTypeValue video;
    // GUID_NULL for subtype and format leaves both open, so DV is refused for its major type
    // alone.
    MakeType(&video, MEDIATYPE_Video, GUID_NULL, GUID_NULL);
    ASSERT_EQ(control->SetMediaType(&video), S_OK);

    const ULONG before = References(grabber.pin.Get());
    HRESULT hr = pin->Connect(grabber.pin.Get(), &dv);
    EXPECT_TRUE(FAILED(hr));
    // The exact code is the grabber's own affair. VFW_E_NO_ACCEPTABLE_TYPES is ruled out because
    // it would mean the pin had replaced the peer's answer with a general one.
    EXPECT_NE(hr, VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(References(grabber.pin.Get()), before);
    EXPECT_FALSE(pin->IsConnected());
    EXPECT_EQ(pin->Allocator(), nullptr);
}

}  // namespace
