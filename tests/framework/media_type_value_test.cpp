/*
 * Checks a media type value that owns its format block and a reference on pUnk, along with the
 * functions that copy, free and delete plain AM_MEDIA_TYPE records. Format blocks are task memory,
 * so a malloc spy can count allocations and frees or make them fail, while CountedUnknown shows
 * who holds a reference. Where a test sets pUnk directly, it also calls AddRef, because the value
 * will release that reference. The later tests compare types, in full or against a pattern with
 * fields left null.
 */
#include "framework/media_type_value.h"

#include "tests/support/com_apartment.h"
#include "tests/support/malloc_spy.h"
#include "tests/support/pin_host_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dvclip;

namespace {

using dvtest::MakeType;
using dvtest::ScopedMallocSpy;

// An object whose references can be counted, to stand in for a record's pUnk.
class CountedUnknown final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Nothing is destroyed at zero, so a Release too many shows up as a wrong count rather than as
    // a crash.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;  // the test's own; the object lives on the test's stack
};

// The eight bytes all differ, so a shifted or shortened copy would not compare equal.
const std::vector<BYTE> kBlock = {1, 2, 3, 4, 5, 6, 7, 8};

class MediaTypeValueTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com_); }

    // A complete interleaved DV type with an 8-byte format block.
    static void MakeDv(MediaTypeValue* type, const std::vector<BYTE>& block = kBlock) {
        MakeType(type, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, block);
    }

    dvtest::ComApartment com_;
};

