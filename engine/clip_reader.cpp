#include "engine/clip_reader.h"

#include "avi/dv_file_reader.h"
#include "engine/clip_file_source.h"
#include "engine/clip_sound_source.h"
#include "base/win32_result.h"
#include "engine/dv_stream_probe.h"

#include <cstring>
#include <new>

namespace dvclip {

namespace {

struct ChunkHeader {
    FOURCC id;
    DWORD size;
};

}  // namespace

ClipReader::ClipReader() noexcept = default;
ClipReader::~ClipReader() = default;

bool ClipReader::WritesStreamSound() const noexcept { return sound_ && sound_->IsOpen(); }

HRESULT ClipReader::Open(const wchar_t* path, DWORD firstFrame, ClipFormat* format,
                         FramePositioning positioning) noexcept {
    counts_ = FileAccessCounts{};
    positionedByIndex_ = false;
    locator_.reset();
    locatorSource_.reset();
    failure_ = ClipReadFailure::None;
    file_ = OpenClipFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file_) return Failed(HresultFromLastError(), ClipReadFailure::FileError);

    ClipFormat opened;
    DvFileFacts facts;
    HRESULT hr = Failed(ReadHeaders(&opened, &facts), ClipReadFailure::NotDvFile);
    layout_ = facts.layout;
    positioning_ = positioning;
    if (SUCCEEDED(hr)) hr = PositionOnFrame(firstFrame, positioning);
    if (sound_) sound_->Close();
    if (SUCCEEDED(hr) && facts.soundFromStream) hr = OpenSound(path, facts);
    if (FAILED(hr)) {
        locator_.reset();
        locatorSource_.reset();
        file_.reset();
        if (sound_) sound_->Close();
        return hr;
    }
    *format = opened;
    return S_OK;
}

HRESULT ClipReader::OpenSound(const wchar_t* path, const DvFileFacts& facts) noexcept {
    if (!sound_) sound_.reset(new (std::nothrow) ClipSoundSource);
    if (!sound_) return E_OUTOFMEMORY;
    return sound_->Open(path, facts, &counts_.reads);
}

HRESULT ClipReader::ReadHeaders(ClipFormat* format, DvFileFacts* facts) noexcept {
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file_.get(), &fileSize)) return HresultFromLastError();
    fileSize_ = static_cast<std::uint64_t>(fileSize.QuadPart);
    ClipFileSource source(file_.get(), &counts_.reads);
    DvFileVerdict verdict = DvFileVerdict::NotRecognised;
    try {
        verdict = ReadDvFile(source, fileSize_, DvFileCheck::HeadersOnly, facts);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (verdict == DvFileVerdict::ReadFailed) return source.Failure();
    if (verdict != DvFileVerdict::Taken) return E_FAIL;

    frameRule_ = facts->frameRule;
    chunked_ = facts->kind != DvFileKind::RawDv;

    format->frameSize = frameRule_.size;
    format->frameDuration = FrameDurationOf(facts->scale, facts->rate);
    format->dvInfo = ToDvInfo(facts->dvInfo);
    return S_OK;
}

HRESULT ClipReader::MoveToFrame(DWORD firstFrame) noexcept {
    if (!file_) return E_UNEXPECTED;
    failure_ = ClipReadFailure::None;
    if (firstFrame == nextFrame_) return S_OK;
    return PositionOnFrame(firstFrame, positioning_);
}

HRESULT ClipReader::Failed(HRESULT hr, ClipReadFailure failure) noexcept {
    if (SUCCEEDED(hr)) {
        failure_ = ClipReadFailure::None;
    } else if (hr == E_OUTOFMEMORY) {
        failure_ = ClipReadFailure::OutOfMemory;
    } else if (hr == E_FAIL) {
        failure_ = failure;
    } else {
        failure_ = ClipReadFailure::FileError;
    }
    return hr;
}

