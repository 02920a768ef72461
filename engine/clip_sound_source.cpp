#include "engine/clip_sound_source.h"

#include "avi/avi_format.h"
#include "avi/dv_file_reader.h"
#include "base/win32_result.h"
#include "engine/clip_file_source.h"

#include <cstring>
#include <new>

namespace dvclip {

namespace {

// Chunks up to this size are read whole, with their header, in one read; larger ones (a
// writer that puts seconds of sound in a chunk) piece by piece.
constexpr std::uint32_t kWholeChunkLimit = 1024 * 1024;
constexpr std::uint32_t kBytesPerSample = 4;  // two channels of 16 bits

}  // namespace

HRESULT ClipSoundSource::Open(const wchar_t* path, const DvFileFacts& facts, DWORD* reads) noexcept {
    Close();
    reads_ = reads;
    system_ = facts.system;
    if (!DvAudioRateOf(facts.soundStream.samplesPerSecond, &rate_)) return E_UNEXPECTED;
    chunkId_ = facts.soundStream.chunkId;
    UniqueFile file = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL);
    if (!file) return HresultFromLastError();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return HresultFromLastError();
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
    ClipFileSource source(file.get(), reads);
    try {
        samples_.assign(std::size_t{DvAudioMostSamples(system_)} * kBytesPerSample, 0);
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
        chunkData_.resize(kChunkHeaderSize + largest);
    } catch (const std::bad_alloc&) {
        chunks_.clear();
        return E_OUTOFMEMORY;
    }
    heldChunk_ = chunks_.size();
    file_ = std::move(file);
    return S_OK;
}

void ClipSoundSource::Close() noexcept {
    file_.reset();
    chunks_.clear();
    heldChunk_ = 0;
}

HRESULT ClipSoundSource::FillFrame(BYTE* frame, DWORD frameNumber) noexcept {
    if (DvFrameCarriesSound(frame, system_)) return S_OK;
    const std::uint64_t first = DvAudioFrameStart(system_, rate_, frameNumber);
    const std::uint32_t samples = static_cast<std::uint32_t>(DvAudioFrameStart(system_, rate_, frameNumber + 1ull) - first);
    const HRESULT hr = ReadStreamBytes(first * kBytesPerSample, samples * kBytesPerSample, samples_.data());
    if (FAILED(hr)) return hr;
    WriteDvAudioSamples(frame, system_, samples_.data(), samples);
    WriteDvAudioPacks(frame, system_, rate_, samples);
    return S_OK;
}

HRESULT ClipSoundSource::ReadStreamBytes(std::uint64_t from, std::uint32_t size, BYTE* out) noexcept {
    std::size_t chunk = heldChunk_ < chunks_.size() && from >= chunks_[heldChunk_].firstByte
                            ? heldChunk_
                            : SoundChunkHolding(chunks_, from);
    while (size != 0 && chunk < chunks_.size()) {
        const SoundChunk& at = chunks_[chunk];
        if (from >= at.firstByte + at.size) {
            ++chunk;
            continue;
        }
        HRESULT hr = TakeChunk(chunk);
        if (FAILED(hr)) return hr;
        const std::uint64_t offset = from - at.firstByte;
        const std::uint32_t take = static_cast<std::uint32_t>(at.size - offset < size ? at.size - offset : size);
        if (heldWhole_) {
            std::memcpy(out, &chunkData_[kChunkHeaderSize + static_cast<std::size_t>(offset)], take);
        } else {
            hr = ReadAt(at.dataPosition + offset, out, take);
            if (FAILED(hr)) return hr;
        }
        out += take;
        from += take;
        size -= take;
    }
    std::memset(out, 0, size);
    return S_OK;
}

HRESULT ClipSoundSource::TakeChunk(std::size_t chunk) noexcept {
    if (chunk == heldChunk_) return S_OK;
    const SoundChunk& at = chunks_[chunk];
    heldWhole_ = at.size <= kWholeChunkLimit;
    const DWORD read = heldWhole_ ? static_cast<DWORD>(kChunkHeaderSize + at.size) : static_cast<DWORD>(kChunkHeaderSize);
    BYTE header[kChunkHeaderSize];
    BYTE* into = heldWhole_ ? chunkData_.data() : header;
    heldChunk_ = chunks_.size();
    const HRESULT hr = ReadAt(at.dataPosition - kChunkHeaderSize, into, read);
    if (FAILED(hr)) return hr;
    // The index said a chunk of the stream of this size starts here; the file must agree.
    if (Le32(into) != chunkId_ || Le32(into + 4) != at.size) return E_FAIL;
    heldChunk_ = chunk;
    return S_OK;
}

HRESULT ClipSoundSource::ReadAt(std::uint64_t position, void* buffer, DWORD size) noexcept {
    ClipFileSource source(file_.get(), reads_);
    std::uint32_t read = 0;
    if (!source.ReadAt(position, buffer, size, &read)) return source.Failure();
    return read == size ? S_OK : E_FAIL;
}

}  // namespace dvclip
