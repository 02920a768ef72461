// SourceFilterCore: the pin array the pins enter and leave themselves, finding pins by id,
// and the destruction of the pins with the filter.
#include "framework/source_filter_core.h"

#include "framework/streaming_pin_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace dvclip;

// The module allocates with operator new; this program replaces the non-throwing array form
// so that a test can make the next allocation of a chosen size on its own thread fail, the way
// an exhausted heap would. The size tells the pin array apart from the pin's name copy.
namespace {
std::atomic<DWORD> failingThread{0};
std::atomic<std::size_t> failingSize{0};

void FailNextArrayAllocationOf(std::size_t size) {
    failingSize = size;
    failingThread = GetCurrentThreadId();
}
bool ArrayAllocationFailurePending() {
    return failingThread != 0;
}
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    DWORD expected = GetCurrentThreadId();
    if (size == failingSize && failingThread.compare_exchange_strong(expected, 0)) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

namespace {

const CLSID kTestFilterClass = {0x5d0c3b7e, 0x1f2a, 0x4c61, {0x9e, 0x3d, 0x27, 0xa8, 0x40, 0x6b, 0xd1, 0x93}};

// A pin that only takes part in the pin array; it logs its name when destroyed.
class ArrayPin : public StreamingPinCore {
public:
    ArrayPin(HRESULT* result, SourceFilterCore* filter, const wchar_t* name, std::vector<std::wstring>* destroyed)
        : StreamingPinCore(result, filter, name), name_(name), destroyed_(destroyed) {}
    ~ArrayPin() override {
        if (destroyed_ != nullptr) destroyed_->push_back(name_);
    }

    HRESULT FillSample(IMediaSample*) override { return S_FALSE; }
    HRESULT ConfigureBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }

private:
    std::wstring name_;
    std::vector<std::wstring>* destroyed_;
};

ULONG RefCountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class SourceFilterCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter = new SourceFilterCore(nullptr, nullptr, kTestFilterClass);
        filter->InnerAddRef();
    }
    void TearDown() override {
        if (filter != nullptr) filter->InnerRelease();
        EXPECT_EQ(objectCount, countAtStart);
    }

    ArrayPin* AddPin(const wchar_t* name) {
        HRESULT hr = E_UNEXPECTED;
        auto* pin = new ArrayPin(&hr, filter, name, &destroyed);
        EXPECT_EQ(hr, S_OK);
        return pin;
    }

    const LONG countAtStart = objectCount;
    SourceFilterCore* filter = nullptr;
    std::vector<std::wstring> destroyed;
};