HRESULT ClipReader::PositionOnFrame(DWORD firstFrame, FramePositioning positioning) noexcept {
    headerAhead_ = false;
    soundAhead_ = false;
    nextFrame_ = firstFrame;
    site_ = ClipReadSite{};
    site_.frame = firstFrame;
    site_.fileSize = fileSize_;
    if (!chunked_) {
        // Whole frames only: a frame cut short at the end of the file is no frame.
        const std::uint64_t position = std::uint64_t{firstFrame} * frameRule_.size;
        site_.dataPosition = position;
        if (position + frameRule_.size > fileSize_) {
            return Failed(E_FAIL,
                          position < fileSize_ ? ClipReadFailure::FileEndsInFrame : ClipReadFailure::NoFrameThere);
        }
        return Failed(MoveTo(static_cast<LONGLONG>(position)), ClipReadFailure::FileError);
    }
    std::uint64_t chunkPosition = 0;
    AviLocateResult located = AviLocateResult::Found;
    try {
        if (!locator_) {
            std::unique_ptr<ClipFileSource> source(new ClipFileSource(file_.get(), &counts_.reads));
            std::unique_ptr<AviFrameLocator> locator(new AviFrameLocator(*source, fileSize_, frameRule_, layout_));
            located = locator->FindMovi();
            if (located == AviLocateResult::ReadFailed) return Failed(source->Failure(), ClipReadFailure::FileError);
            if (located == AviLocateResult::NotFound) return Failed(E_FAIL, ClipReadFailure::NotDvFile);
            locatorSource_ = std::move(source);
            locator_ = std::move(locator);
        }
        located = locator_->FindFrame(firstFrame, positioning, &chunkPosition);
        positionedByIndex_ = located == AviLocateResult::Found && locator_->UsedIndex();
        if (located == AviLocateResult::Found) standInData_ = locator_->StandInChunk() + kChunkHeaderSize;
    } catch (const std::bad_alloc&) {
        return Failed(E_OUTOFMEMORY, ClipReadFailure::OutOfMemory);
    }
    if (located == AviLocateResult::ReadFailed) return Failed(locatorSource_->Failure(), ClipReadFailure::FileError);
    if (located == AviLocateResult::NotFound) {
        site_.overrun = locator_->Overrun();
        return Failed(E_FAIL, site_.overrun.found ? ClipReadFailure::ChunkPastFileEnd : ClipReadFailure::NoFrameThere);
    }
    return Failed(MoveTo(static_cast<LONGLONG>(chunkPosition)), ClipReadFailure::FileError);
}

// Every step moves the file on by at least a chunk header, so the walk ends at the end of the
// file at the latest.
HRESULT ClipReader::SeekNextFrame(bool* dropped, ClipReadFailure* end) noexcept {
    *dropped = false;
    *end = ClipReadFailure::NoFrameThere;
    bool afterOther = soundAhead_;
    ChunkHeaderAt other = soundAheadChunk_;
    soundAhead_ = false;
    for (;;) {
        ChunkHeader header;
        HRESULT hr = S_OK;
        if (headerAhead_) {
            std::memcpy(&header, aheadHeader_, sizeof header);
            headerAhead_ = false;
        } else {
            hr = ReadExactly(&header, sizeof header);
        }
        if (FAILED(hr)) return hr;
        if (frameRule_.Matches(header.id, header.size)) return S_OK;
        // Its chunk has no data: the file stands on the next chunk's header already.
        if (frameRule_.IsDropped(header.id, header.size)) {
            *dropped = true;
            return S_OK;
        }
        if (locatorSource_ && frameRule_.MayBeDamagedFrame(header.id, header.size)) {
            bool frame = false;
            const AviLocateResult checked = IsDamagedFrameChunk(*locatorSource_, fileSize_, frameRule_,
                                                                position_ - sizeof header, header.size, &frame);
            if (checked == AviLocateResult::ReadFailed) return locatorSource_->Failure();
            // The looks behind the chunk read elsewhere in the file: back to its data.
            hr = MoveTo(static_cast<LONGLONG>(position_));
            if (FAILED(hr)) return hr;
            if (frame) return S_OK;
        }
        // Past the end of the file nothing more can be found: the file is cut short in the chunk,
        // or the chunk's size is damaged.
        if (header.id != kRiffId && header.id != kListId) {
            const ChunkHeaderAt chunk{position_ - sizeof header, header.id, header.size};
            if (position_ + header.size > fileSize_) {
                site_.overrun = ChunkOverrun{true, chunk, afterOther, other};
                *end = ClipReadFailure::ChunkPastFileEnd;
                return E_FAIL;
            }
            afterOther = true;
            other = chunk;
        }
        bool taken = false;
        hr = PassSoundChunk(header.id, header.size, &taken);
        if (FAILED(hr)) return hr;
        if (taken) continue;
        hr = MoveBy(static_cast<LONGLONG>(AviFrameLocator::DistanceToNextHeader(header.id, header.size)));
        if (FAILED(hr)) return hr;
    }
}

HRESULT ClipReader::ReadFrame(BYTE* buffer, DWORD capacity) noexcept {
    const DWORD frameSize = frameRule_.size;
    // The frame of a file whose frames are larger than the buffer stays unread, whoever made the
    // buffer and whatever it let through.
    if (capacity != 0 && capacity < frameSize) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    HRESULT hr = S_OK;
    // An even frame is followed right away by the next chunk's header (chunks are padded to
    // even sizes only), which can then come with the frame.
    const bool headerFits = chunked_ && capacity >= frameSize + kChunkHeaderRoom && frameSize % 2 == 0;
    // No further frame chunk before the end of the file, or the end inside the frame's data.
    bool dropped = false;
    if (chunked_) {
        ClipReadFailure end = ClipReadFailure::NoFrameThere;
        hr = SeekNextFrame(&dropped, &end);
        hr = Failed(hr, end);
    }
    const std::uint64_t data = position_;
    if (SUCCEEDED(hr) && dropped) {
        hr = Failed(ReadStandIn(buffer), ClipReadFailure::FileEndsInFrame);
    } else if (SUCCEEDED(hr)) {
        hr = Failed(headerFits ? ReadFrameAndNextHeader(buffer) : ReadExactly(buffer, frameSize),
                    ClipReadFailure::FileEndsInFrame);
        if (SUCCEEDED(hr)) standInData_ = data;
    }
    lastRepeated_ = SUCCEEDED(hr) && dropped;
    if (FAILED(hr)) {
        site_.frame = nextFrame_;
        site_.fileSize = fileSize_;
        if (failure_ == ClipReadFailure::FileEndsInFrame) site_.dataPosition = data;
    }
    if (SUCCEEDED(hr) && WritesStreamSound()) hr = Failed(PassSoundAhead(), ClipReadFailure::FileError);
    if (SUCCEEDED(hr) && WritesStreamSound())
        hr = Failed(sound_->FillFrame(buffer, nextFrame_), ClipReadFailure::FileError);
    if (SUCCEEDED(hr)) ++nextFrame_;
    return hr;
}

