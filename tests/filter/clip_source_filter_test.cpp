// The clip source filter as an object: creation, the interfaces it answers, its one pin, and
// the stream type that admission gives it.
#include "base/sync_primitives.h"
#include "tests/filter/clip_filter_harness.h"
#include "tests/support/step_watchdog.h"
#include "tests/support/recording_input_pin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

// The DVINFO of a new filter, as the module documents it.
const DVINFO newFilterDvInfo = {0xD1C030CF, 0xFFA0C733, 0xD1C03FCF, 0xFFA0FF3F, 0xFF00FFFF, 0xFFFCC833, {0, 0}};

bool SameDvInfo(const AM_MEDIA_TYPE& type, const DVINFO& expected) {
    return type.cbFormat == sizeof(DVINFO) && type.pbFormat != nullptr &&
           std::memcmp(type.pbFormat, &expected, sizeof(DVINFO)) == 0;
}

// A DVINFO of the given system that no default carries, so a test can tell whose block it sees.
DVINFO MarkedDvInfo(DvSystem system, DWORD mark) {
    DVINFO info = dvtest::DefaultDvInfo(system);
    info.dwDVVAuxCtl ^= mark;
    info.dwDVAAuxCtl1 ^= mark;
    return info;
}

class ClipSourceFilterTest : public dvtest::ClipFilterTest {
protected:
    // The one type the pin's enumerator offers.
    void OfferedType(dvtest::ClipFilter& filter, MediaTypeValue* type) {
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(filter.pin->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* offered[2] = {};
        ULONG fetched = 0;
        ASSERT_EQ(types->Next(2, offered, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 1u);
        type->Assign(*offered[0]);
        DeleteTypeRecord(offered[0]);
    }

    std::string WriteClip(const std::string& name, const dvtest::FixtureRecipe& recipe) {
        const std::string path = dir.File(name);
        EXPECT_EQ(dvtest::WriteDvAvi(path, recipe), S_OK);
        return path;
    }
};

TEST_F(ClipSourceFilterTest, CreationHandsOutAnUncountedInnerUnknown) {
    const LONG before = objectCount;
    HRESULT hr = E_FAIL;
    InnerUnknown* inner = CreateClipSourceFilter(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(objectCount, before + 2) << "the filter and its pin";
    EXPECT_EQ(inner->InnerAddRef(), 1u);
    EXPECT_EQ(inner->InnerRelease(), 0u);
    EXPECT_EQ(objectCount, before);
}

TEST_F(ClipSourceFilterTest, AnswersExactlyItsInterfaces) {
    struct Case {
        const char* name;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IBaseFilter", IID_IBaseFilter, S_OK},
        {"IMediaFilter", IID_IMediaFilter, S_OK},
        {"IPersist", IID_IPersist, S_OK},
        {"IClipSequenceControl", IID_IClipSequenceControl, S_OK},
        {"IClipSequenceControl2", IID_IClipSequenceControl2, S_OK},
        {"IAMovieSetup", __uuidof(IAMovieSetup), E_NOINTERFACE},
        {"IPin", IID_IPin, E_NOINTERFACE},
        {"IQualityControl", IID_IQualityControl, E_NOINTERFACE},
        {"IFileSourceFilter", IID_IFileSourceFilter, S_OK},
        // The output pin's, where a renderer asks for it: the graph must not seek twice.
        {"IMediaSeeking", IID_IMediaSeeking, E_NOINTERFACE},
        {"IAMFilterMiscFlags", IID_IAMFilterMiscFlags, S_OK},
        {"IPersistStream", IID_IPersistStream, E_NOINTERFACE},
        {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(clip.filter->QueryInterface(c.iid, &answer), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(answer, nullptr);
            static_cast<IUnknown*>(answer)->Release();
        } else {
            EXPECT_EQ(answer, nullptr);
        }
    }
    EXPECT_EQ(clip.filter->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    EXPECT_EQ(clip.control->QueryInterface(IID_IClipSequenceControl, nullptr), E_POINTER);
}

TEST_F(ClipSourceFilterTest, InterfacesShareOneIdentityAndOneCount) {
    ComPtr<IUnknown> fromFilter, fromControl;
    ASSERT_EQ(clip.filter.As(&fromFilter), S_OK);
    ASSERT_EQ(clip.control.As(&fromControl), S_OK);
    EXPECT_EQ(fromFilter.Get(), fromControl.Get());
    ComPtr<IBaseFilter> baseFromControl;
    ASSERT_EQ(clip.control.As(&baseFromControl), S_OK);
    EXPECT_EQ(baseFromControl.Get(), clip.filter.Get());
    ComPtr<IPersist> persist;
    ComPtr<IMediaFilter> mediaFilter;
    ASSERT_EQ(clip.filter.As(&persist), S_OK);
    ASSERT_EQ(clip.filter.As(&mediaFilter), S_OK);
    EXPECT_EQ(static_cast<void*>(persist.Get()), static_cast<void*>(clip.filter.Get()));
    EXPECT_EQ(static_cast<void*>(mediaFilter.Get()), static_cast<void*>(clip.filter.Get()));

    // References on the control interface and on the pin are references on the filter.
    const ULONG base = clip.filter->AddRef();
    EXPECT_EQ(clip.control->AddRef(), base + 1);
    EXPECT_EQ(clip.pin->AddRef(), base + 2);
    EXPECT_EQ(clip.pin->Release(), base + 1);
    EXPECT_EQ(clip.control->Release(), base);
    EXPECT_EQ(clip.filter->Release(), base - 1);
}

// An outer object that holds the filter as its inner part and counts what reaches it.
class OuterObject final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return reinterpret_cast<IUnknown*>(inner)->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    InnerUnknown* inner = nullptr;
    ULONG references = 1;
    int queries = 0;
};

TEST_F(ClipSourceFilterTest, AggregatedFilterCountsOnItsOuterObject) {
    OuterObject outer;
    HRESULT hr = E_FAIL;
    outer.inner = CreateClipSourceFilter(&outer, &hr);
    ASSERT_EQ(hr, S_OK);
    outer.inner->InnerAddRef();

    void* control = nullptr;
    ASSERT_EQ(outer.inner->InnerQueryInterface(IID_IClipSequenceControl, &control), S_OK);
    EXPECT_EQ(outer.references, 2u) << "the interface handed out counts on the outer object";
    auto* sequence = static_cast<IClipSequenceControl*>(control);
    sequence->AddRef();
    EXPECT_EQ(outer.references, 3u);
    ComPtr<IBaseFilter> base;
    const int queriesBefore = outer.queries;
    ASSERT_EQ(sequence->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    EXPECT_EQ(outer.queries, queriesBefore + 1) << "QueryInterface goes through the outer object";
    base.Reset();
    sequence->Release();
    sequence->Release();
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(outer.inner->InnerRelease(), 0u);
}

TEST_F(ClipSourceFilterTest, HasOneOutputPinNamedOutputWithIdOne) {
    EXPECT_EQ(clip.object->CountPins(), 1);
    EXPECT_EQ(clip.object->PinAt(1), nullptr);
    EXPECT_EQ(clip.object->PinAt(-1), nullptr);
    ASSERT_NE(clip.pin, nullptr);

    ComPtr<IPin> found;
    ASSERT_EQ(clip.filter->FindPin(L"1", &found), S_OK);
    EXPECT_EQ(found.Get(), clip.pin->PinInterface());
    EXPECT_EQ(clip.filter->FindPin(L"2", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found.Get(), nullptr);

    PIN_INFO info = {};
    ASSERT_EQ(clip.pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Output");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, clip.filter.Get());
    if (info.pFilter != nullptr) info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(clip.pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"1");
    CoTaskMemFree(id);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(clip.filter->EnumPins(&pins), S_OK);
    IPin* listed[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], clip.pin->PinInterface());
    listed[0]->Release();
}

TEST_F(ClipSourceFilterTest, NewFilterOffersPalDvWithItsDefaultDvInfo) {
    MediaTypeValue type;
    OfferedType(clip, &type);
    EXPECT_EQ(type.majortype, MEDIATYPE_Interleaved);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(type.formattype, FORMAT_DvInfo);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(type.lSampleSize, 144000u);
    EXPECT_FALSE(type.bTemporalCompression);
    EXPECT_TRUE(SameDvInfo(type, newFilterDvInfo));
}

TEST_F(ClipSourceFilterTest, FirstAdmittedClipGivesTheStreamItsTypeAndTheConnectionIsTold) {
    struct Case {
        const char* name;
        DvSystem system;
    };
    const Case cases[] = {{"PAL", DvSystem::Pal625}, {"NTSC", DvSystem::Ntsc525}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        // Connected before any clip: the connection still learns the clip's block.
        auto peer = dvtest::RecordingInputPin::Create();
        ASSERT_EQ(filter.pin->Connect(peer.Get(), nullptr), S_OK);

        dvtest::FixtureRecipe recipe;
        recipe.system = c.system;
        recipe.dvInfo = MarkedDvInfo(c.system, 0x00000101);
        const std::string path = WriteClip(std::string("first-") + c.name + ".avi", recipe);
        ASSERT_EQ(filter.control->AddClip(path.c_str(), 0, 0), S_OK);

        MediaTypeValue offered;
        OfferedType(filter, &offered);
        EXPECT_TRUE(SameDvInfo(offered, *recipe.dvInfo));
        EXPECT_EQ(offered.lSampleSize, dvtest::FrameSize(c.system));
        MediaTypeValue connection;
        ASSERT_EQ(filter.pin->ConnectionMediaType(&connection), S_OK);
        EXPECT_TRUE(connection.Equals(offered));
        EXPECT_EQ(connection.lSampleSize, dvtest::FrameSize(c.system));

        // A second clip, with a block of its own, changes neither.
        dvtest::FixtureRecipe second = recipe;
        second.fileId = 2;
        second.dvInfo = MarkedDvInfo(c.system, 0x00010000);
        const std::string secondPath = WriteClip(std::string("second-") + c.name + ".avi", second);
        ASSERT_EQ(filter.control->AddClip(secondPath.c_str(), 0, 0), S_OK);
        MediaTypeValue afterSecond;
        OfferedType(filter, &afterSecond);
        EXPECT_TRUE(afterSecond.Equals(offered));
        EXPECT_EQ(afterSecond.lSampleSize, offered.lSampleSize);

        ASSERT_EQ(filter.pin->Disconnect(), S_OK);
        ASSERT_EQ(peer->Disconnect(), S_OK);
    }
}

TEST_F(ClipSourceFilterTest, RefusedClipLeavesTheOfferedTypeAsItWas) {
    dvtest::FixtureRecipe wrongHandler;
    wrongHandler.damage = dvtest::Damage::WrongHandler;
    wrongHandler.suggestedBufferSize = 100000;
    wrongHandler.dvInfo = MarkedDvInfo(DvSystem::Pal625, 0x0F0F0F0F);
    dvtest::FixtureRecipe ntsc;
    ntsc.system = DvSystem::Ntsc525;
    ntsc.fileId = 3;
    dvtest::FixtureRecipe pal;
    pal.fileId = 4;
    pal.dvInfo = MarkedDvInfo(DvSystem::Pal625, 0x00000202);

    struct Refusal {
        const char* name;
        std::string path;
        DWORD firstFrame;
        DWORD frameCount;
    };
    const std::string palPath = WriteClip("pal.avi", pal);
    const Refusal beforeAnyClip[] = {
        {"missing file", dir.File("missing.avi"), 0, 0},
        {"not DV", WriteClip("wrong-handler.avi", wrongHandler), 0, 0},
        {"range past the end", palPath, 1, 3},
    };
    const Refusal afterPalClip[] = {
        {"other DV system", WriteClip("ntsc.avi", ntsc), 0, 0},
        {"not DV", WriteClip("wrong-handler.avi", wrongHandler), 0, 0},
    };

    MediaTypeValue before;
    OfferedType(clip, &before);
    for (const Refusal& r : beforeAnyClip) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(clip.control->AddClip(r.path.c_str(), r.firstFrame, r.frameCount), E_FAIL);
        MediaTypeValue after;
        OfferedType(clip, &after);
        EXPECT_TRUE(after.Equals(before));
        EXPECT_EQ(after.lSampleSize, before.lSampleSize);
    }

    ASSERT_EQ(clip.control->AddClip(palPath.c_str(), 0, 0), S_OK);
    MediaTypeValue admitted;
    OfferedType(clip, &admitted);
    ASSERT_TRUE(SameDvInfo(admitted, *pal.dvInfo));
    for (const Refusal& r : afterPalClip) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(clip.control->AddClip(r.path.c_str(), r.firstFrame, r.frameCount), E_FAIL);
        MediaTypeValue after;
        OfferedType(clip, &after);
        EXPECT_TRUE(after.Equals(admitted));
        EXPECT_EQ(after.lSampleSize, admitted.lSampleSize);
    }
}

// Each method of the control interface reaches the engine's method of the same name.
// The wide twins work on the same list and stream type as the ANSI methods: the first clip,
// added through AddClipW, gives the stream its type; each method sees what the other added.
TEST_F(ClipSourceFilterTest, WideControlInterfaceSharesTheListAndTheStreamType) {
    ComPtr<IClipSequenceControl2> wide;
    ASSERT_EQ(clip.filter->QueryInterface(IID_IClipSequenceControl2, reinterpret_cast<void**>(wide.GetAddressOf())),
              S_OK);
    ComPtr<IClipSequenceControl> narrow;
    ASSERT_EQ(wide->QueryInterface(IID_IClipSequenceControl, reinterpret_cast<void**>(narrow.GetAddressOf())), S_OK);
    EXPECT_EQ(static_cast<IClipSequenceControl*>(wide.Get()), narrow.Get()) << "one interface, two identifiers";

    dvtest::FixtureRecipe recipe;
    recipe.system = DvSystem::Ntsc525;
    recipe.kind = dvtest::FileKind::Type2Avi;
    const std::string path = WriteClip("wide.avi", recipe);
    EXPECT_EQ(wide->AddClipW(nullptr, 0, 0), E_INVALIDARG);
    ASSERT_EQ(wide->AddClipW(dvtest::Wide(path).c_str(), 1, 2), S_OK);
    MediaTypeValue offered;
    OfferedType(clip, &offered);
    EXPECT_TRUE(SameDvInfo(offered, dvtest::DefaultDvInfo(DvSystem::Ntsc525)));
    EXPECT_EQ(offered.lSampleSize, dvtest::FrameSize(DvSystem::Ntsc525));

    wchar_t widePath[MAX_PATH] = {};
    char narrowPath[MAX_PATH] = {};
    DWORD first = 0, count = 0;
    ASSERT_EQ(wide->GetCurrentClipW(widePath, MAX_PATH, &first, &count), S_OK);
    EXPECT_EQ(dvtest::Wide(path), widePath);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(narrow->GetCurrentClip(narrowPath, MAX_PATH, &first, &count), S_OK);
    EXPECT_STREQ(narrowPath, path.c_str());
}

TEST_F(ClipSourceFilterTest, ControlInterfaceReachesTheEngine) {
    IClipSequenceControl* control = clip.control.Get();
    char path[MAX_PATH] = {};
    DWORD first = 0, count = 0;
    LONG percent = -1;
    EXPECT_EQ(control->GetCurrentClip(path, sizeof path, &first, &count), E_FAIL);
    EXPECT_EQ(control->GetProgress(&percent), E_FAIL);

    dvtest::FixtureRecipe recipe;
    recipe.frameCount = 5;
    const std::string clipPath = WriteClip("control.avi", recipe);
    ASSERT_EQ(control->AddClip(clipPath.c_str(), 1, 3), S_OK);
    ASSERT_EQ(control->GetCurrentClip(path, sizeof path, &first, &count), S_OK);
    EXPECT_STREQ(path, clipPath.c_str());
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 3u);

    DWORD opened = 9, clipDelivered = 9, clipCount = 9, position = 9, total = 0;
    ASSERT_EQ(control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(total, 3u);
    DWORD closed = 0;
    ASSERT_EQ(control->GetClipClosed(&closed), S_OK);
    EXPECT_EQ(closed, 1u);
    LONGLONG frames = -1;
    ASSERT_EQ(control->GetFramesDelivered(&frames), S_OK);
    EXPECT_EQ(frames, 0);
    ASSERT_EQ(control->GetProgress(&percent), S_OK);
    EXPECT_EQ(percent, 0);

    EXPECT_EQ(control->SetSizeLimitMB(1), E_FAIL);
    EXPECT_EQ(control->SetSizeLimitMB(2), S_OK);
    EXPECT_EQ(control->SetSizeLimit(0), E_FAIL);
    EXPECT_EQ(control->SetSizeLimit(1), S_OK);
    EXPECT_EQ(control->SetNotifyWindow(nullptr, WM_APP), S_OK);
}

TEST_F(ClipSourceFilterTest, ReleasingAnActiveFilterEndsItsWorker) {
    dvtest::FixtureRecipe recipe;
    recipe.frameCount = 50;
    const std::string path = WriteClip("active.avi", recipe);
    auto peer = dvtest::RecordingInputPin::Create();
    {
        dvtest::ClipFilter active;
        ASSERT_EQ(dvtest::CreateClipFilter(&active), S_OK);
        ASSERT_EQ(active.control->AddClip(path.c_str(), 0, 0), S_OK);
        ASSERT_EQ(active.pin->Connect(peer.Get(), nullptr), S_OK);
        ASSERT_EQ(active.filter->Run(0), S_OK);
        ASSERT_TRUE(peer->WaitForSamples(1, 10000));
        // The peer lets go of the pin, so the last reference goes while the worker streams.
        ASSERT_EQ(peer->Disconnect(), S_OK);
    }
    EXPECT_TRUE(dvtest::FileIsFree(path)) << "the clip file outlived the filter";
}

// A downstream filter may stop the source from inside a delivery: a renderer that holds the
// graph's last reference lets go of it as it takes the end of the stream, and the graph stops
// its filters on the way out. The stop then runs on the source's own streaming thread. It must
// not wait for that thread, the filter must live until the thread has unwound even when the
// stopper dropped the last reference, and then go with every file it holds; a filter still
// held plays again from where the stop left it. Its pin may be disconnected and connected again
// while the stopped thread is still in the call that stopped it: the thread then still gives
// back the sample in hand and sends nothing to the new connection.
TEST_F(ClipSourceFilterTest, AStopFromInsideItsOwnDeliveryNeitherWaitsForItselfNorLeaksTheFilter) {
    enum class StopsIn { SecondSample, EndOfList, EndAtByteLimit };
    struct Case {
        const char* name;
        StopsIn where;
        bool keepFilter;       // the test still holds the filter after the stopper let go
        DWORD nextFirstFrame;  // the frame a new run starts with
    };
    const Case cases[] = {
        {"second sample, filter released", StopsIn::SecondSample, false, 0},
        {"second sample, filter kept", StopsIn::SecondSample, true, 0},
        {"end of the list, filter released", StopsIn::EndOfList, false, 0},
        {"end of the list, filter kept", StopsIn::EndOfList, true, 0},
        {"byte limit, filter released", StopsIn::EndAtByteLimit, false, 0},
        // The limit keeps the clip's place for the next run.
        {"byte limit, filter kept", StopsIn::EndAtByteLimit, true, 2},
    };
    dvtest::FixtureRecipe recipe;
    recipe.frameCount = 4;
    const std::string path = WriteClip("stopped.avi", recipe);
    const LONG objectsWithoutIt = objectCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter played;
        ASSERT_EQ(dvtest::CreateClipFilter(&played), S_OK);
        ASSERT_EQ(played.control->AddClip(path.c_str(), 0, 0), S_OK);
        if (c.where == StopsIn::EndAtByteLimit) {
            ASSERT_EQ(played.control->SetSizeLimit(2 * dvtest::FrameSize(DvSystem::Pal625)), S_OK);
        }
        auto peer = dvtest::RecordingInputPin::Create();
        // The peer's allocator, so that the test can tell who still holds it: the runtime's
        // samples do not keep their allocator alive.
        ComPtr<IMemAllocator> firstAllocator;
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&firstAllocator)),
                  S_OK);
        peer->OfferAllocator(firstAllocator.Get());
        ASSERT_EQ(played.pin->Connect(peer.Get(), nullptr), S_OK);

        // The stopper's reference: it stops the filter, lets go of the pin as a graph's
        // teardown does, and drops the reference, all on the streaming thread.
        ComPtr<IBaseFilter> stopper = played.filter;
        SyncEvent stopped(SyncEvent::Reset::Manual);
        SyncEvent reconnected(SyncEvent::Reset::Manual);
        std::atomic<bool> once{false};
        HRESULT stopResult = E_PENDING;
        DWORD stopThread = 0;
        auto stopHere = [&] {
            if (once.exchange(true)) return;
            stopThread = GetCurrentThreadId();
            stopResult = stopper->Stop();
            peer->Disconnect();
            stopper.Reset();
            stopped.Set();
            // The streaming thread goes on only once the pin has a new connection. Bounded, so
            // that a test that fails before connecting again does not hold the thread for ever.
            if (c.keepFilter) reconnected.Wait(dvtest::kStepBoundMs);
        };
        std::atomic<int> received{0};
        if (c.where == StopsIn::SecondSample) {
            peer->SetReceiveHook([&](IMediaSample*) {
                if (++received == 2) stopHere();
                return S_OK;
            });
        } else {
            peer->SetEndOfStreamHook([&] {
                stopHere();
                return S_OK;
            });
        }
        if (!c.keepFilter) played = dvtest::ClipFilter();
        ASSERT_EQ(stopper->Run(0), S_OK);
        ASSERT_TRUE(dvtest::Bounded(std::string(c.name) + ": stop on the streaming thread",
                                    [&] { return stopped.Wait(INFINITE); }));
        EXPECT_EQ(stopResult, S_OK);
        EXPECT_NE(stopThread, GetCurrentThreadId());
        peer->SetReceiveHook(nullptr);
        peer->SetEndOfStreamHook(nullptr);

        if (c.keepFilter) {
            FILTER_STATE state = State_Running;
            EXPECT_EQ(played.filter->GetState(0, &state), S_OK);
            EXPECT_EQ(state, State_Stopped);
            const HRESULT disconnected = played.pin->Disconnect();
            peer->ClearRecords();
            peer->KeepSampleData(true);
            peer->OfferAllocator(nullptr);
            const HRESULT connected = disconnected == S_OK ? played.pin->Connect(peer.Get(), nullptr) : disconnected;
            // The test's reference and the stopped thread's, which may still give a sample back.
            firstAllocator->AddRef();
            const ULONG allocatorHolders = firstAllocator->Release();
            reconnected.Set();
            EXPECT_GT(allocatorHolders, 1u) << "the stopped thread's allocator went with the connection";
            ASSERT_EQ(disconnected, S_OK);
            ASSERT_EQ(connected, S_OK);
            ASSERT_EQ(dvtest::Bounded(std::string(c.name) + ": run again", [&] { return played.filter->Run(0); }),
                      S_OK);
            ASSERT_TRUE(peer->WaitForSamples(1, dvtest::kStepBoundMs));
            // The run again has ended the stopped thread first: whatever it sent after its stop
            // came before the new run's first sample.
            const std::vector<dvtest::PinEvent> events = peer->Events();
            for (dvtest::PinEvent event : events) {
                if (event == dvtest::PinEvent::Receive) break;
                EXPECT_NE(event, dvtest::PinEvent::BeginFlush) << "the stopped thread flushed the new connection";
                EXPECT_NE(event, dvtest::PinEvent::EndFlush) << "the stopped thread flushed the new connection";
            }
            const dvtest::ReceivedSample first = peer->Samples().front();
            DWORD fileId = 0, frameIndex = 99;
            ASSERT_TRUE(dvtest::ReadStamp(first.data.data(), first.data.size(), &fileId, &frameIndex));
            EXPECT_EQ(frameIndex, c.nextFirstFrame);
            ASSERT_EQ(dvtest::Bounded(std::string(c.name) + ": stop", [&] { return played.filter->Stop(); }), S_OK);
            ASSERT_EQ(peer->Disconnect(), S_OK);
            played = dvtest::ClipFilter();
        }
        // Once the streaming thread has unwound, nothing of the filter is left.
        const ULONGLONG deadline = GetTickCount64() + dvtest::kStepBoundMs;
        while ((objectCount != objectsWithoutIt || !dvtest::FileIsFree(path)) && GetTickCount64() < deadline) {
            Sleep(1);
        }
        EXPECT_EQ(objectCount, objectsWithoutIt);
        EXPECT_TRUE(dvtest::FileIsFree(path));
        EXPECT_EQ(peer->RefCount(), 1) << "the filter's pin kept its peer";
    }
}

