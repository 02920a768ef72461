/*
 * Writes real DV frames to temporary files with DvAviWriter and RawDvWriter, then reads the bytes
 * back and compares them with the source frames. The parameterized layout tests set the RIFF size
 * limit from the frame count of each case, and AviImage walks the resulting chunks so that
 * headers, frame data and the indexes can be checked against one another. The same files also go
 * through the stream probe and are measured against the planned file size. The remaining tests
 * cover failures, which a writer keeps and repeats, and the plain raw output.
 */
#include "engine/dv_stream_probe.h"
#include "dvseq/output/dv_avi_writer.h"
#include "dvseq/output/raw_dv_writer.h"
#include "avi/dv_audio_layout.h"

#include "base/text_encoding.h"
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace dvclip;

namespace {

std::vector<BYTE> ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Reads a written AVI back the way a reader of the format walks it.
class AviImage {
public:
    explicit AviImage(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

    size_t Size() const { return bytes_.size(); }
    // Little-endian. A read that would pass the end gives 0, so a file cut short shows up as a
    // failed comparison instead of a read outside the buffer.
    DWORD U32(size_t at) const {
        return at + 4 > bytes_.size() ? 0
                                      : DWORD(bytes_[at]) | DWORD(bytes_[at + 1]) << 8 | DWORD(bytes_[at + 2]) << 16 |
                                            DWORD(bytes_[at + 3]) << 24;
    }
    ULONGLONG U64(size_t at) const { return ULONGLONG(U32(at)) | ULONGLONG(U32(at + 4)) << 32; }
    // Goes through U32, so it needs four bytes before the end of the file, not two; nearer the end
    // it gives 0.
    WORD U16(size_t at) const { return static_cast<WORD>(U32(at)); }
    std::string Id(size_t at) const {
        return at + 4 > bytes_.size() ? std::string() : std::string(reinterpret_cast<const char*>(&bytes_[at]), 4);
    }
    // Has no range check, unlike U32 and Id: the offset must lie inside the file, and so must the
    // whole length that a caller compares from it.
    const BYTE* At(size_t at) const { return &bytes_[at]; }

    // The chunks and lists directly inside [begin, end): offsets of their headers.
    std::vector<size_t> Children(size_t begin, size_t end) const {
        std::vector<size_t> children;
        // A chunk is an 8-byte header, its data, and a pad byte when the size is odd. A chunk at
        // 100 with size 5 puts the next header at 100 + 8 + 5 + 1 = 114.
        for (size_t at = begin; at + 8 <= end; at += 8 + U32(at + 4) + (U32(at + 4) & 1)) children.push_back(at);
        return children;
    }
    // Leaves out the pad byte of an odd-sized chunk; for a list this is the end of the range to
    // hand to Children or Find.
    size_t End(size_t chunk) const { return chunk + 8 + U32(chunk + 4); }
    // The first child of [begin, end) with this id (and list type, for lists); npos when none.
    size_t Find(size_t begin, size_t end, const std::string& id, const std::string& type = "") const {
        // A list keeps its type in the four bytes after the header, hence child + 8. Without a
        // type the id alone decides, and the first match wins.
        for (size_t child : Children(begin, end))
            if (Id(child) == id && (type.empty() || Id(child + 8) == type)) return child;
        return std::string::npos;
    }

private:
    std::vector<BYTE> bytes_;
};

struct WriterCase {
    const char* name;
    DvSystem system;
    DWORD frames;
    DWORD framesPerRiff;  // 0: the default 1 GiB RIFFs
};

class DvAviWriterLayout : public testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        source_ = &dvtest::RealFrames(GetParam().system);
        ASSERT_FALSE(source_->empty()) << "the ffmpeg data file is missing";
        frameSize_ = static_cast<DWORD>(source_->front().size());
        // For each frame the room is its data, 8 bytes of chunk header, 8 of standard index entry
        // and 16 of idx1 entry. Four PAL frames of 144000 bytes give 4 * 144032 + 8192 = 584320,
        // and a fifth would need another 144032.
        if (GetParam().framesPerRiff != 0) {
            // Room for that many frames with their index entries, plus headroom for the headers
            // that is less than one more frame.
            limits_.riffBytes = ULONGLONG(GetParam().framesPerRiff) * (frameSize_ + 8 + 8 + 16) + 8192;
        }
    }

    // Starts over when a case writes more frames than the source holds. Writing and checking both
    // go through here, so file frame i has the same expected bytes in both.
    const std::vector<BYTE>& FrameAt(DWORD i) const { return (*source_)[i % source_->size()]; }

    // Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function that
    // returns void. It also keeps the writer's RIFF count, which the layout test compares with its
    // own walk.
    std::wstring WriteFile(const DVINFO* streamInfo) {
        const std::wstring path = dir_.WideFile(L"out.avi");
        DvAviWriter writer(path, streamInfo, limits_);
        for (DWORD i = 0; i < GetParam().frames; ++i)
            EXPECT_EQ(S_OK, writer.WriteFrame(FrameAt(i).data(), frameSize_)) << writer.Failure();
        EXPECT_EQ(S_OK, writer.Finish()) << writer.Failure();
        riffCount_ = writer.RiffCount();
        return path;
    }

    dvtest::ScopedTempDir dir_;
    const std::vector<std::vector<BYTE>>* source_ = nullptr;
    DWORD frameSize_ = 0;
    AviLayoutLimits limits_;
    DWORD riffCount_ = 0;
};

TEST_P(DvAviWriterLayout, HoldsEveryFrameInOrderBehindConsistentIndexes) {
    const DVINFO streamInfo = dvtest::DefaultDvInfo(GetParam().system);
    const AviImage avi(ReadAll(WriteFile(&streamInfo)));
    const DWORD total = GetParam().frames;
    const bool pal = GetParam().system == DvSystem::Pal625;

    // The headers stand where the clip source filter reads them.
    EXPECT_EQ("RIFF", avi.Id(0));
    // The fixed offsets follow from the chunk sizes: 12 bytes of RIFF header, the hdrl list at 12
    // with its type at 20, avih at 24 with 56 bytes of data, so the strl list at 88. Its strh at
    // 100 has 56 bytes of data too, which puts strf at 164, the DVINFO at 172 and the next chunk
    // at 204.
    EXPECT_EQ("AVI ", avi.Id(8));
    EXPECT_EQ("hdrl", avi.Id(20));
    EXPECT_EQ("avih", avi.Id(24));
    EXPECT_EQ("strl", avi.Id(96));
    EXPECT_EQ("strh", avi.Id(100));
    EXPECT_EQ("iavs", avi.Id(108));
    EXPECT_EQ("dvsd", avi.Id(112));
    // Scale and rate of the stream header; rate divided by scale is the frame rate, 25 / 1 for PAL
    // and 30000 / 1001 for NTSC.
    EXPECT_EQ(pal ? 1u : 1001u, avi.U32(128));
    EXPECT_EQ(pal ? 25u : 30000u, avi.U32(132));
    // The stream length counts the frames of all RIFFs, while the avih count checked further down
    // stops at the first RIFF.
    EXPECT_EQ(total, avi.U32(140));
    EXPECT_EQ(frameSize_, avi.U32(144));
    EXPECT_EQ("strf", avi.Id(164));
    EXPECT_EQ(sizeof(DVINFO), avi.U32(168));
    EXPECT_EQ(0, std::memcmp(&streamInfo, avi.At(172), sizeof streamInfo));

    // The RIFFs: 'AVI ' then 'AVIX' continuations, tiling the file, none past the limit.
    const std::vector<size_t> riffs = avi.Children(0, avi.Size());
    ASSERT_EQ(riffCount_, riffs.size());
    EXPECT_EQ(avi.Size(), avi.End(riffs.back()));
    if (GetParam().framesPerRiff != 0) {
        // Division rounded up: 11 frames at 4 per RIFF give (11 + 3) / 4 = 3, and 8 frames give 11
        // / 4 = 2, so a last RIFF that is exactly full is not followed by an empty one.
        EXPECT_EQ((total + GetParam().framesPerRiff - 1) / GetParam().framesPerRiff, riffs.size());
    } else {
        EXPECT_EQ(1u, riffs.size());
    }
    std::vector<std::vector<size_t>> framesOfRiff;  // data offsets
    for (size_t r = 0; r < riffs.size(); ++r) {
        EXPECT_EQ("RIFF", avi.Id(riffs[r]));
        EXPECT_EQ(r == 0 ? "AVI " : "AVIX", avi.Id(riffs[r] + 8));
        // The size field leaves out the 8 bytes of id and size, so they are added before comparing
        // with the limit for a whole RIFF.
        EXPECT_LE(8 + avi.U32(riffs[r] + 4), limits_.riffBytes);
        const size_t movi = avi.Find(riffs[r] + 12, avi.End(riffs[r]), "LIST", "movi");
        ASSERT_NE(std::string::npos, movi) << "RIFF " << r;
        framesOfRiff.emplace_back();
        // The movi list may hold a standard index beside the frames, so the chunks are picked by
        // id. The stored offset is that of the data, 8 past the header; the index checks below
        // depend on this.
        for (size_t chunk : avi.Children(movi + 12, avi.End(movi)))
            if (avi.Id(chunk) == "00__") framesOfRiff.back().push_back(chunk + 8);
    }
    DWORD index = 0;
    for (const auto& frames : framesOfRiff)
        for (size_t data : frames) {
            // Stops before a surplus frame is compared; the count after the loop catches missing
            // ones. The index runs on across the RIFFs, which proves the order over the whole
            // file.
            ASSERT_LT(index, total);
            EXPECT_EQ(frameSize_, avi.U32(data - 4));
            EXPECT_EQ(0, std::memcmp(FrameAt(index).data(), avi.At(data), frameSize_)) << "frame " << index;
            ++index;
        }
    EXPECT_EQ(total, index);

    // idx1 covers the first RIFF's frames, by offsets from the 'movi' type.
    const size_t movi0 = avi.Find(12, avi.End(riffs[0]), "LIST", "movi");
    const size_t idx1 = avi.Find(12, avi.End(riffs[0]), "idx1");
    ASSERT_NE(std::string::npos, idx1);
    ASSERT_EQ(framesOfRiff[0].size() * 16, avi.U32(idx1 + 4));
    for (size_t i = 0; i < framesOfRiff[0].size(); ++i) {
        const size_t entry = idx1 + 8 + i * 16;
        EXPECT_EQ("00__", avi.Id(entry));
        EXPECT_EQ(0x10u, avi.U32(entry + 4));
        // The stored offset counts from the 'movi' type at movi0 + 8 to the chunk header, so a
        // chunk that stands first in the list, at movi0 + 12, has offset 4. Taking 8 from the data
        // offset gives the header.
        EXPECT_EQ(framesOfRiff[0][i] - 8, movi0 + 8 + avi.U32(entry + 8)) << "idx1 entry " << i;
        EXPECT_EQ(frameSize_, avi.U32(entry + 12));
    }
    EXPECT_EQ(framesOfRiff[0].size(), avi.U32(48));  // avih: the first RIFF's frames

    const size_t hdrl = 12;
    const size_t odml = avi.Find(hdrl + 12, avi.End(hdrl), "LIST", "odml");
    if (riffs.size() == 1) {
        // A plain AVI: the OpenDML room is JUNK, and no standard index is written.
        EXPECT_EQ("JUNK", avi.Id(204));
        EXPECT_EQ(std::string::npos, odml);
        return;
    }
    ASSERT_EQ("indx", avi.Id(204));
    // Four 32-bit words per entry, which makes the 16-byte step used in the loop below.
    EXPECT_EQ(4u, avi.U16(212));
    EXPECT_EQ(0x00, avi.At(215)[0]);  // an index of indexes
    ASSERT_EQ(riffs.size(), avi.U32(216));
    EXPECT_EQ("00__", avi.Id(220));
    for (size_t r = 0; r < riffs.size(); ++r) {
        // Entries start after the 8-byte chunk header and 24 bytes of index header, at 236; the
        // one for the second RIFF is at 252. Each holds a 64-bit file offset, a 32-bit size and a
        // 32-bit frame count.
        const size_t entry = 204 + 8 + 24 + r * 16;
        const size_t ix = static_cast<size_t>(avi.U64(entry));
        ASSERT_EQ("ix00", avi.Id(ix)) << "RIFF " << r;
        // The super index gives the size of the whole ix00 chunk, so its 8-byte header is added to
        // the size field.
        EXPECT_EQ(8 + avi.U32(ix + 4), avi.U32(entry + 8));
        EXPECT_EQ(framesOfRiff[r].size(), avi.U32(entry + 12));
        // The standard index lies inside the RIFF's movi and names its frames.
        EXPECT_GT(ix, riffs[r]);
        EXPECT_LT(ix, avi.End(riffs[r]));
        EXPECT_EQ(0x01, avi.At(ix + 11)[0]);  // an index of chunks
        ASSERT_EQ(framesOfRiff[r].size(), avi.U32(ix + 12));
        const ULONGLONG base = avi.U64(ix + 20);
        for (size_t i = 0; i < framesOfRiff[r].size(); ++i) {
            // Unlike idx1, a standard index entry points at the frame's data and not at its chunk
            // header, so the stored data offset is compared unchanged. The base is 64 bits wide
            // and the entry adds 32.
            EXPECT_EQ(framesOfRiff[r][i], base + avi.U32(ix + 32 + i * 8)) << "RIFF " << r << " entry " << i;
            EXPECT_EQ(frameSize_, avi.U32(ix + 32 + i * 8 + 4));  // bit 31 clear: a key frame
        }
    }
    ASSERT_NE(std::string::npos, odml);
    EXPECT_EQ("dmlh", avi.Id(odml + 12));
    EXPECT_EQ(total, avi.U32(odml + 20));
}

