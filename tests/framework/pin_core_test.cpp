/*
 * Puts a scripted pin through connecting, receiving a connection, disconnecting and the smaller
 * pin queries. Two scripts decide an attempt: the pin's own verdict, which is asked first, and the
 * peer's answer to each type it is then offered. The fixture makes one filter, pin and peer per
 * test, and its helpers compare what both sides hold afterwards: the agreed type, the connected
 * pin and the peer's reference count. Negotiation runs over the peer's list and then the pin's
 * own, so the tables care about order as much as about the final HRESULT. A leaked reference or
 * object shows up in TearDown at the latest.
 */
#include "framework/pin_core.h"

#include "framework/filter_core.h"
#include "tests/support/com_apartment.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/pin_host_filter.h"
#include "tests/support/recording_input_pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::MakeType;
using dvtest::PinEvent;
using dvtest::RecordingInputPin;
using Microsoft::WRL::ComPtr;

// A pin of the host filter connecting to a recording peer. Every test ends with the peer's
// references back at the test's own one unless it is still connected, and with objectCount
// where it started once the filter is gone.
class PinCoreTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_);
        // Read before the filter exists, because TearDown expects the count to return to exactly
        // this value.
        objectsBefore = objectCount;
        filter = new dvtest::PinHostFilter;
        filterHolder = filter->BaseFilter();
        FreshPair();
        // The three types differ in major type, so a list of major types is enough to tell which
        // were offered. Their format blocks differ in size and fill as well, so Equals cannot
        // mistake one for another.
        MakeType(&dv, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, std::vector<BYTE>(32, 0x5A));
        MakeType(&video, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, std::vector<BYTE>(88, 0x11));
        MakeType(&audio, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, std::vector<BYTE>(18, 0x22));
    }
    void TearDown() override {
        if (pin->IsConnected()) {
            // The filter must be stopped first: on a paused filter Disconnect answers
            // VFW_E_NOT_STOPPED and keeps the connection, and with it a reference on the peer.
            filter->Stop();
            pin->Disconnect();
        }
        // The pin's Disconnect does not tell the peer, so the peer is disconnected separately.
        // Only then can its count be the test's single reference.
        peer->Disconnect();
        EXPECT_EQ(peer->RefCount(), 1);
        peer.Reset();
        filterHolder.Reset();
        EXPECT_EQ(objectCount, objectsBefore);
    }

    // A new pin and a new peer for the next case of a table; the old ones are let go.
    void FreshPair() {
        if (pin && pin->IsConnected()) pin->Disconnect();
        if (peer) {
            peer->Disconnect();
            EXPECT_EQ(peer->RefCount(), 1);
        }
        pin = filter->AddPin(new dvtest::ScriptedPin(filter, L"Output", PINDIR_OUTPUT));
        peer = RecordingInputPin::Create();
        offered.clear();
        // Enough to undo AcceptOnly: while this is true, the callback never looks at acceptedMajor
        // or peerRefusal, whatever an earlier case left in them.
        acceptAll = true;
        // The peer notes every type it is offered, in order, and accepts what AcceptOnly allows.
        peer->RefuseTypes([this](const AM_MEDIA_TYPE& type) {
            // Noted before the answer is chosen, so refused types are listed too.
            offered.push_back(type.majortype);
            // The conditional binds last: the test is (acceptAll or a matching major type), and
            // only when both fail does peerRefusal go back.
            return acceptAll || IsEqualGUID(type.majortype, acceptedMajor) ? S_OK : peerRefusal;
        });
    }
    // Changes only the fields that the callback from FreshPair reads, so it has no effect once a
    // test has installed its own callback with RefuseTypes.
    void AcceptOnly(const GUID& major, HRESULT refusal = VFW_E_TYPE_NOT_ACCEPTED) {
        acceptAll = false;
        acceptedMajor = major;
        peerRefusal = refusal;
    }
    // The pin's own verdict: accepts only major, refuses the rest with refusal.
    void PinAcceptsOnly(const GUID& major, HRESULT refusal) {
        // A copy for the callback, which outlives this call and must not keep a reference to the
        // caller's argument.
        GUID accepted = major;
        pin->types.SetVerdict([accepted, refusal](const MediaTypeValue& type) {
            return IsEqualGUID(type.majortype, accepted) ? S_OK : refusal;
        });
    }
    void ExpectUnconnected() {
        EXPECT_FALSE(pin->IsConnected());
        // Starts out non-null, so finding null afterwards proves that ConnectedTo cleared it on
        // failure.
        IPin* connected = peer.Get();
        EXPECT_EQ(pin->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(connected, nullptr);
        EXPECT_EQ(peer->RefCount(), 1);
    }
    // Checks the connection from both ends: the pin must name this peer, and the type it reports
    // must equal the one the peer accepted. A failed ASSERT here leaves only this helper; the
    // calling test runs on.
    void ExpectConnectedWith(const MediaTypeValue& type) {
        ComPtr<IPin> connected;
        ASSERT_EQ(pin->ConnectedTo(&connected), S_OK);
        EXPECT_EQ(connected.Get(), static_cast<IPin*>(peer.Get()));
        MediaTypeValue agreed;
        ASSERT_EQ(pin->ConnectionMediaType(&agreed), S_OK);
        EXPECT_TRUE(agreed.Equals(type));
        MediaTypeValue seenByPeer;
        ASSERT_EQ(peer->AcceptedType(&seenByPeer), S_OK);
        EXPECT_TRUE(seenByPeer.Equals(type));
    }

    dvtest::ComApartment com_;
    LONG objectsBefore = 0;
    // Plain pointer, valid only while filterHolder keeps the filter alive.
    dvtest::PinHostFilter* filter = nullptr;
    ComPtr<IBaseFilter> filterHolder;
    // Not a ComPtr on purpose: references on a pin count on its filter, so a held one would keep
    // the filter alive past filterHolder.Reset() and break the object count check.
    dvtest::ScriptedPin* pin = nullptr;
    ComPtr<RecordingInputPin> peer;
    std::vector<GUID> offered;
    bool acceptAll = true;
    GUID acceptedMajor = GUID_NULL;
    HRESULT peerRefusal = VFW_E_TYPE_NOT_ACCEPTED;
    MediaTypeValue dv;
    MediaTypeValue video;
    MediaTypeValue audio;
};

