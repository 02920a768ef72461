/*
 * Checks how an enumerator obtained from a filter walks the filter's pins: position, arguments,
 * cloning, a pin set that changes on the way, and lack of memory. The enumerator is reached
 * through EnumPins, and a test filter supplies the version, the count and the pins it reads, which
 * tests rearrange between calls. Global new and delete are replaced so that one chosen allocation
 * can fail. References on a pin count on its filter, so the filter's count reveals leaks of pins
 * and enumerators alike, and each test must end with it at 1.
 */
#include "framework/pin_enumerator.h"

#include "framework/filter_core.h"
#include "framework/pin_core.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

// Out-of-memory switch for this test program: while armed, the allocation that many steps
// ahead fails (the throwing forms throw, the nothrow forms return null). It replaces the
// program's global allocation functions, which is how the enumerator gets its memory.
namespace {
// Number of allocations that may still succeed before one fails; -1 means disarmed.
std::atomic<int> allocationsBeforeFailure{-1};

// Counts down and reports whether this allocation is the one to fail. Starting from 1, the first
// call moves it to 0 and succeeds, the second moves it to -1 and fails, and later calls see -1 and
// succeed. Just one allocation fails each time it is armed.
bool NextAllocationFails() {
    int remaining = allocationsBeforeFailure.load();
    while (remaining >= 0) {
        // On failure compare_exchange_weak reloads remaining, so the loop retries with the current
        // value and two threads cannot both use up the same step.
        if (allocationsBeforeFailure.compare_exchange_weak(remaining, remaining - 1)) return remaining == 0;
    }
    return false;
}

void* Allocate(std::size_t size) noexcept {
    if (NextAllocationFails()) return nullptr;
    // Goes straight to the process heap, because using new here would call back into this
    // function. A request for zero bytes is raised to one.
    return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void Free(void* block) noexcept {
    // Deleting null is allowed, so it is filtered out before the heap sees it. Blocks must come
    // from the same heap that Allocate uses.
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// Fails the allocation after `allowed` successful ones, for one scope.
class FailingAllocation {
public:
    // Counts allocations from the whole program, the test's own included, so the call under test
    // should come first in the scope. Scopes do not nest: the end of an inner one disarms the
    // outer one too.
    explicit FailingAllocation(int allowed) { allocationsBeforeFailure = allowed; }
    ~FailingAllocation() { allocationsBeforeFailure = -1; }
};
}  // namespace

void* operator new(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
// Forwards to the single-object form, so an array counts as one allocation. With all forms drawing
// on Allocate, any of the deletes below can free any block.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
// The size is not needed, since the heap knows its own blocks.
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

namespace {

// A pin that only needs to exist: the enumerator hands out its IPin and compares addresses.
class PlainPin : public PinCore {
public:
    PlainPin(FilterCore* filter, SectionLock* lock) : PinCore(filter, lock, L"Plain", PINDIR_OUTPUT) {}

    // The return values below only satisfy the interface; no test here connects a pin or streams
    // through one.
    HRESULT Activate() override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    HRESULT VerifyMediaType(const MediaTypeValue*) override { return E_FAIL; }
    HRESULT TearDownConnection() override { return S_OK; }
    HRESULT FinishConnection(IPin*) override { return S_OK; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }
};

// A filter whose pin set the test rearranges at will. It owns every pin it ever made, so a
// pin taken out of the set stays alive, and it can claim more pins than it has, as a filter
// whose set changes under an enumerator does.
class PinSetFilter : public FilterCore {
public:
    PinSetFilter() : FilterCore(nullptr, &lock_, CLSID_NULL) {}
    ~PinSetFilter() override {
        // Covers pins no longer in the set as well. The destructor body runs before the members
        // are destroyed, so lock_, whose address each pin was given, still exists at this point.
        for (PlainPin* pin : made_) delete pin;
    }

    // The new pin is owned here but not yet part of the enumerated set; SetPins puts it there.
    PlainPin* MakePin() {
        made_.push_back(new PlainPin(this, &lock_));
        return made_.back();
    }
    // The new pin set; changing it announces a new version unless told otherwise.
    void SetPins(std::vector<PlainPin*> newPins, bool announce = true) {
        pins = std::move(newPins);
        if (announce) ++version;
    }

    int PinSetVersion() override { return version; }
    // May exceed what PinAt can deliver: with one pin and one extra claimed the count is 2, while
    // PinAt(1) returns null.
    int CountPins() override { return static_cast<int>(pins.size()) + extraClaimedPins; }
    PinCore* PinAt(int index) override {
        return index >= 0 && index < static_cast<int>(pins.size()) ? pins[static_cast<size_t>(index)] : nullptr;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }

    // The count as an inner AddRef/Release pair reads it (the pair itself changes nothing).
    LONG References() {
        // Call only while something else holds the filter, or the release that follows would be
        // the last one.
        InnerAddRef();
        return static_cast<LONG>(InnerRelease());
    }

    std::vector<PlainPin*> pins;
    int version = 1;
    int extraClaimedPins = 0;

private:
    SectionLock lock_;
    std::vector<PlainPin*> made_;
};

class PinEnumeratorTest : public ::testing::Test {
protected:
    // The count is taken in the initializer list, before the body creates the filter.
    PinEnumeratorTest() : countAtStart(objectCount) {
        filter = new PinSetFilter;
        // The only lasting reference the fixture takes on the filter, which is why tests count
        // from 1.
        baseFilter = filter->BaseFilter();
        first = filter->MakePin();
        second = filter->MakePin();
        third = filter->MakePin();
    }
    void TearDown() override {
        // The enumerator holds the filter, so it has to go before the count can be back at 1.
        enumerator.Reset();
        EXPECT_EQ(filter->References(), 1) << "a reference on the filter or one of its pins was leaked";
        baseFilter.Reset();
        EXPECT_EQ(objectCount, countAtStart);
    }

    void Enumerate(std::vector<PlainPin*> pins) {
        // No announcement is needed, since the enumerator is created afterwards and starts from
        // the current set.
        filter->SetPins(std::move(pins), /*announce=*/false);
        enumerator.Reset();
        ASSERT_EQ(baseFilter->EnumPins(&enumerator), S_OK);
    }

    // Next(count) with a fetched count; the pins come back released, as their addresses.
    struct Fetched {
        HRESULT hr;
        std::vector<IPin*> pins;
    };
    Fetched Next(IEnumPins* from, ULONG count) {
        // One slot more than asked for, so that writing past count is noticed by the null check
        // below.
        std::vector<IPin*> slots(count + 1, nullptr);
        // An impossible count, so a call that leaves it unset fails the comparison with count.
        ULONG fetched = 12345;
        Fetched result{from->Next(count, slots.data(), &fetched), {}};
        EXPECT_LE(fetched, count);
        // The second bound keeps a wrong fetched count from leading past the end of slots.
        for (ULONG i = 0; i < fetched && i < count; ++i) {
            result.pins.push_back(slots[i]);
            // Released at once; the address stays good for comparing because the filter, not this
            // reference, keeps the pin alive.
            slots[i]->Release();
        }
        for (size_t i = fetched; i < slots.size(); ++i) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
        return result;
    }
    Fetched Next(ULONG count) { return Next(enumerator.Get(), count); }

    static std::vector<IPin*> Pins(std::initializer_list<PinCore*> pins) {
        std::vector<IPin*> itfs;
        // Converts each pin to its IPin, so the addresses compare equal to those the enumerator
        // hands out.
        for (PinCore* pin : pins) itfs.push_back(pin);
        return itfs;
    }

    const LONG countAtStart;
    PinSetFilter* filter;
    ComPtr<IBaseFilter> baseFilter;
    PlainPin* first;
    PlainPin* second;
    PlainPin* third;
    ComPtr<IEnumPins> enumerator;
};

TEST_F(PinEnumeratorTest, HandsOutEachPinOnceUntilReset) {
    Enumerate({first});
    IPin* pin = nullptr;
    // Leaving out the fetched count is allowed when asking for a single pin.
    ASSERT_EQ(enumerator->Next(1, &pin, nullptr), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(first));
    // The fixture, the enumerator and the pin just handed out make 3.
    EXPECT_EQ(filter->References(), 3) << "the pin was not AddRef'd";
    pin->Release();

    pin = nullptr;
    EXPECT_EQ(enumerator->Next(1, &pin, nullptr), S_FALSE);
    EXPECT_EQ(pin, nullptr);

    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(Next(1).pins, Pins({first}));
}

TEST_F(PinEnumeratorTest, NextFetchesWhatIsLeftAndChecksItsArguments) {
    Enumerate({first, second, third});
    IPin* pins[2] = {};
    // With more than one pin requested, the caller could not learn how many arrived without a
    // fetched count.
    EXPECT_EQ(enumerator->Next(2, pins, nullptr), E_INVALIDARG);
    EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);

    Fetched none = Next(0);
    EXPECT_EQ(none.hr, S_FALSE);
    EXPECT_TRUE(none.pins.empty());

    Fetched two = Next(2);
    EXPECT_EQ(two.hr, S_OK);
    EXPECT_EQ(two.pins, Pins({first, second}));
    // Two wanted, one left: the remaining pin is still delivered, and S_FALSE reports the
    // shortfall.
    Fetched rest = Next(2);
    EXPECT_EQ(rest.hr, S_FALSE);
    EXPECT_EQ(rest.pins, Pins({third}));
    EXPECT_EQ(Next(1).hr, S_FALSE);
}

TEST_F(PinEnumeratorTest, SkipMovesOnlyWithinThePinSet) {
    Enumerate({first});
    // Skip moves all the way or not at all; it does not stop at the end as Next does.
    EXPECT_EQ(enumerator->Skip(2), S_FALSE);
    EXPECT_EQ(Next(1).pins, Pins({first})) << "a refused Skip moved the position";

    ASSERT_EQ(enumerator->Reset(), S_OK);
    // Landing exactly on the end is still a full move.
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(Next(1).hr, S_FALSE);
}

TEST_F(PinEnumeratorTest, ChangedPinSetRestartsNextWithoutRepeatingPins) {
    Enumerate({first, second});
    ASSERT_EQ(Next(1).pins, Pins({first}));

    // Announces a new version. From here Skip and Clone refuse to work, while Next catches up by
    // itself.
    filter->SetPins({third, first, second});
    EXPECT_EQ(enumerator->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    // A non-null start value, to show that a failed Clone clears the output.
    IEnumPins* copy = reinterpret_cast<IEnumPins*>(&copy);
    EXPECT_EQ(enumerator->Clone(&copy), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(copy, nullptr);

    // Next starts over at index 0 of the new set: third is new, first was handed out before and is
    // passed over, second follows. That makes two of the three asked for, hence S_FALSE.
    Fetched afterChange = Next(3);
    EXPECT_EQ(afterChange.hr, S_FALSE);
    EXPECT_EQ(afterChange.pins, Pins({third, second}));

    // Reset forgets what was handed out.
    filter->SetPins({first, second});
    // Accepts the new version as well, so the full list comes again from the start.
    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(Next(2).pins, Pins({first, second}));
}

TEST_F(PinEnumeratorTest, CloneContinuesAtThePositionAndRemembersReturnedPins) {
    Enumerate({first, second, third});
    ASSERT_EQ(Next(1).pins, Pins({first}));
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Clone(nullptr), E_POINTER);

    // Source and clone each keep a position of their own: both stand behind first and deliver
    // second independently.
    EXPECT_EQ(Next(clone.Get(), 1).pins, Pins({second}));
    EXPECT_EQ(Next(1).pins, Pins({second})) << "the clone moved its source";

    // Forces the clone to start over. It inherited the memory of first and handed out second
    // itself, so only third remains.
    filter->SetPins({first, second, third});
    Fetched cloneAfterChange = Next(clone.Get(), 3);
    EXPECT_EQ(cloneAfterChange.hr, S_FALSE);
    EXPECT_EQ(cloneAfterChange.pins, Pins({third}));
}

TEST_F(PinEnumeratorTest, MissingPinBelowTheCountIsOutOfSyncAndHandsOutNothing) {
    Enumerate({first});
    // The filter now claims 2 pins but returns null for index 1.
    filter->extraClaimedPins = 1;
    ASSERT_EQ(enumerator->Reset(), S_OK);

    IPin* pins[2] = {};
    ULONG fetched = 7;
    // The first pin had already been fetched when the second turned out missing. It must be
    // released, its slot cleared and the count set to 0; a forgotten release would show in
    // TearDown.
    EXPECT_EQ(enumerator->Next(2, pins, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pins[0], nullptr);
    // The pin taken back was not remembered as handed out either.
    filter->extraClaimedPins = 0;
    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(Next(1).pins, Pins({first}));
}

TEST_F(PinEnumeratorTest, CountsItsOwnReferencesAndHoldsTheFilter) {
    Enumerate({first});
    EXPECT_EQ(filter->References(), 2);
    // The enumerator's own count goes from 1 to 2, separate from the filter's.
    EXPECT_EQ(enumerator->AddRef(), 2u);
    EXPECT_EQ(enumerator->Release(), 1u);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(enumerator->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    EXPECT_EQ(unknown.Get(), enumerator.Get());
    ComPtr<IEnumPins> same;
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&same)), S_OK);
    EXPECT_EQ(same.Get(), enumerator.Get());
    void* refused = this;
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumMediaTypes, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
    same.Reset();
    unknown.Reset();

    enumerator.Reset();
    EXPECT_EQ(filter->References(), 1);
}

TEST_F(PinEnumeratorTest, OutOfMemoryGivesNoEnumeratorAndTakesNoReference) {
    Enumerate({first, second});
    // Gives the enumerator a returned pin to remember, so that a clone has something to copy and
    // needs memory beyond its own object.
    ASSERT_EQ(Next(1).pins, Pins({first}));

    IEnumPins* made = reinterpret_cast<IEnumPins*>(&made);
    {
        // The first allocation fails, so EnumPins cannot create the enumerator at all.
        FailingAllocation failFirst(0);
        EXPECT_EQ(baseFilter->EnumPins(&made), E_OUTOFMEMORY);
    }
    EXPECT_EQ(made, nullptr);

    // Neither the clone itself nor its memory of returned pins may go missing.
    for (int allowed : {0, 1}) {
        made = reinterpret_cast<IEnumPins*>(&made);
        {
            // With 0 allowed the clone itself cannot be made; with 1 it exists, but copying the
            // returned pins fails and the half-made clone has to be given up.
            FailingAllocation fail(allowed);
            EXPECT_EQ(enumerator->Clone(&made), E_OUTOFMEMORY) << "allocations allowed: " << allowed;
        }
        EXPECT_EQ(made, nullptr);
    }
    // A clone left behind by the second round would raise this to 3.
    EXPECT_EQ(filter->References(), 2) << "only the enumerator holds the filter";
}

}  // namespace
