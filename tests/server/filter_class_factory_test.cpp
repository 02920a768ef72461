// DllGetClassObject, the class factory and DllCanUnloadNow, linked into this program with the
// real filter. The module-wide counts (objectCount, serverLockCount) are read directly: every
// test starts and must end with no counted object alive and no server lock held.
#include "server/filter_class_factory.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "dvclipsource.h"
#include "server/class_table.h"

using namespace dvclip;

using Microsoft::WRL::ComPtr;

// Makes the chosen non-throwing allocation of the whole program fail, to reach the
// out-of-memory paths of the factory and of the creation it runs. 0: nothing fails.
namespace {
std::atomic<int> nothrowAllocationsUntilFailure{0};
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (nothrowAllocationsUntilFailure.load() > 0 && nothrowAllocationsUntilFailure.fetch_sub(1) == 1) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

// {0D6B4F3E-21A7-4C58-9E0F-7B3C5A19D842}: a class the module does not have.
const CLSID kUnknownClass = {0x0d6b4f3e, 0x21a7, 0x4c58, {0x9e, 0x0f, 0x7b, 0x3c, 0x5a, 0x19, 0xd8, 0x42}};

void* const kUntouched = reinterpret_cast<void*>(static_cast<UINT_PTR>(0x5a5a5a5a));

class ServerCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(objectCount, 0);
        ASSERT_EQ(serverLockCount, 0);
    }
    void TearDown() override {
        nothrowAllocationsUntilFailure = 0;
        EXPECT_EQ(objectCount, 0) << "counted objects left alive";
        EXPECT_EQ(serverLockCount, 0) << "server lock left held";
    }

    static ComPtr<IClassFactory> FilterFactory() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_ClipSourceFilter, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }
};

using DllGetClassObjectTest = ServerCountsTest;

struct ClassObjectCase {
    const char* name;
    const CLSID* classId;
    const IID* iid;
    HRESULT expected;
};

const ClassObjectCase kClassObjectCases[] = {
    {"factory by IClassFactory", &CLSID_ClipSourceFilter, &IID_IClassFactory, S_OK},
    {"factory by IUnknown", &CLSID_ClipSourceFilter, &IID_IUnknown, S_OK},
    {"other interface", &CLSID_ClipSourceFilter, &IID_IPersist, E_NOINTERFACE},
    // The interface is checked before the class.
    {"other interface of unknown class", &kUnknownClass, &IID_IPersist, E_NOINTERFACE},
    {"unknown class", &kUnknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
};

TEST_F(DllGetClassObjectTest, AnswersByInterfaceThenClass) {
    for (const ClassObjectCase& c : kClassObjectCases) {
        SCOPED_TRACE(c.name);
        void* object = kUntouched;
        ASSERT_EQ(DllGetClassObject(*c.classId, *c.iid, &object), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(object, kUntouched);
            EXPECT_EQ(objectCount, 0);
            continue;
        }
        // The factory counts as a live object until its one reference is released.
        EXPECT_EQ(objectCount, 1);
        EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        EXPECT_EQ(objectCount, 0);
    }
}

TEST_F(DllGetClassObjectTest, NullOutPointerIsRefused) {
    EXPECT_EQ(DllGetClassObject(CLSID_ClipSourceFilter, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(objectCount, 0);
}

TEST_F(DllGetClassObjectTest, NoMemoryForTheFactory) {
    void* object = kUntouched;
    nothrowAllocationsUntilFailure = 1;
    EXPECT_EQ(DllGetClassObject(CLSID_ClipSourceFilter, IID_IClassFactory, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
}

using FilterClassFactoryTest = ServerCountsTest;

TEST_F(FilterClassFactoryTest, QueryInterface) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);

    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        void* object = kUntouched;
        ASSERT_EQ(factory->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, factory.Get());
        EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u);
    }

    void* object = kUntouched;
    EXPECT_EQ(factory->QueryInterface(IID_IPersist, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
}

TEST_F(FilterClassFactoryTest, CreatesAFilterThatItsFirstReleaseDestroys) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);
    const LONG withFactory = objectCount;

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    ASSERT_NE(filter, nullptr);
    EXPECT_GT(objectCount, withFactory);
    CLSID classId = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, CLSID_ClipSourceFilter));

    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_EQ(objectCount, withFactory);
}

TEST_F(FilterClassFactoryTest, RefusedRequestsCreateNothing) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);
    const LONG withFactory = objectCount;

    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);

    // An aggregated object can only be asked for its inner IUnknown. The outer object is
    // never called: the request is refused before anything is created.
    void* object = kUntouched;
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, kUntouched);
    EXPECT_EQ(objectCount, withFactory);

    // A filter that does not answer the interface is destroyed again.
    object = kUntouched;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPin, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(objectCount, withFactory);
}

