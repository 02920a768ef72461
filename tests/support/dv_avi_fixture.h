// Writes DV files for tests. A type-1 DV AVI holds one interleaved DV stream ('iavs', handler
// 'dvsd', a 32-byte DVINFO format), laid out in the standard order the clip reader walks:
//
//   RIFF 'AVI '
//     LIST 'hdrl'  avih (56 bytes)
//                  LIST 'strl'  strh (56 bytes)  strf (32-byte DVINFO)  [indx]
//                  [LIST 'strl'  strh 'auds'  strf (PCM WAVEFORMATEX)]     type-2 only
//                  [LIST 'odml'  dmlh]
//     [JUNK ...]                       the sparse gap, when one is asked for
//     LIST 'movi'  [JUNK, 01wb] 00dc [01wb]  [JUNK, 01wb] 00dc [01wb] ...  [ix00]
//     idx1
//   [RIFF 'AVIX'  LIST 'movi'  ... 00dc ...  ix00]      OpenDML continuations
//
// A type-2 DV AVI has the same layout with a 'vids' DV stream (handler 'dvsd', a 40-byte
// BITMAPINFOHEADER format) and a PCM sound stream whose '01wb' chunk follows every frame; the
// super and standard indexes name the video chunks only, idx1 names both. A raw DV file is the
// frames back to back. Frames, whatever the kind, are the same bytes for the same recipe.
//
// Frames are either stamped (synthetic, every byte a function of the file id and the frame
// index, so a test can name the frame that arrived and compare whole samples) or real DV
// encoded by ffmpeg ($DVTEST_DATA/pal.dv, ntsc.dv), which an independent decoder can play.
#pragma once

#include "avi/dv_system.h"
#include "base/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace dvclip {