TEST_P(DvAviWriterLayout, ReadsBackThroughTheStreamProbe) {
    const DVINFO streamInfo = dvtest::DefaultDvInfo(GetParam().system);
    DvStreamProbe probe;
    // The verdict is asserted before the facts are looked at, since they describe a file only when
    // the probe has taken it.
    ASSERT_EQ(S_OK, ProbeDvStream(WriteFile(&streamInfo).c_str(), &probe));
    ASSERT_EQ(DvFileVerdict::Taken, probe.verdict);
    EXPECT_EQ(DvFileKind::Type1Avi, probe.facts.kind);
    EXPECT_EQ(mmioFOURCC('i', 'a', 'v', 's'), probe.facts.firstStream.type);
    EXPECT_EQ(0u, probe.facts.start);
    EXPECT_EQ(GetParam().frames, probe.facts.length);
    EXPECT_EQ(0, std::memcmp(&streamInfo, &probe.dvInfo, sizeof streamInfo));
}

// A split by file size plans its parts with the file size the writer will come to.
TEST_P(DvAviWriterLayout, FileBytesAreWhatTheWriterWrites) {
    const AviImage avi(ReadAll(WriteFile(nullptr)));
    // An exact match, with index and header bytes included; an estimate that is merely close fails
    // here.
    EXPECT_EQ(avi.Size(), DvAviFileBytes(GetParam().frames, frameSize_, limits_));
}

