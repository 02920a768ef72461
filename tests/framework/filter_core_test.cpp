/*
 * Drives a filter through its COM interfaces and checks how it activates, runs and stops its pins,
 * joins a graph, forwards events and holds its clock. Recording pins and the test filter's Pause
 * append lines to one call log, so a test can compare the exact order of calls as text. The graph
 * and clock fakes live on the stack and only count references, which makes each reference the
 * filter takes or gives back visible. The fixture builds the filter under test and a peer filter
 * whose pin serves as the other end of connections, and teardown expects both to be gone.
 */
#include "framework/filter_core.h"

#include "framework/pin_core.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <ostream>
#include <string>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

using CallLog = std::vector<std::string>;

// Not a state at all (the three states are 0 to 2), so that a GetState that writes nothing shows.
constexpr FILTER_STATE kNoState = static_cast<FILTER_STATE>(3);

// A pin that records what the filter asks of it and answers with the results set by the test.
// It is "connected" when the test attaches a peer.
class RecordingPin : public PinCore {
public:
    RecordingPin(FilterCore* filter, SectionLock* lock, int index, CallLog* log)
        : PinCore(filter, lock, L"Recording", PINDIR_OUTPUT), index_(index), log_(log) {}

    // Sets the base class's connection field directly, so a pin counts as connected without any
    // media type being negotiated.
    void Attach(IPin* peer) { connectedPin_ = peer; }

    // The three results are returned after the call has been logged, so a failing call still shows
    // in the log.
    HRESULT activateResult = S_OK;
    HRESULT deactivateResult = S_OK;
    HRESULT beginRunResult = S_OK;

    HRESULT Activate() override { return Record("Activate", activateResult); }
    HRESULT Deactivate() override { return Record("Deactivate", deactivateResult); }
    // The start time becomes part of the line: pin 0 started at 500 logs "BeginRun 0 500".
    HRESULT BeginRun(REFERENCE_TIME start) override {
        return Record("BeginRun", beginRunResult, " " + std::to_string(start));
    }
    HRESULT EndRun() override { return Record("EndRun", S_OK); }

    // Tests attach pins directly, so these connection and streaming calls have fixed answers and
    // leave no line in the log.
    HRESULT VerifyMediaType(const MediaTypeValue*) override { return E_FAIL; }
    HRESULT TearDownConnection() override { return S_OK; }
    HRESULT FinishConnection(IPin*) override { return S_OK; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }

private:
    HRESULT Record(const char* operation, HRESULT result, const std::string& detail = "") {
        // The parentheses produce a std::string first; operation and " " are both C strings and
        // could not be added to each other.
        log_->push_back(operation + (" " + std::to_string(index_)) + detail);
        return result;
    }

    int index_;
    CallLog* log_;
};

// A filter over a list of recording pins, where a null entry stands for an index the filter
// has no pin at. Its Pause is logged, to show which Pause Run goes through.
class TestFilter : public FilterCore {
public:
    // The base class receives the address of lock_ before lock_ is constructed, so its constructor
    // may keep the pointer but must not lock it.
    explicit TestFilter(CallLog* log, IUnknown* outer = nullptr) : FilterCore(outer, &lock_, kTestClassId), log_(log) {}
    ~TestFilter() override {
        // The filter owns its pins. Deleting the null entries left by AddMissingPin does nothing.
        for (RecordingPin* pin : pins) delete pin;
    }