TEST_F(PinCoreTest, CompleteTypeIsTheOnlyOneTriedAndNoEnumeratorIsAsked) {
    // The pin has a type of its own to offer, so the zero TypeAtCalls below shows that the list
    // was left alone and not merely empty.
    pin->types.Offer(video);
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    ExpectConnectedWith(dv);
    EXPECT_EQ(peer->EnumMediaTypesCalls(), 0u);
    EXPECT_EQ(pin->types.TypeAtCalls(), 0);
    EXPECT_EQ(pin->finishCalls, 1);
    // One reference is the test's, the other belongs to the connected pin.
    EXPECT_EQ(peer->RefCount(), 2);
}

// Major and format type set: complete, whatever the subtype.
TEST_F(PinCoreTest, TypeWithNullSubtypeCountsAsComplete) {
    MediaTypeValue noSubtype;
    MakeType(&noSubtype, MEDIATYPE_Interleaved, GUID_NULL, FORMAT_DvInfo);
    // A type that would fit if the null subtype were read as a wildcard. The connection would then
    // carry dv, and the comparison with noSubtype would fail.
    pin->types.Offer(dv);
    ASSERT_EQ(pin->Connect(peer.Get(), &noSubtype), S_OK);
    ExpectConnectedWith(noSubtype);
    EXPECT_EQ(pin->types.TypeAtCalls(), 0);
}

