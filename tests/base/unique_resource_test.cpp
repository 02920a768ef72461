#include "base/unique_resource.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <thread>

using namespace dvclip;

namespace {

// Whether COM is initialised on this thread in a single-threaded apartment: an attempt at the
// other kind is then refused. The attempt undoes itself when it is taken.
bool InSingleThreadedApartment() {
    const HRESULT probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(probe)) CoUninitialize();
    return probe == RPC_E_CHANGED_MODE;
}

// A thread's initialisations nest: each success (S_OK, then S_FALSE) must be undone once, and a
// refusal (the other apartment kind) not at all, or the thread loses COM under its first owner.
TEST(UniqueComInitialisation, UndoesEachSuccessOnceAndNoRefusal) {
    std::thread([] {
        {
            UniqueComInitialisation first(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            ASSERT_EQ(S_OK, first.get());
            {
                UniqueComInitialisation again(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
                EXPECT_EQ(S_FALSE, again.get());
                EXPECT_TRUE(again);
                UniqueComInitialisation refused(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
                EXPECT_EQ(RPC_E_CHANGED_MODE, refused.get());
                EXPECT_FALSE(refused);
            }
            EXPECT_TRUE(InSingleThreadedApartment());
        }
        EXPECT_FALSE(InSingleThreadedApartment());
    }).join();
}

// close() is for files whose close reports a failure that matters, so it must pass the
// platform's answer on, and leave the owner empty whatever the answer was.
TEST(UniqueFile, CloseTellsWhetherTheCloseWentThrough) {
    dvtest::ScopedTempDir temp;
    ASSERT_TRUE(temp.Valid());
    const std::wstring path = temp.WideFile(L"closed.bin");
    auto create = [&] {
        return UniqueFile(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };

    UniqueFile open = create();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open.close());
    EXPECT_FALSE(open);
    // Closed, the file opens again without sharing.
    UniqueFile reopened = create();
    EXPECT_TRUE(reopened);

    UniqueFile empty;
    EXPECT_TRUE(empty.close());

    // A handle someone else closed already: the second close fails and says why.
    UniqueFile stale(reopened.get());
    ASSERT_TRUE(reopened.close());
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(stale);
}

}  // namespace