// A peer agreed to the type of its connection: a first clip of another type (NTSC after the
// default PAL, with a block of its own) is offered to it before the stream takes it. Taken, the
// connection follows and the first sample carries the type; declined, the clip is refused and
// nothing changes.
TEST_F(ClipSourceFilterTest, FirstClipOfAnotherTypeIsOfferedToTheConnectedPeer) {
    struct Case {
        const char* name;
        bool peerAccepts;
    };
    const Case cases[] = {{"accepted", true}, {"declined", false}};
    dvtest::FixtureRecipe ntsc;
    ntsc.system = DvSystem::Ntsc525;
    ntsc.frameCount = 3;
    ntsc.dvInfo = MarkedDvInfo(DvSystem::Ntsc525, 0x00000303);
    const std::string path = WriteClip("ntsc.avi", ntsc);
    const DWORD ntscSize = dvtest::FrameSize(DvSystem::Ntsc525);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvtest::ClipFilter filter;
        ASSERT_EQ(dvtest::CreateClipFilter(&filter), S_OK);
        auto peer = dvtest::RecordingInputPin::Create();
        peer->KeepSampleData(false);
        ASSERT_EQ(filter.pin->Connect(peer.Get(), nullptr), S_OK);
        MediaTypeValue agreed;
        ASSERT_EQ(filter.pin->ConnectionMediaType(&agreed), S_OK);
        ASSERT_EQ(agreed.lSampleSize, dvtest::FrameSize(DvSystem::Pal625));

        std::atomic<int> offers{0};
        peer->RefuseTypes([&](const AM_MEDIA_TYPE& type) {
            if (type.lSampleSize != ntscSize || !SameDvInfo(type, *ntsc.dvInfo)) return S_OK;
            ++offers;
            return c.peerAccepts ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        });
        EXPECT_EQ(filter.control->AddClip(path.c_str(), 0, 0), c.peerAccepts ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_EQ(offers.load(), 1);

        MediaTypeValue connection;
        ASSERT_EQ(filter.pin->ConnectionMediaType(&connection), S_OK);
        MediaTypeValue offered;
        OfferedType(filter, &offered);
        if (!c.peerAccepts) {
            EXPECT_TRUE(connection.Equals(agreed));
            EXPECT_EQ(connection.lSampleSize, agreed.lSampleSize);
            EXPECT_TRUE(offered.Equals(agreed));
            EXPECT_EQ(offered.lSampleSize, agreed.lSampleSize);
            DWORD opened = 0, clipDelivered = 0, clipCount = 0, position = 0, total = 99;
            ASSERT_EQ(filter.control->GetStatus(&opened, &clipDelivered, &clipCount, &position, &total), S_OK);
            EXPECT_EQ(total, 0u) << "the declined clip was admitted";
        } else {
            EXPECT_EQ(connection.lSampleSize, ntscSize);
            EXPECT_TRUE(SameDvInfo(connection, *ntsc.dvInfo));
            ASSERT_EQ(filter.filter->Run(0), S_OK);
            ASSERT_TRUE(peer->WaitForEvent(dvtest::PinEvent::EndOfStream, 1, dvtest::kStepBoundMs));
            const std::vector<dvtest::ReceivedSample> samples = peer->Samples();
            ASSERT_EQ(samples.size(), 3u);
            ASSERT_TRUE(samples[0].typeChange) << "the first sample of the new type does not say so";
            EXPECT_TRUE(samples[0].typeChange->Equals(connection));
            EXPECT_EQ(samples[0].typeChange->lSampleSize, ntscSize);
            EXPECT_EQ(samples[0].actualLength, static_cast<long>(ntscSize));
            EXPECT_FALSE(samples[1].typeChange);
            EXPECT_FALSE(samples[2].typeChange);
            ASSERT_EQ(filter.filter->Stop(), S_OK);
        }
        ASSERT_EQ(filter.pin->Disconnect(), S_OK);
        ASSERT_EQ(peer->Disconnect(), S_OK);
    }
}

