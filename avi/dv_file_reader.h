// The one reader of the DV files a clip can be: what kind of file it is, what its headers say
// about the DV stream, and where its frames lie. Admission, the clip reader, dvseq and the
// fuzzer all ask it, so the file is read the same way everywhere. Platform-independent: it
// sees the file only through AviByteSource.
//
// The kinds, told apart by their content, not by a file name:
//   - type-1 DV AVI: the first stream has the handler "dvsd" and a 32-byte DVINFO format; every
//     chunk of movi of the frame size is a frame (AviFrameLocator);
//   - type-2 DV AVI: the first 'vids' stream whose handler (or, when the handler names none,
//     the format's compression) is an SD DV one - "dvsd", "dv25" or "cdvc" in any case, the
//     names writers give 25 Mbit/s DIF frames - and whose first chunk is one whole SD DV frame;
//     its frames are that stream's chunks of that size, and its DVINFO is built from the first
//     frame; its sound is the frames' own, or, in frames that carry none, its sound stream's;
//   - raw DV: DIF frames back to back from the first byte, the first block the header block of
//     a 25 Mbit/s frame; frame n at n x frame size, whole frames only, the DVINFO built from the
//     first frame.
#pragma once

#include "avi/avi_byte_source.h"
#include "avi/avi_format.h"
#include "avi/avi_frame_locator.h"
#include "avi/avi_sound_stream.h"
#include "avi/dv_info_words.h"
#include "avi/dv_system.h"

#include <cstdint>

namespace dvclip {

enum class DvFileKind { Type1Avi, Type2Avi, RawDv };

enum class DvFileVerdict {
    Taken,              // one of the kinds, facts filled
    NotRecognised,      // neither a RIFF 'AVI ' file nor DV frames
    Damaged,            // an AVI whose chunk structure is unsound (see DvFileCheck::WholeStructure)
    NoDvStream,         // an AVI with neither a type-1 first stream nor an SD DV video stream
    NotWholeFrames,     // a DV stream or raw DV whose first frame is not a whole SD DV frame
    FirstFrameDropped,  // an AVI's DV stream whose first chunk is empty: a dropped frame with no
                        // frame before it to show in its place
    NoFrame,            // raw DV shorter than one frame; an AVI's DV stream without a chunk
    NoFrameRate,        // the stream header's rate or scale is 0
    OversizedBuffer,    // a type-1 stream header suggesting buffers larger than any DV frame
    ReadFailed,         // the byte source failed
};

// A stream list of the header list, as its chunks give it.
struct AviStreamInfo {
    std::uint32_t type = 0;     // fccType
    std::uint32_t handler = 0;  // fccHandler
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t formatSize = 0;
    std::uint32_t formatCompression = 0;  // biCompression of a format of 20 bytes or more, else 0
    std::uint64_t formatData = 0;         // file position of the format's data
    std::uint64_t formatEnd = 0;          // end of the strf chunk, padded
    std::uint64_t listEnd = 0;            // end of the stream list
};

struct DvFileFacts {
    DvFileKind kind = DvFileKind::Type1Avi;
    AviStreamInfo firstStream;      // of an AVI, for the caller that explains a refusal
    std::uint32_t streamCount = 0;  // stream lists in an AVI's header list
    // The DV stream: its header's values, or what the system of raw DV gives.
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t suggestedBufferSize = 0;
    // Bytes per frame, and the frame chunks: for type-1 the suggested buffer size rounded down to
    // a multiple of 16 where that is an SD DV frame size, else the size of the first frame's
    // system; the first frame is a whole frame of it. Empty chunks of the DV stream are dropped
    // frames (FrameChunkRule::IsDropped).
    FrameChunkRule frameRule;
    // The system of the first frame (DvSystemOfFrame), which every kind is read for.
    DvSystem system = DvSystem::Pal625;
    // The DVINFO words: a type-1 file's stream format, else built from the first frame; in
    // either case naming the frame's system (NamingSystem).
    DvInfoWords dvInfo;
    AviFileHeaders layout;  // of an AVI
    // A type-2 file's first sound stream; when its frames carry no sound and DV carries the
    // stream's, the frames play with it (soundFromStream) and dvInfo names it
    // (avi_sound_stream.h).
    AviSoundStream soundStream;
    bool soundFromStream = false;
};

enum class DvFileCheck {
    HeadersOnly,  // what opening a clip to play needs
    // Also the soundness of an AVI's chunks, as admission wants it before the file is taken:
    // the header list a main header and as many stream lists as it declares, each with a
    // stream header and a format, every chunk within its list, a stream length the file can
    // hold, an idx1 within the file whose entries name declared streams and chunks of at most
    // 1 MiB, and, where idx1 does
    // not stand for it (absent, or disowned by the main header's flags), a movi whose chunks
    // name declared streams. A sound file passes; every file refused is damaged.
    WholeStructure,
};

// The bytes a file must start with to be read as one of the kinds: kDvFileSignatureSize of them
// (fewer when the file is shorter).
constexpr std::uint32_t kDvFileSignatureSize = 160;

// Whether a file starting with these size bytes is read as a DV file of one of the kinds: a
// RIFF 'AVI ' header, or a DV frame's header block followed by a subcode block (a file of one
// block: the header block). What else a file holds is not looked at, so a list of clips (text)
// is told from a DV file by its first bytes alone, whatever its size.
bool StartsAsDvFile(const std::uint8_t* start, std::uint32_t size);

// Reads the file's kind and facts. On a refusal only firstStream and streamCount are meaningful
// (what an AVI's header list showed, when it was read), and kind for the refusals of raw DV and
// of an AVI's DV stream (NotWholeFrames, NoFrame, FirstFrameDropped), so that they name the file's real kind. Throws std::bad_alloc when a header list
// or a frame cannot be held.
DvFileVerdict ReadDvFile(AviByteSource& source, std::uint64_t fileSize, DvFileCheck check, DvFileFacts* facts);

}  // namespace dvclip
