// A worker thread driven through a one-slot command/reply handshake: one sender at a time
// hands the worker a 32-bit command and blocks until the worker answers it.
#pragma once

#include "base/sync_primitives.h"

#include <atomic>

namespace dvclip {

class CommandThread {
public:
    CommandThread() noexcept;

    // The worker's body, run on the new thread inside its COM apartment; returns the
    // thread's exit code. Every command it receives must get exactly one ReplyCommand.
    virtual DWORD ThreadMain() = 0;
    // Joins a worker that may still exist; it sends no command, so the derived class must
    // have brought the worker to its end first. Run on the worker itself (the worker's last
    // reference went there), it only lets go of the worker's handle.
    virtual ~CommandThread();

    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Caller's side.
    // FALSE when a thread already exists or cannot be created. The worker holds a reference
    // on the module that holds this code until its last instruction, so that a host may
    // unload the module as soon as the worker's object is gone.
    BOOL StartThread();
    // The worker's reply. E_FAIL without a thread, and E_FAIL also when the worker ends
    // without answering: that worker is joined at once instead of being waited on for ever.
    // *answered, when given, tells a reply from those two.
    HRESULT SendCommand(DWORD commandToSend, bool* answered = nullptr);
    BOOL HasThread() const noexcept;
    // Waits for the worker's end and closes its handle; harmless without a thread and when
    // two joiners race. An exchange in flight, which waits on the handle, ends before the
    // handle is taken. The worker itself never waits for its own end: it only closes the
    // handle.
    void JoinThread();
    // TRUE on the worker thread, from its start until another thread has joined it: also while
    // it unwinds after a stop it served on itself, when a new run may already be joining it
    // (its handle is gone then, the thread not yet).
    BOOL IsWorkerThread() const noexcept;

    // Worker's side. Neither WaitCommand nor PeekCommand consumes the pending command; only
    // ReplyCommand does.
    DWORD WaitCommand();
    // TRUE when a command is pending, stored through pendingCommand when it is not null.
    BOOL PeekCommand(DWORD* pendingCommand);
    // Waits until event is signalled (TRUE) or a command is pending (FALSE; a command that is
    // pending already wins, and stays pending).
    BOOL WaitEventUnlessCommand(HANDLE event);
    void ReplyCommand(HRESULT result);

    // Joins the calling thread to the multithreaded apartment, provided ole32.dll is already
    // loaded in the process; E_FAIL when it or its CoInitializeEx is missing.
    static HRESULT InitThreadApartment();

private:
    static DWORD WINAPI ThreadEntry(LPVOID object);

    SyncEvent commandEvent_;  // manual reset: stays set while a command is pending
    SyncEvent replyEvent_;    // auto reset: set once per reply
    DWORD command_;
    HRESULT reply_;
    std::atomic<bool> commandPending_{false};  // true while commandEvent_ is set: the worker's cheap look
    std::atomic<HANDLE> threadHandle_;         // owned; taken under commandLock_ when joined
    std::atomic<DWORD> workerId_{0};           // of the running worker; 0 once it has been joined
    SectionLock commandLock_;                  // held by a sender for a whole exchange
};

}  // namespace dvclip
