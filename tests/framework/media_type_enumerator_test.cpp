/*
 * Checks the enumerator that a pin hands out over its media types: its position, its answers to
 * odd arguments, its references and its behaviour without memory. A test offers types to a
 * scripted pin, calls Enumerate, and moves the position with Next and Skip; Reset returns to the
 * start and also accepts a type set that has changed since. Records from Next belong to the
 * caller, so the tests pass them to ExpectTypeAndFree, which compares and frees them.
 */
#include "framework/media_type_enumerator.h"

#include "tests/support/com_apartment.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/pin_host_filter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dvclip;

namespace {

using dvtest::MakeType;
using Microsoft::WRL::ComPtr;

// A pin offering the types of a test, on a filter that the fixture owns.
class MediaTypeEnumeratorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com_);
        filter = new dvtest::PinHostFilter;
        filterHolder = filter->BaseFilter();
        pin = filter->AddPin(new dvtest::ScriptedPin(filter, L"Output", PINDIR_OUTPUT));
        // The two types differ in major type, subtype, format type and block, so a record cannot
        // be taken for the wrong one.
        MakeType(&dv, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, std::vector<BYTE>(32, 0x5A));
        MakeType(&video, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, std::vector<BYTE>(88, 0x11));
    }
    void TearDown() override { filterHolder.Reset(); }

    ComPtr<IEnumMediaTypes> Enumerate() {
        ComPtr<IEnumMediaTypes> enumerator;
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded here
        // and the pointer is returned as it is.
        EXPECT_EQ(pin->EnumMediaTypes(&enumerator), S_OK);
        return enumerator;
    }

    // Declared first and so destroyed last, after the filter reference and the format blocks of dv
    // and video have gone.
    dvtest::ComApartment com_;
    dvtest::PinHostFilter* filter = nullptr;
    ComPtr<IBaseFilter> filterHolder;
    dvtest::ScriptedPin* pin = nullptr;
    MediaTypeValue dv;
    MediaTypeValue video;
};

// The record and its block belong to the caller: compare, then free them as a caller would.
void ExpectTypeAndFree(AM_MEDIA_TYPE* record, const MediaTypeValue& expected) {
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(expected.Equals(*record));
    // A different address shows that the record has its own copy of the block; with a shared one,
    // the delete below would free the pin's or the fixture's memory.
    EXPECT_NE(record->pbFormat, expected.pbFormat);
    DeleteTypeRecord(record);
}