TEST_F(MediaTypeValueTest, FreshValueHoldsFixedSizeSamplesOfOneByteAndNothingElse) {
    MediaTypeValue type;
    EXPECT_TRUE(IsEqualGUID(type.majortype, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(type.subtype, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(type.formattype, GUID_NULL));
    EXPECT_EQ(type.bFixedSizeSamples, TRUE);
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.bTemporalCompression, FALSE);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
}

TEST_F(MediaTypeValueTest, SampleSizeSettersKeepTheSizeWhenSamplesBecomeVariable) {
    MediaTypeValue type;
    type.PutSampleSize(144000);
    EXPECT_EQ(type.bFixedSizeSamples, TRUE);
    EXPECT_EQ(type.lSampleSize, 144000u);

    // A size of 0 asks for samples of variable size. The flag changes, but the 144000 given before
    // is left in place.
    type.PutSampleSize(0);
    EXPECT_EQ(type.bFixedSizeSamples, FALSE);
    EXPECT_EQ(type.lSampleSize, 144000u);

    // Makes the samples fixed in size again, so that PutVariableSize has a flag to change.
    type.PutSampleSize(120000);
    type.PutVariableSize();
    EXPECT_EQ(type.bFixedSizeSamples, FALSE);
    EXPECT_EQ(type.lSampleSize, 120000u);
}

TEST_F(MediaTypeValueTest, PutFormatOfThePresentLengthReusesTheBlock) {
    ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    MediaTypeValue type;
    ASSERT_TRUE(type.PutFormat(kBlock.data(), 8));
    BYTE* block = type.pbFormat;

    const BYTE other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Counting starts here, after the first PutFormat has allocated its block.
    spy.Watch();
    ASSERT_TRUE(type.PutFormat(other, 8));
    EXPECT_EQ(spy.AllocationCount(), 0u);
    EXPECT_EQ(spy.FreeCount(), 0u);
    EXPECT_EQ(type.pbFormat, block);
    EXPECT_EQ(std::memcmp(type.pbFormat, other, 8), 0);
}

TEST_F(MediaTypeValueTest, ReserveFormatOfZeroWithoutBlockAllocatesNothing) {
    ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    MediaTypeValue type;
    spy.Watch();
    // Null is no failure here: with no bytes asked for and no block present, there is nothing to
    // allocate.
    EXPECT_EQ(type.ReserveFormat(0), nullptr);
    EXPECT_EQ(spy.AllocationCount(), 0u);
    EXPECT_EQ(type.cbFormat, 0u);
}

TEST_F(MediaTypeValueTest, ReserveFormatOfAnotherLengthReplacesTheBlock) {
    MediaTypeValue type;
    ASSERT_TRUE(type.PutFormat(kBlock.data(), 8));
    BYTE* grown = type.ReserveFormat(32);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(type.pbFormat, grown);
    EXPECT_EQ(type.cbFormat, 32u);
    // The block is replaced, so the pointer in grown must not be used after this call.
    BYTE* shrunk = type.ReserveFormat(4);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(type.cbFormat, 4u);
}

// When the allocator is out of memory a longer block cannot be had, but a shorter one can
// live in the old block.
TEST_F(MediaTypeValueTest, FailedReserveKeepsTheOldBlock) {
    struct Case {
        unsigned long length;
        bool expectBlock;
    };
    // The value holds 8 bytes. 16 do not fit into them, so PutFormat fails; 4 do fit, so it
    // succeeds in the old block.
    for (const Case& c : {Case{16, false}, Case{4, true}}) {
        SCOPED_TRACE(c.length);
        ScopedMallocSpy spy;
        ASSERT_TRUE(spy.Registered());
        MediaTypeValue type;
        MakeDv(&type);
        BYTE* old = type.pbFormat;

        spy.FailAll();
        // The vector takes its memory from operator new, not from the task allocator, so the spy
        // does not fail it.
        const std::vector<BYTE> replacement(c.length, 0xAB);
        EXPECT_EQ(type.PutFormat(replacement.data(), c.length), c.expectBlock ? TRUE : FALSE);
        // One failed allocation is seen for the shorter length too: a new block is tried first,
        // and the old one serves only when that fails.
        EXPECT_EQ(spy.FailedCount(), 1u);
        EXPECT_EQ(type.pbFormat, old);
        // The length stays 8 in both cases, even where only the first 4 bytes have been put.
        EXPECT_EQ(type.cbFormat, 8u);
        if (c.expectBlock) {
            EXPECT_EQ(std::memcmp(type.pbFormat, replacement.data(), c.length), 0);
        } else {
            // A failed PutFormat has written nothing, so all of the previous contents are still
            // there.
            EXPECT_EQ(std::memcmp(type.pbFormat, kBlock.data(), 8), 0);
        }
        spy.Disarm();
    }
}

// cbFormat, not pbFormat, tells whether a block is owned: a stale pointer beside a length of
// 0 is never freed.
TEST_F(MediaTypeValueTest, ReleasesTestTheLengthNotThePointer) {
    ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    BYTE notOurs[4] = {};

    MediaTypeValue dropped;
    // Points at the test's stack while cbFormat is still 0. Handing this address to the task
    // allocator would be an error.
    dropped.pbFormat = notOurs;
    spy.Watch();
    dropped.DropFormat();
    EXPECT_EQ(dropped.pbFormat, nullptr);

    AM_MEDIA_TYPE record = {};
    record.pbFormat = notOurs;
    FreeTypeContents(&record);
    EXPECT_EQ(spy.FreeCount(), 0u);
    // The two calls differ in what they leave: DropFormat clears the pointer, while
    // FreeTypeContents passes over a record of length 0 and keeps it.
    EXPECT_EQ(record.pbFormat, notOurs);
}

TEST_F(MediaTypeValueTest, AssignMakesAnIndependentDeepCopy) {
    CountedUnknown unknown;
    MediaTypeValue source;
    MakeDv(&source);
    source.PutSampleSize(144000);
    source.pUnk = &unknown;
    // The value will release pUnk, so it needs a reference of its own: one for the test and one
    // for source make 2.
    unknown.AddRef();

    {
        MediaTypeValue copy;
        MakeType(&copy, MEDIATYPE_Video, GUID_NULL, GUID_NULL, {7, 7});  // replaced by the copy
        ASSERT_EQ(copy.Assign(source), S_OK);
        EXPECT_TRUE(copy.Equals(source));
        EXPECT_EQ(copy.lSampleSize, 144000u);
        EXPECT_NE(copy.pbFormat, source.pbFormat);
        EXPECT_EQ(copy.pUnk, &unknown);
        // The test, source and copy hold one reference each.
        EXPECT_EQ(unknown.references, 3u);

        // Changing the source afterwards must not reach the copy, which has its own block.
        source.pbFormat[0] = 0xFF;
        EXPECT_EQ(copy.pbFormat[0], kBlock[0]);
    }
    // Leaving the scope released the copy's reference and no other.
    EXPECT_EQ(unknown.references, 2u);
    FreeTypeContents(&source);
    EXPECT_EQ(unknown.references, 1u);
}

TEST_F(MediaTypeValueTest, AssigningAValueToItselfChangesNothing) {
    MediaTypeValue type;
    MakeDv(&type);
    BYTE* block = type.pbFormat;
    // A copy that freed its old block first would here be reading from the memory it had just
    // freed, so the value has to be left as it is.
    EXPECT_EQ(type.Assign(type), S_OK);
    type = type;
    EXPECT_EQ(type.pbFormat, block);
    EXPECT_EQ(type.cbFormat, 8u);
    EXPECT_EQ(std::memcmp(type.pbFormat, kBlock.data(), 8), 0);
}

// Out of memory, a copy keeps its own pUnk reference and no format block, and is safe to free.
TEST_F(MediaTypeValueTest, CopiesWithoutMemoryHaveNoBlockButTheirOwnUnknown) {
    ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    CountedUnknown unknown;
    MediaTypeValue source;
    MakeDv(&source);
    source.pUnk = &unknown;
    unknown.AddRef();

    {
        // Left uninitialised on purpose of the check: CopyTypeRecord has to fill in the fields
        // without reading or freeing what was there.
        AM_MEDIA_TYPE record;
        spy.FailAll();
        EXPECT_EQ(CopyTypeRecord(&record, &source), E_OUTOFMEMORY);
        spy.Disarm();
        // A length of 0 after the failure keeps the record consistent, so it can be freed like any
        // other and only pUnk is released.
        EXPECT_EQ(record.cbFormat, 0u);
        EXPECT_EQ(record.pbFormat, nullptr);
        EXPECT_EQ(record.pUnk, &unknown);
        EXPECT_EQ(unknown.references, 3u);
        FreeTypeContents(&record);
        EXPECT_EQ(unknown.references, 2u);
    }
    {
        MediaTypeValue copy;
        spy.FailAll();
        EXPECT_EQ(copy.Assign(source), E_OUTOFMEMORY);
        copy = source;  // the assignment form drops the failure; the outcome is the same
        spy.Disarm();
        EXPECT_EQ(copy.cbFormat, 0u);
        EXPECT_EQ(copy.pbFormat, nullptr);
        // The plain fields are copied even though the block could not be had.
        EXPECT_TRUE(IsEqualGUID(copy.majortype, MEDIATYPE_Interleaved));
        // Still 3 after two assignments: the second one released the reference taken by the first
        // before it kept its own.
        EXPECT_EQ(unknown.references, 3u);
    }
    EXPECT_EQ(unknown.references, 2u);
    FreeTypeContents(&source);
}

TEST_F(MediaTypeValueTest, DeleteTypeRecordFreesContentsAndRecord) {
    // A null record is accepted and there is nothing to free.
    DeleteTypeRecord(nullptr);

    ScopedMallocSpy spy;
    ASSERT_TRUE(spy.Registered());
    CountedUnknown unknown;
    MediaTypeValue source;
    MakeDv(&source);
    source.pUnk = &unknown;
    unknown.AddRef();
    // DeleteTypeRecord frees the record as well as its contents, so the record has to come from
    // the task allocator and cannot live on the stack.
    auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(CopyTypeRecord(record, &source), S_OK);
    EXPECT_EQ(unknown.references, 3u);

    // The count starts after both allocations, so the frees seen below are those of the delete.
    spy.Watch();
    DeleteTypeRecord(record);
    EXPECT_EQ(spy.FreeCount(), 2u);  // the format block and the record
    EXPECT_EQ(unknown.references, 2u);
    FreeTypeContents(&source);
}

TEST_F(MediaTypeValueTest, HandOverMovesBlockAndUnknownWithoutCopying) {
    CountedUnknown unknown;
    // Declared outside the scope, so that it outlives the value whose contents it takes over.
    AM_MEDIA_TYPE record = {};
    {
        MediaTypeValue value;
        MakeDv(&value);
        value.pUnk = &unknown;
        unknown.AddRef();
        BYTE* block = value.pbFormat;
        value.HandOverTo(&record);
        // The same address shows that the block was moved. If the value kept it as well, its end
        // would free memory that the record now owns.
        EXPECT_EQ(record.pbFormat, block);
        EXPECT_EQ(record.cbFormat, 8u);
        EXPECT_EQ(value.cbFormat, 0u);
        EXPECT_EQ(value.pUnk, nullptr);
        EXPECT_EQ(value.lSampleSize, 1u);
    }
    EXPECT_EQ(unknown.references, 2u);  // the value's end released nothing
    EXPECT_EQ(std::memcmp(record.pbFormat, kBlock.data(), 8), 0);
    FreeTypeContents(&record);
    // The reference handed over is released once, by the record, which leaves the test's own.
    EXPECT_EQ(unknown.references, 1u);
}

// Lets a table row list the fields of a type as plain data; Build turns a row into a value with
// its own block.
struct TypeFields {
    GUID major;
    GUID sub;
    GUID format;
    std::vector<BYTE> block;
};

void Build(MediaTypeValue* type, const TypeFields& fields) {
    MakeType(type, fields.major, fields.sub, fields.format, fields.block);
}

// Copies kBlock when it is initialised, so it has to stand below it: within one source file such
// objects are initialised in order of definition.
const TypeFields kDvFields = {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, kBlock};

TEST_F(MediaTypeValueTest, EqualsComparesGuidsAndFormatBlockOnly) {
    struct Case {
        const char* name;
        TypeFields other;
        bool equal;
    };
    std::vector<BYTE> changedByte = kBlock;
    // Changes the last byte from 8 to 9, so a comparison that stopped early would miss it.
    changedByte[7] ^= 1;
    const Case cases[] = {
        {"same", kDvFields, true},
        {"major", {MEDIATYPE_Video, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, kBlock}, false},
        {"subtype", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsl, FORMAT_DvInfo, kBlock}, false},
        {"format type", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_VideoInfo, kBlock}, false},
        {"length", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, {1, 2, 3, 4}}, false},
        {"last byte", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, changedByte}, false},
    };
    MediaTypeValue dv;
    Build(&dv, kDvFields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaTypeValue other;
        Build(&other, c.other);
        // Sample size and compression are set apart from those of dv in the case expected to be
        // equal as well, which shows that Equals ignores them.
        other.PutSampleSize(999);
        other.PutTemporalCompression(TRUE);
        EXPECT_EQ(dv.Equals(other), c.equal ? TRUE : FALSE);
        // Asked the other way round too, since the answer must not depend on which side is longer.
        EXPECT_EQ(other.Equals(dv), c.equal ? TRUE : FALSE);
    }
}

