// The fixture writer's files as others read them: the platform's AVIFile library (what clip
// admission sees), the fixed offsets the clip reader takes its header values from, and the
// frames with their stamps.
#include "tests/support/dv_avi_fixture.h"
#include "tests/support/test_paths.h"

#include "base/unique_resource.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>

using namespace dvclip;

using dvtest::Damage;
using dvtest::FileKind;
using dvtest::FixtureRecipe;
using dvtest::FrameSource;
using Microsoft::WRL::ComPtr;

namespace {

// One past the largest value a 32-bit size or offset can hold. The constant has to be 64 bits wide
// before the shift.
constexpr ULONGLONG kFourGiB = 1ull << 32;

// Reads four characters, so the text must have at least that many. The first one lands in the
// lowest byte, which makes the result comparable with what Le32 reads from the same four bytes in
// a file.
FOURCC Fcc(const char* s) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

// A byte comparison is exact here because DVINFO consists of DWORDs only and has no padding. It
// covers the reserved fields too.
bool SameDvInfo(const DVINFO& a, const DVINFO& b) { return std::memcmp(&a, &b, sizeof(DVINFO)) == 0; }

UniqueFile OpenForReading(const std::string& path) {
    // Sharing for reading only means that the open fails while another handle has the file open
    // for writing, so a fixture must be closed by its writer first.
    return UniqueFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Returns an empty vector when the open, the seek or the read fails, and a shorter one when the
// file ends early. Callers therefore check the size before they pick values out. The offset is 64
// bits wide for the sparse file beyond 4 GiB.
std::vector<BYTE> ReadAt(const std::string& path, ULONGLONG offset, DWORD size) {
    UniqueFile file = OpenForReading(path);
    if (!file) return {};
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.get(), target, nullptr, FILE_BEGIN)) return {};
    std::vector<BYTE> bytes(size);
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), size, &read, nullptr)) return {};
    // Cutting the vector to what was read is what lets a test see a truncated frame as half its
    // size.
    bytes.resize(read);
    return bytes;
}

// The caller must make sure that four bytes stand at the offset. The copy needs no alignment and
// takes the bytes in the machine's own order, which on Windows is the little-endian order of AVI
// files.
DWORD Le32(const std::vector<BYTE>& bytes, size_t at) {
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

// What AVIFile reports of a file's first stream, as clip admission asks for it.
struct AviFileView {
    // Both results start as failures, so a step that Probe never reached does not read as a
    // success.
    HRESULT openResult = E_FAIL;
    HRESULT streamResult = E_FAIL;
    AVISTREAMINFOA info = {};
    // Stays -1 when the probe returns before it asks for the format.
    LONG formatSize = -1;
    std::vector<BYTE> format;
};

// Brackets the use of AVIFile with its init and exit calls. The interface pointers are local to
// Probe, so they are released before the destructor shuts the library down.
class AviFileSession {
public:
    AviFileSession() { AVIFileInit(); }
    ~AviFileSession() { AVIFileExit(); }

    // Opens the file, takes its first stream, then reads the stream info and the format. An early
    // return leaves the later fields at their initial values, so a test must look at the two
    // results before it trusts the rest.
    AviFileView Probe(const std::string& path) {
        AviFileView view;
        ComPtr<IAVIFile> file;
        view.openResult = AVIFileOpenA(file.GetAddressOf(), path.c_str(), OF_SHARE_DENY_WRITE, nullptr);
        if (FAILED(view.openResult)) return view;
        ComPtr<IAVIStream> stream;
        // Type 0 and index 0 ask for the first stream of whatever type, so the type itself is left
        // for the tests to check.
        view.streamResult = AVIFileGetStream(file.Get(), stream.GetAddressOf(), 0, 0);
        if (FAILED(view.streamResult)) return view;
        EXPECT_EQ(S_OK, AVIStreamInfoA(stream.Get(), &view.info, sizeof(view.info)));
        // The first call passes no buffer and only learns the size; the second one fills a buffer
        // of that size.
        if (FAILED(AVIStreamReadFormat(stream.Get(), 0, nullptr, &view.formatSize))) return view;
        view.format.resize(view.formatSize);
        // The size parameter is written to as well as read, so the second call gets a copy and
        // formatSize keeps the first answer.
        LONG size = view.formatSize;
        EXPECT_EQ(S_OK, AVIStreamReadFormat(stream.Get(), 0, view.format.data(), &size));
        return view;
    }
};

class FixtureFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.Valid()); }

    // Numbers the files, clip1.avi, clip2.avi and so on, so that one test can write several
    // without overwriting. The check is EXPECT because a function that returns a value cannot use
    // ASSERT, so the path comes back even after a failure.
    std::string Write(const FixtureRecipe& recipe, dvtest::FixtureLayout* layout = nullptr) {
        const std::string path = temp_.File("clip" + std::to_string(++files_) + ".avi");
        const HRESULT hr = dvtest::WriteDvAvi(path, recipe, layout);
        EXPECT_EQ(S_OK, hr) << std::hex << hr;
        return path;
    }

    // Members are destroyed in reverse order, so the AVIFile session ends before the directory
    // object goes.
    dvtest::ScopedTempDir temp_;
    AviFileSession aviFile_;
    int files_ = 0;
};