TEST_F(PinCoreTest, OwnRefusalOfACompleteTypeIsReportedAsNotAccepted) {
    struct Case {
        HRESULT verdict;
        HRESULT expected;
    };
    // Only S_OK accepts. S_FALSE and 2 are success codes, yet they refuse just as E_FAIL does, and
    // Connect must turn them into a real error or the caller would take the attempt for a success.
    // More specific errors survive: E_OUTOFMEMORY in gives E_OUTOFMEMORY out.
    const Case cases[] = {
        {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED},
        {E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
        {S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},
        {2, VFW_E_TYPE_NOT_ACCEPTED},
        {VFW_E_INVALIDMEDIATYPE, VFW_E_INVALIDMEDIATYPE},
        {E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        pin->types.SetVerdict([&](const MediaTypeValue&) { return c.verdict; });
        EXPECT_EQ(pin->Connect(peer.Get(), &dv), c.expected);
        // The pin asks itself before the peer, so a type it refuses is never offered.
        EXPECT_TRUE(offered.empty());
        ExpectUnconnected();
    }
}

TEST_F(PinCoreTest, PeerRefusalOfACompleteTypeIsPassedOnUnchanged) {
    // No translation here, unlike the pin's own verdict: E_FAIL from the peer comes back as
    // E_FAIL, not as VFW_E_TYPE_NOT_ACCEPTED.
    for (HRESULT refusal : {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_INVALIDMEDIATYPE}) {
        SCOPED_TRACE(refusal);
        AcceptOnly(MEDIATYPE_Audio, refusal);
        const int tearDownsBefore = pin->tearDownCalls;
        EXPECT_EQ(pin->Connect(peer.Get(), &dv), refusal);
        // Tear-down must run after a refusal, but this test leaves open how many times.
        // FinishConnection must not run at all, since the peer never agreed.
        EXPECT_GT(pin->tearDownCalls, tearDownsBefore);
        EXPECT_EQ(pin->finishCalls, 0);
        ExpectUnconnected();
    }
}

// The peer had accepted its side: it is told to let go again.
TEST_F(PinCoreTest, FailedFinishDisconnectsThePeer) {
    pin->finishResult = VFW_E_NO_ALLOCATOR;
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), VFW_E_NO_ALLOCATOR);
    // The whole history of the peer, in order. The error from the finishing step is still what
    // Connect returns, although disconnecting the peer comes after it.
    EXPECT_EQ(peer->Events(), (std::vector<PinEvent>{PinEvent::ReceiveConnection, PinEvent::Disconnect}));
    EXPECT_FALSE(peer->IsConnected());
    ExpectUnconnected();
}

// The receiving pin's types are tried in full, then this pin's own.
TEST_F(PinCoreTest, WithoutTypeThePeersTypesComeFirstThenOurOwn) {
    peer->AddOfferedType(video);
    peer->AddOfferedType(audio);
    pin->types.Offer(dv);
    // The peer turns down both of its own types, which forces the negotiation on to the pin's
    // list: video and audio are refused, then dv is accepted as the third offer.
    AcceptOnly(MEDIATYPE_Interleaved);
    ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    EXPECT_EQ(offered, (std::vector<GUID>{MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Interleaved}));
    ExpectConnectedWith(dv);
}

TEST_F(PinCoreTest, PeerWithoutEnumeratorLeavesOurOwnTypes) {
    // A peer that cannot enumerate counts as one with nothing to propose; its E_NOTIMPL neither
    // ends the negotiation nor reaches the caller.
    peer->SetEnumMediaTypesResult(E_NOTIMPL);
    pin->types.Offer(dv);
    ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    ExpectConnectedWith(dv);
}

TEST_F(PinCoreTest, TheFirstConnectableTypeWins) {
    peer->AddOfferedType(video);
    peer->AddOfferedType(dv);
    pin->types.Offer(audio);
    ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    // Video is accepted at once, so dv from the same list is not offered, and the zero TypeAtCalls
    // below shows that the second pass never began.
    EXPECT_EQ(offered, (std::vector<GUID>{MEDIATYPE_Video}));
    ExpectConnectedWith(video);
    EXPECT_EQ(pin->types.TypeAtCalls(), 0);
}

