#include "base/command_thread.h"

namespace dvclip {

CommandThread::CommandThread() noexcept
    : commandEvent_(SyncEvent::Reset::Manual),
      replyEvent_(SyncEvent::Reset::Automatic),
      command_(0),
      reply_(S_OK),
      threadHandle_(nullptr) {}

CommandThread::~CommandThread() { JoinThread(); }

BOOL CommandThread::StartThread() {
    ScopedLock hold(commandLock_);
    if (threadHandle_ != nullptr) return FALSE;
    // Handed to the worker, which frees it with its very last call.
    UniqueModule codeModule;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&CommandThread::ThreadEntry), codeModule.put())) {
        return FALSE;
    }
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CommandThread::ThreadEntry, this, 0, &id);
    if (thread == nullptr) return FALSE;
    codeModule.release();
    workerId_.store(id);
    threadHandle_.store(thread);
    return TRUE;
}

HRESULT CommandThread::SendCommand(DWORD commandToSend, bool* answered) {
    if (answered != nullptr) *answered = false;
    ScopedLock hold(commandLock_);
    HANDLE thread = threadHandle_;
    if (thread == nullptr) return E_FAIL;
    command_ = commandToSend;
    commandPending_.store(true);
    commandEvent_.Set();
    // The worker's end is watched beside its reply: a worker that has returned from
    // ThreadMain (a failed start-up, say) answers nothing more, and waiting for its reply
    // would block the sender for ever. A reply given just before the end still wins, as
    // the first handle signalled is the one reported.
    HANDLE replyOrEnd[] = {replyEvent_.Handle(), thread};
    DWORD woken = WaitForMultipleObjects(2, replyOrEnd, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) {
        if (answered != nullptr) *answered = true;
        return reply_;
    }
    // No reply is coming: withdraw the command so that a later worker does not see it.
    commandPending_.store(false);
    commandEvent_.Clear();
    if (woken == WAIT_OBJECT_0 + 1) JoinThread();
    return E_FAIL;
}

DWORD CommandThread::WaitCommand() {
    commandEvent_.Wait();
    return command_;
}

BOOL CommandThread::PeekCommand(DWORD* pendingCommand) {
    // Asked once per sample: a flag in memory, where a wait on the event would cost a call
    // into the system each time. The atomic read orders it before the read of command.
    if (!commandPending_.load()) return FALSE;
    if (pendingCommand != nullptr) *pendingCommand = command_;
    return TRUE;
}

BOOL CommandThread::WaitEventUnlessCommand(HANDLE event) {
    const HANDLE either[] = {commandEvent_.Handle(), event};
    return WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

void CommandThread::ReplyCommand(HRESULT result) {
    reply_ = result;
    // Withdrawn before the sender wakes, so the next SendCommand starts clean.
    commandPending_.store(false);
    commandEvent_.Clear();
    replyEvent_.Set();
}

BOOL CommandThread::HasThread() const noexcept { return threadHandle_ != nullptr; }

void CommandThread::JoinThread() {
    if (IsWorkerThread()) {
        UniqueHandle own(threadHandle_.exchange(nullptr));
        return;
    }
    UniqueHandle thread;
    DWORD joined = 0;
    {
        // A sender waits on the handle with this lock held: closed under it, the handle's value
        // could name another object by the time its wait begins.
        ScopedLock hold(commandLock_);
        thread.reset(threadHandle_.exchange(nullptr));
        joined = workerId_.load();
    }
    if (!thread) return;
    WaitForSingleObject(thread.get(), INFINITE);
    // Only the worker that has ended: a successor started meanwhile keeps its own.
    workerId_.compare_exchange_strong(joined, 0);
}

BOOL CommandThread::IsWorkerThread() const noexcept { return GetCurrentThreadId() == workerId_.load(); }

HRESULT CommandThread::InitThreadApartment() {
    // Only looked up, never loaded: a process without COM runs its workers without it.
    HMODULE ole32 = GetModuleHandleA("ole32.dll");
    if (ole32 == nullptr) return E_FAIL;
    using CoInitializeExRoutine = HRESULT(WINAPI*)(LPVOID, DWORD);
    auto coInitializeEx =
        reinterpret_cast<CoInitializeExRoutine>(reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeEx")));
    if (coInitializeEx == nullptr) return E_FAIL;
    return coInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
}

DWORD WINAPI CommandThread::ThreadEntry(LPVOID object) {
    auto* self = static_cast<CommandThread*>(object);
    // Known before the worker's first look at it, whenever its creator stores it.
    self->workerId_.store(GetCurrentThreadId());
    UniqueComInitialisation apartment(InitThreadApartment());
    // The object may be gone once ThreadMain returns; nothing below touches it.
    DWORD exitCode = self->ThreadMain();
    // By hand: FreeLibraryAndExitThread does not return, so no destructor runs after it.
    apartment.reset();
    HMODULE codeModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CommandThread::ThreadEntry), &codeModule);
    FreeLibraryAndExitThread(codeModule, exitCode);
}

}  // namespace dvclip