namespace dvtest {

enum class FileKind { Type1Avi, Type2Avi, RawDv };

// Frames wrapped in LIST 'rec ' lists, each with the chunks written before and after it.
enum class RecordLists { None, EveryFrame, FrameOneOnly };

// Stamped: synthetic frames that carry (fileId, frameIndex). RealDv: the ffmpeg frames of the
// system's data file, frame i of the fixture being real frame i modulo their number.
// StampedSilent: stamped frames recorded without sound, their AAUX packs blank (as ffmpeg's
// -an writes them); a type-1 file of them stores, unless told otherwise, a DVINFO whose AAUX
// words are 0, as a writer that builds it from such a frame's packs does.
enum class FrameSource { Stamped, RealDv, StampedSilent };

// Damaged variants for the error paths. Every one is a whole file; only the named part is off.
enum class Damage {
    None,
    NotRiff,           // the first FOURCC is "RIFX" instead of "RIFF"
    TruncatedHeader,   // the file ends inside the stream header (it is 128 bytes long)
    NoStream,          // the header list holds the main header only, no stream list; the main header
                       // still claims one stream, since the platform's AVIFile aborts the process on
                       // a file that claims none
    NoMovi,            // the frame list has the type "MOVI" instead of "movi"
    TruncatedFrame,    // the file ends halfway through the data of the last frame (no index after it)
    ZeroRate,          // the stream header's dwRate is 0
    ZeroScale,         // the stream header's dwScale is 0
    WrongHandler,      // the stream header's handler is "cvid" instead of "dvsd"
    HalfFrameChunks,   // type-2: every frame is written as two video chunks of half a frame each
    TwoChannelFrames,  // raw DV: every frame is followed by a copy marked as the second channel of a
                       // 50 Mbit/s frame, so the file's frames are of twice the SD size
    OversizedChunk,    // a JUNK chunk of FrameSize + 16 bytes right before frame 1 (frame 0 if only one)
    // The index damages below leave every chunk of movi where it is: a reader that walks the
    // chunks reads the file as undamaged; one that believes the index goes wrong.
    UnindexedFrameSizedChunk,  // a JUNK chunk of exactly FrameSize bytes right before frame 1 (frame 0
                               // if only one), named by no index: the chunk walk takes it for a frame
    Idx1EntryShifted,          // the idx1 entry of frame 1 points 8 bytes past its chunk (at its data)
    Idx1EntryMissing,          // idx1 lacks the entry of the last frame of the first RIFF
    SuperIndexPastEnd,         // the last 'indx' entry points 1 TiB into the file, past its end
    SuperIndexShifted,         // the 'indx' entry of the second RIFF points 8 bytes past its 'ix00' chunk
    StandardIndexShifted,      // the first entry of the last 'ix00' names the frame after its own
};

// One frame chunk's header damaged after the file was laid out, every index still naming the
// chunk as it was written.
enum class ChunkDamage {
    None,
    RenamedId,  // the id reads "JUNK": no frame of a type-2 file's DV stream, any id serves type-1
    GarbledId,  // the id reads "#@?!": the chunk of no stream and of no kind a writer puts in movi
    WrongSize,  // the size reads half the frame's: a walk steps into the frame's data
};

struct FixtureRecipe {
    FileKind kind = FileKind::Type1Avi;
    DvSystem system = DvSystem::Pal625;
    FrameSource source = FrameSource::Stamped;
    DWORD frameCount = 3;
    // Stamped into every frame with its index (Stamped frames only).
    DWORD fileId = 1;
    // When n > 0: a JUNK chunk and a '01wb' chunk (both smaller than a frame, even sizes) stand
    // before every frame whose index is a multiple of n, frame 0 included.
    DWORD junkEvery = 0;
    // OpenDML layout when n > 0: the first RIFF holds frames [0, n) and ends with idx1; each
    // 'AVIX' continuation holds the next n frames. Every movi ends with its 'ix00' standard index
    // and the stream list carries an 'indx' super index over them. 0: one RIFF, no OpenDML chunks.
    DWORD framesPerRiff = 0;
    // dwStart of the stream header. The file always holds frameCount frames, and dwLength is
    // frameCount, so frames [0, start) lie before the stream's start.
    DWORD start = 0;
    // dwSuggestedBufferSize of the stream header (and the main header); unset: FrameSize(system).
    // Frames are always FrameSize(system) bytes, whatever is claimed here. The clip reader reads
    // this value from the file; the platform's AVIFile reports the size of the indexed frames instead.
    std::optional<DWORD> suggestedBufferSize;
    // When > 0: JUNK chunks (each at most 1 GiB) totalling this many bytes, written as a file
    // hole, stand between the header list and the first movi list, inside the first RIFF. The
    // first RIFF must stay below 4 GiB; with framesPerRiff the continuations then lie past 4 GiB.
    ULONGLONG sparseGapBytes = 0;
    // Frames keep their first DIF block (the header block, which carries the stamp) and leave
    // the rest of their data as a file hole reading as zeros: long files at little disk cost.
    bool sparseFrames = false;
    // idx1 offsets count from the start of the file instead of from the 'movi' FOURCC.
    bool idx1AbsoluteOffsets = false;
    // idx1 names each 'rec ' list too (with the list flag), as interleaving writers do.
    RecordLists recordLists = RecordLists::None;
    Damage damage = Damage::None;
    // Frames written as empty '00dc' chunks, as a writer writes the frames it dropped: the stream
    // header and the indexes count them (idx1 and ix00 with entries of size 0, no key frames). A
    // dropped frame plays as the frame before it, which ExpectedFrame gives for it. AVI only.
    std::vector<DWORD> droppedFrames;
    // The chunk of frame damagedFrame, damaged as chunkDamage says.
    ChunkDamage chunkDamage = ChunkDamage::None;
    DWORD damagedFrame = 0;
    // No index at all (neither idx1 nor the OpenDML indexes): a reader must walk the chunks.
    bool noIndex = false;
    // The strf block; unset: DefaultDvInfo(system).
    std::optional<DVINFO> dvInfo;
};

// Where WriteDvAvi put things, for tests that need file positions.
struct FixtureLayout {
    std::vector<ULONGLONG> frameDataOffsets;  // offset of each frame's data (after its chunk header)
    ULONGLONG fileSize = 0;
};

DWORD FrameSize(DvSystem system);         // 144000 PAL, 120000 NTSC
LONGLONG FrameDuration(DvSystem system);  // 100-ns units: 400000 PAL, 333666 NTSC (1001e7 / 30000, truncated)
DWORD StreamScale(DvSystem system);       // 1 PAL, 1001 NTSC
DWORD StreamRate(DvSystem system);        // 25 PAL, 30000 NTSC
// The strf block a type-1 file of the recipe stores.
DVINFO RecipeDvInfo(const FixtureRecipe& recipe);

// The DVINFO of the ffmpeg streams of the data files: 48 kHz two-channel audio, 4:3 SD video.
// Stamped frames carry it in their AAUX and VAUX packs too, so that a DVINFO built from a frame
// is the one a type-1 file of the same frames stores.
// dwDVAAuxSrc AND 0x003F0000 is 0x00200000 for PAL and 0 for NTSC.
DVINFO DefaultDvInfo(DvSystem system);

// Writes the fixture (of the recipe's kind) to a Windows path, replacing any file there. S_OK,
// E_INVALIDARG for a recipe it cannot lay out (no frames, a first RIFF of 4 GiB or more, RealDv
// without the data file, an AVI layout asked of raw DV), or the failure of the file operation
// (as an HRESULT from the Win32 error). For raw DV, frameDataOffsets are the frames' offsets.
HRESULT WriteDvAvi(const std::string& windowsPath, const FixtureRecipe& recipe, FixtureLayout* layout = nullptr);

// Reads the stamp of a stamped frame back. False when the buffer is too small for a DV header
// block or carries no valid stamp (a real DV frame, a frame of zeros, a torn buffer).
bool ReadStamp(const BYTE* frame, size_t size, DWORD* fileId, DWORD* frameIndex);

// The exact FrameSize bytes frame i of a file written from the recipe holds, for a dropped frame
// those of the last frame before it that is not. Empty when the frame cannot be made (RealDv
// without the data file).
std::vector<BYTE> ExpectedFrame(const FixtureRecipe& recipe, DWORD frameIndex);

// The stamped frame (fileId, frameIndex) of a system, as ExpectedFrame gives it.
std::vector<BYTE> StampedFrame(DvSystem system, DWORD fileId, DWORD frameIndex);

// The frames of a raw DV file of the test data directory (as ffmpeg wrote it), read anew on each
// call. Empty when it is missing or not a whole number of frames of the system.
std::vector<std::vector<BYTE>> FramesOfDataFile(const std::string& name, DvSystem system);

// The real DV frames of a system's data file, loaded once per process. Empty when it is missing.
const std::vector<std::vector<BYTE>>& RealFrames(DvSystem system);

}  // namespace dvtest

}  // namespace dvclip
