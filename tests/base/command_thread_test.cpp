#include "base/command_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace dvclip;

namespace {

// Generous bound for anything that must end: far above the few milliseconds each exchange
// takes, so only a hang can exceed it.
constexpr DWORD kHangBoundMs = 10000;

DWORD WINAPI RunHeldWork(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

// A Win32 thread running work; it can be waited on with a time-out, unlike std::thread.
UniqueHandle StartThreadRunning(std::function<void()> work) {
    auto* heldWork = new std::function<void()>(std::move(work));
    UniqueHandle thread(CreateThread(nullptr, 0, RunHeldWork, heldWork, 0, nullptr));
    if (!thread) delete heldWork;
    return thread;
}

// Whether work ends within the bound. A hung thread is left behind on purpose (the process
// ends it) so that the test fails instead of hanging.
bool EndsWithin(DWORD boundMs, std::function<void()> work) {
    UniqueHandle thread = StartThreadRunning(std::move(work));
    return thread && WaitForSingleObject(thread.get(), boundMs) == WAIT_OBJECT_0;
}

// A worker whose thread body is given by the test.
class ScriptedWorker : public CommandThread {
public:
    explicit ScriptedWorker(std::function<DWORD(ScriptedWorker&)> body) : body_(std::move(body)) {}
    ~ScriptedWorker() override = default;
    DWORD ThreadMain() override { return body_(*this); }

private:
    std::function<DWORD(ScriptedWorker&)> body_;
};

constexpr DWORD kExitCommand = 99;

// Answers every command with command + 1000 until it is told to exit.
DWORD EchoUntilExit(ScriptedWorker& worker) {
    for (;;) {
        DWORD command = worker.WaitCommand();
        worker.ReplyCommand(static_cast<HRESULT>(command + 1000));
        if (command == kExitCommand) return 0;
    }
}

class CommandThreadTest : public ::testing::Test {
protected:
    // The worker is destroyed only when every bounded step ended; a hung worker is
    // abandoned, because its destructor would join it for ever.
    void TearDown() override {
        if (HasFailure()) worker.release();
    }

    void MakeWorker(std::function<DWORD(ScriptedWorker&)> body) {
        worker = std::make_unique<ScriptedWorker>(std::move(body));
    }
    HRESULT SendWithin(DWORD command) {
        HRESULT reply = S_OK;
        EXPECT_TRUE(EndsWithin(kHangBoundMs, [&] { reply = worker->SendCommand(command); }))
            << "command " << command << " got no answer";
        return reply;
    }
    void JoinWithin() {
        EXPECT_TRUE(EndsWithin(kHangBoundMs, [&] { worker->JoinThread(); })) << "the worker did not end";
        EXPECT_FALSE(worker->HasThread());
    }

    std::unique_ptr<ScriptedWorker> worker;
};

TEST_F(CommandThreadTest, WithoutAThreadCommandsFailAtOnceAndLeaveNothingPending) {
    std::vector<BOOL> pendingAtStart;
    SyncEvent looked(SyncEvent::Reset::Manual);
    MakeWorker([&](ScriptedWorker& w) {
        pendingAtStart.push_back(w.PeekCommand(nullptr));
        looked.Set();
        return EchoUntilExit(w);
    });
    EXPECT_FALSE(worker->HasThread());
    EXPECT_EQ(worker->SendCommand(7), E_FAIL);

    ASSERT_TRUE(worker->StartThread());
    ASSERT_TRUE(looked.Wait(kHangBoundMs));
    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    JoinWithin();
    ASSERT_EQ(pendingAtStart.size(), 1u);
    EXPECT_FALSE(pendingAtStart[0]) << "the refused command reached the worker";
}

TEST_F(CommandThreadTest, ExchangesCommandsAndRunsOneWorkerAfterAnother) {
    MakeWorker(EchoUntilExit);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(worker->StartThread());
        EXPECT_TRUE(worker->HasThread());
        EXPECT_FALSE(worker->StartThread()) << "a second thread was allowed";
        for (DWORD command : {0u, 1u, 2u}) EXPECT_EQ(SendWithin(command), static_cast<HRESULT>(command + 1000));
        EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
        JoinWithin();
    }
    EXPECT_EQ(worker->SendCommand(1), E_FAIL);
}

TEST_F(CommandThreadTest, PeekAndWaitLeaveTheCommandPendingUntilTheReply) {
    struct Observed {
        BOOL peekedWithNull = FALSE;
        BOOL peeked = FALSE;
        DWORD peekedCommand = 0;
        DWORD waitedCommand = 0;
        BOOL pendingAfterReply = TRUE;
    } seen;
    SyncEvent replied(SyncEvent::Reset::Manual);
    MakeWorker([&](ScriptedWorker& w) {
        w.WaitCommand();
        seen.peekedWithNull = w.PeekCommand(nullptr);
        seen.peeked = w.PeekCommand(&seen.peekedCommand);
        seen.waitedCommand = w.WaitCommand();
        w.ReplyCommand(S_OK);
        seen.pendingAfterReply = w.PeekCommand(nullptr);
        replied.Set();
        return EchoUntilExit(w);
    });
    ASSERT_TRUE(worker->StartThread());
    EXPECT_EQ(SendWithin(42), S_OK);
    ASSERT_TRUE(replied.Wait(kHangBoundMs));
    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    JoinWithin();

    EXPECT_TRUE(seen.peekedWithNull);
    EXPECT_TRUE(seen.peeked);
    EXPECT_EQ(seen.peekedCommand, 42u);
    EXPECT_EQ(seen.waitedCommand, 42u);
    EXPECT_FALSE(seen.pendingAfterReply);
}

TEST_F(CommandThreadTest, ConcurrentSendersExchangeOneAtATime) {
    // The worker holds each command a while before answering; a second sender that stored its
    // command during that time would show up as a changed pending command.
    bool commandChangedWhilePending = false;
    MakeWorker([&](ScriptedWorker& w) {
        for (;;) {
            DWORD command = w.WaitCommand();
            Sleep(20);
            DWORD stillPending = 0;
            if (!w.PeekCommand(&stillPending) || stillPending != command) commandChangedWhilePending = true;
            w.ReplyCommand(static_cast<HRESULT>(command + 1000));
            if (command == kExitCommand) return 0;
        }
    });
    ASSERT_TRUE(worker->StartThread());

    constexpr int senderCount = 4;
    constexpr DWORD commandsPerSender = 5;
    std::vector<int> wrongReplies(senderCount, 0);
    std::vector<UniqueHandle> senders;
    for (int s = 0; s < senderCount; ++s) {
        senders.push_back(StartThreadRunning([this, s, &wrongReplies] {
            const DWORD first = static_cast<DWORD>(s * 100);
            for (DWORD c = first; c < first + commandsPerSender; ++c) {
                if (worker->SendCommand(c) != static_cast<HRESULT>(c + 1000)) ++wrongReplies[s];
            }
        }));
        ASSERT_TRUE(senders.back().valid());
    }
    std::vector<HANDLE> handles;
    for (auto& sender : senders) handles.push_back(sender.get());
    ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, kHangBoundMs),
              WAIT_OBJECT_0);

    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    JoinWithin();
    EXPECT_FALSE(commandChangedWhilePending);
    for (int wrong : wrongReplies) EXPECT_EQ(wrong, 0);
}

