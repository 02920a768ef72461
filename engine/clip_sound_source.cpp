#include "engine/clip_sound_source.h"

#include "avi/avi_format.h"
#include "avi/dv_file_reader.h"
#include "base/win32_result.h"
#include "engine/clip_file_source.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dvclip {

namespace {

// Chunks up to this size are read whole, with their header, in one read; larger ones (a
// writer that puts seconds of sound in a chunk) piece by piece.
constexpr std::uint32_t kWholeChunkLimit = 1024 * 1024;
// Chunks that follow each other in the file (a writer's chunks of 1,024 samples, two or three
// to a frame) are read together, up to this many bytes.
constexpr std::uint32_t kRunBytes = 64 * 1024;
// The stream bytes the reader's walk hands over are kept in a window of this size; it takes
// chunks of up to half of it whose samples play within half of it from the frame being read
// (a writer's chunks of 1,024 samples a few frames either side of their pictures), so that
// sound stored far from its frames is not read twice.
constexpr std::size_t kPassedWindow = 256 * 1024;
constexpr std::size_t kPassedReach = kPassedWindow / 2;

}  // namespace

HRESULT ClipSoundSource::Open(const wchar_t* path, const DvFileFacts& facts, DWORD* reads) noexcept {
    Close();
    reads_ = reads;
    system_ = facts.system;
    if (!DvAudioRateOf(facts.soundStream.samplesPerSecond, &rate_)) return E_UNEXPECTED;
    chunkId_ = facts.soundStream.chunkId;
    quantisation_ = DvQuantisationOf(facts.soundStream);
    bytesPerSample_ = 2 * DvAudioChannels(quantisation_);
    videoStart_ = facts.start;
    soundStart_ = SoundStreamStartSample(facts.soundStream);
    UniqueFile file = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL);
    if (!file) return HresultFromLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return HresultFromLastError();
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
    ClipFileSource source(file.get(), reads);
    try {
        samples_.assign(std::size_t{DvAudioMostSamples(system_)} * bytesPerSample_, 0);
        AviFrameLocator locator(source, fileSize, facts.frameRule, facts.layout);
        AviLocateResult located = locator.FindMovi();
        if (located == AviLocateResult::Found) {
            located = LoadSoundChunks(source, fileSize, facts.soundStream, locator.MoviStart(), locator.MoviEnd(),
                                      &chunks_, &indexKind_);
        }
        if (located == AviLocateResult::ReadFailed) return source.Failure();
        if (located == AviLocateResult::NotFound) return E_FAIL;
        std::uint32_t largest = 0;
        for (const SoundChunk& chunk : chunks_)
            if (chunk.size <= kWholeChunkLimit && chunk.size > largest) largest = chunk.size;
        chunkData_.resize(std::max<std::size_t>(kRunBytes, kChunkHeaderSize + largest));
        passed_.resize(kPassedWindow);
    } catch (const std::bad_alloc&) {
        chunks_.clear();
        return E_OUTOFMEMORY;
    }
    heldFirst_ = heldEnd_ = 0;
    passedSize_ = 0;
    file_ = std::move(file);
    return S_OK;
}

void ClipSoundSource::Close() noexcept {
    file_.reset();
    chunks_.clear();
    heldFirst_ = heldEnd_ = 0;
    passedSize_ = 0;
}

HRESULT ClipSoundSource::FillFrame(BYTE* frame, DWORD frameNumber) noexcept {
    if (DvFrameCarriesSound(frame, system_)) return S_OK;
    const FrameSound sound = SoundOfFrame(frameNumber);
    const std::uint32_t samples = (sound.lead + sound.size) / bytesPerSample_;
    const BYTE* pcm = sound.lead == 0 ? Passed(sound.from, sound.size) : nullptr;
    if (!pcm && sound.lead == 0) {
        const HRESULT hr = FrameSamples(sound.from, sound.size, &pcm);
        if (FAILED(hr)) return hr;
    } else if (!pcm) {
        std::memset(samples_.data(), 0, sound.lead);
        const HRESULT hr = ReadStreamBytes(sound.from, sound.size, samples_.data() + sound.lead);
        if (FAILED(hr)) return hr;
        pcm = samples_.data();
    }
    if (quantisation_ == DvAudioQuantisation::Bits12) {
        WriteDvAudio12BitSamples(frame, system_, pcm, samples);
    } else {
        WriteDvAudioSamples(frame, system_, pcm, samples);
    }
    WriteDvAudioPacks(frame, system_, rate_, samples, quantisation_);
    return S_OK;
}