FixtureRecipe MakeRecipe(DvSystem system, DWORD frameCount) {
    FixtureRecipe recipe;
    recipe.system = system;
    recipe.frameCount = frameCount;
    return recipe;
}

// ---- What AVIFile reads of sound fixtures ----

struct LayoutCase {
    const char* name;
    FixtureRecipe recipe;
};

// No suggested size and a size of 0 are different requests. Without one the header carries the
// frame size, while 0 is written as a claim of 0. The recipe is taken by value, so the caller's
// own is untouched.
FixtureRecipe WithOptions(FixtureRecipe recipe, DWORD start, DWORD framesPerRiff, DWORD junkEvery,
                          std::optional<DWORD> suggested = std::nullopt) {
    recipe.start = start;
    recipe.framesPerRiff = framesPerRiff;
    recipe.junkEvery = junkEvery;
    recipe.suggestedBufferSize = suggested;
    return recipe;
}

FixtureRecipe WithDvInfo(FixtureRecipe recipe) {
    // Starts from the default and changes two fields. The second is the last DWORD of the
    // structure, so a format block that was cut short or replaced by the default would show.
    DVINFO info = dvtest::DefaultDvInfo(recipe.system);
    info.dwDVVAuxCtl = 0x12345678;
    info.dwDVReserved[1] = 0xCAFEF00D;
    recipe.dvInfo = info;
    return recipe;
}

// The frame counts of the OpenDML rows do not divide evenly by their framesPerRiff: 7 by 3 and 9
// by 4 both leave a remainder of 1. The unrounded size 144008 is a PAL frame of 144000 bytes plus
// 8.
const LayoutCase kLayoutCases[] = {
    {"Pal", MakeRecipe(DvSystem::Pal625, 3)},
    {"Ntsc", MakeRecipe(DvSystem::Ntsc525, 4)},
    {"PalWithStartAndJunk", WithOptions(MakeRecipe(DvSystem::Pal625, 6), 2, 0, 2)},
    {"PalOpenDml", WithOptions(MakeRecipe(DvSystem::Pal625, 7), 0, 3, 0)},
    {"NtscOpenDmlWithStartAndJunk", WithOptions(MakeRecipe(DvSystem::Ntsc525, 9), 1, 4, 3)},
    {"UnroundedSuggestedBufferSize", WithOptions(MakeRecipe(DvSystem::Pal625, 2), 0, 0, 0, 144008)},
    {"NoSuggestedBufferSize", WithOptions(MakeRecipe(DvSystem::Ntsc525, 2), 0, 0, 0, 0)},
    {"OwnDvInfo", WithDvInfo(MakeRecipe(DvSystem::Pal625, 2))},
};

