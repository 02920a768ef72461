// SourceFilterCore: finding pins by id and by interface, through the derived filter's own
// answers for its pins.
#include "framework/source_filter_core.h"

#include "framework/streaming_pin_core.h"
#include "tests/support/pin_host_filter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dvclip;

namespace {

const CLSID kTestFilterClass = {0x5d0c3b7e, 0x1f2a, 0x4c61, {0x9e, 0x3d, 0x27, 0xa8, 0x40, 0x6b, 0xd1, 0x93}};

// A pin that only takes part in the filter's list of pins.
class ListedPin : public StreamingPinCore {
public:
    using StreamingPinCore::StreamingPinCore;

    // No test here connects or activates a pin, so these overrides only have to exist. The type
    // answers would turn down a connection anyway: every candidate type fails and no type is
    // offered.
    HRESULT FillSample(IMediaSample*) override { return S_FALSE; }
    HRESULT OnWorkerStop() override { return S_OK; }
    HRESULT OnStreamStart() override { return S_OK; }
    HRESULT OnIdleStop() override { return S_OK; }
    HRESULT OnRestart() override { return S_OK; }
    HRESULT VerifyMediaType(const MediaTypeValue*) override { return E_FAIL; }
    HRESULT MediaTypeAt(int, MediaTypeValue*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT ConfigureBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
};

// Release returns the count left after it, so the pair reads the count and leaves it unchanged.
// The object must already be held by someone, or the Release here would destroy it.
ULONG RefCountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class SourceFilterCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter = new dvtest::SourceHostFilter;
        filter->InnerAddRef();
    }
    // The release has to come before the comparison, because the filter and the pins it still
    // lists count as live objects until it is destroyed. A test that leaks a pin reference keeps
    // the filter alive and fails here.
    void TearDown() override {
        filter->InnerRelease();
        EXPECT_EQ(objectCount, countAtStart);
    }

    ListedPin* AddPin(const wchar_t* name) { return filter->AddPin(new ListedPin(filter, name)); }

    // Read while the fixture is constructed, before SetUp creates the filter.
    const LONG countAtStart = objectCount;
    dvtest::SourceHostFilter* filter = nullptr;
};

TEST_F(SourceFilterCoreTest, AFilterWithoutPinsFindsNone) {
    // The junk value is never dereferenced; it shows that a failed lookup overwrites the caller's
    // pointer with null.
    IPin* found = reinterpret_cast<IPin*>(0x1);
    EXPECT_EQ(filter->FindPin(L"1", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
}

TEST_F(SourceFilterCoreTest, FindPinReadsTheIdAsADecimalPosition) {
    ListedPin* first = AddPin(L"A");
    ListedPin* second = AddPin(L"B");
    // Ids count from 1 and positions from 0, so "2" means position 1 and "0" would mean -1.
    // Leading space, a plus sign and trailing text are tolerated, while text without digits finds
    // nothing. The last id is the lowest 32-bit value, where subtracting 1 for the position would
    // overflow an int.
    struct Case {
        const wchar_t* id;
        PinCore* expected;  // null: not found
    } cases[] = {
        {L"1", first},
        {L" 1", first},
        {L"+1", first},
        {L"1x", first},
        {L"2", second},
        {L"0", nullptr},
        {L"", nullptr},
        {L"x", nullptr},
        {L"-1", nullptr},
        {L"3", nullptr},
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
        // Gives back the reference FindPin added, so that the filter can still be destroyed in
        // TearDown.
        found->Release();
    }
}

TEST_F(SourceFilterCoreTest, FindPinRefusesNullPointers) {
    AddPin(L"A");
    EXPECT_EQ(filter->FindPin(L"1", nullptr), E_POINTER);
    IPin* found = reinterpret_cast<IPin*>(0x1);
    // A null id is refused too, but the result pointer is still cleared.
    EXPECT_EQ(filter->FindPin(nullptr, &found), E_POINTER);
    EXPECT_EQ(found, nullptr);
}

TEST_F(SourceFilterCoreTest, FindPinIndexAnswersThePositionOfAListedPin) {
    ListedPin* first = AddPin(L"A");
    ListedPin* second = AddPin(L"B");
    ListedPin* third = AddPin(L"C");
    EXPECT_EQ(filter->FindPinIndex(first->PinInterface()), 0);
    EXPECT_EQ(filter->FindPinIndex(third->PinInterface()), 2);

    // A pin the filter no longer lists has no position, and the others move up.
    std::unique_ptr<StreamingPinCore> taken = filter->TakePin(second);
    // From here the test owns the second pin, which keeps it valid for the lookup below; it is
    // destroyed when the test body ends, before TearDown counts objects.
    ASSERT_TRUE(taken);
    EXPECT_EQ(filter->FindPinIndex(second->PinInterface()), -1);
    EXPECT_EQ(filter->FindPinIndex(third->PinInterface()), 1);
    EXPECT_EQ(filter->FindPinIndex(nullptr), -1);
}

// A filter whose pins do not stand at the first positions: FindPin asks PinAt, not a count.
class OwnPinFilter : public SourceFilterCore {
public:
    OwnPinFilter() : SourceFilterCore(nullptr, kTestFilterClass) {}
    // This filter owns its pin directly. Deleting it here, in the derived destructor, means the
    // base part of the filter still exists while the pin goes away.
    ~OwnPinFilter() override { delete answer; }
    int CountPins() override { return 5; }
    // Of five positions only the last holds a pin, so id "5" (position 4) succeeds and id "1"
    // (position 0) gets null and is not found.
    PinCore* PinAt(int index) override { return index == 4 ? answer : nullptr; }
    PinCore* answer = nullptr;
};

TEST(SourceFilterCoreFindPin, AsksTheDerivedFiltersPinAt) {
    const LONG countAtStart = objectCount;
    auto* filter = new OwnPinFilter;
    filter->InnerAddRef();
    filter->answer = new ListedPin(filter, L"A");

    IPin* found = nullptr;
    EXPECT_EQ(filter->FindPin(L"1", &found), VFW_E_NOT_FOUND);
    ASSERT_EQ(filter->FindPin(L"5", &found), S_OK);
    EXPECT_EQ(found, filter->answer->PinInterface());
    found->Release();
    // The null answers at positions 0 to 3 must not end the search before it reaches the match.
    EXPECT_EQ(filter->FindPinIndex(filter->answer->PinInterface()), 4);

    filter->InnerRelease();
    EXPECT_EQ(objectCount, countAtStart);
}

}  // namespace