// Type 2: the frames unchanged in the DV stream, and beside each the frame's own sound in the
// sound stream, read back as the clip reader and a walk of the chunks find them, in one RIFF and
// across OpenDML continuations; the planned size is never less than the file.
TEST_P(DvAviWriterLayout, KeepsTheSoundApartInTypeTwoFiles) {
    const std::wstring path = dir_.WideFile(L"type2.avi");
    DvAviWriter writer(path, nullptr, limits_, DvAviType::Type2);
    for (DWORD i = 0; i < GetParam().frames; ++i)
        ASSERT_EQ(S_OK, writer.WriteFrame(FrameAt(i).data(), frameSize_)) << writer.Failure();
    ASSERT_EQ(S_OK, writer.Finish()) << writer.Failure();
    // The comparison below needs the sound of each frame, so no frame may have had its sound
    // replaced by silence.
    EXPECT_EQ(0u, writer.SilencedFrames());

    DvStreamProbe probe;
    ASSERT_EQ(S_OK, ProbeDvStream(path.c_str(), &probe));
    ASSERT_EQ(DvFileVerdict::Taken, probe.verdict);
    EXPECT_EQ(DvFileKind::Type2Avi, probe.facts.kind);
    EXPECT_EQ(GetParam().frames, probe.facts.length);

    const DvSystem system = GetParam().system;
    std::vector<BYTE> expectedSound;
    for (DWORD i = 0; i < GetParam().frames; ++i) {
        DvAudioRate rate;
        std::uint32_t samples = 0;
        // The sample count is asked frame by frame because it can differ between NTSC frames. Each
        // sample takes four bytes in the buffer, so 1920 samples add 7680 bytes.
        ASSERT_TRUE(DvFrameSound(FrameAt(i).data(), system, &rate, &samples));
        const size_t at = expectedSound.size();
        expectedSound.resize(at + samples * 4);
        ReadDvAudioSamples(FrameAt(i).data(), system, &expectedSound[at], samples);
    }
    // Every 'movi' of every RIFF, its chunks in order: the frames, each followed by its sound.
    const AviImage avi(ReadAll(path));
    std::vector<BYTE> sound;
    DWORD frames = 0;
    for (size_t riff : avi.Children(0, avi.Size())) {
        const size_t movi = avi.Find(riff + 12, avi.End(riff), "LIST", "movi");
        ASSERT_NE(std::string::npos, movi);
        for (size_t chunk : avi.Children(movi + 12, avi.End(movi))) {
            if (avi.Id(chunk) == "00dc") {
                // Asserted first, so that the comparison below does not run past a shorter chunk.
                ASSERT_EQ(frameSize_, avi.U32(chunk + 4));
                EXPECT_EQ(0, std::memcmp(avi.At(chunk + 8), FrameAt(frames).data(), frameSize_)) << "frame " << frames;
                ++frames;
            } else if (avi.Id(chunk) == "01wb") {
                // The sound of all RIFFs is joined into one run and compared as a whole after the
                // walk, so the borders between chunks play no part in the result.
                sound.insert(sound.end(), avi.At(chunk + 8), avi.At(chunk + 8) + avi.U32(chunk + 4));
            }
        }
    }
    EXPECT_EQ(GetParam().frames, frames);
    EXPECT_TRUE(sound == expectedSound) << sound.size() << " bytes of sound, not " << expectedSound.size();
    EXPECT_LE(avi.Size(), DvAviFileBytes(GetParam().frames, frameSize_, limits_, DvAviType::Type2));
    // The room set up for these cases counts no sound, so fewer frames may fit in a RIFF than
    // framesPerRiff says. That is why the test asks for more than one RIFF and not for an exact
    // number.
    if (GetParam().framesPerRiff != 0 && GetParam().frames > GetParam().framesPerRiff) {
        EXPECT_GT(writer.RiffCount(), 1u);
    } else {
        EXPECT_EQ(1u, writer.RiffCount());
    }
}

