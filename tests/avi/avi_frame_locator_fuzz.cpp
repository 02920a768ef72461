// A native fuzz target for the reader of DV files and the frame locator, built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer on Linux by scripts/fuzz.sh ('make fuzz'); not
// part of the Windows build.
//
// Random bytes rarely make a DV file, so the input is read as a choice of kind and layout and a
// list of edits: the target writes a small file of that kind - a type-1 DV AVI (frames of a few
// dozen bytes, so that files stay small) with idx1 or OpenDML indexes and JUNK between frames, a
// type-2 DV AVI (one or two whole 525/60 frames and a sound chunk after each), or raw DV - then
// applies the edits (a byte changed, a 32-bit field overwritten, the file cut short; most land
// in the headers) and reads it as admission and the clip reader do, and looks for frames in it,
// by the walk and by the index. Any read outside the file's bytes, any arithmetic fault and any
// endless loop is a fault; so are a file admission takes that the clip reader does not read the
// same way, a frame position without a whole chunk header in the file, and a search for a frame
// of the stream that differs from the walk while the index took no part in it.
#include "avi/avi_format.h"
#include "avi/avi_frame_locator.h"
#include "avi/dv_file_reader.h"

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
        if (*read != 0) std::memcpy(buffer, bytes_.data() + position, *read);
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

enum class Kind { Type1, Type2, Raw };

struct Layout {
    Kind kind;
    std::uint32_t frameSize;
    std::uint32_t frames;
    std::uint32_t framesPerRiff;  // 0: one RIFF with idx1 only
    std::uint32_t junkEvery;      // 0: none
    bool idx1;
};

// A 525/60 DV frame as far as the reader looks: the header block and a subcode block open each
// DIF sequence; the rest is zeros.
void WriteDvFrame(FileWriter& w, std::uint32_t index) {
    for (std::uint32_t sequence = 0; sequence < 10; ++sequence) {
        const std::size_t at = w.Size();
        w.Zeros(kDifSequenceSize);
        std::vector<std::uint8_t>& bytes = w.Bytes();
        bytes[at] = 0x1F;
        bytes[at + 1] = static_cast<std::uint8_t>(sequence << 4 | 0x07);
        bytes[at + 3] = 0x3F;
        bytes[at + 4] = static_cast<std::uint8_t>(index);
        bytes[at + kDifBlockSize] = 0x3F;
        bytes[at + kDifBlockSize + 1] = static_cast<std::uint8_t>(sequence << 4 | 0x07);
    }
}

