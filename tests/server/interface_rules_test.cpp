// The rules of QueryInterface, held over every object the built module hands out, as a host
// reaches each one: its class factory, the filter, the filter's pin and the two enumerators.
// For each object and each pair of its interfaces: one identity, a query from any interface
// answered by every other (so the answers are reflexive, symmetric and transitive), E_POINTER
// for a null out-pointer, E_NOINTERFACE with a null answer for an interface it lacks, and no
// reference left behind by any of it. Once everything is released the module may unload.
#include "tests/server/module_host.h"
#include "tests/support/com_apartment.h"
#include "tests/support/test_paths.h"

#include "dvclipsource.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>
#include <vector>

using namespace dvclip;

using Microsoft::WRL::ComPtr;

namespace {

// A non-null marker placed in the out-pointer before a query. If a refused query left the pointer
// alone, the marker would still be there and the comparison with null would fail.
void* const kUntouched = reinterpret_cast<void*>(static_cast<UINT_PTR>(0x5a5a5a5a));

struct NamedIid {
    const char* name;
    IID iid;
};

// Release returns the count that remains, so a pair of calls reads it without changing it: a count
// of 3 goes to 4 and back, and 3 is returned. This works just for objects that return their real
// count, as COM does not promise it.
ULONG ReferencesOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// COM lets interface pointers of one object differ in value, but a query for IUnknown must give
// the same pointer each time, so this is what can be compared. The returned ComPtr owns a
// reference, which goes away with it.
ComPtr<IUnknown> Identity(IUnknown* itf) {
    ComPtr<IUnknown> identity;
    EXPECT_EQ(itf->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    return identity;
}

class InterfaceRulesTest : public ::testing::Test {
protected:
    // A failed ASSERT here leaves SetUp early and the test body is skipped, but TearDown still
    // runs. The export pointers may then still be null.
    void SetUp() override {
        ASSERT_TRUE(com_);
        module_.reset(LoadLibraryW(servertest::Widen(dvtest::WindowsPathFromUnix(DVCLIPSOURCE_MODULE_PATH)).c_str()));
        ASSERT_TRUE(module_);
        getClassObject_ = servertest::ExportedFunction<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            module_.get(), "DllGetClassObject");
        canUnloadNow_ = servertest::ExportedFunction<HRESULT(STDAPICALLTYPE*)()>(module_.get(), "DllCanUnloadNow");
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    // Runs after the test body has returned, so its local pointers are gone, and before the
    // fixture's members are destroyed, so the module is still loaded and its export can be called.
    void TearDown() override {
        if (canUnloadNow_ != nullptr) {
            EXPECT_EQ(canUnloadNow_(), S_OK) << "the module's objects outlived their holders";
        }
    }

    // A failure is reported but does not stop the helper, which then returns a null pointer. The
    // helpers built on this one test for null before going on.
    ComPtr<IClassFactory> Factory() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject_(CLSID_ClipSourceFilter, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }
    // The factory is released on return, so the filter has to work without it.
    ComPtr<IBaseFilter> Filter() {
        ComPtr<IBaseFilter> filter;
        ComPtr<IClassFactory> factory = Factory();
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
        }
        return filter;
    }
    // FindPin takes the pin's identifier, which is not its registered name. The filter pointer is
    // dropped on return, so the caller holds the pin alone.
    ComPtr<IPin> Pin() {
        ComPtr<IPin> pin;
        ComPtr<IBaseFilter> filter = Filter();
        if (filter) {
            EXPECT_EQ(filter->FindPin(L"1", &pin), S_OK);
        }
        return pin;
    }

    // Released in the opposite order: the module first, COM after it.
    dvtest::ComApartment com_;
    UniqueModule module_;
    // Both pointers lead into the loaded module and are valid just as long as module_ holds it.
    HRESULT(STDAPICALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
};

TEST_F(InterfaceRulesTest, EveryObjectTheModuleHandsOutKeepsTheRules) {
    struct ObjectCase {
        const char* name;
        // A function and not a ready object, so the object is created when its row is reached and
        // is released before the next row begins.
        std::function<ComPtr<IUnknown>()> obtain;
        std::vector<NamedIid> answered;
        std::vector<NamedIid> refused;
    };
    const ObjectCase cases[] = {
        {"class factory",
         [&] { return ComPtr<IUnknown>(Factory()); },
         {{"IUnknown", IID_IUnknown}, {"IClassFactory", IID_IClassFactory}},
         {{"IBaseFilter", IID_IBaseFilter}, {"IClassFactory2", IID_IClassFactory2}, {"IPersist", IID_IPersist}}},
        {"filter",
         [&] { return ComPtr<IUnknown>(Filter()); },
         {{"IUnknown", IID_IUnknown},
          {"IBaseFilter", IID_IBaseFilter},
          {"IMediaFilter", IID_IMediaFilter},
          {"IPersist", IID_IPersist},
          {"IClipSequenceControl", IID_IClipSequenceControl},
          {"IClipSequenceControl2", IID_IClipSequenceControl2},
          {"IFileSourceFilter", IID_IFileSourceFilter},
          {"IAMFilterMiscFlags", IID_IAMFilterMiscFlags},
          {"ISupportErrorInfo", IID_ISupportErrorInfo}},
         {{"IPin", IID_IPin},
          {"IMediaSeeking", IID_IMediaSeeking},
          {"IPersistStream", IID_IPersistStream},
          {"IClassFactory", IID_IClassFactory},
          {"IEnumPins", IID_IEnumPins},
          {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages}}},
        {"output pin",
         [&] { return ComPtr<IUnknown>(Pin()); },
         {{"IUnknown", IID_IUnknown},
          {"IPin", IID_IPin},
          {"IQualityControl", IID_IQualityControl},
          {"IMediaSeeking", IID_IMediaSeeking}},
         {{"IBaseFilter", IID_IBaseFilter},
          {"IMemInputPin", IID_IMemInputPin},
          {"IClipSequenceControl", IID_IClipSequenceControl},
          {"IFileSourceFilter", IID_IFileSourceFilter},
          {"IEnumMediaTypes", IID_IEnumMediaTypes}}},
        {"pin enumerator",
         [&] {
             ComPtr<IEnumPins> pins;
             ComPtr<IBaseFilter> filter = Filter();
             if (filter) {
                 EXPECT_EQ(filter->EnumPins(&pins), S_OK);
             }
             // Converts through the base class and keeps a null pointer null, so a failed EnumPins
             // is caught by the ASSERT_TRUE in the loop. The filter is released here, leaving the
             // enumerator as the one pointer held.
             return ComPtr<IUnknown>(pins);
         },
         {{"IUnknown", IID_IUnknown}, {"IEnumPins", IID_IEnumPins}},
         {{"IEnumMediaTypes", IID_IEnumMediaTypes}, {"IPin", IID_IPin}, {"IBaseFilter", IID_IBaseFilter}}},
        {"media type enumerator",
         [&] {
             ComPtr<IEnumMediaTypes> types;
             ComPtr<IPin> pin = Pin();
             if (pin) {
                 EXPECT_EQ(pin->EnumMediaTypes(&types), S_OK);
             }
             return ComPtr<IUnknown>(types);
         },
         {{"IUnknown", IID_IUnknown}, {"IEnumMediaTypes", IID_IEnumMediaTypes}},
         {{"IEnumPins", IID_IEnumPins}, {"IPin", IID_IPin}, {"IMediaSeeking", IID_IMediaSeeking}}},
    };

    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object = c.obtain();
        ASSERT_TRUE(object);
        const ComPtr<IUnknown> identity = Identity(object.Get());
        // Read after the identity was taken, since that pointer holds a reference until the end of
        // the row. If the count is 2 here, it must be 2 again in the last check.
        const ULONG referencesBefore = ReferencesOf(object.Get());

        // Every interface it answers, each held once.
        std::vector<ComPtr<IUnknown>> held;
        // The vector's copy adds a reference and itf drops its own at the end of the round. The
        // ASSERT keeps held and c.answered in step, which the loop below needs to name the source
        // by index.
        for (const NamedIid& answered : c.answered) {
            ComPtr<IUnknown> itf;
            ASSERT_EQ(object->QueryInterface(answered.iid, reinterpret_cast<void**>(itf.GetAddressOf())), S_OK)
                << answered.name;
            held.push_back(itf);
        }
        // Goes through the pairs in both directions. For the filter, 9 interfaces each ask for all
        // 9 and for the 6 refused ones, giving 81 answered pairs and 54 refused ones.
        for (size_t from = 0; from < held.size(); ++from) {
            SCOPED_TRACE(testing::Message() << "from " << c.answered[from].name);
            IUnknown* source = held[from].Get();
            EXPECT_EQ(Identity(source).Get(), identity.Get()) << "one identity";
            for (const NamedIid& to : c.answered) {
                void* answer = kUntouched;
                ASSERT_EQ(source->QueryInterface(to.iid, &answer), S_OK) << to.name;
                ASSERT_NE(answer, nullptr) << to.name;
                EXPECT_EQ(Identity(static_cast<IUnknown*>(answer)).Get(), identity.Get()) << to.name;
                // The raw pointer owns the reference the query added. Without this release the
                // final count would be too high and the module could not unload.
                static_cast<IUnknown*>(answer)->Release();
                EXPECT_EQ(source->QueryInterface(to.iid, nullptr), E_POINTER) << to.name;
            }
            for (const NamedIid& refused : c.refused) {
                void* answer = kUntouched;
                EXPECT_EQ(source->QueryInterface(refused.iid, &answer), E_NOINTERFACE) << refused.name;
                EXPECT_EQ(answer, nullptr) << refused.name;
                // A null out-pointer must win over an unknown interface: the answer is E_POINTER
                // even though the same query with a valid pointer gives E_NOINTERFACE.
                EXPECT_EQ(source->QueryInterface(refused.iid, nullptr), E_POINTER) << refused.name;
            }
        }
        // These references were added after the starting count was read, so they have to go before
        // the two counts can be compared.
        held.clear();
        EXPECT_EQ(ReferencesOf(object.Get()), referencesBefore) << "a query kept a reference";
    }
}

}  // namespace