// The cases cover both systems in a single RIFF, a last RIFF that is partly filled (11 frames as
// 4, 4 and 3), RIFFs that are exactly full, and the smallest split of one frame each.
INSTANTIATE_TEST_SUITE_P(Layouts, DvAviWriterLayout,
                         testing::Values(WriterCase{"PalPlain", DvSystem::Pal625, 12, 0},
                                         WriterCase{"NtscPlain", DvSystem::Ntsc525, 7, 0},
                                         WriterCase{"PalOpenDml", DvSystem::Pal625, 11, 4},
                                         WriterCase{"NtscOpenDml", DvSystem::Ntsc525, 9, 3},
                                         WriterCase{"OneFramePerRiff", DvSystem::Pal625, 3, 1},
                                         WriterCase{"FullLastRiff", DvSystem::Pal625, 8, 4}),
                         [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

class FrameWriterFailure : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        ASSERT_FALSE(pal_.empty());
        ASSERT_FALSE(ntsc_.empty());
    }
    static DWORD SizeOf(const std::vector<BYTE>& frame) { return static_cast<DWORD>(frame.size()); }

    dvtest::ScopedTempDir dir_;
    const std::vector<BYTE>& pal_ = dvtest::RealFrames(DvSystem::Pal625).front();
    const std::vector<BYTE>& ntsc_ = dvtest::RealFrames(DvSystem::Ntsc525).front();
};

TEST_F(FrameWriterFailure, AWriterWithoutFramesLeavesNoFile) {
    for (int kind = 0; kind < 2; ++kind) {
        const std::wstring path = dir_.WideFile(kind == 0 ? L"empty.avi" : L"empty.dv");
        // The cast gives both branches of the conditional a common type; pointers to the two
        // writer classes do not convert to each other.
        std::unique_ptr<FrameWriter> writer(kind == 0 ? static_cast<FrameWriter*>(new DvAviWriter(path, nullptr))
                                                      : new RawDvWriter(path));
        EXPECT_EQ(S_OK, writer->Finish());
        EXPECT_FALSE(Exists(path)) << kind;
    }
}

TEST_F(FrameWriterFailure, AFirstFrameThatIsNoDvFrameCreatesNoFile) {
    const std::wstring path = dir_.WideFile(L"zeros.avi");
    DvAviWriter writer(path, nullptr);
    // As long as a PAL frame but with 0xFF in every byte, so it is the content and not the size
    // that gets the frame refused.
    const std::vector<BYTE> zeros(pal_.size(), 0xFF);
    EXPECT_TRUE(FAILED(writer.WriteFrame(zeros.data(), SizeOf(zeros))));
    EXPECT_NE(std::string::npos, writer.Failure().find("first frame")) << writer.Failure();
    EXPECT_FALSE(Exists(path));
    // Differs from a writer that was given no frame at all, whose Finish succeeds: here the
    // earlier error is still reported.
    EXPECT_TRUE(FAILED(writer.Finish()));
}

