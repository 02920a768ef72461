/*
 * Checks the reference counting and interface lookup that the COM base class gives an object, both
 * on its own and inside an outer object. Tests create a small persist object with new, take the
 * first reference through InnerAddRef and expect the last release to delete it, which the object
 * reports through an int owned by the test. The fixture also compares the global object count
 * before and after each test, so a leaked object fails at teardown. An aggregator on the stack
 * plays the outer object and has a count that deletes nothing.
 */
#include "framework/com_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace dvclip;

namespace {

// An object with one public interface (IPersist), and a destructor that reports itself and,
// like real destructors, may touch its own count.
class PersistObject : public Implements<ComObject, IPersist>, public CountedObject {
public:
    // The counter is borrowed and must outlive the object. Its increment is not atomic, so objects
    // that die on different threads need separate counters.
    PersistObject(IUnknown* outer, int* destroyed, bool touchCountWhileDying = false)
        : Implements(outer), destroyed_(destroyed), touchCountWhileDying_(touchCountWhileDying) {}
    ~PersistObject() override {
        if (touchCountWhileDying_) {
            // The pair moves the count up and back down during destruction. If the base class took
            // that drop for a last release, it would destroy the object again and destroyed_ would
            // pass 1.
            InnerAddRef();
            InnerRelease();
        }
        ++*destroyed_;
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }

    // The count as an inner AddRef/Release pair reads it (the pair itself changes nothing).
    LONG References() {
        // The caller must already hold a reference: from a count of zero, the release here would
        // be the last one and destroy the object.
        InnerAddRef();
        return static_cast<LONG>(InnerRelease());
    }

private:
    int* destroyed_;
    bool touchCountWhileDying_;
};

// An aggregating object: it keeps the inner object's IUnknown and answers IPersist from it,
// the way an outer object exposes an aggregated one.
class Aggregator : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(this, ppv);
        // Asks the inner object's own IUnknown, which does the lookup itself. The QueryInterface
        // of the inner's public interfaces leads back to this outer object instead.
        if (inner != nullptr && IsEqualIID(riid, IID_IPersist)) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Counts without deleting, because the aggregator lives on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    // Not counted by this class: the test takes the inner reference by hand and clears the pointer
    // before giving it back.
    IUnknown* inner = nullptr;
    LONG references = 1;
};

class ComObjectTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(objectCount, countAtStart); }

    // Read while the fixture is constructed, before the test body creates objects, so the checks
    // work from whatever count the process already has.
    const LONG countAtStart = objectCount;
    int destroyed = 0;
};