// Which error a failed negotiation reports: plain refusals (E_FAIL, E_INVALIDARG,
// VFW_E_TYPE_NOT_ACCEPTED) say nothing; the first telling error of a pass is the pass's
// answer; the second pass's answer replaces the first's.
TEST_F(PinCoreTest, FailedNegotiationReportsTheTellingError) {
    struct Attempt {
        // Points at one of the fixture's types, which outlive the table.
        const MediaTypeValue* type;
        HRESULT peerAnswer;
    };
    struct Case {
        const char* name;
        std::vector<Attempt> peerTypes;
        std::vector<Attempt> ownTypes;
        HRESULT expected;
    };
    // Traced for "second pass replaces the first": video gives E_OUTOFMEMORY as the first pass's
    // answer, then dv gives VFW_E_INVALIDMEDIATYPE, and that is returned. In the last case the
    // second pass has no types, so its answer is VFW_E_NO_ACCEPTABLE_TYPES and the earlier
    // E_OUTOFMEMORY is lost.
    const Case cases[] = {
        {"no types anywhere", {}, {}, VFW_E_NO_ACCEPTABLE_TYPES},
        {"only plain refusals",
         {{&video, VFW_E_TYPE_NOT_ACCEPTED}, {&audio, E_FAIL}},
         {{&dv, E_INVALIDARG}},
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"telling error in the second pass",
         {{&video, VFW_E_TYPE_NOT_ACCEPTED}},
         {{&audio, VFW_E_TYPE_NOT_ACCEPTED}, {&dv, VFW_E_INVALIDMEDIATYPE}},
         VFW_E_INVALIDMEDIATYPE},
        {"first telling error of a pass wins",
         {},
         {{&audio, VFW_E_INVALIDMEDIATYPE}, {&dv, E_OUTOFMEMORY}},
         VFW_E_INVALIDMEDIATYPE},
        {"second pass replaces the first",
         {{&video, E_OUTOFMEMORY}},
         {{&dv, VFW_E_INVALIDMEDIATYPE}},
         VFW_E_INVALIDMEDIATYPE},
        {"an empty second pass replaces it too", {{&video, E_OUTOFMEMORY}}, {}, VFW_E_NO_ACCEPTABLE_TYPES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case because offered types add up on both the pin and the peer.
        FreshPair();
        std::vector<std::pair<GUID, HRESULT>> answers;
        for (const Attempt& a : c.peerTypes) {
            peer->AddOfferedType(*a.type);
            answers.emplace_back(a.type->majortype, a.peerAnswer);
        }
        for (const Attempt& a : c.ownTypes) {
            pin->types.Offer(*a.type);
            answers.emplace_back(a.type->majortype, a.peerAnswer);
        }
        // Takes the place of the fixture's callback, so the offered list stays unused in this
        // test. Looking up by major type works because the three types have different ones.
        peer->RefuseTypes([&answers](const AM_MEDIA_TYPE& type) {
            for (const auto& answer : answers) {
                if (IsEqualGUID(answer.first, type.majortype)) return answer.second;
            }
            // Not the expected result of any case, so a type from outside the table cannot pass
            // unnoticed as a plain refusal.
            return E_UNEXPECTED;
        });
        EXPECT_EQ(pin->Connect(peer.Get(), nullptr), c.expected);
        ExpectUnconnected();
    }
}

TEST_F(PinCoreTest, OwnRefusalsDuringNegotiationFollowTheSameRules) {
    peer->AddOfferedType(video);
    pin->types.Offer(audio);
    // Neither list holds an Interleaved type, so the pin refuses video and audio itself and the
    // peer hears of neither. E_FAIL is a plain refusal and leaves only the general answer.
    PinAcceptsOnly(MEDIATYPE_Interleaved, E_FAIL);
    EXPECT_EQ(pin->Connect(peer.Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_TRUE(offered.empty());
    ExpectUnconnected();

    // The same attempt on the same pair, now with a telling error, which is reported although it
    // comes from the pin and not from the peer.
    PinAcceptsOnly(MEDIATYPE_Interleaved, VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(pin->Connect(peer.Get(), nullptr), VFW_E_INVALIDMEDIATYPE);
    ExpectUnconnected();
}

// A partial type is a pattern: enumerated types that do not fit it are skipped without a word
// to the receiving pin.
TEST_F(PinCoreTest, PartialTypeTriesOnlyTheTypesThatFitIt) {
    // Same major type, format type and block as dv, so only the subtype can tell the two apart.
    MediaTypeValue dvsl;
    MakeType(&dvsl, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsl, FORMAT_DvInfo, std::vector<BYTE>(32, 0x5A));
    struct Case {
        const char* name;
        GUID major;
        GUID sub;
        std::vector<GUID> expectedOffers;  // subtypes offered to the peer
        const MediaTypeValue* connected;
    };
    // With the major type alone, video is skipped and dvsl fits; being on the peer's list, it is
    // reached before the pin's own dv. With the dvsd subtype added, dvsl no longer fits and the
    // search goes on to dv. No listed type has the Stream major type, so the last case ends
    // without an offer.
    const Case cases[] = {
        {"major only", MEDIATYPE_Interleaved, GUID_NULL, {MEDIASUBTYPE_dvsl}, &dvsl},
        {"major and subtype", MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, {MEDIASUBTYPE_dvsd}, &dv},
        {"nothing fits", MEDIATYPE_Stream, GUID_NULL, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPair();
        peer->AddOfferedType(video);
        peer->AddOfferedType(dvsl);
        pin->types.Offer(audio);
        pin->types.Offer(dv);
        std::vector<GUID> subtypes;
        // Records subtypes, not major types as the fixture does, because dvsl and dv share their
        // major type.
        peer->RefuseTypes([&subtypes](const AM_MEDIA_TYPE& type) {
            subtypes.push_back(type.subtype);
            return S_OK;
        });
        MediaTypeValue pattern;
        MakeType(&pattern, c.major, c.sub, GUID_NULL);
        if (!c.connected) {
            EXPECT_EQ(pin->Connect(peer.Get(), &pattern), VFW_E_NO_ACCEPTABLE_TYPES);
            ExpectUnconnected();
        } else {
            ASSERT_EQ(pin->Connect(peer.Get(), &pattern), S_OK);
            ExpectConnectedWith(*c.connected);
        }
        EXPECT_EQ(subtypes, c.expectedOffers);
        // Equal counts show that the pattern is applied before the pin's own verdict as well: a
        // type that does not fit costs no VerifyMediaType call.
        EXPECT_EQ(pin->types.VerifyCalls(), static_cast<int>(c.expectedOffers.size()));
    }
}

TEST_F(PinCoreTest, PartialTypeWithFormatTypeNeedsTheSameFormatBlock) {
    pin->types.Offer(dv);
    MediaTypeValue pattern;
    // A null major type keeps this a pattern even though the format type is set. The block has the
    // same length as dv's, 32 bytes, but other contents, so comparing sizes alone would wrongly
    // let dv through.
    MakeType(&pattern, GUID_NULL, GUID_NULL, FORMAT_DvInfo, std::vector<BYTE>(32, 0x00));
    EXPECT_EQ(pin->Connect(peer.Get(), &pattern), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_TRUE(offered.empty());
    ExpectUnconnected();

    // With dv's own block the pattern fits, on the same pin and peer: the failed attempt left
    // nothing in the way of a second one.
    pattern.PutFormat(dv.pbFormat, dv.cbFormat);
    ASSERT_EQ(pin->Connect(peer.Get(), &pattern), S_OK);
    ExpectConnectedWith(dv);
}

// Every record fetched from either enumerator is freed, tried or skipped: the task memory
// allocated during a failed negotiation is all given back.
TEST_F(PinCoreTest, NegotiationFreesEveryTypeItFetches) {
    MediaTypeValue skipAll;
    // Fits none of the types below, so this round covers records that are skipped, while the null
    // pattern covers records that are tried and refused.
    MakeType(&skipAll, MEDIATYPE_Stream, GUID_NULL, GUID_NULL);
    const MediaTypeValue* patterns[] = {nullptr, &skipAll};
    for (const MediaTypeValue* pattern : patterns) {
        SCOPED_TRACE(pattern ? "pattern" : "no type");
        FreshPair();
        peer->AddOfferedType(video);
        peer->AddOfferedType(audio);
        pin->types.Offer(dv);
        // Nothing gets connected, so no copy of a type has a reason to outlive Connect.
        pin->types.SetVerdict([](const MediaTypeValue&) { return E_FAIL; });
        // Created after the lists are filled, so the counts cover the negotiation and not its
        // preparation.
        dvtest::ScopedMallocSpy spy;
        ASSERT_TRUE(spy.Registered());
        spy.Watch();
        EXPECT_EQ(pin->Connect(peer.Get(), pattern), VFW_E_NO_ACCEPTABLE_TYPES);
        spy.Disarm();
        // Three types at two allocations each, the record and its block, make 6. The lower bound
        // also keeps the comparison below from passing as 0 equal to 0.
        EXPECT_GE(spy.AllocationCount(), 6u);  // three records with their format blocks
        EXPECT_EQ(spy.FreeCount(), spy.AllocationCount());
    }
}

// A connection finished with a success code other than S_OK is still a connection: no
// further type may be tried over it.
TEST_F(PinCoreTest, AnySuccessOfTheLastStepEndsTheNegotiation) {
    peer->AddOfferedType(video);
    peer->AddOfferedType(audio);
    // The caller still gets plain S_OK; the S_FALSE of the finishing step is not handed on.
    pin->finishResult = S_FALSE;
    ASSERT_EQ(pin->Connect(peer.Get(), nullptr), S_OK);
    EXPECT_EQ(pin->finishCalls, 1);
    // One offer in all: had S_FALSE been taken for a refusal, audio would have followed.
    EXPECT_EQ(peer->CountOf(PinEvent::ReceiveConnection), 1u);
    ExpectConnectedWith(video);
}

TEST_F(PinCoreTest, ConnectionChangesNeedAStoppedUnconnectedPin) {
    EXPECT_EQ(pin->Connect(nullptr, &dv), E_POINTER);
    EXPECT_EQ(pin->ReceiveConnection(nullptr, &dv), E_POINTER);
    EXPECT_EQ(pin->ReceiveConnection(peer.Get(), nullptr), E_POINTER);
    // Nothing to disconnect on a stopped filter is a success code, not an error.
    EXPECT_EQ(pin->Disconnect(), S_FALSE);

    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(pin->Connect(peer.Get(), &dv), VFW_E_NOT_STOPPED);
    EXPECT_EQ(pin->ReceiveConnection(peer.Get(), &dv), VFW_E_NOT_STOPPED);
    // The pin is unconnected here, yet the answer is not S_FALSE: the filter's state is checked
    // before the connection.
    EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
    ExpectUnconnected();
    ASSERT_EQ(filter->Stop(), S_OK);

    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    auto second = RecordingInputPin::Create();
    EXPECT_EQ(pin->Connect(second.Get(), &dv), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(pin->ReceiveConnection(second.Get(), &dv), VFW_E_ALREADY_CONNECTED);
    // A pin turned away with VFW_E_ALREADY_CONNECTED must not be left with a reference on it.
    EXPECT_EQ(second->RefCount(), 1);

    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(pin->IsConnected());
    ASSERT_EQ(filter->Stop(), S_OK);
}

TEST_F(PinCoreTest, DisconnectDropsOnlyOurSide) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    const int tearDownsBefore = pin->tearDownCalls;
    EXPECT_EQ(pin->Disconnect(), S_OK);
    EXPECT_EQ(pin->tearDownCalls, tearDownsBefore + 1);
    EXPECT_TRUE(peer->IsConnected());               // the peer is not told
    EXPECT_TRUE(pin->ConnectionType().Equals(dv));  // the last type stays
    EXPECT_EQ(pin->Disconnect(), S_FALSE);
    // In DirectShow the filter graph manager disconnects the two pins of a connection one by one;
    // the test does the peer's half here.
    peer->Disconnect();
    ExpectUnconnected();
}

TEST_F(PinCoreTest, FailedTearDownKeepsTheConnection) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    // The failure has to come before anything is given up: the peer, its reference and the agreed
    // type must all still be there afterwards.
    pin->tearDownResult = VFW_E_TIMEOUT;
    EXPECT_EQ(pin->Disconnect(), VFW_E_TIMEOUT);
    ExpectConnectedWith(dv);
    EXPECT_EQ(peer->RefCount(), 2);
    // Without this the pin could never let go: the Disconnect in TearDown would fail as well and
    // the peer's count would stay at 2.
    pin->tearDownResult = S_OK;
    EXPECT_EQ(pin->Disconnect(), S_OK);
}

// This pin asked to accept a connection: here the peer plays the connecting output pin.
class ReceiveConnectionTest : public PinCoreTest {
protected:
    void SetUp() override {
        PinCoreTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the filter may not
        // exist yet.
        if (HasFatalFailure()) return;
        input = filter->AddPin(new dvtest::ScriptedPin(filter, L"Input", PINDIR_INPUT));
        // A connection needs pins of opposite directions, and the receiving one here is an input.
        peer->SetDirection(PINDIR_OUTPUT);
    }
    void TearDown() override {
        // Must come before the base TearDown, which disconnects only the output pin and then
        // expects the peer's count to be 1. If the input was never connected, this does nothing.
        input->Disconnect();
        PinCoreTest::TearDown();
    }
    dvtest::ScriptedPin* input = nullptr;
};

TEST_F(ReceiveConnectionTest, AcceptedTypeConnects) {
    ASSERT_EQ(input->ReceiveConnection(peer.Get(), &dv), S_OK);
    EXPECT_EQ(input->finishCalls, 1);
    EXPECT_EQ(peer->RefCount(), 2);
    MediaTypeValue agreed;
    ASSERT_EQ(input->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(agreed.Equals(dv));
    // The same peer with the same type is refused too; a repeated request is not treated as
    // already done.
    EXPECT_EQ(input->ReceiveConnection(peer.Get(), &dv), VFW_E_ALREADY_CONNECTED);
}

TEST_F(ReceiveConnectionTest, RefusalsLeaveNothingHeld) {
    struct Case {
        const char* name;
        PIN_DIRECTION peerDirection;
        HRESULT verdict;
        HRESULT finish;
        HRESULT expected;
    };
    // In the first case both the verdict and the finishing step would succeed, so the direction
    // alone causes the refusal. The next three show that an unspecific verdict, S_FALSE included,
    // becomes VFW_E_TYPE_NOT_ACCEPTED, as it does in Connect.
    const Case cases[] = {
        {"same direction", PINDIR_INPUT, S_OK, S_OK, VFW_E_INVALID_DIRECTION},
        {"E_FAIL", PINDIR_OUTPUT, E_FAIL, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {"E_INVALIDARG", PINDIR_OUTPUT, E_INVALIDARG, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {"S_FALSE", PINDIR_OUTPUT, S_FALSE, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
        {"telling refusal", PINDIR_OUTPUT, VFW_E_INVALIDMEDIATYPE, S_OK, VFW_E_INVALIDMEDIATYPE},
        {"failed finish", PINDIR_OUTPUT, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->SetDirection(c.peerDirection);
        input->types.SetVerdict([&](const MediaTypeValue&) { return c.verdict; });
        input->finishResult = c.finish;
        const int tearDownsBefore = input->tearDownCalls;
        EXPECT_EQ(input->ReceiveConnection(peer.Get(), &dv), c.expected);
        // Exactly one tear-down per refusal, even when only the direction was wrong.
        EXPECT_EQ(input->tearDownCalls, tearDownsBefore + 1);
        EXPECT_FALSE(input->IsConnected());
        EXPECT_EQ(peer->RefCount(), 1);
    }
}

TEST_F(PinCoreTest, ConnectionMediaTypeOfAnUnconnectedPinIsTheFreshType) {
    EXPECT_EQ(pin->ConnectionMediaType(nullptr), E_POINTER);
    AM_MEDIA_TYPE record;
    // Filled with a pattern so that a field the call leaves untouched differs from the fresh type.
    std::memset(&record, 0xCD, sizeof(record));
    EXPECT_EQ(pin->ConnectionMediaType(&record), VFW_E_NOT_CONNECTED);
    MediaTypeValue fresh;
    // Compares every byte with the AM_MEDIA_TYPE part of a default-constructed value: on failure
    // the caller still gets a fully written record.
    EXPECT_EQ(std::memcmp(&record, static_cast<AM_MEDIA_TYPE*>(&fresh), sizeof(record)), 0);
}

// A copy of the connection type without its format block is not the connection type.
TEST_F(PinCoreTest, ConnectionMediaTypeWithoutMemoryFails) {
    ASSERT_EQ(pin->Connect(peer.Get(), &dv), S_OK);
    dvtest::ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    AM_MEDIA_TYPE record;
    // Armed only after connecting, so it is the copy of the format block that finds no memory.
    spy.FailAll();
    EXPECT_EQ(pin->ConnectionMediaType(&record), E_OUTOFMEMORY);
    spy.Disarm();
    // With no size and no pointers left in it, the record can be passed to the usual freeing code
    // without touching a block that was never allocated.
    EXPECT_EQ(record.cbFormat, 0u);
    EXPECT_EQ(record.pbFormat, nullptr);
    EXPECT_EQ(record.pUnk, nullptr);
}

TEST_F(PinCoreTest, QueryPinInfoCopiesAtMost127Characters) {
    struct Case {
        const wchar_t* name;
        std::wstring expected;
    };
    // PIN_INFO::achName has room for 128 characters including the terminator, so 200 characters
    // must come back as the first 127.
    const std::wstring longName(200, L'n');
    const Case cases[] = {
        {L"Output", L"Output"},
        {longName.c_str(), longName.substr(0, 127)},
        {nullptr, L""},
    };
    for (const Case& c : cases) {
        auto* named = filter->AddPin(new dvtest::ScriptedPin(filter, c.name, PINDIR_INPUT));
        EXPECT_EQ(named->QueryPinInfo(nullptr), E_POINTER);
        const ULONG before = filter->References();
        PIN_INFO info;
        ASSERT_EQ(named->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.achName, c.expected);
        EXPECT_EQ(info.dir, PINDIR_INPUT);
        EXPECT_EQ(info.pFilter, filter->BaseFilter());
        EXPECT_EQ(filter->References(), before + 1);
        // QueryPinInfo hands out an AddRef'd filter pointer, which the caller has to release.
        info.pFilter->Release();
    }
}

TEST_F(PinCoreTest, QueryAcceptAnswersFalseForEveryRefusal) {
    EXPECT_EQ(pin->QueryAccept(nullptr), E_POINTER);
    // Failures collapse to S_FALSE, so E_OUTOFMEMORY becomes S_FALSE, while success codes pass
    // through as they are. That lets a verdict of 2 come back as 2, although Connect would refuse
    // the type.
    for (HRESULT verdict : {S_OK, S_FALSE, HRESULT(2), E_FAIL, VFW_E_TYPE_NOT_ACCEPTED, E_OUTOFMEMORY}) {
        SCOPED_TRACE(verdict);
        pin->types.SetVerdict([&](const MediaTypeValue&) { return verdict; });
        EXPECT_EQ(pin->QueryAccept(&dv), FAILED(verdict) ? S_FALSE : verdict);
    }
}

TEST_F(PinCoreTest, ReferencesOnThePinAreReferencesOnTheFilter) {
    const ULONG before = filter->References();
    IPin* itf = pin;
    itf->AddRef();
    itf->AddRef();
    EXPECT_EQ(filter->References(), before + 2);

    ComPtr<IQualityControl> quality;
    ASSERT_EQ(itf->QueryInterface(IID_PPV_ARGS(&quality)), S_OK);
    EXPECT_EQ(quality.Get(), static_cast<IQualityControl*>(pin));
    ComPtr<IPin> back;
    ASSERT_EQ(quality->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
    EXPECT_EQ(back.Get(), itf);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(itf->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    // The identity is the pin's own inner IUnknown, not the filter's, even though the references
    // are counted on the filter.
    EXPECT_EQ(unknown.Get(), pin->InnerIUnknown());
    // Two from the AddRef calls and one for each of the three interfaces queried.
    EXPECT_EQ(filter->References(), before + 5);

    // Starts non-null, to show that a refused query clears the output.
    void* other = this;
    EXPECT_EQ(itf->QueryInterface(IID_IMemInputPin, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(itf->QueryInterface(IID_IPin, nullptr), E_POINTER);
    itf->Release();
    itf->Release();
    quality.Reset();
    back.Reset();
    unknown.Reset();
    EXPECT_EQ(filter->References(), before);
}

TEST_F(PinCoreTest, SmallQueriesAndSegments) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(nullptr), E_POINTER);
    ASSERT_EQ(pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    EXPECT_EQ(pin->ConnectedTo(nullptr), E_POINTER);
    EXPECT_EQ(pin->EnumMediaTypes(nullptr), E_POINTER);
    EXPECT_EQ(pin->TypeSetVersion(), 1);

    // The values before any NewSegment: everything from 0 to the largest time, at normal speed.
    EXPECT_EQ(pin->SegmentStart(), 0);
    EXPECT_EQ(pin->SegmentStop(), MAXLONGLONG);
    EXPECT_EQ(pin->SegmentRate(), 1.0);
    EXPECT_EQ(pin->NewSegment(100, 2000, 0.5), S_OK);
    EXPECT_EQ(pin->SegmentStart(), 100);
    EXPECT_EQ(pin->SegmentStop(), 2000);
    EXPECT_EQ(pin->SegmentRate(), 0.5);

    Quality quality = {};
    EXPECT_EQ(pin->Notify(filter->BaseFilter(), quality), E_NOTIMPL);
    IQualityControl* sink = pin;
    // The pin serves as its own sink only because it is an IQualityControl at hand.
    EXPECT_EQ(pin->SetSink(sink), S_OK);
    EXPECT_EQ(pin->QualitySink(), sink);
    EXPECT_EQ(pin->SetSink(nullptr), S_OK);
    EXPECT_EQ(pin->QualitySink(), nullptr);
}

}  // namespace
