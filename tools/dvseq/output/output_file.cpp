#include "dvseq/output/output_file.h"

#include "base/file_api_path.h"

namespace dvclip {

namespace {

HRESULT LastErrorResult() {
    DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT OutputFile::Create(const std::wstring& path) {
    // Never truncated over an old file: Wine truncates what CREATE_ALWAYS opens, and ext4 then
    // writes the whole new file back inside its close, as it does for a file rewritten in place.
    // A stale file goes first, and the file is made new.
    // A file still open goes first, and its flushes with it.
    Close(Durability::Cached);
    const std::wstring apiPath = FileApiPath(path);
    DeleteFileW(apiPath.c_str());
    file_.reset(CreateFileW(apiPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    size_ = 0;
    unflushed_ = 0;
    if (!file_.valid()) {
        file_.release();
        return LastErrorResult();
    }
    return S_OK;
}

HRESULT OutputFile::Append(const void* data, DWORD size) {
    HRESULT hr = WriteHere(data, size);
    if (FAILED(hr)) return hr;
    size_ += size;
    unflushed_ += size;
    if (flushEvery_ != 0 && unflushed_ >= flushEvery_) {
        unflushed_ = 0;
        flush_.Request(file_.get());
    }
    return S_OK;
}

HRESULT OutputFile::Patch(ULONGLONG offset, const void* data, DWORD size) {
    if (offset + size > size_) return E_INVALIDARG;
    HRESULT hr = Seek(offset);
    if (FAILED(hr)) return hr;
    hr = WriteHere(data, size);
    HRESULT back = Seek(size_);
    return FAILED(hr) ? hr : back;
}

HRESULT OutputFile::Close(Durability durability) {
    if (!file_.valid()) return S_OK;
    HRESULT hr = flush_.Stop();
    unflushed_ = 0;
    if (durability == Durability::Flushed && !FlushFileBuffers(file_.get()) && SUCCEEDED(hr)) hr = LastErrorResult();
    if (!file_.close() && SUCCEEDED(hr)) hr = LastErrorResult();
    return hr;
}

HRESULT OutputFile::WriteHere(const void* data, DWORD size) {
    if (!file_.valid()) return E_HANDLE;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, size, &written, nullptr)) return LastErrorResult();
    // A short write without an error is a full disk.
    return written == size ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

HRESULT OutputFile::Seek(ULONGLONG offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_.get(), distance, nullptr, FILE_BEGIN) ? S_OK : LastErrorResult();
}

}  // namespace dvclip