// A clip file that takes long to probe: junkChunks empty JUNK chunks stand between the header
// list and the frames, and the probe steps over them one read at a time.
void WriteSlowToProbeClip(const std::string& path, const dvtest::FixtureRecipe& recipe, size_t junkChunks) {
    ASSERT_EQ(dvtest::WriteDvAvi(path, recipe), S_OK);
    std::vector<BYTE> bytes;
    {
        UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.valid());
        bytes.resize(GetFileSize(file.get(), nullptr));
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
    }
    size_t movi = 12;
    while (movi + 12 <= bytes.size() &&
           !(std::memcmp(&bytes[movi], "LIST", 4) == 0 && std::memcmp(&bytes[movi + 8], "movi", 4) == 0)) {
        DWORD size = 0;
        std::memcpy(&size, &bytes[movi + 4], 4);
        movi += 8 + ((size + 1u) & ~1u);
    }
    ASSERT_LT(movi + 12, bytes.size()) << "no movi list";
    std::vector<BYTE> junk(junkChunks * 8, 0);
    for (size_t i = 0; i < junkChunks; ++i) std::memcpy(&junk[i * 8], "JUNK", 4);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(movi), junk.begin(), junk.end());
    DWORD riffSize = 0;
    std::memcpy(&riffSize, &bytes[4], 4);
    riffSize += static_cast<DWORD>(junk.size());
    std::memcpy(&bytes[4], &riffSize, 4);
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Admission reads the clip's file, which may take long (a slow share, a long file): the state
// changes must not wait for it. Every state change made while a slow clip is being probed (about
// 0.7 s here) must have returned while the probe still runs.
TEST_F(ClipSourceFilterTest, StateChangesDoNotWaitForAClipBeingProbed) {
    dvtest::FixtureRecipe recipe;
    recipe.frameCount = 2;
    const std::string playable = WriteClip("playable.avi", recipe);
    ASSERT_EQ(clip.control->AddClip(playable.c_str(), 0, 0), S_OK);
    auto peer = dvtest::RecordingInputPin::Create();
    peer->KeepSampleData(false);
    ASSERT_EQ(clip.pin->Connect(peer.Get(), nullptr), S_OK);
    const std::string slow = dir.File("slow.avi");
    WriteSlowToProbeClip(slow, recipe, 10000);

    std::atomic<bool> addStarted{false}, addReturned{false};
    std::atomic<HRESULT> addResult{E_PENDING};
    std::thread adder([&] {
        dvtest::ComApartment apartment;
        addStarted = true;
        addResult = clip.control->AddClip(slow.c_str(), 0, 0);
        addReturned = true;
    });
    while (!addStarted) Sleep(1);
    Sleep(20);
    const bool probingBefore = !addReturned;
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::string step = "cycle " + std::to_string(cycle) + " while a clip is being probed: ";
        EXPECT_EQ(dvtest::Bounded(step + "Pause", [&] { return clip.filter->Pause(); }), S_OK);
        EXPECT_EQ(dvtest::Bounded(step + "Run", [&] { return clip.filter->Run(0); }), S_OK);
        EXPECT_EQ(dvtest::Bounded(step + "Stop", [&] { return clip.filter->Stop(); }), S_OK);
    }
    const bool probingAfter = !addReturned;
    dvtest::Bounded("the probe ends", [&] {
        adder.join();
        return 0;
    });
    ASSERT_TRUE(probingBefore) << "the probe was over before the state changes began, which shows nothing";
    EXPECT_TRUE(probingAfter) << "the state changes waited for the probe";
    EXPECT_EQ(addResult.load(), S_OK);
    ASSERT_EQ(clip.pin->Disconnect(), S_OK);
    ASSERT_EQ(peer->Disconnect(), S_OK);
}

}  // namespace
