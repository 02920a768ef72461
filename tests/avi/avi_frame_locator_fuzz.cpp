// A native fuzz target for the frame locator, built with libFuzzer, AddressSanitizer and
// UndefinedBehaviorSanitizer on Linux by scripts/fuzz.sh ('make fuzz'); not part of the Windows
// build.
//
// Random bytes rarely make an AVI file, so the input is read as a choice of layout and a list
// of edits: the target writes a small type-1 DV AVI file of that layout (frames of a few dozen
// bytes, so that files stay small), idx1 or OpenDML indexes, JUNK between frames, then applies
// the edits (a byte changed, a 32-bit field overwritten, the file cut short) and looks for
// frames in it, by the walk and by the index. Any read outside the file's bytes, any
// arithmetic fault and any endless loop is a fault; so are a frame position without a whole
// chunk header in the file, and a search for a frame of the stream that differs from the walk
// while the index took no part in it.
#include "avi/avi_frame_locator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace dvclip;

namespace {

class BufferSource final : public AviByteSource {
public:
    explicit BufferSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) override {
        *read = 0;
        if (position >= bytes_.size()) return true;
        const std::uint64_t available = bytes_.size() - position;
        *read = static_cast<std::uint32_t>(size < available ? size : available);
        std::memcpy(buffer, bytes_.data() + position, *read);
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
};

class FileWriter {
public:
    std::size_t Size() const { return bytes_.size(); }
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Fcc(const char* text) { U32(Fourcc(text)); }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void Put64(std::size_t at, std::uint64_t v) {
        Put32(at, static_cast<std::uint32_t>(v));
        Put32(at + 4, static_cast<std::uint32_t>(v >> 32));
    }
    // A chunk or list header whose size is filled in by End.
    std::size_t Begin(const char* id, const char* type = nullptr) {
        const std::size_t at = Size();
        Fcc(id);
        U32(0);
        if (type != nullptr) Fcc(type);
        return at;
    }
    void End(std::size_t at) { Put32(at + 4, static_cast<std::uint32_t>(Size() - at - 8)); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

    static std::uint32_t Fourcc(const char* t) {
        return std::uint32_t(std::uint8_t(t[0])) | std::uint32_t(std::uint8_t(t[1])) << 8 |
               std::uint32_t(std::uint8_t(t[2])) << 16 | std::uint32_t(std::uint8_t(t[3])) << 24;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

struct Layout {
    std::uint32_t frameSize;
    std::uint32_t frames;
    std::uint32_t framesPerRiff;  // 0: one RIFF with idx1 only
    std::uint32_t junkEvery;      // 0: none
    bool idx1;
};

// The fixed headers sit where AviFrameLocator::ParseHeaders expects them: hdrl at 12, its
// stream list at 88 with strh at 100 and the 32-byte strf at 164, 'indx' after it.
std::vector<std::uint8_t> WriteFile(const Layout& layout) {
    FileWriter w;
    const std::size_t riff = w.Begin("RIFF", "AVI ");
    const std::size_t hdrl = w.Begin("LIST", "hdrl");
    w.Fcc("avih");
    w.U32(56);
    const std::size_t avih = w.Size();
    w.Zeros(56);
    w.Put32(avih + 12, layout.idx1 ? 0x10 : 0);  // AVIF_HASINDEX
    w.Put32(avih + 24, 1);                       // one stream
    const std::size_t strl = w.Begin("LIST", "strl");
    w.Fcc("strh");
    w.U32(56);
    const std::size_t strh = w.Size();
    w.Zeros(56);
    w.Put32(strh, FileWriter::Fourcc("iavs"));
    w.Put32(strh + 4, FileWriter::Fourcc("dvsd"));
    w.Put32(strh + 32, layout.frames);
    w.Fcc("strf");
    w.U32(32);
    w.Zeros(32);
    const std::uint32_t riffs =
        layout.framesPerRiff == 0 ? 1 : (layout.frames + layout.framesPerRiff - 1) / layout.framesPerRiff;
    std::size_t indx = 0;
    if (layout.framesPerRiff != 0) {
        indx = w.Begin("indx");
        w.U16(4);
        w.U8(0);
        w.U8(0);  // an index of indexes
        w.U32(riffs);
        w.Fcc("00__");
        w.Zeros(12);
        w.Zeros(16 * riffs);
        w.End(indx);
    }
    w.End(strl);
    w.End(hdrl);

    struct Placed {
        std::uint64_t chunk;
    };
    std::vector<Placed> placed;
    std::uint32_t frame = 0;
    std::size_t moviOfFirst = 0;
    for (std::uint32_t r = 0; r < riffs; ++r) {
        const std::size_t continuation = r == 0 ? 0 : w.Begin("RIFF", "AVIX");
        const std::size_t movi = w.Begin("LIST", "movi");
        if (r == 0) moviOfFirst = movi;
        const std::uint32_t end = layout.framesPerRiff == 0 ? layout.frames
                                                            : std::min(layout.frames, frame + layout.framesPerRiff);
        const std::uint32_t firstOfRiff = frame;
        for (; frame < end; ++frame) {
            if (layout.junkEvery != 0 && frame % layout.junkEvery == 0) {
                w.Fcc("JUNK");
                w.U32(4);
                w.U32(0);
            }
            placed.push_back({w.Size()});
            w.Fcc("00__");
            w.U32(layout.frameSize);
            for (std::uint32_t i = 0; i < layout.frameSize; ++i) w.U8(static_cast<std::uint8_t>(frame + i));
        }
        if (layout.framesPerRiff != 0) {
            const std::size_t ix = w.Begin("ix00");
            w.U16(2);
            w.U8(0);
            w.U8(1);  // an index of chunks
            w.U32(end - firstOfRiff);
            w.Fcc("00__");
            w.U64(0);  // base offset: entries hold file positions of the data
            w.U32(0);
            for (std::uint32_t f = firstOfRiff; f < end; ++f) {
                w.U32(static_cast<std::uint32_t>(placed[f].chunk + 8));
                w.U32(layout.frameSize);
            }
            w.End(ix);
            const std::size_t entry = indx + 8 + 24 + 16 * r;
            w.Put64(entry, ix);
            w.Put32(entry + 8, static_cast<std::uint32_t>(w.Size() - ix));
            w.Put32(entry + 12, end - firstOfRiff);
        }
        w.End(movi);
        if (r == 0 && layout.idx1) {
            const std::size_t idx1 = w.Begin("idx1");
            for (std::uint32_t f = 0; f < end; ++f) {
                w.Fcc("00__");
                w.U32(0x10);
                w.U32(static_cast<std::uint32_t>(placed[f].chunk - (moviOfFirst + 8)));
                w.U32(layout.frameSize);
            }
            w.End(idx1);
        }
        w.End(r == 0 ? riff : continuation);
    }
    return std::move(w.Bytes());
}

// The edits: 6 bytes each, an operation, a 32-bit offset into the file and a value byte; a
// 32-bit write takes its value from the next 4 bytes.
void ApplyEdits(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* file) {
    std::size_t at = 0;
    while (at + 6 <= size && !file->empty()) {
        const std::uint8_t operation = data[at] % 4;
        std::uint32_t offset = 0;
        std::memcpy(&offset, data + at + 1, 4);
        offset %= file->size();
        const std::uint8_t value = data[at + 5];
        at += 6;
        switch (operation) {
        case 0:
            (*file)[offset] ^= value;
            break;
        case 1:
            if (at + 4 <= size && offset + 4 <= file->size()) std::memcpy(file->data() + offset, data + at, 4);
            at += 4;
            break;
        case 2:
            file->resize(offset);
            break;
        case 3:
            (*file)[offset] = value;
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Layout layout;
    layout.frameSize = 16 + 2 * (data[0] % 24);
    layout.frames = 1 + data[1] % 24;
    layout.framesPerRiff = data[2] % 3 == 0 ? 0 : 1 + data[2] % 7;
    layout.junkEvery = data[3] % 4;
    layout.idx1 = layout.framesPerRiff == 0 || data[3] & 0x10;
    std::vector<std::uint8_t> file = WriteFile(layout);
    ApplyEdits(data + 4, size - 4, &file);
    if (file.size() < AviFrameLocator::kFixedHeadersSize) return 0;

    BufferSource source(file);
    const AviFileHeaders headers = AviFrameLocator::ParseHeaders(file.data());
    // The frames of the stream as its header counts them (edits may change that count): the
    // engine asks for no others.
    for (std::uint32_t frame : {0u, headers.streamLength / 2, headers.streamLength - 1}) {
        if (frame >= headers.streamLength) continue;
        std::uint64_t walked = 0;
        std::uint64_t indexed = 0;
        AviFrameLocator walker(source, file.size(), layout.frameSize, headers);
        AviLocateResult byWalk = walker.FindMovi();
        if (byWalk == AviLocateResult::Found) byWalk = walker.FindFrame(frame, FramePositioning::ChunkWalk, &walked);
        AviFrameLocator finder(source, file.size(), layout.frameSize, headers);
        AviLocateResult byIndex = finder.FindMovi();
        if (byIndex == AviLocateResult::Found) {
            byIndex = finder.FindFrame(frame, FramePositioning::IndexWhenConsistent, &indexed);
        }
        if (byWalk == AviLocateResult::Found && walked + 8 > file.size()) std::abort();
        if (byIndex == AviLocateResult::Found && indexed + 8 > file.size()) std::abort();
        // Without an index taking part, both are the same walk.
        if (!finder.UsedIndex() && (byIndex != byWalk || (byWalk == AviLocateResult::Found && walked != indexed))) {
            std::abort();
        }
    }
    return 0;
}