BYTE* ClipSoundSource::PassingChunkRoom(std::uint64_t dataPosition, std::uint32_t size, DWORD frameNumber) noexcept {
    // Mostly the chunk after the last one taken; else the index's chunk at that place, if any.
    std::size_t chunk = passedChunkEnd_;
    if (chunk >= chunks_.size() || chunks_[chunk].dataPosition != dataPosition) {
        const auto at = std::lower_bound(chunks_.begin(), chunks_.end(), dataPosition,
                                         [](const SoundChunk& c, std::uint64_t p) { return c.dataPosition < p; });
        if (at == chunks_.end() || at->dataPosition != dataPosition) return nullptr;
        chunk = static_cast<std::size_t>(at - chunks_.begin());
    }
    const SoundChunk& taking = chunks_[chunk];
    const std::uint64_t due = SoundOfFrame(frameNumber).from;
    const std::size_t room = std::size_t{size} + 1 + kChunkHeaderSize;
    if (taking.size != size || room > kPassedReach || taking.firstByte + size <= due ||
        taking.firstByte >= due + kPassedReach) {
        return nullptr;
    }
    if (passedSize_ == 0 || chunk != passedChunkEnd_) {
        passedFirst_ = taking.firstByte;
        passedBegin_ = 0;
        passedSize_ = 0;
    } else if (due > passedFirst_) {
        const std::size_t gone = static_cast<std::size_t>(std::min<std::uint64_t>(due - passedFirst_, passedSize_));
        passedFirst_ += gone;
        passedBegin_ += gone;
        passedSize_ -= gone;
    }
    if (passedBegin_ + passedSize_ + room > passed_.size()) {
        // What is kept is within reach of the frame, so it fits the window with the chunk.
        if (passedSize_ + room > passed_.size()) return nullptr;
        std::memmove(passed_.data(), &passed_[passedBegin_], passedSize_);
        passedBegin_ = 0;
    }
    passingChunk_ = chunk;
    return &passed_[passedBegin_ + passedSize_];
}

bool ClipSoundSource::HoldsFrame(DWORD frameNumber) const noexcept {
    const FrameSound sound = SoundOfFrame(frameNumber);
    return sound.size == 0 || Passed(sound.from, sound.size) != nullptr;
}

ClipSoundSource::FrameSound ClipSoundSource::SoundOfFrame(DWORD frameNumber) const noexcept {
    const std::uint64_t frame = std::uint64_t{videoStart_} + frameNumber;
    const std::uint64_t first = DvAudioFrameStart(system_, rate_, frame);
    const auto samples = static_cast<std::uint32_t>(DvAudioFrameStart(system_, rate_, frame + 1) - first);
    if (first >= soundStart_) return {0, (first - soundStart_) * bytesPerSample_, samples * bytesPerSample_};
    const auto silent = static_cast<std::uint32_t>(std::min<std::uint64_t>(soundStart_ - first, samples));
    return {silent * bytesPerSample_, 0, (samples - silent) * bytesPerSample_};
}

const BYTE* ClipSoundSource::Passed(std::uint64_t from, std::uint32_t size) const noexcept {
    if (from < passedFirst_ || from + size > passedFirst_ + passedSize_) return nullptr;
    return &passed_[passedBegin_ + static_cast<std::size_t>(from - passedFirst_)];
}

void ClipSoundSource::TookPassingChunk() noexcept {
    passedSize_ += chunks_[passingChunk_].size;
    passedChunkEnd_ = passingChunk_ + 1;
}

