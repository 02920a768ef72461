// A raw DV stream (.dv): the frames back to back, nothing else.
#pragma once

#include "dvseq/output/frame_writer.h"

namespace dvclip {

class RawDvWriter : public FrameWriter {
public:
    explicit RawDvWriter(std::wstring path);

protected:
    HRESULT StartFile(DvSystem system, const BYTE* firstFrame) override;
    HRESULT AppendFrame(const BYTE* frame, DWORD size, BYTE* room, DWORD roomSize) override;
    HRESULT FinishFile() override;
};

}  // namespace dvclip