    static constexpr CLSID kTestClassId = {0x1a2b3c4d, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

    RecordingPin* AddPin() {
        // The index is the list size before the insertion, so it equals the position PinAt uses.
        // Missing pins take up a position too.
        pins.push_back(new RecordingPin(this, &lock_, static_cast<int>(pins.size()), log_));
        return pins.back();
    }
    void AddMissingPin() { pins.push_back(nullptr); }

    int CountPins() override { return static_cast<int>(pins.size()); }
    PinCore* PinAt(int index) override {
        // An index out of range and a missing pin both give null, so callers must check the result
        // even for indexes below CountPins().
        return index >= 0 && index < CountPins() ? pins[static_cast<size_t>(index)] : nullptr;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Pause() override {
        log_->push_back("FilterPause");
        // Returning here keeps the base class from reaching any pin, which is how a test makes a
        // derived Pause fail.
        if (FAILED(pauseResult)) return pauseResult;
        return FilterCore::Pause();
    }

    HRESULT pauseResult = S_OK;
    std::vector<RecordingPin*> pins;

private:
    SectionLock lock_;
    CallLog* log_;
};
// IsEqualCLSID takes its arguments by reference, and before C++17 a static constexpr member used
// that way needs a definition outside the class.
constexpr CLSID TestFilter::kTestClassId;

// A filter graph that records the events sent to it; whether it offers IMediaEventSink at
// all is up to the test.
class RecordingGraph : public IFilterGraph, public IMediaEventSink {
public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered through the IFilterGraph base: with two COM bases a direct cast
        // would be ambiguous, and COM identity needs the same pointer each time.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph)) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (offersEventSink && IsEqualIID(riid, IID_IMediaEventSink)) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        events.push_back({code, param1, param2});
        return notifyResult;
    }

    // Tests that want a graph without a sink clear this before joining it.
    bool offersEventSink = true;
    HRESULT notifyResult = S_OK;
    std::vector<Event> events;
    // Starts at 1 for the test's own hold, so a filter that gives back all it took leaves it at 1.
    // Reaching 0 deletes nothing.
    LONG references = 1;
};

// A reference clock that does nothing but count. Tests read its references to see whether the
// filter still holds it.
class CountingClock : public IReferenceClock {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    LONG references = 1;
};

// A filter with a peer filter whose pin its pins can be attached to.
class FilterCoreTest : public ::testing::Test {
protected:
    // The count must be read before the body creates the filters, otherwise the comparison in
    // TearDown would include them.
    FilterCoreTest() : countAtStart(objectCount) {
        peerFilter = new TestFilter(&peerLog);
        // Assigning the raw pointer to a ComPtr takes the filter's first reference, so from here
        // on the ComPtr decides its lifetime and peerFilter is only a view of it.
        peer = peerFilter->BaseFilter();
        peerPin = peerFilter->AddPin();
        filter = new TestFilter(&log);
        baseFilter = filter->BaseFilter();
    }
    void TearDown() override {
        // The filter under test goes before its peer, so the pin that its own pins are attached to
        // outlives them. A test may have reset baseFilter already; resetting an empty ComPtr does
        // nothing.
        baseFilter.Reset();
        peer.Reset();
        EXPECT_EQ(objectCount, countAtStart);
    }

    RecordingPin* AddConnectedPin() {
        RecordingPin* pin = filter->AddPin();
        // Pins made here share the single peer pin, since the state changes only need to see that
        // a peer is set.
        pin->Attach(peerPin);
        return pin;
    }
    FILTER_STATE State() {
        FILTER_STATE state = kNoState;
        EXPECT_EQ(baseFilter->GetState(0, &state), S_OK);
        return state;
    }
    std::wstring QueriedName() {
        FILTER_INFO info = {};
        EXPECT_EQ(baseFilter->QueryFilterInfo(&info), S_OK);
        // QueryFilterInfo hands out a counted graph pointer. Without this release the graph's
        // count would stay one too high and upset later checks.
        if (info.pGraph != nullptr) info.pGraph->Release();
        return info.achName;
    }

