#include "dvseq/archive/transfer_alignment.h"

#include <algorithm>
#include <unordered_map>

namespace dvclip {

namespace {

std::uint64_t Mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash * 0xFF51AFD7ED558CCDull;
}

// The keys a frame is found by; 0 for none. Never 0 otherwise.
std::uint64_t TimeKey(const FrameIdentity& id) {
    if (!id.hasTimecode || !id.hasRecorded) return 0;
    return Mix(Mix(1, id.timecode), std::uint64_t(id.recorded)) | 1;
}

std::uint64_t SoundKey(const FrameIdentity& id) { return id.hasSound ? Mix(2, id.sound) | 1 : 0; }

// A frame given once or several times in a row, or a position of the tape so far.
struct Slot {
    FrameIdentity identity;
    std::vector<TransferFrame> frames;
};

void Learn(FrameIdentity* known, const FrameIdentity& more) {
    if (!known->hasTimecode && more.hasTimecode) known->hasTimecode = true, known->timecode = more.timecode;
    if (!known->hasRecorded && more.hasRecorded) known->hasRecorded = true, known->recorded = more.recorded;
    if (!known->hasSound && more.hasSound) known->hasSound = true, known->sound = more.sound;
}

void Join(Slot* slot, const Slot& unit) {
    Learn(&slot->identity, unit.identity);
    slot->frames.insert(slot->frames.end(), unit.frames.begin(), unit.frames.end());
}

// The transfer's frames with a repeat of the frame before (the same key, nothing contradicting)
// joined to it.
std::vector<Slot> UnitsOf(unsigned transfer, const std::vector<FrameIdentity>& frames) {
    std::vector<Slot> units;
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        const FrameIdentity& id = frames[i];
        if (!units.empty()) {
            const FrameIdentity& last = units.back().identity;
            const bool sameKey = (TimeKey(id) != 0 && TimeKey(id) == TimeKey(last)) ||
                                 (SoundKey(id) != 0 && SoundKey(id) == SoundKey(last));
            if (sameKey && IdentitiesAgree(id, last)) {
                units.back().frames.push_back({transfer, i});
                Learn(&units.back().identity, id);
                continue;
            }
        }
        units.push_back({id, {{transfer, i}}});
    }
    return units;
}

// Each key found at exactly one slot, to that slot.
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<Slot>& slots) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Add(TimeKey(slots[i].identity), i);
            Add(SoundKey(slots[i].identity), i);
        }
    }
    // The slot of the key when it is found once, else -1.
    long Find(std::uint64_t key) const {
        if (key == 0) return -1;
        const auto found = slots_.find(key);
        return found == slots_.end() || found->second < 0 ? -1 : found->second;
    }
    bool Unique(std::uint64_t key) const { return Find(key) >= 0; }

private:
    void Add(std::uint64_t key, size_t slot) {
        if (key == 0) return;
        const auto placed = slots_.emplace(key, long(slot));
        if (!placed.second && placed.first->second != long(slot)) placed.first->second = -1;
    }
    std::unordered_map<std::uint64_t, long> slots_;
};

struct Anchor {
    size_t unit;
    size_t slot;
};

// The longest run of anchors whose slots rise with their units (anchors come in unit order).
std::vector<Anchor> RisingAnchors(const std::vector<Anchor>& anchors) {
    std::vector<size_t> tails;                     // index of the anchor ending a run of each length
    std::vector<long> before(anchors.size(), -1);  // the anchor before each in its run
    for (size_t i = 0; i < anchors.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), anchors[i].slot,
                                         [&](size_t a, size_t slot) { return anchors[a].slot < slot; });
        if (at != tails.begin()) before[i] = long(*(at - 1));
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<Anchor> run;
    for (long i = tails.empty() ? -1 : long(tails.back()); i >= 0; i = before[size_t(i)])
        run.push_back(anchors[size_t(i)]);
    std::reverse(run.begin(), run.end());
    return run;
}

// Lines a transfer's units up with the slots of the tape so far.
std::vector<Slot> Merge(std::vector<Slot> slots, const std::vector<Slot>& units) {
    const KeyIndex slotKeys(slots), unitKeys(units);
    std::vector<Anchor> anchors;
    for (size_t u = 0; u < units.size(); ++u) {
        for (const std::uint64_t key : {TimeKey(units[u].identity), SoundKey(units[u].identity)}) {
            const long slot = slotKeys.Find(key);
            if (slot >= 0 && unitKeys.Unique(key) && IdentitiesAgree(slots[size_t(slot)].identity, units[u].identity)) {
                anchors.push_back({u, size_t(slot)});
                break;
            }
        }
    }
    std::vector<Anchor> kept = RisingAnchors(anchors);
    kept.push_back({units.size(), slots.size()});  // the ends, after the last anchor
    std::vector<Slot> merged;
    merged.reserve(slots.size() + units.size());
    size_t nextSlot = 0, nextUnit = 0;
    for (const Anchor& anchor : kept) {
        const size_t slotGap = anchor.slot - nextSlot, unitGap = anchor.unit - nextUnit;
        bool paired = slotGap == unitGap;
        for (size_t i = 0; paired && i < slotGap; ++i)
            paired = IdentitiesAgree(slots[nextSlot + i].identity, units[nextUnit + i].identity);
        for (size_t i = 0; i < slotGap; ++i) {
            merged.push_back(std::move(slots[nextSlot + i]));
            if (paired) Join(&merged.back(), units[nextUnit + i]);
        }
        if (!paired)
            for (size_t i = 0; i < unitGap; ++i) merged.push_back(units[nextUnit + i]);
        if (anchor.slot < slots.size()) {
            merged.push_back(std::move(slots[anchor.slot]));
            Join(&merged.back(), units[anchor.unit]);
        }
        nextSlot = anchor.slot + 1;
        nextUnit = anchor.unit + 1;
    }
    return merged;
}

}  // namespace

bool IdentitiesAgree(const FrameIdentity& a, const FrameIdentity& b) {
    return (!a.hasTimecode || !b.hasTimecode || a.timecode == b.timecode) &&
           (!a.hasRecorded || !b.hasRecorded || a.recorded == b.recorded) &&
           (!a.hasSound || !b.hasSound || a.sound == b.sound);
}

std::vector<TapePosition> AlignTransfers(const std::vector<std::vector<FrameIdentity>>& identities) {
    std::vector<Slot> slots;
    for (unsigned t = 0; t < identities.size(); ++t) slots = Merge(std::move(slots), UnitsOf(t, identities[t]));
    std::vector<TapePosition> positions(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) positions[i].frames = std::move(slots[i].frames);
    return positions;
}

}  // namespace dvclip
