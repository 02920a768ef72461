// One transfer of a tape as a merge sees it: what each of its frames says about itself (the
// identity the transfers are lined up by) and how many of its blocks are damaged, read through
// the same clip reader and scan as --info; and its frames read again, in order, for the frames
// that need their blocks.
#pragma once

#include "dvseq/archive/transfer_alignment.h"
#include "dvseq/clips/clip_range.h"

#include "engine/clip_reader.h"

#include <string>
#include <vector>

namespace dvclip {

struct TransferScan {
    ClipRequest range;
    DWORD frameSize = 0;
    std::vector<FrameIdentity> identities;  // per frame of the range, from 0
    std::vector<DWORD> damagedBlocks;       // per frame; every block of a frame that is not DV
    ULONGLONG damagedFrames = 0;
    ULONGLONG totalDamagedBlocks = 0;
};

// False, with the reason, when the transfer cannot be read.
bool ScanTransfer(const ClipRequest& range, TransferScan* scan, std::string* failure);

// The frames of one transfer, read in rising order with one reader.
class TransferFrames {
public:
    // frame: of the transfer's range. bytes gets the frame and damaged its block flags.
    HRESULT Read(const TransferScan& transfer, DWORD frame, std::vector<BYTE>* bytes,
                 std::vector<std::uint8_t>* damaged);

private:
    ClipReader reader_;
    bool open_ = false;
};

}  // namespace dvclip
