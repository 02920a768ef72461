/*
 * Gathers what the merge needs to know of a transfer, and fetches its frames again later.
 * ScanTransfer goes through the range once and keeps each frame's identity and damaged block
 * count; TransferFrames then reads single frames with their damage flags. The scan must succeed
 * first, since it sets the frame size used by the later reads. Both count frames from the start of
 * the range.
 */
#include "dvseq/archive/transfer_scan.h"

#include "dvseq/inspect/clip_scan.h"

#include "avi/avi_format.h"
#include "avi/dv_frame_damage.h"
#include "engine/clip_engine.h"

namespace dvclip {

namespace {

constexpr DWORD kAudioSamplesOffset = 8;

// A digest of the samples of every audio block of the frame (blocks 6, 22, ... of each DIF
// sequence), so that frames of one transfer and another with the same sound match.
std::uint64_t SoundDigest(const BYTE* frame, DWORD size) {
    std::uint64_t hash = 0x84222325CBF29CE4ull;
    for (DWORD sequence = 0; sequence + kDifSequenceSize <= size; sequence += kDifSequenceSize) {
        // With the 150 blocks of a DV sequence this visits 6, 22 and so on up to 134, nine blocks
        // in all.
        for (DWORD block = 6; block < kDifBlocksPerSequence; block += 16) {
            const BYTE* samples = frame + sequence + block * kDifBlockSize + kAudioSamplesOffset;
            for (DWORD i = 0; i < kDifBlockSize - kAudioSamplesOffset; i += 8) {
                std::uint64_t word = 0;
                for (DWORD b = 0; b < 8; ++b) word |= std::uint64_t(samples[i + b]) << (8 * b);
                hash = (hash ^ word) * 0x100000001B3ull;
                // The multiplication carries differences only towards the high bits; this folds
                // them back into the low ones.
                hash ^= hash >> 29;
            }
        }
    }
    return hash;
}

}  // namespace

// scan must be fresh, because the lists and totals are added to. identities and damagedBlocks grow
// together, so entry i of each belongs to frame i of the range.
bool ScanTransfer(const ClipRequest& range, TransferScan* scan, std::string* failure) {
    scan->range = range;
    ClipDetails details;
    const FrameVisitor visit = [&](const FrameReport& report) {
        FrameIdentity id;
        if (report.packs != nullptr) {
            const DvFramePacks& packs = *report.packs;
            id.hasTimecode = packs.hasTimecode;
            if (packs.hasTimecode) id.timecode = DvTimecodeFrameNumber(packs.timecode, packs.system);
            id.hasRecorded = packs.hasRecorded;
            if (packs.hasRecorded) id.recorded = DvRecordedSeconds(packs.recorded);
            // The digest reads audio at fixed places, so misplaced blocks rule it out as much as
            // damaged ones.
            id.hasSound = !report.damage.AudioDamaged() && report.damage.misplacedBlocks == 0;
            if (id.hasSound) id.sound = SoundDigest(report.bytes, report.size);
        }
        const DWORD blocks = DamagedBlocksOf(report.damage, report.size);
        scan->identities.push_back(id);
        scan->damagedBlocks.push_back(blocks);
        scan->damagedFrames += blocks != 0;
        scan->totalDamagedBlocks += blocks;
    };
    if (!ScanClip(range, 1.0, &details, failure, visit)) return false;
    scan->frameSize = details.frameSize;
    // A range of 500 frames from which only 480 were read fails here.
    if (details.framesRead < range.frameCount) {
        *failure = "the file ends after " + std::to_string(details.framesRead) + " of its " +
                   std::to_string(range.frameCount) + " frames";
        return false;
    }
    return true;
}

// One object serves one transfer: once it is open, the path is not looked at again.
HRESULT TransferFrames::Read(const TransferScan& transfer, DWORD frame, std::vector<BYTE>* bytes,
                             std::vector<std::uint8_t>* damaged) {
    const DWORD first = transfer.range.firstFrame + frame;
    HRESULT hr = S_OK;
    if (!open_) {
        ClipFormat format;
        hr = reader_.Open(transfer.range.path.c_str(), first, &format);
        // Set only on success, so a failed open is tried again at the next call.
        open_ = SUCCEEDED(hr);
    } else if (reader_.NextFrame() != first) {
        hr = reader_.MoveToFrame(first);
    }
    if (FAILED(hr)) return hr;
    bytes->resize(transfer.frameSize);
    hr = reader_.ReadFrame(bytes->data());
    if (FAILED(hr)) return hr;
    damaged->assign(kDvMaxFrameBlocks, 0);
    DvFrameDamage damage;
    ScanDvFrameDamage(bytes->data(), bytes->size(), &damage, damaged->data());
    return S_OK;
}

}  // namespace dvclip