TEST_F(MediaTypeEnumeratorTest, NextHandsOutEachTypeOnceUntilReset) {
    pin->types.Offer(dv);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();

    AM_MEDIA_TYPE* record = nullptr;
    // The count may be left out when a single type is asked for, since S_OK or S_FALSE then says
    // it all.
    ASSERT_EQ(enumerator->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, dv);

    record = nullptr;
    // Starts at a value other than 0, to show that Next writes the count even when nothing is
    // left.
    ULONG fetched = 7;
    EXPECT_EQ(enumerator->Next(1, &record, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(record, nullptr);

    ASSERT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, dv);
}

TEST_F(MediaTypeEnumeratorTest, NextFetchesAsManyAsThePinHas) {
    pin->types.Offer(dv);
    pin->types.Offer(video);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();

    AM_MEDIA_TYPE* records[5] = {};
    ULONG fetched = 0;
    // S_FALSE means fewer than asked for, not none: two of the five entries are filled and have to
    // be freed.
    ASSERT_EQ(enumerator->Next(5, records, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    ExpectTypeAndFree(records[0], dv);
    ExpectTypeAndFree(records[1], video);
    EXPECT_EQ(records[2], nullptr);
}

TEST_F(MediaTypeEnumeratorTest, NextArgumentRules) {
    pin->types.Offer(dv);
    pin->types.Offer(video);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();
    AM_MEDIA_TYPE* records[2] = {};
    ULONG fetched = 9;

    EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_POINTER);
    // With more than one type asked for, the caller could not tell from S_FALSE how many records
    // to free, so the count is required.
    EXPECT_EQ(enumerator->Next(2, records, nullptr), E_INVALIDARG);
    EXPECT_EQ(enumerator->Next(0, records, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(records[0], nullptr);

    // None of these moved the position.
    ASSERT_EQ(enumerator->Next(1, records, nullptr), S_OK);
    ExpectTypeAndFree(records[0], dv);
}

TEST_F(MediaTypeEnumeratorTest, SkipPastTheEndAnswersFalseAndStaysThere) {
    pin->types.Offer(dv);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();

    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
    AM_MEDIA_TYPE* record = nullptr;
    EXPECT_EQ(enumerator->Next(1, &record, nullptr), S_FALSE);
    // Skipping nothing succeeds even at the end, but the position stays there and Next still finds
    // no type.
    EXPECT_EQ(enumerator->Skip(0), S_OK);
    EXPECT_EQ(enumerator->Next(1, &record, nullptr), S_FALSE);

    ASSERT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, dv);
}

TEST_F(MediaTypeEnumeratorTest, ChangedTypeSetIsReportedUntilReset) {
    pin->types.Offer(dv);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();
    // The enumerator was made before this change, so its position may no longer mean the same
    // type.
    pin->ChangeTypeSet();

    AM_MEDIA_TYPE* record = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(1, &record, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(enumerator->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    // Skipping nothing touches no type, so it succeeds even while the enumerator is out of step
    // with the pin.
    EXPECT_EQ(enumerator->Skip(0), S_OK);
    // The pointer is not used, only overwritten: a failed Clone has to set it to null, or the
    // caller might release a leftover value.
    IEnumMediaTypes* clone = reinterpret_cast<IEnumMediaTypes*>(this);  // any non-null value
    EXPECT_EQ(enumerator->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);

    ASSERT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, dv);
}

TEST_F(MediaTypeEnumeratorTest, CloneContinuesAtThePositionAndThenGoesItsOwnWay) {
    pin->types.Offer(dv);
    pin->types.Offer(video);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();
    ASSERT_EQ(enumerator->Skip(1), S_OK);

    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);

    AM_MEDIA_TYPE* record = nullptr;
    ASSERT_EQ(clone->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, video);
    // The clone has already fetched this type, yet the original still delivers it, so the two
    // positions are separate.
    ASSERT_EQ(enumerator->Next(1, &record, nullptr), S_OK);
    ExpectTypeAndFree(record, video);
    ASSERT_EQ(clone->Reset(), S_OK);
    // Resetting the clone does not take the original back; it has passed both types and stays at
    // the end.
    EXPECT_EQ(enumerator->Next(1, &record, nullptr), S_FALSE);
}

TEST_F(MediaTypeEnumeratorTest, AnswersItsOwnInterfacesOnly) {
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumMediaTypes, nullptr), E_POINTER);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(enumerator->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(enumerator.Get()));
    ComPtr<IEnumMediaTypes> same;
    ASSERT_EQ(enumerator->QueryInterface(IID_PPV_ARGS(&same)), S_OK);
    EXPECT_EQ(same.Get(), enumerator.Get());

    // Not null beforehand, so the check below proves that a refused QueryInterface clears the
    // pointer.
    void* other = this;
    EXPECT_EQ(enumerator->QueryInterface(IID_IEnumPins, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

// The enumerator keeps the pin, and so its filter, alive; its own count is separate.
TEST_F(MediaTypeEnumeratorTest, HoldsOneReferenceOnThePinForItsLife) {
    const ULONG before = filter->References();
    IEnumMediaTypes* enumerator = nullptr;
    ASSERT_EQ(pin->EnumMediaTypes(&enumerator), S_OK);
    // A reference on the pin counts on its filter, which is why the filter's count is the one
    // watched.
    EXPECT_EQ(filter->References(), before + 1);
    EXPECT_EQ(enumerator->AddRef(), 2u);
    // Another reference on the enumerator leaves the filter's count alone; the pin was referenced
    // once, when the enumerator was made.
    EXPECT_EQ(filter->References(), before + 1);
    IEnumMediaTypes* clone = nullptr;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    // The clone takes a reference on the pin for itself, so either enumerator can be released
    // first.
    EXPECT_EQ(filter->References(), before + 2);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(enumerator->Release(), 1u);
    EXPECT_EQ(enumerator->Release(), 0u);
    EXPECT_EQ(filter->References(), before);
}

// Every allocation of a Next in turn fails: the answer is then S_FALSE with the types fetched
// so far, and when the record itself could not be had its entry is null.
TEST_F(MediaTypeEnumeratorTest, NextWithoutMemoryReturnsWhatItFetched) {
    pin->types.Offer(dv);
    pin->types.Offer(video);
    ComPtr<IEnumMediaTypes> enumerator = Enumerate();
    dvtest::ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());

    bool sawNullEntry = false;
    // Each round lets one more allocation through than the last, so the failure moves along the
    // call until nothing fails. The limit of 20 ends the test should that never happen.
    for (unsigned allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        ASSERT_LT(allowed, 20u);
        // The round before may have fetched one type and moved the position, so every round starts
        // over.
        ASSERT_EQ(enumerator->Reset(), S_OK);
        // An address that is only compared, never followed. It tells an entry that Next left alone
        // from one that it set to null.
        AM_MEDIA_TYPE* sentinel = reinterpret_cast<AM_MEDIA_TYPE*>(&spy);
        AM_MEDIA_TYPE* records[2] = {sentinel, sentinel};
        ULONG fetched = 9;
        spy.FailAfter(allowed);
        HRESULT hr = enumerator->Next(2, records, &fetched);
        // Memory is given back before the checks, so that the failure is confined to the call
        // under test.
        spy.Disarm();
        if (spy.FailedCount() == 0) {
            // Enough memory for the whole call: the walk is complete.
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(fetched, 2u);
            ExpectTypeAndFree(records[0], dv);
            ExpectTypeAndFree(records[1], video);
            break;
        }
        ASSERT_EQ(hr, S_FALSE);
        ASSERT_LT(fetched, 2u);
        // A type fetched before the failure is complete and belongs to the test, which has to free
        // it.
        if (fetched == 1) ExpectTypeAndFree(records[0], dv);
        if (records[fetched] == nullptr) {
            sawNullEntry = true;
        } else {
            EXPECT_EQ(records[fetched], sentinel);
        }
    }
    // At least one round must have failed on a record itself; otherwise the null entry would have
    // gone untested.
    EXPECT_TRUE(sawNullEntry);
}

}  // namespace