class FixtureLayoutTest : public FixtureFileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FixtureLayoutTest, AviFileReadsTheDvStream) {
    const FixtureRecipe& recipe = GetParam().recipe;
    const std::string path = Write(recipe);
    const AviFileView view = aviFile_.Probe(path);
    ASSERT_EQ(S_OK, view.openResult);
    ASSERT_EQ(S_OK, view.streamResult);
    EXPECT_EQ(Fcc("iavs"), view.info.fccType);
    EXPECT_EQ(Fcc("dvsd"), view.info.fccHandler);
    EXPECT_EQ(recipe.start, view.info.dwStart);
    EXPECT_EQ(recipe.frameCount, view.info.dwLength);
    // Whatever the stream header claims, AVIFile answers the size of the indexed frames: admission
    // learns the frame size, and only the clip reader sees an odd or missing claim.
    EXPECT_EQ(dvtest::FrameSize(recipe.system), view.info.dwSuggestedBufferSize);
    EXPECT_EQ(dvtest::StreamScale(recipe.system), view.info.dwScale);
    EXPECT_EQ(dvtest::StreamRate(recipe.system), view.info.dwRate);
    // The size must match before the copy, which takes a whole DVINFO out of the vector.
    ASSERT_EQ(static_cast<LONG>(sizeof(DVINFO)), view.formatSize);
    DVINFO format;
    std::memcpy(&format, view.format.data(), sizeof(format));
    EXPECT_TRUE(SameDvInfo(recipe.dvInfo.value_or(dvtest::DefaultDvInfo(recipe.system)), format));
}

// The clip reader takes its header values from fixed offsets, without looking at chunk ids.
TEST_P(FixtureLayoutTest, HeaderValuesStandWhereTheClipReaderReadsThem) {
    const FixtureRecipe& recipe = GetParam().recipe;
    // 204 bytes reach exactly to the end of the DVINFO, which starts at 172 and is 32 bytes long.
    const std::vector<BYTE> header = ReadAt(Write(recipe), 0, 204);
    ASSERT_EQ(204u, header.size());
    // The offsets add up from the AVI layout: 12 bytes of RIFF header, 12 of the header list, 64
    // of the main header chunk, 12 of the stream list and 8 of chunk header put the stream header
    // at 108. The scale lies 20 bytes into it, the rate 24 and the suggested size 36, giving 128,
    // 132 and 144. A chunk inserted before them would shift them all.
    EXPECT_EQ(dvtest::StreamScale(recipe.system), Le32(header, 128));
    EXPECT_EQ(dvtest::StreamRate(recipe.system), Le32(header, 132));
    // The raw header shows the claim as the recipe made it, 144008 or 0 included, where AVIFile
    // answers with the frame size.
    EXPECT_EQ(recipe.suggestedBufferSize.value_or(dvtest::FrameSize(recipe.system)), Le32(header, 144));
    // The stream header's 56 bytes end at 164, and the 8 bytes of the format chunk's header bring
    // its data to 172.
    DVINFO format;
    std::memcpy(&format, header.data() + 172, sizeof(format));
    EXPECT_TRUE(SameDvInfo(recipe.dvInfo.value_or(dvtest::DefaultDvInfo(recipe.system)), format));
}