TEST_F(FrameWriterFailure, AFrameOfAnotherSystemFailsForGood) {
    DvAviWriter writer(dir_.WideFile(L"mixed.avi"), nullptr);
    ASSERT_EQ(S_OK, writer.WriteFrame(pal_.data(), SizeOf(pal_)));
    // The first frame settled the stream as PAL. The message counts frames from 0, so this second
    // one is "frame 1".
    const HRESULT hr = writer.WriteFrame(ntsc_.data(), SizeOf(ntsc_));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(std::string::npos, writer.Failure().find("frame 1")) << writer.Failure();
    // Sticky: the stream is broken, later frames of the right system do not mend it.
    EXPECT_EQ(hr, writer.WriteFrame(pal_.data(), SizeOf(pal_)));
    EXPECT_EQ(hr, writer.Finish());
    // Neither the refused frame nor the good one after it is counted.
    EXPECT_EQ(1u, writer.FramesWritten());
}

TEST_F(FrameWriterFailure, AFullSuperIndexEndsTheFileWithAReason) {
    AviLayoutLimits limits;
    // Smaller than any frame, yet a RIFF still takes one, so two frames use up both RIFFs and the
    // third has nowhere to go.
    limits.riffBytes = 1;  // one frame per RIFF
    limits.maxRiffs = 2;
    const std::wstring path = dir_.WideFile(L"long.avi");
    DvAviWriter writer(path, nullptr, limits);
    EXPECT_EQ(S_OK, writer.WriteFrame(pal_.data(), SizeOf(pal_)));
    EXPECT_EQ(S_OK, writer.WriteFrame(pal_.data(), SizeOf(pal_)));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), writer.WriteFrame(pal_.data(), SizeOf(pal_)));
    EXPECT_NE(std::string::npos, writer.Failure().find(Utf8FromWide(path))) << writer.Failure();
    EXPECT_EQ(2u, writer.FramesWritten());
}

TEST_F(FrameWriterFailure, AnUnwritableDestinationIsNamed) {
    const std::wstring path = dir_.WideFile(L"no-such-folder\\out.dv");
    RawDvWriter writer(path);
    // The missing folder is reported by the first write, since the constructor has no result to
    // return.
    EXPECT_TRUE(FAILED(writer.WriteFrame(pal_.data(), SizeOf(pal_))));
    EXPECT_NE(std::string::npos, writer.Failure().find("cannot create " + Utf8FromWide(path))) << writer.Failure();
}

TEST(DvAviWriterFormat, TakesTheStreamFormatFromTheFirstFrameWhenGivenNone) {
    dvtest::ScopedTempDir dir;
    const auto& frames = dvtest::RealFrames(DvSystem::Ntsc525);
    ASSERT_FALSE(frames.empty());
    const std::wstring path = dir.WideFile(L"own.avi");
    DvAviWriter writer(path, nullptr);
    ASSERT_EQ(S_OK, writer.WriteFrame(frames[0].data(), static_cast<DWORD>(frames[0].size())));
    ASSERT_EQ(S_OK, writer.Finish());
    const AviImage avi(ReadAll(path));
    // With no format given, the one in the file at 172 must equal what is derived from the first
    // frame itself.
    const DVINFO expected = ToDvInfo(DvInfoFromFrame(frames[0].data(), DvSystem::Ntsc525));
    EXPECT_EQ(0, std::memcmp(&expected, avi.At(172), sizeof expected));
}

TEST(RawDvWriter, WritesTheFramesBackToBack) {
    dvtest::ScopedTempDir dir;
    const auto& frames = dvtest::RealFrames(DvSystem::Pal625);
    ASSERT_GE(frames.size(), 3u);
    const std::wstring path = dir.WideFile(L"out.dv");
    RawDvWriter writer(path);
    std::vector<BYTE> expected;
    // Out of order and with a repeat, so a writer that sorted frames or dropped duplicates would
    // be noticed.
    for (int i : {2, 0, 1, 2}) {
        ASSERT_EQ(S_OK, writer.WriteFrame(frames[i].data(), static_cast<DWORD>(frames[i].size())));
        expected.insert(expected.end(), frames[i].begin(), frames[i].end());
    }
    ASSERT_EQ(S_OK, writer.Finish());
    EXPECT_EQ(expected, ReadAll(path));
    EXPECT_EQ(4u, writer.FramesWritten());
    EXPECT_EQ(expected.size(), writer.FrameBytesWritten());
}

}  // namespace