HRESULT ClipReader::ReadFrameAndNextHeader(BYTE* buffer) noexcept {
    const DWORD frameSize = frameRule_.size;
    DWORD read = 0;
    ++counts_.reads;
    if (!ReadFile(file_.get(), buffer, frameSize + kChunkHeaderRoom, &read, nullptr)) return HresultFromLastError();
    position_ += read;
    // Less than a header behind the frame: the file ends there (or in a torn header, which the
    // next frame's own read of it then finds, from the position it reads next).
    if (read < frameSize) return E_FAIL;
    if (read == frameSize + kChunkHeaderRoom) {
        std::memcpy(aheadHeader_, buffer + frameSize, kChunkHeaderRoom);
        headerAhead_ = true;
        return S_OK;
    }
    return MoveBy(-static_cast<LONGLONG>(read - frameSize));
}

HRESULT ClipReader::ReadStandIn(BYTE* buffer) noexcept {
    const std::uint64_t resume = position_;
    HRESULT hr = MoveTo(static_cast<LONGLONG>(standInData_));
    if (SUCCEEDED(hr)) hr = ReadExactly(buffer, frameRule_.size);
    if (SUCCEEDED(hr)) hr = MoveTo(static_cast<LONGLONG>(resume));
    return hr;
}

HRESULT ClipReader::PassSoundChunk(FOURCC id, DWORD size, bool* taken) noexcept {
    *taken = false;
    if (!WritesStreamSound() || id != sound_->ChunkId()) return S_OK;
    BYTE* room = sound_->PassingChunkRoom(position_, size, nextFrame_);
    if (!room) return S_OK;
    const DWORD data = size + (size & 1);
    DWORD read = 0;
    ++counts_.reads;
    if (!ReadFile(file_.get(), room, data + kChunkHeaderRoom, &read, nullptr)) return HresultFromLastError();
    position_ += read;
    *taken = true;
    // Short of the chunk, the file ends in it; short of the header, the next read finds the end.
    if (read >= size) sound_->TookPassingChunk();
    if (read == data + kChunkHeaderRoom) {
        std::memcpy(aheadHeader_, room + data, kChunkHeaderRoom);
        headerAhead_ = true;
    }
    return S_OK;
}

HRESULT ClipReader::PassSoundAhead() noexcept {
    // Chunks past the frame's sound are left to the walk to the next frame, which reads them
    // just as well, or to no one after a range's last frame.
    while (headerAhead_ && !sound_->HoldsFrame(nextFrame_)) {
        ChunkHeader header;
        std::memcpy(&header, aheadHeader_, sizeof header);
        headerAhead_ = false;
        const ChunkHeaderAt chunk{position_ - sizeof header, header.id, header.size};
        bool taken = false;
        const HRESULT hr = PassSoundChunk(header.id, header.size, &taken);
        if (FAILED(hr)) return hr;
        if (!taken) {
            headerAhead_ = true;
            return S_OK;
        }
        soundAhead_ = true;
        soundAheadChunk_ = chunk;
    }
    return S_OK;
}

BOOL ClipReader::Close() noexcept {
    if (sound_) sound_->Close();
    locator_.reset();
    locatorSource_.reset();
    return file_.close() ? TRUE : FALSE;
}

HRESULT ClipReader::ReadExactly(void* buffer, DWORD size) noexcept {
    DWORD read = 0;
    ++counts_.reads;
    if (!ReadFile(file_.get(), buffer, size, &read, nullptr)) return HresultFromLastError();
    position_ += read;
    return read == size ? S_OK : E_FAIL;
}

HRESULT ClipReader::MoveBy(LONGLONG distance) noexcept { return Seek(distance, FILE_CURRENT); }

HRESULT ClipReader::MoveTo(LONGLONG position) noexcept { return Seek(position, FILE_BEGIN); }

HRESULT ClipReader::Seek(LONGLONG distance, DWORD method) noexcept {
    LARGE_INTEGER move;
    move.QuadPart = distance;
    ++counts_.seeks;
    if (!SetFilePointerEx(file_.get(), move, &move, method)) return HresultFromLastError();
    position_ = static_cast<std::uint64_t>(move.QuadPart);
    return S_OK;
}

}  // namespace dvclip
