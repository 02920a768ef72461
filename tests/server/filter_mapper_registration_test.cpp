// The filter mapper entry, written through recording doubles of both mapper interfaces so that
// the exact calls, their arguments and the handling of each answer can be seen. The filter's
// own registration data (clipSourceSetupInfo) is what gets registered.
#include "server/filter_mapper_registration.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dvclipsource.h"
#include "server/filter_setup_info.h"

using namespace dvclip;

namespace {

// The cast is needed because the value does not fit a signed 32-bit HRESULT as a positive literal.
// Among the failures tried here, this is the one the tests expect to come back as S_OK, both when
// registering and when unregistering.
constexpr HRESULT kMissingEntry = static_cast<HRESULT>(0x80070002);

// A GUID in braces is 38 characters, so 39 leaves exactly enough room for the terminator. The
// characters are plain ASCII, so the narrow copy needs no more bytes than the wide one.
std::string Text(REFGUID guid) {
    wchar_t wide[39];
    StringFromGUID2(guid, wide, 39);
    char narrow[39];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

// A null pointer becomes the word "null", which keeps it apart from an empty string in a recorded
// call. The length of -1 makes the conversion include the terminator, which the returned string
// relies on; the text must therefore fit 256 bytes with its terminator.
std::string Text(const wchar_t* text) {
    if (text == nullptr) return "null";
    char narrow[256];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return narrow;
}

// Any nonzero value counts as true, so a flag reads "1" whether the caller passes TRUE or another
// nonzero number.
std::string Flag(BOOL value) { return value ? "1" : "0"; }

// Globals of one source file are initialized from top to bottom, and the expected call lines
// further down are built from these two strings, so both must stay above them.
const std::string kFilter = Text(CLSID_ClipSourceFilter);
const std::string kNull = Text(GUID_NULL);

// Records every call as one line of text and answers each method with the result set for it
// (S_OK unless told otherwise). Lives on the test's stack: the reference count is not used.
class MapperRecorder {
public:
    std::vector<std::string> calls;
    // Keyed by method name alone: repeated calls of one method on the same recorder all get the
    // same answer, whatever their arguments.
    std::map<std::string, HRESULT> answers;

    // The call is stored before its answer is looked up, so a call that is told to fail still
    // appears in the list. The failure tests depend on this, since the failing call is the last
    // line they expect.
    HRESULT Record(const std::string& method, const std::string& arguments) {
        calls.push_back(method + " " + arguments);
        auto answer = answers.find(method);
        return answer == answers.end() ? S_OK : answer->second;
    }
};

class RecordingMapper2 : public IFilterMapper2, public MapperRecorder {
public:
    // A flat copy: rgPins still points at the caller's pin array, so that array must outlive the
    // registration call for a test to read the pins afterwards.
    REGFILTER2 lastFilter = {};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed nonzero counts, with nothing deleted: the object belongs to the test's stack frame,
    // and a caller's AddRef and Release leave its lifetime alone.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // No expected list contains this call. It is recorded all the same, so making it would break
    // the comparison of the calls instead of passing unnoticed.
    HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return Record("CreateCategory", ""); }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
        return Record("UnregisterFilter",
                      (category ? Text(*category) : "null") + " " + Text(instance) + " " + Text(filter));
    }
    // The moniker argument is noted just as given or null, and nothing is written through it. The
    // record is copied without a check, so the caller must pass one.
    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                             LPCOLESTR instance, const REGFILTER2* record) override {
        lastFilter = *record;
        return Record("RegisterFilter", Text(filter) + " " + Text(name) + " " + (moniker ? "moniker" : "null") + " " +
                                            (category ? Text(*category) : "null") + " " + Text(instance));
    }
    // Answers S_OK by default without storing an enumerator, so a caller cannot go on to enumerate
    // with this double.
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker**, DWORD, WINBOOL, DWORD, WINBOOL, DWORD, const GUID*,
                                                  const REGPINMEDIUM*, const CLSID*, WINBOOL, WINBOOL, DWORD,
                                                  const GUID*, const REGPINMEDIUM*, const CLSID*) override {
        return Record("EnumMatchingFilters", "");
    }
};