// The headers in the standard order: hdrl at 12, the DV stream list at 88 with strh at 100 and
// its strf at 164; a type-2 file's sound stream list after it.
std::vector<std::uint8_t> WriteFile(const Layout& layout) {
    if (layout.kind == Kind::Raw) {
        FileWriter raw;
        for (std::uint32_t frame = 0; frame < layout.frames; ++frame) WriteDvFrame(raw, frame);
        return std::move(raw.Bytes());
    }
    const bool type2 = layout.kind == Kind::Type2;
    FileWriter w;
    const std::size_t riff = w.Begin("RIFF", "AVI ");
    const std::size_t hdrl = w.Begin("LIST", "hdrl");
    w.Fcc("avih");
    w.U32(56);
    const std::size_t avih = w.Size();
    w.Zeros(56);
    w.Put32(avih + 12, layout.idx1 ? 0x10 : 0);  // AVIF_HASINDEX
    w.Put32(avih + 24, type2 ? 2 : 1);           // streams
    const std::size_t strl = w.Begin("LIST", "strl");
    w.Fcc("strh");
    w.U32(56);
    const std::size_t strh = w.Size();
    w.Zeros(56);
    w.Put32(strh, FileWriter::Fourcc(type2 ? "vids" : "iavs"));
    w.Put32(strh + 4, FileWriter::Fourcc("dvsd"));
    w.Put32(strh + 20, 1);   // scale
    w.Put32(strh + 24, 25);  // rate
    w.Put32(strh + 32, layout.frames);
    w.Put32(strh + 36, layout.frameSize);
    w.Fcc("strf");
    w.U32(type2 ? 40 : 32);
    w.Zeros(type2 ? 40 : 32);
    const std::uint32_t riffs =
        layout.framesPerRiff == 0 ? 1 : (layout.frames + layout.framesPerRiff - 1) / layout.framesPerRiff;
    std::size_t indx = 0;
    if (layout.framesPerRiff != 0) {
        indx = w.Begin("indx");
        w.U16(4);
        w.U8(0);
        w.U8(0);  // an index of indexes
        w.U32(riffs);
        w.Fcc(type2 ? "00dc" : "00__");
        w.Zeros(12);
        w.Zeros(16 * riffs);
        w.End(indx);
    }
    w.End(strl);
    if (type2) {
        const std::size_t sound = w.Begin("LIST", "strl");
        w.Fcc("strh");
        w.U32(56);
        const std::size_t soundHeader = w.Size();
        w.Zeros(56);
        w.Put32(soundHeader, FileWriter::Fourcc("auds"));
        w.Put32(soundHeader + 20, 4);
        w.Put32(soundHeader + 24, 192000);
        w.Fcc("strf");
        w.U32(18);
        w.Zeros(18);
        w.End(sound);
    }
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
        const std::uint32_t end =
            layout.framesPerRiff == 0 ? layout.frames : std::min(layout.frames, frame + layout.framesPerRiff);
        const std::uint32_t firstOfRiff = frame;
        for (; frame < end; ++frame) {
            if (layout.junkEvery != 0 && frame % layout.junkEvery == 0) {
                w.Fcc("JUNK");
                w.U32(4);
                w.U32(0);
            }
            placed.push_back({w.Size()});
            w.Fcc(type2 ? "00dc" : "00__");
            w.U32(layout.frameSize);
            if (type2) {
                WriteDvFrame(w, frame);
                w.Fcc("01wb");
                w.U32(16);
                w.Zeros(16);
            } else {
                for (std::uint32_t i = 0; i < layout.frameSize; ++i) w.U8(static_cast<std::uint8_t>(frame + i));
            }
        }
        if (layout.framesPerRiff != 0) {
            const std::size_t ix = w.Begin("ix00");
            w.U16(2);
            w.U8(0);
            w.U8(1);  // an index of chunks
            w.U32(end - firstOfRiff);
            w.Fcc(type2 ? "00dc" : "00__");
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
                w.Fcc(type2 ? "00dc" : "00__");
                w.U32(0x10);
                w.U32(static_cast<std::uint32_t>(placed[f].chunk - (moviOfFirst + 8)));
                w.U32(layout.frameSize);
                if (type2) {
                    w.Fcc("01wb");
                    w.U32(0x10);
                    w.U32(static_cast<std::uint32_t>(placed[f].chunk + 8 + layout.frameSize - (moviOfFirst + 8)));
                    w.U32(16);
                }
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
        // Most edits land in the headers (and the first DIF blocks), where a reader decides.
        offset %= (offset & 0x80000000) != 0 && file->size() > 512 ? 512 : file->size();
        const std::uint8_t value = data[at + 5];
        at += 6;
        switch (operation) {
        case 0: (*file)[offset] ^= value; break;
        case 1:
            if (at + 4 <= size && offset + 4 <= file->size()) std::memcpy(file->data() + offset, data + at, 4);
            at += 4;
            break;
        case 2: file->resize(offset); break;
        case 3: (*file)[offset] = value; break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Layout layout;
    layout.kind = data[0] % 8 == 0 ? Kind::Raw : data[0] % 8 < 3 ? Kind::Type2 : Kind::Type1;
    // The type-1 frame size is the stream header's suggested size, a multiple of 16.
    layout.frameSize = layout.kind == Kind::Type1 ? 16 * (1 + data[0] % 5) : kNtscFrameSize;
    layout.frames = layout.kind == Kind::Type1 ? 1 + data[1] % 24 : 1 + data[1] % 3;
    layout.framesPerRiff = data[2] % 3 == 0 ? 0 : 1 + data[2] % 7;
    layout.junkEvery = data[3] % 4;
    layout.idx1 = layout.framesPerRiff == 0 || data[3] & 0x10;
    std::vector<std::uint8_t> file = WriteFile(layout);
    ApplyEdits(data + 4, size - 4, &file);

    BufferSource source(file);
    DvFileFacts admitted;
    const DvFileVerdict admission = ReadDvFile(source, file.size(), DvFileCheck::WholeStructure, &admitted);
    DvFileFacts facts;
    const DvFileVerdict opening = ReadDvFile(source, file.size(), DvFileCheck::HeadersOnly, &facts);
    // What admission takes, the clip reader reads, and the same way.
    if (admission == DvFileVerdict::Taken &&
        (opening != DvFileVerdict::Taken || facts.kind != admitted.kind || facts.length != admitted.length ||
         facts.start != admitted.start || facts.frameRule.size != admitted.frameRule.size ||
         facts.frameRule.id != admitted.frameRule.id)) {
        std::abort();
    }
    if (opening != DvFileVerdict::Taken || facts.kind == DvFileKind::RawDv || facts.frameRule.size == 0) return 0;

    const std::uint32_t length = facts.layout.streamLength;
    // The frames of the stream as its header counts them (edits may change that count): the
    // engine asks for no others.
    for (std::uint32_t frame : {0u, length / 2, length - 1}) {
        if (frame >= length) continue;
        std::uint64_t walked = 0;
        std::uint64_t indexed = 0;
        AviFrameLocator walker(source, file.size(), facts.frameRule, facts.layout);
        AviLocateResult byWalk = walker.FindMovi();
        if (byWalk == AviLocateResult::Found) byWalk = walker.FindFrame(frame, FramePositioning::ChunkWalk, &walked);
        AviFrameLocator finder(source, file.size(), facts.frameRule, facts.layout);
        AviLocateResult byIndex = finder.FindMovi();
        if (byIndex == AviLocateResult::Found) {
            byIndex = finder.FindFrame(frame, FramePositioning::IndexWhenConsistent, &indexed);
        }
        if (byWalk == AviLocateResult::Found && walked + 8 > file.size()) std::abort();
        if (byIndex == AviLocateResult::Found && indexed + 8 > file.size()) std::abort();
        // A found frame is a chunk the rule takes.
        if (byIndex == AviLocateResult::Found &&
            !facts.frameRule.Matches(Le32(&file[indexed]), Le32(&file[indexed + 4]))) {
            std::abort();
        }
        // Without an index taking part, both are the same walk.
        if (!finder.UsedIndex() && (byIndex != byWalk || (byWalk == AviLocateResult::Found && walked != indexed))) {
            std::abort();
        }
    }
    return 0;
}