TEST_F(ComObjectTest, FirstReferenceCountsOneAndLastReleaseDestroys) {
    auto* object = new PersistObject(nullptr, &destroyed);
    EXPECT_EQ(objectCount, countAtStart + 1);

    EXPECT_EQ(object->InnerAddRef(), 1u) << "a new object has no reference";
    EXPECT_EQ(object->InnerAddRef(), 2u);
    EXPECT_EQ(object->InnerRelease(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->InnerRelease(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(objectCount, countAtStart);
}

TEST_F(ComObjectTest, ReferencesTakenByTheDestructorDoNotDestroyTwice) {
    auto* object = new PersistObject(nullptr, &destroyed, /*touchCountWhileDying=*/true);
    object->InnerAddRef();
    // The count falls from 1 to 0, the destructor's pair moves it once more, and the caller must
    // still get 0 from its own release.
    EXPECT_EQ(object->InnerRelease(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, StandaloneObjectOwnsItselfAndRoutesPublicCallsToItsInnerUnknown) {
    auto* object = new PersistObject(nullptr, &destroyed);
    // With a null outer the object owns itself, so inner and public calls work on one count: 1
    // from the test, 2 with persist, 3 with unknown.
    EXPECT_EQ(object->Owner(), object->InnerIUnknown());
    object->InnerAddRef();

    IPersist* persist = nullptr;
    ASSERT_EQ(object->InnerQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist, static_cast<IPersist*>(object));
    EXPECT_EQ(object->References(), 2);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, object->InnerIUnknown());
    EXPECT_EQ(object->References(), 3);
    unknown->Release();
    persist->Release();
    EXPECT_EQ(object->References(), 1);

    // The last reference goes through the public IUnknown this time and must destroy the object
    // just as InnerRelease does.
    object->InnerIUnknown()->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, AggregatedObjectDelegatesPublicInterfacesToTheOuter) {
    Aggregator outer;
    auto* object = new PersistObject(&outer, &destroyed);
    EXPECT_EQ(object->Owner(), &outer);
    outer.inner = object->InnerIUnknown();
    object->InnerAddRef();  // the outer's one reference on its inner object

    // The outer sees the inner IUnknown, and that reference counts on the inner object.
    IUnknown* innerSeen = nullptr;
    ASSERT_EQ(object->InnerQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerSeen)), S_OK);
    EXPECT_EQ(innerSeen, object->InnerIUnknown());
    EXPECT_EQ(object->References(), 2);
    EXPECT_EQ(outer.references, 1);
    innerSeen->Release();

    // Public interfaces count on the outer object and answer IUnknown with it.
    IPersist* persist = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(outer.references, 2);
    EXPECT_EQ(object->References(), 1);
    IUnknown* outerSeen = nullptr;
    // persist passes the question to the outer, which answers with itself. A client thus sees one
    // identity for the whole aggregate, and the outer count goes from 2 to 3.
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerSeen)), S_OK);
    EXPECT_EQ(outerSeen, &outer);
    EXPECT_EQ(outer.references, 3);
    outerSeen->Release();
    persist->Release();
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(object->References(), 1);

    // Cleared first, so that the outer keeps no pointer to an object that the next line destroys.
    outer.inner = nullptr;
    object->InnerRelease();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ComObjectTest, QueryInterfaceFailuresCountNoReference) {
    auto* object = new PersistObject(nullptr, &destroyed);
    object->InnerAddRef();

    EXPECT_EQ(object->InnerQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object->InnerQueryInterface(IID_IPersist, nullptr), E_POINTER);
    // Starts non-null, so the null check below proves that the failed lookup wrote the slot.
    void* sentinel = &destroyed;
    EXPECT_EQ(object->InnerQueryInterface(IID_IStream, &sentinel), E_NOINTERFACE);
    EXPECT_EQ(sentinel, nullptr);
    EXPECT_EQ(object->References(), 1);

    object->InnerRelease();
}

TEST_F(ComObjectTest, HandOutInterfaceStoresAndCountsOrRefusesANullSlot) {
    Aggregator target;
    EXPECT_EQ(HandOutInterface(&target, nullptr), E_POINTER);
    EXPECT_EQ(target.references, 1);

    void* slot = nullptr;
    EXPECT_EQ(HandOutInterface(&target, &slot), S_OK);
    EXPECT_EQ(slot, static_cast<IUnknown*>(&target));
    EXPECT_EQ(target.references, 2);
}

TEST_F(ComObjectTest, CountsStayBalancedWhenThreadsShareAndDropReferences) {
    constexpr int threadCount = 4;
    constexpr int objectsPerThread = 500;
    constexpr int sharedRoundsPerThread = 2000;

    // One object shared by every thread: the interlocked count must neither destroy it early
    // nor leave it alive.
    auto* shared = new PersistObject(nullptr, &destroyed);
    shared->InnerAddRef();
    // Sized once and not grown afterwards, because the objects keep pointers to these ints.
    std::vector<int> destroyedByThread(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is copied, since the loop changes it while the thread runs. The captured references
        // stay valid because the threads are joined before the test returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < objectsPerThread; ++i) {
                // Together the threads create and destroy 2000 of these, which also puts the
                // global object count under contention; TearDown checks that it balances.
                auto* own = new PersistObject(nullptr, &destroyedByThread[t]);
                own->InnerAddRef();
                own->InnerRelease();
            }
            for (int i = 0; i < sharedRoundsPerThread; ++i) {
                // The test's own reference keeps the count at 1 or more throughout, so no release
                // in this loop may be the last.
                shared->InnerAddRef();
                shared->InnerRelease();
            }
        });
    }
    // Joining comes before the reads below, because the per-thread counters are plain ints written
    // by the workers.
    for (auto& thread : threads) thread.join();

    for (int count : destroyedByThread) EXPECT_EQ(count, objectsPerThread);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->References(), 1);
    shared->InnerRelease();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
