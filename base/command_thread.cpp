#include "base/command_thread.h"

CommandThread::CommandThread() noexcept
    : commandEvent(SyncEvent::Reset::Manual),
      replyEvent(SyncEvent::Reset::Automatic),
      command(0),
      reply(S_OK),
      threadHandle(nullptr),
      threadId(0) {}

CommandThread::~CommandThread() {
    JoinThread();
}

BOOL CommandThread::StartThread() {
    ScopedLock hold(commandLock);
    if (threadHandle != nullptr) return FALSE;
    // Handed to the worker, which frees it with its very last call.
    HMODULE codeModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&CommandThread::ThreadEntry), &codeModule)) {
        return FALSE;
    }
    threadHandle = CreateThread(nullptr, 0, &CommandThread::ThreadEntry, this, 0, &threadId);
    if (threadHandle == nullptr) {
        FreeLibrary(codeModule);
        return FALSE;
    }
    return TRUE;
}

HRESULT CommandThread::SendCommand(DWORD commandToSend) {
    ScopedLock hold(commandLock);
    HANDLE thread = threadHandle;
    if (thread == nullptr) return E_FAIL;
    command = commandToSend;
    InterlockedExchange(&commandPending, 1);
    commandEvent.Set();
    // The worker's end is watched beside its reply: a worker that has returned from
    // ThreadMain (a failed start-up, say) answers nothing more, and waiting for its reply
    // would block the sender for ever. A reply given just before the end still wins, as
    // the first handle signalled is the one reported.
    HANDLE replyOrEnd[] = {replyEvent.Handle(), thread};
    DWORD woken = WaitForMultipleObjects(2, replyOrEnd, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return reply;
    // No reply is coming: withdraw the command so that a later worker does not see it.
    InterlockedExchange(&commandPending, 0);
    commandEvent.Clear();
    if (woken == WAIT_OBJECT_0 + 1) JoinThread();
    return E_FAIL;
}

DWORD CommandThread::WaitCommand() {
    commandEvent.Wait();
    return command;
}

BOOL CommandThread::PeekCommand(DWORD* pendingCommand) {
    // Asked once per sample: a flag in memory, where a wait on the event would cost a call
    // into the system each time. The interlocked read orders it before the read of command.
    if (InterlockedCompareExchange(&commandPending, 0, 0) == 0) return FALSE;
    if (pendingCommand != nullptr) *pendingCommand = command;
    return TRUE;
}

void CommandThread::ReplyCommand(HRESULT result) {
    reply = result;
    // Withdrawn before the sender wakes, so the next SendCommand starts clean.
    InterlockedExchange(&commandPending, 0);
    commandEvent.Clear();
    replyEvent.Set();
}

BOOL CommandThread::HasThread() const noexcept {
    return threadHandle != nullptr;
}

void CommandThread::JoinThread() {
    const bool onWorker = IsWorkerThread();
    UniqueHandle thread(InterlockedExchangePointer(&threadHandle, nullptr));
    if (!thread || onWorker) return;
    WaitForSingleObject(thread.get(), INFINITE);
}

BOOL CommandThread::IsWorkerThread() const noexcept {
    return threadHandle != nullptr && GetCurrentThreadId() == threadId;
}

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
    HRESULT apartment = InitThreadApartment();
    // The object may be gone once ThreadMain returns; nothing below touches it.
    DWORD exitCode = self->ThreadMain();
    if (SUCCEEDED(apartment)) CoUninitialize();
    HMODULE codeModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CommandThread::ThreadEntry), &codeModule);
    FreeLibraryAndExitThread(codeModule, exitCode);
}