// The worker's failure reply to an ending command reaches the sender (it is not mistaken for
// a worker that vanished without answering), and the worker is then joined. Repeated, since
// the reply and the thread's end race each other.
TEST_F(CommandThreadTest, FailureReplyToAnEndingCommandStillEndsAndJoinsTheWorker) {
    MakeWorker([](ScriptedWorker& w) {
        w.WaitCommand();
        w.ReplyCommand(E_UNEXPECTED);
        return DWORD{1};
    });
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(worker->StartThread());
        EXPECT_EQ(SendWithin(kExitCommand), E_UNEXPECTED);
        JoinWithin();
        if (HasFailure()) return;
    }
}

// Like a worker whose start-up failed: it answered its first command and ended. The next
// command must not wait for an answer that never comes; the dead worker is joined, and the
// withdrawn command does not reach the next worker.
TEST_F(CommandThreadTest, CommandToAnEndedWorkerFailsAndTheWorkerIsJoined) {
    int startsSeen = 0;
    std::vector<BOOL> pendingAtStart;
    SyncEvent looked(SyncEvent::Reset::Manual);
    MakeWorker([&](ScriptedWorker& w) {
        if (startsSeen++ == 0) {
            w.WaitCommand();
            w.ReplyCommand(E_OUTOFMEMORY);
            return DWORD{1};
        }
        pendingAtStart.push_back(w.PeekCommand(nullptr));
        looked.Set();
        return EchoUntilExit(w);
    });
    ASSERT_TRUE(worker->StartThread());
    EXPECT_EQ(SendWithin(0), E_OUTOFMEMORY);
    EXPECT_EQ(SendWithin(3), E_FAIL);
    EXPECT_FALSE(worker->HasThread());

    ASSERT_TRUE(worker->StartThread());
    ASSERT_TRUE(looked.Wait(kHangBoundMs));
    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    JoinWithin();
    ASSERT_EQ(pendingAtStart.size(), 1u);
    EXPECT_FALSE(pendingAtStart[0]) << "the withdrawn command reached the next worker";
}

