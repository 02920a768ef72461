#include "dvseq/output/output_file.h"

#include "base/file_api_path.h"
#include "base/win32_result.h"

#include <functional>

namespace dvclip {

HRESULT OutputFile::Create(const std::wstring& path) {
    // A file still open goes first, and its flushes with it.
    Close(Durability::Cached);
    // Never truncated over an old file: Wine truncates what CREATE_ALWAYS opens, and ext4 then
    // writes the whole new file back inside its close, as it does for a file rewritten in place.
    // A stale file goes first, and the file is made new.
    const std::wstring apiPath = FileApiPath(path);
    DeleteFileW(apiPath.c_str());
    file_.reset(CreateFileW(apiPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    size_ = 0;
    unflushed_ = 0;
    gatheredBytes_ = 0;
    failure_ = S_OK;
    if (!file_.valid()) {
        file_.release();
        return HresultFromLastError();
    }
    return S_OK;
}

HRESULT OutputFile::Append(const void* data, DWORD size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const std::less_equal<const BYTE*> notAfter;
    if (FAILED(failure_)) return failure_;
    if (keptBegin_ != nullptr && notAfter(keptBegin_, bytes) && notAfter(bytes + size, keptEnd_)) {
        // A run is one call's worth: contiguous, and no longer than one call can write.
        if (gatheredBytes_ != 0 && (gathered_ + gatheredBytes_ != bytes || size > MAXDWORD - gatheredBytes_)) {
            HRESULT hr = WriteGathered();
            if (FAILED(hr)) return hr;
        }
        if (gatheredBytes_ == 0) gathered_ = bytes;
        gatheredBytes_ += size;
        size_ += size;
        return S_OK;
    }
    HRESULT hr = WriteGathered();
    if (SUCCEEDED(hr)) hr = WriteHere(data, size);
    if (FAILED(hr)) return hr;
    size_ += size;
    Appended(size);
    return S_OK;
}

HRESULT OutputFile::WriteGathered() {
    if (FAILED(failure_)) return failure_;
    if (gatheredBytes_ == 0) return S_OK;
    const DWORD bytes = gatheredBytes_;
    gatheredBytes_ = 0;
    HRESULT hr = WriteHere(gathered_, bytes);
    if (SUCCEEDED(hr)) Appended(bytes);
    return hr;
}

void OutputFile::Appended(DWORD size) {
    unflushed_ += size;
    if (flushEvery_ != 0 && unflushed_ >= flushEvery_) {
        unflushed_ = 0;
        flush_.Request(file_.get());
    }
}

HRESULT OutputFile::Patch(ULONGLONG offset, const void* data, DWORD size) {
    if (offset + size > size_) return E_INVALIDARG;
    HRESULT hr = WriteGathered();
    if (SUCCEEDED(hr)) hr = Seek(offset);
    if (FAILED(hr)) return hr;
    hr = WriteHere(data, size);
    HRESULT back = Seek(size_);
    return FAILED(hr) ? hr : back;
}

HRESULT OutputFile::Close(Durability durability) {
    if (!file_.valid()) return S_OK;
    HRESULT hr = WriteGathered();
    const HRESULT flushed = flush_.Stop();
    if (SUCCEEDED(hr)) hr = flushed;
    unflushed_ = 0;
    if (durability == Durability::Flushed && !FlushFileBuffers(file_.get()) && SUCCEEDED(hr))
        hr = HresultFromLastError();
    if (!file_.close() && SUCCEEDED(hr)) hr = HresultFromLastError();
    return hr;
}

HRESULT OutputFile::WriteHere(const void* data, DWORD size) {
    if (FAILED(failure_)) return failure_;
    if (!file_.valid()) return E_HANDLE;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, size, &written, nullptr))
        failure_ = HresultFromLastError();
    else if (written != size)
        failure_ = HRESULT_FROM_WIN32(ERROR_DISK_FULL);  // a short write without an error is a full disk
    if (FAILED(failure_)) gatheredBytes_ = 0;
    return failure_;
}

HRESULT OutputFile::Seek(ULONGLONG offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_.get(), distance, nullptr, FILE_BEGIN) ? S_OK : HresultFromLastError();
}

}  // namespace dvclip
