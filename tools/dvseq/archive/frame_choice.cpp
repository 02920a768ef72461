/*
 * Picks the least damaged of several copies of one frame and, where it can, patches its damaged
 * blocks from the others. The candidates are ranked once by damage, and that ranking decides both
 * the base and the order in which the others are asked for a block. The inputs are only read:
 * patches go into a copy of the base, which is handed over only if fewer blocks stay damaged than
 * before.
 */
#include "dvseq/archive/frame_choice.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace dvclip {

namespace {

constexpr DWORD kBlock = 80;

// Whether the two frames hold the same bytes in every block that both have sound.
bool AgreeWhereSound(const CandidateFrame& a, const CandidateFrame& b) {
    // A block that either frame has damaged proves nothing, so two frames with no block sound in
    // both agree.
    const DWORD blocks = a.size / kBlock;
    for (DWORD i = 0; i < blocks; ++i)
        if (!a.damaged[i] && !b.damaged[i] && std::memcmp(a.bytes + i * kBlock, b.bytes + i * kBlock, kBlock) != 0)
            return false;
    return true;
}

}  // namespace

FrameChoice ChooseFrame(const std::vector<CandidateFrame>& candidates) {
    FrameChoice choice;
    choice.blocksLent.assign(candidates.size(), 0);
    // The least damaged first; among equals, the earlier transfer.
    std::vector<size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return candidates[a].damagedBlocks < candidates[b].damagedBlocks; });
    const CandidateFrame& base = candidates[order[0]];
    choice.base = order[0];
    choice.damagedBlocks = base.damagedBlocks;
    if (base.damagedBlocks == 0 || candidates.size() == 1 || base.damaged == nullptr) return choice;

    // The frames that lend blocks: each agrees with every one taken before it.
    std::vector<size_t> lenders = {order[0]};
    for (size_t k = 1; k < order.size(); ++k) {
        const CandidateFrame& other = candidates[order[k]];
        if (other.damaged == nullptr || other.size != base.size) continue;
        bool agrees = true;
        // Agreeing with the base alone is not enough: where the base is damaged, only the other
        // lenders can contradict this frame.
        for (size_t lender : lenders) agrees = agrees && AgreeWhereSound(candidates[lender], other);
        if (agrees) lenders.push_back(order[k]);
    }
    std::vector<BYTE> frame(base.bytes, base.bytes + base.size);
    DWORD left = 0;
    const DWORD blocks = base.size / kBlock;
    for (DWORD i = 0; i < blocks; ++i) {
        if (!base.damaged[i]) continue;
        // The search starts past the base, whose own block is the damaged one; the first sound
        // lender wins, so the less damaged frame is preferred.
        const auto sound = std::find_if(lenders.begin() + 1, lenders.end(),
                                        [&](size_t lender) { return !candidates[lender].damaged[i]; });
        if (sound == lenders.end()) {
            ++left;
            continue;
        }
        std::memcpy(frame.data() + i * kBlock, candidates[*sound].bytes + i * kBlock, kBlock);
        ++choice.blocksLent[*sound];
    }
    // With 5 damaged blocks of which 3 are lent, left is 2 and the copy is used; with none lent,
    // left is 5 and the base stands as it was.
    if (left >= base.damagedBlocks) {
        choice.blocksLent.assign(candidates.size(), 0);
        return choice;
    }
    choice.rebuilt = true;
    choice.frame = std::move(frame);
    choice.damagedBlocks = left;
    return choice;
}

}  // namespace dvclip