class RecordingMapper : public IFilterMapper, public MapperRecorder {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // The merit is written in hexadecimal without leading zeros, for example 0x200000 as in
    // kRegister. The longest result, "0x" with eight digits and a terminator, takes 11 of the 16
    // characters.
    HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override {
        char meritText[16];
        wsprintfA(meritText, "0x%lx", merit);
        return Record("RegisterFilter", Text(filter) + " " + Text(name) + " " + meritText);
    }
    HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override {
        return Record("RegisterFilterInstance", "");
    }
    // The four flags are joined into one group in the order rendered, output, zero, many. A pin
    // that is an output and nothing else therefore reads "0100".
    HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, WINBOOL rendered, WINBOOL output, WINBOOL zero,
                                          WINBOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) override {
        return Record("RegisterPin", Text(filter) + " " + Text(name) + " " + Flag(rendered) + Flag(output) +
                                         Flag(zero) + Flag(many) + " " + Text(connectsToFilter) + " " +
                                         Text(connectsToPin));
    }
    // This interface takes one media type per call and finds its pin by filter class and pin name,
    // so the recorded line carries both ahead of the two type GUIDs.
    HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                                              CLSID minorType) override {
        return Record("RegisterPinType",
                      Text(filter) + " " + Text(pinName) + " " + Text(majorType) + " " + Text(minorType));
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override {
        return Record("UnregisterFilter", Text(filter));
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override {
        return Record("UnregisterFilterInstance", "");
    }
    HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override { return Record("UnregisterPin", ""); }
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters**, DWORD, WINBOOL, CLSID, CLSID, WINBOOL, WINBOOL,
                                                  CLSID, CLSID) override {
        return Record("EnumMatchingFilters", "");
    }
};

// The two nulls are the category and the instance, in the order the double writes them; the filter
// class comes last.
const std::string kUnregister2 = "UnregisterFilter null null " + kFilter;
// The three closing nulls are the moniker, the category and the instance. The text must match the
// double's output to the character, spaces included, because whole lines are compared.
const std::string kRegister2 = "RegisterFilter " + kFilter + " Kestrovan DV Reader Filter null null null";
const std::string kUnregister = "UnregisterFilter " + kFilter;
const std::string kRegister = "RegisterFilter " + kFilter + " Kestrovan DV Reader Filter 0x200000";
// Built from the filter, the pin name, the flags "0100" (output alone), the GUID_NULL class to
// connect to and the name of the pin at the other end.
const std::string kRegisterPin = "RegisterPin " + kFilter + " Output 0100 " + kNull + " Input";
const std::string kRegisterPinType = "RegisterPinType " + kFilter + " Output " + kNull + " " + kNull;