TEST_F(SourceFilterCoreTest, NewFilterHasNoPins) {
    EXPECT_EQ(filter->CountPins(), 0);
    EXPECT_EQ(filter->PinAt(0), nullptr);
    IPin* found = reinterpret_cast<IPin*>(0x1);
    EXPECT_EQ(filter->FindPin(L"1", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
}

TEST_F(SourceFilterCoreTest, FindPinReadsTheIdAsADecimalPosition) {
    ArrayPin* first = AddPin(L"A");
    ArrayPin* second = AddPin(L"B");
    struct Case {
        const wchar_t* id;
        PinCore* expected;  // null: not found
    } cases[] = {
        {L"1", first}, {L" 1", first}, {L"+1", first}, {L"1x", first}, {L"2", second},
        {L"0", nullptr}, {L"", nullptr}, {L"x", nullptr}, {L"-1", nullptr}, {L"3", nullptr},
        {L"-2147483648", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id \"" << c.id << "\"");
        const ULONG refsBefore = RefCountOf(filter->BaseFilter());
        IPin* found = reinterpret_cast<IPin*>(0x1);
        HRESULT hr = filter->FindPin(c.id, &found);
        if (c.expected == nullptr) {
            EXPECT_EQ(hr, VFW_E_NOT_FOUND);
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(RefCountOf(filter->BaseFilter()), refsBefore);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(found, c.expected->PinInterface());
        // A reference on a pin is a reference on its filter.
        EXPECT_EQ(RefCountOf(filter->BaseFilter()), refsBefore + 1);
        found->Release();
    }
}

TEST_F(SourceFilterCoreTest, FindPinRefusesNullPointers) {
    AddPin(L"A");
    EXPECT_EQ(filter->FindPin(L"1", nullptr), E_POINTER);
    IPin* found = reinterpret_cast<IPin*>(0x1);
    EXPECT_EQ(filter->FindPin(nullptr, &found), E_POINTER);
    EXPECT_EQ(found, nullptr);
}

TEST_F(SourceFilterCoreTest, UnregisteringKeepsTheOthersInOrder) {
    ArrayPin* first = AddPin(L"A");
    ArrayPin* second = AddPin(L"B");
    ArrayPin* third = AddPin(L"C");

    EXPECT_EQ(filter->UnregisterPin(second), S_OK);
    EXPECT_EQ(filter->CountPins(), 2);
    EXPECT_EQ(filter->PinAt(0), first);
    EXPECT_EQ(filter->PinAt(1), third);
    EXPECT_EQ(filter->PinAt(2), nullptr);
    EXPECT_EQ(filter->FindPinIndex(first->PinInterface()), 0);
    EXPECT_EQ(filter->FindPinIndex(third->PinInterface()), 1);
    EXPECT_EQ(filter->FindPinIndex(second->PinInterface()), -1);

    // A pin that is not registered changes nothing.
    EXPECT_EQ(filter->UnregisterPin(second), S_FALSE);
    EXPECT_EQ(filter->CountPins(), 2);
    EXPECT_EQ(filter->PinAt(1), third);

    // The filter no longer owns the pin taken out.
    delete second;
    EXPECT_EQ(filter->CountPins(), 2);
}

TEST_F(SourceFilterCoreTest, TheLastPinLeavingEmptiesTheArrayForANewStart) {
    ArrayPin* only = AddPin(L"A");
    EXPECT_EQ(filter->UnregisterPin(only), S_OK);
    EXPECT_EQ(filter->CountPins(), 0);
    EXPECT_EQ(filter->PinAt(0), nullptr);
    EXPECT_EQ(filter->FindPinIndex(only->PinInterface()), -1);
    EXPECT_EQ(filter->UnregisterPin(only), S_FALSE);
    delete only;

    ArrayPin* next = AddPin(L"B");
    EXPECT_EQ(filter->CountPins(), 1);
    EXPECT_EQ(filter->PinAt(0), next);
}

TEST_F(SourceFilterCoreTest, DestroyingTheFilterDestroysItsPinsLastRegisteredFirst) {
    AddPin(L"A");
    AddPin(L"B");
    AddPin(L"C");
    EXPECT_EQ(objectCount, countAtStart + 4);
    filter->InnerRelease();
    filter = nullptr;
    EXPECT_EQ(destroyed, (std::vector<std::wstring>{L"C", L"B", L"A"}));
}

TEST_F(SourceFilterCoreTest, APinThatCannotBeRegisteredLeavesTheArrayAsItWas) {
    ArrayPin* first = AddPin(L"A");
    ArrayPin* second = AddPin(L"B");

    HRESULT hr = S_OK;
    FailNextArrayAllocationOf(3 * sizeof(StreamingPinCore*));
    auto* refused = new ArrayPin(&hr, filter, L"a longer name", nullptr);
    EXPECT_FALSE(ArrayAllocationFailurePending()) << "the array was not grown";
    failingThread = 0;

    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(filter->CountPins(), 2);
    EXPECT_EQ(filter->PinAt(0), first);
    EXPECT_EQ(filter->PinAt(1), second);
    EXPECT_EQ(filter->FindPinIndex(refused->PinInterface()), -1);
    LPWSTR id = nullptr;
    EXPECT_EQ(refused->QueryId(&id), VFW_E_NOT_FOUND);
    EXPECT_EQ(id, nullptr);
    delete refused;

    // The array still grows afterwards.
    ArrayPin* third = AddPin(L"D");
    EXPECT_EQ(filter->PinAt(2), third);
}

// The system's filter answers its pins itself; FindPin must ask it rather than the array.
class OwnPinFilter : public SourceFilterCore {
public:
    OwnPinFilter() : SourceFilterCore(nullptr, nullptr, kTestFilterClass) {}
    PinCore* PinAt(int index) override { return index == 4 ? answer : nullptr; }
    PinCore* answer = nullptr;
};

TEST(SourceFilterCoreFindPin, AsksTheDerivedFiltersPinAt) {
    const LONG countAtStart = objectCount;
    auto* filter = new OwnPinFilter;
    filter->InnerAddRef();
    HRESULT hr = E_UNEXPECTED;
    filter->answer = new ArrayPin(&hr, filter, L"A", nullptr);

    IPin* found = nullptr;
    EXPECT_EQ(filter->FindPin(L"1", &found), VFW_E_NOT_FOUND);
    ASSERT_EQ(filter->FindPin(L"5", &found), S_OK);
    EXPECT_EQ(found, filter->answer->PinInterface());
    found->Release();

    filter->InnerRelease();
    EXPECT_EQ(objectCount, countAtStart);
}

}  // namespace