HRESULT ClipSoundSource::FrameSamples(std::uint64_t from, std::uint32_t size, const BYTE** pcm) noexcept {
    // Where one chunk in hand holds them all, they are taken where they lie.
    const std::size_t chunk = SoundChunkHolding(chunks_, from);
    if (chunk < chunks_.size() && from + size <= chunks_[chunk].firstByte + chunks_[chunk].size) {
        const HRESULT hr = TakeChunk(chunk);
        if (FAILED(hr)) return hr;
        if (heldWhole_) {
            const SoundChunk& at = chunks_[chunk];
            *pcm = &chunkData_[static_cast<std::size_t>(at.dataPosition - heldBase_ + (from - at.firstByte))];
            return S_OK;
        }
    }
    *pcm = samples_.data();
    return ReadStreamBytes(from, size, samples_.data());
}

HRESULT ClipSoundSource::ReadStreamBytes(std::uint64_t from, std::uint32_t size, BYTE* out) noexcept {
    for (std::size_t chunk = SoundChunkHolding(chunks_, from); size != 0 && chunk < chunks_.size(); ++chunk) {
        const SoundChunk& at = chunks_[chunk];
        const std::uint64_t offset = from - at.firstByte;
        const std::uint32_t take = static_cast<std::uint32_t>(at.size - offset < size ? at.size - offset : size);
        // The part the walk has handed over already (a range's first frame: its sound begins
        // before its picture, and ends in the chunks after it).
        if (const BYTE* passed = Passed(from, take)) {
            std::memcpy(out, passed, take);
        } else {
            HRESULT hr = TakeChunk(chunk);
            if (FAILED(hr)) return hr;
            if (heldWhole_) {
                std::memcpy(out, &chunkData_[static_cast<std::size_t>(at.dataPosition - heldBase_ + offset)], take);
            } else {
                hr = ReadAt(at.dataPosition + offset, out, take);
                if (FAILED(hr)) return hr;
            }
        }
        out += take;
        from += take;
        size -= take;
    }
    std::memset(out, 0, size);
    return S_OK;
}

HRESULT ClipSoundSource::TakeChunk(std::size_t chunk) noexcept {
    if (chunk >= heldFirst_ && chunk < heldEnd_) return S_OK;
    const SoundChunk& first = chunks_[chunk];
    heldWhole_ = first.size <= kWholeChunkLimit;
    // The chunk, and those right behind it in the file that fit the buffer with it.
    std::size_t end = chunk + 1;
    const std::uint64_t base = first.dataPosition - kChunkHeaderSize;
    std::uint64_t runEnd = first.dataPosition + (heldWhole_ ? first.size : 0);
    while (heldWhole_ && end < chunks_.size()) {
        const SoundChunk& next = chunks_[end];
        if (next.dataPosition - kChunkHeaderSize != runEnd + (chunks_[end - 1].size & 1) ||
            next.dataPosition + next.size - base > chunkData_.size()) {
            break;
        }
        runEnd = next.dataPosition + next.size;
        ++end;
    }
    heldFirst_ = heldEnd_ = 0;
    BYTE header[kChunkHeaderSize];
    BYTE* into = heldWhole_ ? chunkData_.data() : header;
    const HRESULT hr = ReadAt(base, into, static_cast<DWORD>(runEnd - base));
    if (FAILED(hr)) return hr;
    // The index said a chunk of the stream of this size starts at each place; the file must agree.
    for (std::size_t n = chunk; n < end; ++n) {
        const BYTE* at = into + static_cast<std::size_t>(chunks_[n].dataPosition - kChunkHeaderSize - base);
        if (Le32(at) != chunkId_ || Le32(at + 4) != chunks_[n].size) return E_FAIL;
    }
    heldBase_ = base;
    heldFirst_ = chunk;
    heldEnd_ = end;
    return S_OK;
}

// A seek and a plain read on the source's own handle: a read at an offset given with it
// (OVERLAPPED) costs a round trip to Wine's server, about 80 us here against 1 us for the seek.
HRESULT ClipSoundSource::ReadAt(std::uint64_t position, void* buffer, DWORD size) noexcept {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    DWORD done = 0;
    ++*reads_;
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) ||
        !ReadFile(file_.get(), buffer, size, &done, nullptr)) {
        return HresultFromLastError();
    }
    return done == size ? S_OK : E_FAIL;
}

}  // namespace dvclip