TEST_F(CommandThreadTest, WorkerThatEndsWithoutAnsweringReleasesItsSender) {
    MakeWorker([](ScriptedWorker& w) {
        w.WaitCommand();
        return DWORD{1};
    });
    ASSERT_TRUE(worker->StartThread());
    bool answered = true;
    HRESULT reply = S_OK;
    EXPECT_TRUE(EndsWithin(kHangBoundMs, [&] { reply = worker->SendCommand(kExitCommand, &answered); }));
    EXPECT_EQ(reply, E_FAIL);
    EXPECT_FALSE(answered) << "the end of the worker taken for its reply";
    EXPECT_FALSE(worker->HasThread());
}

// A join on another thread while an exchange waits for its reply: the sender waits on the
// worker's handle, so the join takes (and closes) it only once the exchange has ended; closed
// under the sender, its value could name another object by the time the sender's wait begins.
TEST_F(CommandThreadTest, AJoinTakesTheHandleOnlyOnceTheExchangeInFlightHasEnded) {
    SyncEvent received(SyncEvent::Reset::Manual);
    SyncEvent release(SyncEvent::Reset::Manual);
    MakeWorker([&](ScriptedWorker& w) {
        const DWORD command = w.WaitCommand();
        received.Set();
        release.Wait(kHangBoundMs);
        w.ReplyCommand(static_cast<HRESULT>(command + 1000));
        return DWORD{0};
    });
    ASSERT_TRUE(worker->StartThread());
    HRESULT reply = S_OK;
    bool answered = false;
    UniqueHandle sender = StartThreadRunning([&] { reply = worker->SendCommand(7, &answered); });
    ASSERT_TRUE(sender.valid());
    ASSERT_TRUE(received.Wait(kHangBoundMs));
    UniqueHandle joiner = StartThreadRunning([&] { worker->JoinThread(); });
    ASSERT_TRUE(joiner.valid());
    // Room for a join that does not wait for the exchange to take the handle.
    EXPECT_EQ(WaitForSingleObject(joiner.get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(worker->HasThread()) << "the join took the handle the sender waits on";

    release.Set();
    ASSERT_EQ(WaitForSingleObject(sender.get(), kHangBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(reply, static_cast<HRESULT>(7 + 1000));
    EXPECT_TRUE(answered);
    ASSERT_EQ(WaitForSingleObject(joiner.get(), kHangBoundMs), WAIT_OBJECT_0);
    EXPECT_FALSE(worker->HasThread());
}

TEST_F(CommandThreadTest, DestructorJoinsAWorkerThatWasToldToEnd) {
    MakeWorker(EchoUntilExit);
    ASSERT_TRUE(worker->StartThread());
    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    EXPECT_TRUE(EndsWithin(kHangBoundMs, [&] { worker.reset(); }));
}

TEST_F(CommandThreadTest, WorkerRunsInTheMultithreadedApartment) {
    HRESULT singleThreadedAttempt = S_OK;
    HRESULT multithreadedAttempt = E_FAIL;
    MakeWorker([&](ScriptedWorker& w) {
        // Joining another apartment kind is refused; joining the same one again succeeds with
        // S_FALSE, which must be balanced.
        singleThreadedAttempt = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(singleThreadedAttempt)) CoUninitialize();
        multithreadedAttempt = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(multithreadedAttempt)) CoUninitialize();
        return EchoUntilExit(w);
    });
    ASSERT_TRUE(worker->StartThread());
    EXPECT_EQ(SendWithin(kExitCommand), static_cast<HRESULT>(kExitCommand + 1000));
    JoinWithin();
    EXPECT_EQ(singleThreadedAttempt, RPC_E_CHANGED_MODE);
    EXPECT_EQ(multithreadedAttempt, S_FALSE);
}

}  // namespace
