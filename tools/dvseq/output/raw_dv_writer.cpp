/*
 * Passes frames to the file back to back, with no header before the first and nothing added after
 * the last.
 */
#include "dvseq/output/raw_dv_writer.h"

#include <utility>

namespace dvclip {

RawDvWriter::RawDvWriter(std::wstring path) : FrameWriter(std::move(path)) {}

HRESULT RawDvWriter::StartFile(DvSystem, const BYTE*) { return S_OK; }

HRESULT RawDvWriter::AppendFrame(const BYTE* frame, DWORD size, BYTE*, DWORD) { return File().Append(frame, size); }

HRESULT RawDvWriter::FinishFile() { return S_OK; }

}  // namespace dvclip