// The call list proves that the old entry is removed before the new one is written; the copied
// record then proves what was written, down to the single media type of the single pin.
TEST(RegisterWithMapper2, RegistersFilterAndPinsInOneVersionOneRecord) {
    RecordingMapper2 mapper;
    EXPECT_EQ(RegisterWithMapper2(&clipSourceSetupInfo, &mapper, TRUE), S_OK);

    EXPECT_EQ(mapper.calls, (std::vector<std::string>{kUnregister2, kRegister2}));
    EXPECT_EQ(mapper.lastFilter.dwVersion, 1u);
    EXPECT_EQ(mapper.lastFilter.dwMerit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    // An ASSERT, because the next line reads the first pin and must not be reached when there is
    // none. The media type count below is guarded the same way.
    ASSERT_EQ(mapper.lastFilter.cPins, 1u);
    const REGFILTERPINS& pin = mapper.lastFilter.rgPins[0];
    EXPECT_STREQ(pin.strName, L"Output");
    EXPECT_FALSE(pin.bRendered);
    EXPECT_TRUE(pin.bOutput);
    EXPECT_FALSE(pin.bZero);
    EXPECT_FALSE(pin.bMany);
    // The field is a pointer and must point at GUID_NULL; a null pointer here would be
    // dereferenced.
    EXPECT_TRUE(IsEqualGUID(*pin.clsConnectsToFilter, GUID_NULL));
    EXPECT_STREQ(pin.strConnectsToPin, L"Input");
    ASSERT_EQ(pin.nMediaTypes, 1u);
    EXPECT_TRUE(IsEqualGUID(*pin.lpMediaType[0].clsMajorType, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(*pin.lpMediaType[0].clsMinorType, GUID_NULL));
}

// S_FALSE is a success code, so a caller testing with FAILED sees no error when there is nothing
// to register. The one mapper serves both directions, and its list must still be empty at the end.
TEST(RegisterWithMapper2, NullInfoAnswersSFalseWithoutCalls) {
    RecordingMapper2 mapper;
    for (BOOL registering : {TRUE, FALSE}) {
        EXPECT_EQ(RegisterWithMapper2(nullptr, &mapper, registering), S_FALSE);
    }
    EXPECT_TRUE(mapper.calls.empty());
}

// One row gives the answers of the two mapper methods and what must follow from them. In the rows
// that unregister, registerAnswer has no effect, because RegisterFilter must not be called.
struct MapperAnswerCase {
    const char* name;
    BOOL registering;
    HRESULT unregisterAnswer;
    HRESULT registerAnswer;
    HRESULT expected;
    bool registerCalled;
};

const MapperAnswerCase kMapperAnswerCases[] = {
    // Registering: the removal of an old entry may fail in any way; the new entry decides.
    {"first registration", TRUE, kMissingEntry, S_OK, S_OK, true},
    {"removal failure ignored", TRUE, E_FAIL, S_OK, S_OK, true},
    {"refused entry", TRUE, S_OK, E_ACCESSDENIED, E_ACCESSDENIED, true},
    {"missing entry on register", TRUE, S_OK, kMissingEntry, S_OK, true},
    // Unregistering: only the removal, whose answer is the result.
    {"removed", FALSE, S_OK, S_OK, S_OK, false},
    {"never registered", FALSE, kMissingEntry, S_OK, S_OK, false},
    {"removal refused", FALSE, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, false},
};

// The mapper is created anew for each row, since its calls would otherwise add up. For "refused
// entry", removal answers S_OK and RegisterFilter answers E_ACCESSDENIED: two calls are expected
// and E_ACCESSDENIED is the result.
TEST(RegisterWithMapper2, AnswersOfTheMapper) {
    for (const MapperAnswerCase& c : kMapperAnswerCases) {
        SCOPED_TRACE(c.name);
        RecordingMapper2 mapper;
        mapper.answers["UnregisterFilter"] = c.unregisterAnswer;
        mapper.answers["RegisterFilter"] = c.registerAnswer;

        EXPECT_EQ(RegisterWithMapper2(&clipSourceSetupInfo, &mapper, c.registering), c.expected);
        std::vector<std::string> expectedCalls{kUnregister2};
        if (c.registerCalled) expectedCalls.push_back(kRegister2);
        EXPECT_EQ(mapper.calls, expectedCalls);
    }
}

// The older interface has no single record for a filter with its pins, so the data goes out in
// separate calls. The order matters: a pin is registered under its filter, and a type under its
// pin.
TEST(RegisterWithMapper, RegistersFilterThenPinThenPinType) {
    RecordingMapper mapper;
    EXPECT_EQ(RegisterWithMapper(&clipSourceSetupInfo, &mapper, TRUE), S_OK);
    EXPECT_EQ(mapper.calls, (std::vector<std::string>{kUnregister, kRegister, kRegisterPin, kRegisterPinType}));
}

TEST(RegisterWithMapper, NullInfoAnswersSFalseWithoutCalls) {
    RecordingMapper mapper;
    for (BOOL registering : {TRUE, FALSE}) {
        EXPECT_EQ(RegisterWithMapper(nullptr, &mapper, registering), S_FALSE);
    }
    EXPECT_TRUE(mapper.calls.empty());
}

// The missing entry becomes S_OK, so unregistering twice is no error, while E_ACCESSDENIED is
// passed on. In all three cases the removal is the sole call.
TEST(RegisterWithMapper, UnregisteringOnlyRemovesTheEntry) {
    const struct {
        HRESULT answer;
        HRESULT expected;
    } cases[] = {{S_OK, S_OK}, {kMissingEntry, S_OK}, {E_ACCESSDENIED, E_ACCESSDENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RecordingMapper mapper;
        mapper.answers["UnregisterFilter"] = c.answer;
        EXPECT_EQ(RegisterWithMapper(&clipSourceSetupInfo, &mapper, FALSE), c.expected);
        EXPECT_EQ(mapper.calls, (std::vector<std::string>{kUnregister}));
    }
}

// Each row makes one method answer with a chosen code, and the others answer S_OK. With E_FAIL
// from RegisterPin the list ends at that call, the third, and RegisterPinType is not reached. The
// last two rows hold the answers that must not turn the result into a failure.
TEST(RegisterWithMapper, FirstFailureEndsTheWalk) {
    const struct {
        const char* failingMethod;
        HRESULT answer;
        HRESULT expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"RegisterFilter", E_ACCESSDENIED, E_ACCESSDENIED, {kUnregister, kRegister}},
        {"RegisterPin", E_FAIL, E_FAIL, {kUnregister, kRegister, kRegisterPin}},
        {"RegisterPinType", E_OUTOFMEMORY, E_OUTOFMEMORY, {kUnregister, kRegister, kRegisterPin, kRegisterPinType}},
        // The removal of an old entry does not count when registering.
        {"UnregisterFilter", E_FAIL, S_OK, {kUnregister, kRegister, kRegisterPin, kRegisterPinType}},
        {"RegisterPinType", kMissingEntry, S_OK, {kUnregister, kRegister, kRegisterPin, kRegisterPinType}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingMethod);
        RecordingMapper mapper;
        mapper.answers[c.failingMethod] = c.answer;
        EXPECT_EQ(RegisterWithMapper(&clipSourceSetupInfo, &mapper, TRUE), c.expected);
        EXPECT_EQ(mapper.calls, c.calls);
    }
}

}  // namespace