// An outer object that aggregates the filter: it answers IUnknown itself, hands every other
// interface on to the inner object and counts the references it is given.
class AggregatingOuter : public IUnknown {
public:
    IUnknown* inner = nullptr;
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
};

TEST_F(FilterClassFactoryTest, AggregatedFilterDelegatesToItsOuterObject) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);
    const LONG withFactory = objectCount;
    AggregatingOuter outer;

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_EQ(outer.references, 1) << "the inner IUnknown's reference is the inner object's own";

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_PPV_ARGS(&filter)), S_OK);
    EXPECT_EQ(outer.references, 2) << "the filter's interfaces count on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    filter->Release();
    EXPECT_EQ(outer.references, 1);

    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(objectCount, withFactory);
}

TEST_F(FilterClassFactoryTest, NoMemoryWhileCreatingAFilter) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);
    const LONG withFactory = objectCount;

    // Each allocation of the creation in turn, until the creation needs no more.
    bool created = false;
    for (int failing = 1; failing <= 64 && !created; ++failing) {
        SCOPED_TRACE(failing);
        IBaseFilter* filter = nullptr;
        nothrowAllocationsUntilFailure = failing;
        const HRESULT hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
        created = nothrowAllocationsUntilFailure.exchange(0) > 0;
        if (created) {
            ASSERT_EQ(hr, S_OK);
            filter->Release();
        } else {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(filter, nullptr);
        }
        EXPECT_EQ(objectCount, withFactory);
    }
    EXPECT_TRUE(created) << "creation keeps allocating";
}

// Creation functions of test rows of the class table, for the answers the real filter never
// gives. A TestObject reports its destruction.
bool testObjectDestroyed = false;

class TestObject : public ComObject, public CountedObject {
public:
    explicit TestObject(IUnknown* outer) : ComObject(outer) {}
    ~TestObject() override { testObjectDestroyed = true; }
};

InnerUnknown* NoObjectWithFailure(IUnknown*, HRESULT* result) {
    *result = E_ACCESSDENIED;
    return nullptr;
}

InnerUnknown* NoObjectNoFailure(IUnknown*, HRESULT*) { return nullptr; }

InnerUnknown* ObjectWithFailure(IUnknown* outer, HRESULT* result) {
    *result = VFW_E_NO_ALLOCATOR;
    return new TestObject(outer);
}

InnerUnknown* ObjectOfIUnknownOnly(IUnknown* outer, HRESULT*) { return new TestObject(outer); }

struct CreationCase {
    const char* name;
    InnerUnknown* (*createObject)(IUnknown* outer, HRESULT* result);
    const IID* iid;
    HRESULT expected;
    bool objectMade;
};

const CreationCase kCreationCases[] = {
    {"no object, a failure", NoObjectWithFailure, &IID_IUnknown, E_ACCESSDENIED, false},
    {"no object, no failure", NoObjectNoFailure, &IID_IUnknown, E_OUTOFMEMORY, false},
    {"object and a failure", ObjectWithFailure, &IID_IUnknown, VFW_E_NO_ALLOCATOR, true},
    {"object without the interface", ObjectOfIUnknownOnly, &IID_IBaseFilter, E_NOINTERFACE, true},
};

TEST_F(FilterClassFactoryTest, CreationFailuresLeaveNoObject) {
    for (const CreationCase& c : kCreationCases) {
        SCOPED_TRACE(c.name);
        const ClassTemplate row = {L"Test", &kUnknownClass, c.createObject, nullptr, nullptr};
        ComPtr<IClassFactory> factory(new FilterClassFactory(&row));
        testObjectDestroyed = false;

        void* object = kUntouched;
        EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &object), c.expected);
        EXPECT_TRUE(object == kUntouched || object == nullptr) << "an object was handed out";
        EXPECT_EQ(testObjectDestroyed, c.objectMade);
        EXPECT_EQ(objectCount, 1) << "only the factory lives";
    }
}

TEST_F(FilterClassFactoryTest, CountsChangeAtomicallyOnSharedFactory) {
    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);

    // Hosts may share one factory among threads ("Both"): lost updates would destroy the
    // factory early or leave a server lock behind.
    constexpr int kThreads = 4;
    constexpr int kRounds = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&factory] {
            for (int round = 0; round < kRounds; ++round) {
                factory->AddRef();
                factory->LockServer(TRUE);
                factory->Release();
                factory->LockServer(FALSE);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(serverLockCount, 0);
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
}

using DllCanUnloadNowTest = ServerCountsTest;

TEST_F(DllCanUnloadNowTest, HeldByFactoriesFiltersAndServerLocks) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory = FilterFactory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a factory lives";

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    factory->LockServer(TRUE);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a filter lives";

    filter.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the server is locked";

    // The lock outlives the factory that took it; a new factory gives it back.
    factory = FilterFactory();
    ASSERT_TRUE(factory);
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