TEST_F(MediaTypeValueTest, TypesWithoutBlocksAreEqualWhateverTheirPointers) {
    BYTE first[4] = {1};
    BYTE second[4] = {2};
    AM_MEDIA_TYPE a = {};
    AM_MEDIA_TYPE b = {};
    a.majortype = b.majortype = MEDIATYPE_Interleaved;
    a.pbFormat = first;
    b.pbFormat = second;
    // Both lengths are 0, so neither pointer may be followed: the bytes behind them, 1 and 2,
    // would make the types unequal.
    EXPECT_TRUE(MediaTypeValue::View(&a)->Equals(b));
}

TEST_F(MediaTypeValueTest, PartialMeansNullMajorOrNullFormatType) {
    struct Case {
        GUID major;
        GUID sub;
        GUID format;
        bool partial;
    };
    // The second row has a null subtype and still counts as complete; only the major type and the
    // format type decide.
    const Case cases[] = {
        {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, false},
        {MEDIATYPE_Interleaved, GUID_NULL, FORMAT_DvInfo, false},
        {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, GUID_NULL, true},
        {GUID_NULL, MEDIASUBTYPE_dvsd, FORMAT_DvInfo, true},
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
        SCOPED_TRACE(i);
        MediaTypeValue type;
        MakeType(&type, cases[i].major, cases[i].sub, cases[i].format);
        EXPECT_EQ(type.IsPartial(), cases[i].partial ? TRUE : FALSE);
    }
}