    const LONG countAtStart;
    CallLog log;
    CallLog peerLog;
    TestFilter* peerFilter;
    ComPtr<IBaseFilter> peer;
    RecordingPin* peerPin;
    TestFilter* filter;
    ComPtr<IBaseFilter> baseFilter;
};

enum class Call { Stop, Pause, Run };

// One row of the state table: the filter is brought to from, call is issued, and the log and the
// final state are compared. expectedCalls covers that one call only, not the setup.
struct TransitionCase {
    // Also becomes the end of the GoogleTest test name, so it must be unique within the table and
    // free of spaces and punctuation.
    const char* name;
    FILTER_STATE from;
    Call call;
    CallLog expectedCalls;
    FILTER_STATE to;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of as raw bytes.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class FilterCoreTransitionTest : public FilterCoreTest, public ::testing::WithParamInterface<TransitionCase> {};

// Differs from kRunStart on purpose: in the RunningRun case the start time must change from 100 to
// 500 although no pin is called.
constexpr REFERENCE_TIME kEarlierStart = 100;
constexpr REFERENCE_TIME kRunStart = 500;

TEST_P(FilterCoreTransitionTest, AsksItsPinsWhatTheStateChangeNeeds) {
    const TransitionCase& c = GetParam();
    AddConnectedPin();
    if (c.from == State_Paused) {
        ASSERT_EQ(baseFilter->Pause(), S_OK);
    }
    if (c.from == State_Running) {
        ASSERT_EQ(baseFilter->Run(kEarlierStart), S_OK);
    }
    ASSERT_EQ(State(), c.from);
    // Drops the lines that the setup calls wrote, so the comparison sees only the transition under
    // test.
    log.clear();

    HRESULT hr = c.call == Call::Stop    ? baseFilter->Stop()
                 : c.call == Call::Pause ? baseFilter->Pause()
                                         : baseFilter->Run(kRunStart);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(log, c.expectedCalls);
    EXPECT_EQ(State(), c.to);
    FILTER_STATE afterLongTimeout = kNoState;
    // An infinite timeout must give the same answer as a zero one, because the change is complete
    // once the call has returned.
    EXPECT_EQ(baseFilter->GetState(INFINITE, &afterLongTimeout), S_OK);
    EXPECT_EQ(afterLongTimeout, c.to);
    EXPECT_EQ(filter->IsPausedOrRunning(), c.to != State_Stopped);
    if (c.call == Call::Run) {
        EXPECT_EQ(filter->StartTime(), kRunStart);
    }
}

// Run from stopped first goes through Pause, which activates the pin, and then begins the run.
// Pause from running only ends the run, since the pin is already active. Stop sends Deactivate
// alone, from paused and from running alike, without an EndRun. Repeating the current state calls
// no pin, though Pause still enters the derived override.
INSTANTIATE_TEST_SUITE_P(
    StateTable, FilterCoreTransitionTest,
    ::testing::Values(
        TransitionCase{"StoppedPause", State_Stopped, Call::Pause, {"FilterPause", "Activate 0"}, State_Paused},
        TransitionCase{
            "StoppedRun", State_Stopped, Call::Run, {"FilterPause", "Activate 0", "BeginRun 0 500"}, State_Running},
        TransitionCase{"PausedRun", State_Paused, Call::Run, {"BeginRun 0 500"}, State_Running},
        TransitionCase{"RunningPause", State_Running, Call::Pause, {"FilterPause", "EndRun 0"}, State_Paused},
        TransitionCase{"PausedStop", State_Paused, Call::Stop, {"Deactivate 0"}, State_Stopped},
        TransitionCase{"RunningStop", State_Running, Call::Stop, {"Deactivate 0"}, State_Stopped},
        TransitionCase{"StoppedStop", State_Stopped, Call::Stop, {}, State_Stopped},
        TransitionCase{"PausedPause", State_Paused, Call::Pause, {"FilterPause"}, State_Paused},
        TransitionCase{"RunningRun", State_Running, Call::Run, {}, State_Running}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST_F(FilterCoreTest, StateChangesSkipMissingAndUnconnectedPins) {
    // Builds four positions: 0 connected, 1 missing, 2 unconnected, 3 connected. Only 0 and 3 may
    // appear in the log, and both must be activated before either begins to run.
    AddConnectedPin();
    filter->AddMissingPin();
    filter->AddPin();
    AddConnectedPin();

    ASSERT_EQ(baseFilter->Run(kRunStart), S_OK);
    ASSERT_EQ(baseFilter->Stop(), S_OK);
    EXPECT_EQ(log, (CallLog{"FilterPause", "Activate 0", "Activate 3", "BeginRun 0 500", "BeginRun 3 500",
                            "Deactivate 0", "Deactivate 3"}));
}

// Two different values with the failure bit set, so a test can tell which pin's error came back.
constexpr HRESULT kPinFailure = static_cast<HRESULT>(0x80041234);
constexpr HRESULT kOtherPinFailure = static_cast<HRESULT>(0x80045678);

TEST_F(FilterCoreTest, FailingActivateEndsPauseAndLeavesTheFilterStopped) {
    AddConnectedPin();
    // Pin 0 activates, pin 1 refuses, and pin 2 must not be asked any more. The log expects no
    // Deactivate for pin 0, and the pin's own error is what Pause returns.
    AddConnectedPin()->activateResult = kPinFailure;
    AddConnectedPin();

    EXPECT_EQ(baseFilter->Pause(), kPinFailure);
    EXPECT_EQ(log, (CallLog{"FilterPause", "Activate 0", "Activate 1"}));
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_FALSE(filter->IsPausedOrRunning());
}

TEST_F(FilterCoreTest, FailingDeactivateStillStopsEveryPinAndReportsTheFirstFailure) {
    AddConnectedPin()->deactivateResult = kPinFailure;
    AddConnectedPin()->deactivateResult = kOtherPinFailure;
    AddConnectedPin();
    ASSERT_EQ(baseFilter->Pause(), S_OK);
    log.clear();

    // Stopping does not give up halfway: pins 1 and 2 are still deactivated after pin 0 fails, the
    // second error does not replace the first, and the state changes to stopped regardless.
    EXPECT_EQ(baseFilter->Stop(), kPinFailure);
    EXPECT_EQ(log, (CallLog{"Deactivate 0", "Deactivate 1", "Deactivate 2"}));
    EXPECT_EQ(State(), State_Stopped);
}

TEST_F(FilterCoreTest, FailingBeginRunLeavesTheFilterPausedWithTheStartTimeRecorded) {
    AddConnectedPin()->beginRunResult = kPinFailure;
    AddConnectedPin();

    // The Pause inside Run succeeds for both pins, then pin 0 fails to begin, so pin 1 is not
    // started and the filter remains in the paused state it had reached.
    EXPECT_EQ(baseFilter->Run(kRunStart), kPinFailure);
    EXPECT_EQ(log, (CallLog{"FilterPause", "Activate 0", "Activate 1", "BeginRun 0 500"}));
    EXPECT_EQ(State(), State_Paused);
    EXPECT_EQ(filter->StartTime(), kRunStart);
}

TEST_F(FilterCoreTest, FailingDerivedPauseEndsRunBeforeAnyPinRuns) {
    AddConnectedPin();
    filter->pauseResult = kPinFailure;

    // Run calls the virtual Pause, so the override's failure ends it before any pin is activated.
    // The start time is kept even though Run got no further.
    EXPECT_EQ(baseFilter->Run(kRunStart), kPinFailure);
    EXPECT_EQ(log, (CallLog{"FilterPause"}));
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_EQ(filter->StartTime(), kRunStart);
}

TEST_F(FilterCoreTest, AnswersItsInterfacesAndRefusesOthers) {
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer can serve
    // all three.
    const IID* sameTable[] = {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist};
    for (const IID* iid : sameTable) {
        void* itf = nullptr;
        ASSERT_EQ(baseFilter->QueryInterface(*iid, &itf), S_OK);
        EXPECT_EQ(itf, static_cast<void*>(baseFilter.Get()));
        // Each successful query added a reference, which must go back or the filter would survive
        // TearDown.
        static_cast<IUnknown*>(itf)->Release();
    }
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(baseFilter->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    // IUnknown is the inner one and not the IBaseFilter pointer, so that an outer object can
    // control the filter separately from its public interfaces.
    EXPECT_EQ(unknown.Get(), filter->InnerIUnknown());

    // Any non-null address will do here: the refused query must replace it with null.
    void* refused = &log;
    EXPECT_EQ(baseFilter->QueryInterface(IID_IPin, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(baseFilter->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);

    CLSID classId = CLSID_NULL;
    EXPECT_EQ(baseFilter->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, TestFilter::kTestClassId));

    LPWSTR vendor = reinterpret_cast<LPWSTR>(&log);
    EXPECT_EQ(baseFilter->QueryVendorInfo(&vendor), E_NOTIMPL);
    // Unlike a refused QueryInterface, the unimplemented call leaves the caller's pointer as it
    // was.
    EXPECT_EQ(vendor, reinterpret_cast<LPWSTR>(&log));
}

TEST_F(FilterCoreTest, NullOutPointersAreRefused) {
    EXPECT_EQ(baseFilter->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(baseFilter->GetState(0, nullptr), E_POINTER);
    EXPECT_EQ(baseFilter->GetSyncSource(nullptr), E_POINTER);
    EXPECT_EQ(baseFilter->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(baseFilter->QueryFilterInfo(nullptr), E_POINTER);
}

// An outer object that only counts the references its aggregated filter passes on to it.
class CountingOuter : public IUnknown {
public:
    // Refuses every interface, so a query that reaches the outer can be told apart from one the
    // filter answers itself.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    LONG references = 1;
};

TEST_F(FilterCoreTest, AggregatedFilterCountsItsInterfaceReferencesOnTheOuter) {
    CountingOuter outer;
    auto* aggregated = new TestFilter(&log, &outer);
    // This inner reference alone keeps the filter alive. References taken through its interfaces
    // go to the outer and have no part in its lifetime.
    aggregated->InnerAddRef();
    IBaseFilter* itf = aggregated->BaseFilter();

    EXPECT_EQ(itf->AddRef(), 2u);
    EXPECT_EQ(outer.references, 2);
    itf->Release();
    void* unused = nullptr;
    // The filter does support IBaseFilter, so a refusal shows that the query was passed to the
    // outer.
    EXPECT_EQ(itf->QueryInterface(IID_IBaseFilter, &unused), E_NOINTERFACE) << "did not ask the outer";
    EXPECT_EQ(outer.references, 1);

    aggregated->InnerRelease();
}

// length is the size of the name given to the filter, kept the number of characters expected back.
struct NameCase {
    size_t length;
    size_t kept;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << "name of " << c.length << " characters"; }

class FilterCoreNameTest : public FilterCoreTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FilterCoreNameTest, QueryFilterInfoGivesTheJoinedNameCutTo127Characters) {
    const NameCase& c = GetParam();
    std::wstring name;
    // Cycles through the alphabet, so a copy that is shifted or cut at the wrong place differs
    // from the expected text.
    for (size_t i = 0; i < c.length; ++i) name += static_cast<wchar_t>(L'a' + i % 26);
    RecordingGraph graph;

    ASSERT_EQ(baseFilter->JoinFilterGraph(&graph, name.c_str()), S_OK);
    EXPECT_EQ(graph.references, 1) << "joining must not hold the graph";

    FILTER_INFO info = {};
    ASSERT_EQ(baseFilter->QueryFilterInfo(&info), S_OK);
    // FILTER_INFO has room for 128 characters including the terminator, so 127 fit whole while 128
    // and 200 are both cut to 127. Reading the array as a C string also depends on the terminator
    // being there.
    EXPECT_EQ(std::wstring(info.achName), name.substr(0, c.kept));
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    // The caller gets its own reference on the graph, so the count goes from 1 to 2 and the caller
    // must release it.
    EXPECT_EQ(graph.references, 2);
    info.pGraph->Release();

    // The filter holds the graph without counting it and lives until TearDown, so it has to leave
    // before the graph goes out of scope.
    baseFilter->JoinFilterGraph(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FilterCoreNameTest,
                         ::testing::Values(NameCase{0, 0}, NameCase{1, 1}, NameCase{127, 127}, NameCase{128, 127},
                                           NameCase{200, 127}));

TEST_F(FilterCoreTest, LeavingTheGraphForgetsGraphNameAndEventSink) {
    FILTER_INFO info = {};
    ASSERT_EQ(baseFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], L'\0');
    EXPECT_EQ(info.pGraph, nullptr);

    RecordingGraph graph;
    ASSERT_EQ(baseFilter->JoinFilterGraph(&graph, L"Source"), S_OK);
    EXPECT_EQ(QueriedName(), L"Source");
    EXPECT_EQ(baseFilter->JoinFilterGraph(nullptr, nullptr), S_OK);

    info = FILTER_INFO{};
    // Puts a character in the array first, so an empty name afterwards proves that the call wrote
    // it.
    info.achName[0] = L'x';
    ASSERT_EQ(baseFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], L'\0');
    EXPECT_EQ(info.pGraph, nullptr);
    // The graph still exists and still offers a sink, so a filter that had kept the sink after
    // leaving would add an event here.
    EXPECT_EQ(filter->NotifyGraphEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);
    EXPECT_TRUE(graph.events.empty());
    EXPECT_EQ(graph.references, 1);
}

TEST_F(FilterCoreTest, GraphWithoutEventSinkTakesNoEvents) {
    RecordingGraph graph;
    graph.offersEventSink = false;
    ASSERT_EQ(baseFilter->JoinFilterGraph(&graph, nullptr), S_OK);
    // A null name is accepted on joining and reads back as an empty string.
    EXPECT_EQ(QueriedName(), L"");
    EXPECT_EQ(filter->NotifyGraphEvent(EC_ERRORABORT, E_FAIL, 0), E_NOTIMPL);
    EXPECT_TRUE(graph.events.empty());
    baseFilter->JoinFilterGraph(nullptr, nullptr);
}

// One event as sent. secondIsFilter tells whether the sink should receive the filter's IBaseFilter
// pointer in place of param2.
struct EventCase {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
    bool secondIsFilter;
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << "event " << c.code << " (" << c.param1 << ", " << c.param2 << ")";
}

class FilterCoreEventTest : public FilterCoreTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(FilterCoreEventTest, EventsReachTheSinkWithCompletionNamingTheFilter) {
    const EventCase& c = GetParam();
    RecordingGraph graph;
    // Differs from S_OK, so the check below shows that the sink's own result is passed back.
    graph.notifyResult = S_FALSE;
    ASSERT_EQ(baseFilter->JoinFilterGraph(&graph, L"Source"), S_OK);

    EXPECT_EQ(filter->NotifyGraphEvent(c.code, c.param1, c.param2), S_FALSE);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].code, c.code);
    EXPECT_EQ(graph.events[0].param1, c.param1);
    // EC_COMPLETE carries the sending filter as its second parameter, so the 77 in the first case
    // is replaced by the IBaseFilter pointer. Other codes pass through unchanged, such as the 8
    // sent with EC_USERABORT.
    EXPECT_EQ(graph.events[0].param2, c.secondIsFilter ? reinterpret_cast<LONG_PTR>(baseFilter.Get()) : c.param2);
    // The sink is an interface of the same graph object, so a count of 1 shows that the filter
    // keeps no reference through it either.
    EXPECT_EQ(graph.references, 1);
    baseFilter->JoinFilterGraph(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codes, FilterCoreEventTest,
                         ::testing::Values(EventCase{EC_COMPLETE, 5, 77, true}, EventCase{EC_COMPLETE, S_OK, 0, true},
                                           EventCase{EC_ERRORABORT, E_FAIL, 0, false},
                                           EventCase{EC_USERABORT, 9, 8, false}));

TEST_F(FilterCoreTest, SyncSourceHoldsOneReferenceOnItsClock) {
    CountingClock clock;
    // Starts as a real pointer, so the null below must have been written by GetSyncSource.
    IReferenceClock* current = &clock;
    ASSERT_EQ(baseFilter->GetSyncSource(&current), S_OK);
    EXPECT_EQ(current, nullptr);

    ASSERT_EQ(baseFilter->SetSyncSource(&clock), S_OK);
    // One reference is the test's and one the filter's. Setting the same clock again must leave
    // this at 2, as the reference gained and the one given up cancel out.
    EXPECT_EQ(clock.references, 2);
    ASSERT_EQ(baseFilter->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.references, 2) << "setting the same clock again";

    ASSERT_EQ(baseFilter->GetSyncSource(&current), S_OK);
    EXPECT_EQ(current, &clock);
    // GetSyncSource adds a reference for the caller, which the test returns on the next line.
    EXPECT_EQ(clock.references, 3);
    current->Release();

    CountingClock other;
    ASSERT_EQ(baseFilter->SetSyncSource(&other), S_OK);
    EXPECT_EQ(clock.references, 1);
    EXPECT_EQ(other.references, 2);
    // Clearing the clock is also needed for lifetime: both clocks are on the stack, while the
    // filter lives until TearDown.
    ASSERT_EQ(baseFilter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(other.references, 1);
    ASSERT_EQ(baseFilter->GetSyncSource(&current), S_OK);
    EXPECT_EQ(current, nullptr);
}

TEST_F(FilterCoreTest, DestroyedFilterLetsGoOfItsClock) {
    CountingClock clock;
    ASSERT_EQ(baseFilter->SetSyncSource(&clock), S_OK);
    // Drops the only reference, so the filter is destroyed here while the clock still exists to be
    // released. TearDown's own reset then finds nothing left to do.
    baseFilter.Reset();
    EXPECT_EQ(clock.references, 1);
}

}  // namespace