// Every frame stands whole at its recorded place, is the frame the recipe says, and its stamp
// names its file and index; nothing between the frames disturbs that.
TEST_P(FixtureLayoutTest, EveryFrameHoldsItsExpectedBytesAndStamp) {
    // A copy, because the file id is changed and the parameter itself is constant.
    FixtureRecipe recipe = GetParam().recipe;
    recipe.fileId = 7;
    dvtest::FixtureLayout layout;
    const std::string path = Write(recipe, &layout);
    ASSERT_EQ(recipe.frameCount, layout.frameDataOffsets.size());
    const DWORD frameSize = dvtest::FrameSize(recipe.system);
    for (DWORD i = 0; i < recipe.frameCount; ++i) {
        // The recorded offset is that of the frame data. The chunk header, four bytes of id and
        // four of size, stands in the 8 bytes before it.
        const std::vector<BYTE> chunk = ReadAt(path, layout.frameDataOffsets[i] - 8, 8 + frameSize);
        ASSERT_EQ(8 + frameSize, chunk.size()) << "frame " << i;
        EXPECT_EQ(Fcc("00dc"), Le32(chunk, 0)) << "frame " << i;
        EXPECT_EQ(frameSize, Le32(chunk, 4)) << "frame " << i;
        const std::vector<BYTE> frame(chunk.begin() + 8, chunk.end());
        EXPECT_TRUE(frame == dvtest::ExpectedFrame(recipe, i)) << "frame " << i;
        DWORD fileId = 0;
        DWORD frameIndex = 0;
        ASSERT_TRUE(dvtest::ReadStamp(frame.data(), frame.size(), &fileId, &frameIndex)) << "frame " << i;
        EXPECT_EQ(7u, fileId);
        EXPECT_EQ(i, frameIndex);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// ---- Damaged variants, as admission will meet them ----

enum class AviFileOutcome { OpenFails, ForeignHandler, ForeignFormatSize, Admissible };

struct DamageCase {
    const char* name;
    Damage damage;
    AviFileOutcome outcome;
    // Has a default so that only the type-2 row needs to name its kind.
    FileKind kind = FileKind::Type1Avi;
};

// The outcomes follow the order in which a file is examined: it must open, its stream must have
// the DV handler, and its format must have the size of a DVINFO. A row names the first of these
// that stops it, or Admissible if none does.
const DamageCase kDamageCases[] = {
    {"NotRiff", Damage::NotRiff, AviFileOutcome::OpenFails},
    {"TruncatedHeader", Damage::TruncatedHeader, AviFileOutcome::OpenFails},
    {"NoStream", Damage::NoStream, AviFileOutcome::OpenFails},
    {"WrongHandler", Damage::WrongHandler, AviFileOutcome::ForeignHandler},
    // A type-2 file: its first stream is DV video with a BITMAPINFOHEADER.
    {"TypeTwo", Damage::None, AviFileOutcome::ForeignFormatSize, FileKind::Type2Avi},
    // Damage that only the clip reader meets: admission must let these through to it.
    {"TruncatedFrame", Damage::TruncatedFrame, AviFileOutcome::Admissible},
    {"ZeroRate", Damage::ZeroRate, AviFileOutcome::Admissible},
    {"OversizedChunk", Damage::OversizedChunk, AviFileOutcome::Admissible},
};

class FixtureDamageTest : public FixtureFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(FixtureDamageTest, AviFileSeesTheDamage) {
    FixtureRecipe recipe = MakeRecipe(DvSystem::Pal625, 3);
    recipe.damage = GetParam().damage;
    recipe.kind = GetParam().kind;
    const AviFileView view = aviFile_.Probe(Write(recipe));
    switch (GetParam().outcome) {
    // Takes every result but S_OK as a failed open, since the exact code is not what matters here.
    case AviFileOutcome::OpenFails: EXPECT_NE(S_OK, view.openResult); break;
    case AviFileOutcome::ForeignHandler:
        ASSERT_EQ(S_OK, view.streamResult);
        EXPECT_EQ(Fcc("cvid"), view.info.fccHandler);
        break;
    // The handler is the same as in a sound file, so only the format size tells the two apart: 40
    // bytes of BITMAPINFOHEADER against the 32 of a DVINFO.
    case AviFileOutcome::ForeignFormatSize:
        ASSERT_EQ(S_OK, view.streamResult);
        EXPECT_EQ(Fcc("dvsd"), view.info.fccHandler);
        EXPECT_EQ(40, view.formatSize);
        break;
    // The file must show both the handler and the format size of a sound one, although its damage
    // is still there.
    case AviFileOutcome::Admissible:
        ASSERT_EQ(S_OK, view.streamResult);
        EXPECT_EQ(Fcc("dvsd"), view.info.fccHandler);
        EXPECT_EQ(static_cast<LONG>(sizeof(DVINFO)), view.formatSize);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The damage the clip reader meets must be where the variant says.
TEST_F(FixtureFileTest, ReaderDamageStandsWhereDescribed) {
    const DWORD frameSize = dvtest::FrameSize(DvSystem::Pal625);

    FixtureRecipe truncated = MakeRecipe(DvSystem::Pal625, 3);
    truncated.damage = Damage::TruncatedFrame;
    dvtest::FixtureLayout layout;
    std::string path = Write(truncated, &layout);
    // The last of the three frames breaks off halfway, so the file ends 72000 bytes into its data.
    // Asking for all 144000 bytes must return just that half.
    EXPECT_EQ(layout.frameDataOffsets[2] + frameSize / 2, layout.fileSize);
    EXPECT_EQ(frameSize / 2, ReadAt(path, layout.frameDataOffsets[2], frameSize).size());

    FixtureRecipe oversized = MakeRecipe(DvSystem::Pal625, 3);
    oversized.damage = Damage::OversizedChunk;
    // The layout is filled anew by this write, so the offsets used from here on belong to the new
    // file.
    path = Write(oversized, &layout);
    const std::vector<BYTE> afterFrame0 = ReadAt(path, layout.frameDataOffsets[0] + frameSize, 8);
    ASSERT_EQ(8u, afterFrame0.size());
    EXPECT_EQ(Fcc("JUNK"), Le32(afterFrame0, 0));
    // The JUNK chunk claims 144016 bytes, more than a whole frame of this file.
    EXPECT_EQ(frameSize + 16, Le32(afterFrame0, 4));
    // From the data of frame 0 to that of frame 1 it is 144000 bytes of frame, 8 of JUNK header,
    // 144016 of JUNK and 8 of the next chunk header, 288032 in all.
    EXPECT_EQ(layout.frameDataOffsets[0] + frameSize + 8 + frameSize + 16 + 8, layout.frameDataOffsets[1]);

    FixtureRecipe noMovi = MakeRecipe(DvSystem::Pal625, 1);
    noMovi.damage = Damage::NoMovi;
    path = Write(noMovi, &layout);
    // Steps back over the frame's 8-byte chunk header and then over the 12 bytes of the list
    // header, which hold the LIST id, the size and the list type.
    const std::vector<BYTE> frameList = ReadAt(path, layout.frameDataOffsets[0] - 8 - 12, 12);
    ASSERT_EQ(12u, frameList.size());
    EXPECT_EQ(Fcc("LIST"), Le32(frameList, 0));
    // Chunk ids are compared by their bytes, so the list type in capitals is not the "movi" of a
    // sound file.
    EXPECT_EQ(Fcc("MOVI"), Le32(frameList, 8));

    FixtureRecipe zeroScale = MakeRecipe(DvSystem::Ntsc525, 1);
    zeroScale.damage = Damage::ZeroScale;
    // 136 bytes reach just past the rate at 132. Only the scale is zeroed; the rate keeps its NTSC
    // value.
    const std::vector<BYTE> header = ReadAt(Write(zeroScale), 0, 136);
    ASSERT_EQ(136u, header.size());
    EXPECT_EQ(0u, Le32(header, 128));
    EXPECT_EQ(30000u, Le32(header, 132));
}

// ---- Frames and stamps ----

TEST(FixtureFrames, StampedFramesAreDistinctDvFramesOfTheirSystem) {
    const auto palA = dvtest::StampedFrame(DvSystem::Pal625, 1, 0);
    // 12 sequences of 150 blocks of 80 bytes make a PAL frame of 144000 bytes, and 10 sequences
    // make an NTSC frame of 120000.
    ASSERT_EQ(144000u, palA.size());
    EXPECT_EQ(120000u, dvtest::StampedFrame(DvSystem::Ntsc525, 1, 0).size());
    // A DV header block: section type 0 of sequence 0, and the 625/50 bit of the system.
    EXPECT_EQ(0x1F, palA[0]);
    EXPECT_EQ(0x80, palA[3] & 0x80);
    EXPECT_EQ(0x00, dvtest::StampedFrame(DvSystem::Ntsc525, 1, 0)[3] & 0x80);

    // The same system, file id and index must give the same bytes on each call, since tests
    // compare files with frames built afresh.
    EXPECT_TRUE(palA == dvtest::StampedFrame(DvSystem::Pal625, 1, 0));
    // Frames of other files or indexes differ far beyond the stamp, so a sample made of parts
    // of two frames does not compare equal to either.
    for (const auto& other :
         {dvtest::StampedFrame(DvSystem::Pal625, 2, 0), dvtest::StampedFrame(DvSystem::Pal625, 1, 1)}) {
        size_t differing = 0;
        // Each comparison adds 1 where the bytes differ, so more than 72000 of a PAL frame's bytes
        // must change when only the file id or only the index does.
        for (size_t i = 0; i < palA.size(); ++i) differing += palA[i] != other[i];
        EXPECT_GT(differing, palA.size() / 2);
    }
}

TEST(FixtureFrames, ReadStampRefusesWhatIsNoStamp) {
    // A file id with all bits set is an ordinary value and must come back whole, not be taken as a
    // sign of no stamp.
    std::vector<BYTE> stamped = dvtest::StampedFrame(DvSystem::Ntsc525, 0xFFFFFFFF, 123456);
    DWORD fileId = 0;
    DWORD frameIndex = 0;
    ASSERT_TRUE(dvtest::ReadStamp(stamped.data(), stamped.size(), &fileId, &frameIndex));
    EXPECT_EQ(0xFFFFFFFFu, fileId);
    EXPECT_EQ(123456u, frameIndex);

    const std::vector<BYTE> zeros(144000, 0);
    EXPECT_FALSE(dvtest::ReadStamp(zeros.data(), zeros.size(), nullptr, nullptr));
    // 79 is one byte less than a DIF block, and that is already too short. The refusal must also
    // cope with null outputs.
    EXPECT_FALSE(dvtest::ReadStamp(stamped.data(), 79, nullptr, nullptr));
    // Each pass starts from a fresh copy and flips a single bit, so the refusal can only come from
    // the byte named in the message.
    for (size_t at : {size_t{0}, size_t{8}, size_t{12}, size_t{16}, size_t{23}}) {
        std::vector<BYTE> torn = stamped;
        torn[at] ^= 0x01;
        EXPECT_FALSE(dvtest::ReadStamp(torn.data(), torn.size(), nullptr, nullptr)) << "byte " << at;
    }
    // Real footage must not pass for a stamped frame either, or a test could read a file id and
    // index out of it.
    const auto& real = dvtest::RealFrames(DvSystem::Pal625);
    ASSERT_FALSE(real.empty());
    EXPECT_FALSE(dvtest::ReadStamp(real[0].data(), real[0].size(), nullptr, nullptr));
}

// The DVINFO written by default is what the real frames carry in their AAUX and VAUX packs,
// so a real-DV fixture is consistent with its own frames.
TEST(FixtureFrames, DefaultDvInfoMatchesThePacksOfTheRealFrames) {
    struct SystemCase {
        DvSystem system;
        // The second group starts halfway through the frame: sequence 6 of 12 for PAL and 5 of 10
        // for NTSC.
        DWORD secondChannelSequence;  // first DIF sequence of the second audio block group
        DWORD signature;              // dwDVAAuxSrc AND 0x003F0000
    };
    for (const SystemCase& c : {SystemCase{DvSystem::Pal625, 6, 0x00200000}, SystemCase{DvSystem::Ntsc525, 5, 0}}) {
        const auto& frames = dvtest::RealFrames(c.system);
        ASSERT_FALSE(frames.empty());
        ASSERT_EQ(dvtest::FrameSize(c.system), frames[0].size());
        const BYTE* frame = frames[0].data();
        // The payload after a pack's header byte, of the first pack with that header found in
        // the audio (or video auxiliary) blocks of a sequence.
        auto pack = [&](DWORD sequence, BYTE id) -> DWORD {
            // A sequence is 150 blocks of 80 bytes, 12000 in all, so sequence 6 begins at byte
            // 72000.
            const BYTE* seq = frame + sequence * 150 * 80;
            // Skips the header block and the two subcode blocks that open a sequence.
            for (DWORD block = 3; block < 150; ++block) {
                const BYTE* b = seq + block * 80;
                // The section type is the top three bits of a block's first byte: 2 marks video
                // auxiliary data and 3 marks audio.
                const BYTE section = b[0] >> 5;
                // An audio block carries one pack, right behind its three id bytes. The payload is
                // put together with its lowest byte first, as the DVINFO fields hold it. The top
                // byte is widened before the shift, since a value from 0x80 up would not fit in an
                // int.
                if (section == 3 && b[3] == id) return b[4] | (b[5] << 8) | (b[6] << 16) | (DWORD(b[7]) << 24);
                if (section == 2) {
                    // A video auxiliary block holds 15 packs of five bytes behind its three id
                    // bytes. The last one starts at byte 73 and ends at 77, inside the block's 80.
                    for (int p = 0; p < 15; ++p) {
                        const BYTE* q = b + 3 + 5 * p;
                        if (q[0] == id) return q[1] | (q[2] << 8) | (q[3] << 16) | (DWORD(q[4]) << 24);
                    }
                }
            }
            return 0;
        };
        const DVINFO info = dvtest::DefaultDvInfo(c.system);
        EXPECT_EQ(pack(0, 0x50), info.dwDVAAuxSrc);
        EXPECT_EQ(pack(0, 0x51), info.dwDVAAuxCtl);
        EXPECT_EQ(pack(c.secondChannelSequence, 0x50), info.dwDVAAuxSrc1);
        EXPECT_EQ(pack(c.secondChannelSequence, 0x51), info.dwDVAAuxCtl1);
        EXPECT_EQ(pack(0, 0x60), info.dwDVVAuxSrc);
        EXPECT_EQ(pack(0, 0x61), info.dwDVVAuxCtl);
        // The mask keeps bits 16 to 21. For PAL bit 21 alone must be set, and for NTSC none of
        // them.
        EXPECT_EQ(c.signature, info.dwDVAAuxSrc & 0x003F0000);
    }
}

TEST_F(FixtureFileTest, RealDvFixtureCyclesTheDataFileFrames) {
    FixtureRecipe recipe = MakeRecipe(DvSystem::Ntsc525, 0);
    recipe.source = FrameSource::RealDv;
    const auto& real = dvtest::RealFrames(DvSystem::Ntsc525);
    ASSERT_FALSE(real.empty());
    // Two frames more than the data file holds, so the last two must wrap around to its first and
    // second.
    recipe.frameCount = static_cast<DWORD>(real.size()) + 2;
    recipe.junkEvery = 4;
    dvtest::FixtureLayout layout;
    const std::string path = Write(recipe, &layout);
    ASSERT_EQ(recipe.frameCount, layout.frameDataOffsets.size());
    for (DWORD i = 0; i < recipe.frameCount; ++i) {
        // The comparison covers the length as well, so a frame cut short by the end of the file
        // would fail too.
        EXPECT_TRUE(ReadAt(path, layout.frameDataOffsets[i], 120000) == real[i % real.size()]) << "frame " << i;
    }
}

// ---- The sparse file beyond 4 GiB ----

TEST_F(FixtureFileTest, SparseGapPutsLaterFramesPastFourGiBWithoutWritingTheGap) {
    FixtureRecipe recipe = MakeRecipe(DvSystem::Pal625, 16);
    recipe.framesPerRiff = 4;
    recipe.fileId = 9;
    // The gap is 1 MiB short of 4 GiB, which leaves 1048576 bytes for the rest of the first RIFF;
    // its four frames need about 576000.
    recipe.sparseGapBytes = kFourGiB - (1u << 20);
    dvtest::FixtureLayout layout;
    const std::string path = Write(recipe, &layout);
    ASSERT_EQ(16u, layout.frameDataOffsets.size());
    EXPECT_LT(layout.frameDataOffsets[0], kFourGiB);
    // The eight frames before this one take 1152000 bytes, more than the 1 MiB the gap left free,
    // so it must lie beyond 4 GiB.
    EXPECT_GT(layout.frameDataOffsets[8], kFourGiB);
    EXPECT_GT(layout.fileSize, kFourGiB);

    UniqueFile file = OpenForReading(path);
    ASSERT_TRUE(file);
    FILE_STANDARD_INFO standard = {};
    // EndOfFile is the logical length, gap included, and AllocationSize is the space taken on
    // disk. Only a sparse file can be over 4 GiB in the first and under 64 MiB in the second.
    ASSERT_TRUE(GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof(standard)));
    EXPECT_EQ(static_cast<LONGLONG>(layout.fileSize), standard.EndOfFile.QuadPart);
    EXPECT_LT(standard.AllocationSize.QuadPart, 64ll << 20) << "the gap was written out";
    file.reset();

    // Takes the first frame, the last one and one between them, so that reads on both sides of the
    // 4 GiB mark are compared.
    for (DWORD i : {0u, 7u, 15u}) {
        const std::vector<BYTE> frame = ReadAt(path, layout.frameDataOffsets[i], 144000);
        EXPECT_TRUE(frame == dvtest::ExpectedFrame(recipe, i)) << "frame " << i;
    }
    // The gap is JUNK right after the header list, inside the first RIFF.
    const std::vector<BYTE> top = ReadAt(path, 0, 24);
    ASSERT_EQ(24u, top.size());
    // The header list's size field stands at 16 and counts from 20, so 20 plus that size is where
    // the next chunk begins. The last four of the 12 bytes are the first of the gap itself and
    // must read as zero.
    const std::vector<BYTE> gap = ReadAt(path, 20 + Le32(top, 16), 12);
    ASSERT_EQ(12u, gap.size());
    EXPECT_EQ(Fcc("JUNK"), Le32(gap, 0));
    EXPECT_EQ(0u, Le32(gap, 8));
}

TEST_F(FixtureFileTest, RefusesRecipesItCannotLayOut) {
    struct RefusedCase {
        const char* name;
        FixtureRecipe recipe;
    };
    FixtureRecipe noFrames = MakeRecipe(DvSystem::Pal625, 0);
    FixtureRecipe firstRiffTooLarge = MakeRecipe(DvSystem::Pal625, 2);
    // The gap alone is 4 GiB, which the 32-bit size field of a RIFF cannot express.
    firstRiffTooLarge.sparseGapBytes = kFourGiB;
    for (const RefusedCase& c :
         {RefusedCase{"no frames", noFrames}, RefusedCase{"first RIFF of 4 GiB", firstRiffTooLarge}}) {
        const std::string path = temp_.File("refused.avi");
        EXPECT_EQ(E_INVALIDARG, dvtest::WriteDvAvi(path, c.recipe)) << c.name;
        // The call reports this value when no such file exists. Both cases use the same name, so a
        // file left by the first would also show in the second.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << c.name << ": a file was left";
    }
}

}  // namespace