TEST_F(MediaTypeValueTest, FitsPartialMatchesTheFieldsThePatternSets) {
    struct Case {
        const char* name;
        TypeFields pattern;
        bool fits;
    };
    std::vector<BYTE> otherBlock = kBlock;
    // Changes the first byte from 1 to 0. The block differs from the candidate's, which matters
    // only in rows that set a format type.
    otherBlock[0] ^= 1;
    // A null GUID in the pattern matches anything. Once the format type is set, the whole block
    // has to agree, so an empty block does not stand for any block: 0 bytes against 8 is a
    // mismatch.
    const Case cases[] = {
        {"anything", {GUID_NULL, GUID_NULL, GUID_NULL, {}}, true},
        {"major", {MEDIATYPE_Interleaved, GUID_NULL, GUID_NULL, {}}, true},
        {"other major", {MEDIATYPE_Video, GUID_NULL, GUID_NULL, {}}, false},
        {"major and subtype", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd, GUID_NULL, {}}, true},
        {"other subtype", {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsl, GUID_NULL, {}}, false},
        // A null format type leaves the block out of the comparison.
        {"block without format type", {MEDIATYPE_Interleaved, GUID_NULL, GUID_NULL, otherBlock}, true},
        {"format type and same block", {GUID_NULL, GUID_NULL, FORMAT_DvInfo, kBlock}, true},
        {"format type and other block", {GUID_NULL, GUID_NULL, FORMAT_DvInfo, otherBlock}, false},
        {"format type without block", {GUID_NULL, GUID_NULL, FORMAT_DvInfo, {}}, false},
        {"other format type", {GUID_NULL, GUID_NULL, FORMAT_VideoInfo, kBlock}, false},
    };
    MediaTypeValue candidate;
    Build(&candidate, kDvFields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaTypeValue pattern;
        Build(&pattern, c.pattern);
        // The complete type is the one asked and the pattern is the argument; null fields are
        // wildcards on the pattern's side.
        EXPECT_EQ(candidate.FitsPartial(pattern), c.fits ? TRUE : FALSE);
    }
}

}  // namespace
