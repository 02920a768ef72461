/*
 * Plans a copy of a tape from several transfers and hands it on as a list of frame ranges.
 * RunMergeJob checks the paths it will write, scans the transfers and has PlanMerge choose a
 * source for each tape position; RangesOf then turns the plan into ranges that a cut list can name
 * or the join can play. Frames patched from several transfers go to a temporary file, which must
 * be finished before the join reads it and must live until the join returns. The plan also carries
 * the counts that both forms of the report print.
 */
#include "dvseq/archive/merge_job.h"

#include "dvseq/archive/frame_choice.h"
#include "dvseq/archive/transfer_scan.h"
#include "dvseq/clips/clip_range.h"
#include "dvseq/clips/windows_path.h"
#include "dvseq/console/console_messages.h"
#include "dvseq/console/console_text.h"
#include "dvseq/console/json_writer.h"
#include "dvseq/job/sequence_job.h"
#include "dvseq/output/output_guard.h"
#include "dvseq/output/output_set.h"
#include "dvseq/output/raw_dv_writer.h"
#include "dvseq/output/whole_file.h"

#include "base/file_api_path.h"
#include "base/text_encoding.h"

namespace dvclip {

namespace {

// One frame of the merged copy.
struct MergedFrame {
    unsigned transfer = 0;  // the transfer of the frame taken whole, or the one rebuilt from
    DWORD frame = 0;        // of that transfer's range
    bool rebuilt = false;
    // Means something only when rebuilt is set.
    DWORD rebuiltIndex = 0;   // its place among the rebuilt frames
    DWORD damagedBlocks = 0;  // left in it
};

// What one transfer gave to the copy.
struct TransferShare {
    // Counts a frame taken as it stood, even one that is still damaged.
    ULONGLONG framesWhole = 0;
    ULONGLONG framesRebuiltFrom = 0;  // rebuilt frames that began as its frame
    ULONGLONG blocksLent = 0;         // its blocks in rebuilt frames in place of damaged ones
};

// framesWhole and framesRebuilt split the copy between them, so they add up to frames.size();
// framesDamaged cuts across both, since a whole or a rebuilt frame may still hold damage. shares
// is indexed by transfer, from 0.
struct MergePlan {
    std::vector<MergedFrame> frames;
    std::vector<TransferShare> shares;
    ULONGLONG framesWhole = 0;
    ULONGLONG framesRebuilt = 0;
    ULONGLONG framesDamaged = 0;  // still damaged in the copy
    ULONGLONG blocksDamaged = 0;
};

// The rebuilt frames, as raw DV beside the output while the run plays them; removed with the
// owner.
class RebuiltFrames {
public:
    explicit RebuiltFrames(std::wstring path) : path_(std::move(path)), writer_(path_) {}
    // Deletes whatever stands at the path, whether or not a frame was appended, so the path must
    // be checked against the inputs before an owner is made.
    ~RebuiltFrames() { DeleteFileW(FileApiPath(path_).c_str()); }
    // A copy would delete the file while the other owner still needs it.
    RebuiltFrames(const RebuiltFrames&) = delete;
    RebuiltFrames& operator=(const RebuiltFrames&) = delete;

    // index receives the frame's place in the file: 0 for the first one appended, 1 for the next.
    // A failed write still uses up a number, so the caller has to stop at the first failure.
    HRESULT Append(const std::vector<BYTE>& frame, DWORD* index) {
        *index = frames_++;
        return writer_.WriteFrame(frame.data(), static_cast<DWORD>(frame.size()));
    }
    HRESULT Finish() { return writer_.Finish(Durability::Cached); }
    const std::wstring& Path() const { return path_; }
    const std::string& Failure() const { return writer_.Failure(); }

private:
    // Declared before writer_, which is built from it; with the two swapped, the writer would be
    // given a string not yet constructed.
    std::wstring path_;
    RawDvWriter writer_;
    DWORD frames_ = 0;
};

// Settles one source for each tape position, in tape order. An undamaged frame, or a damaged one
// with a single holder, is settled from the scan's counts alone; only a damaged frame with several
// holders has its bytes read again. On false, the plan and the rebuilt file are half filled and
// must not be used.
bool PlanMerge(const std::vector<TransferScan>& transfers, RebuiltFrames* rebuilt, MergePlan* plan,
               std::string* failure) {
    std::vector<std::vector<FrameIdentity>> identities;
    for (const TransferScan& transfer : transfers) identities.push_back(transfer.identities);
    const std::vector<TapePosition> positions = AlignTransfers(identities);
    // One reader for each transfer, kept for the whole plan: a reader stays with the file it
    // opened first, and as a transfer's frames come in rising order, neighbouring frames are read
    // without a seek.
    std::vector<TransferFrames> readers(transfers.size());
    plan->shares.assign(transfers.size(), TransferShare());
    auto blocksOf = [&](const TransferFrame& f) { return transfers[f.transfer].damagedBlocks[f.frame]; };
    for (const TapePosition& position : positions) {
        size_t best = 0;
        // The strict comparison keeps the earliest holder on a tie: counts of 4, 2 and 2 pick
        // index 1. ChooseFrame breaks ties the same way.
        for (size_t i = 1; i < position.frames.size(); ++i)
            if (blocksOf(position.frames[i]) < blocksOf(position.frames[best])) best = i;
        MergedFrame merged;
        merged.transfer = position.frames[best].transfer;
        merged.frame = position.frames[best].frame;
        merged.damagedBlocks = blocksOf(position.frames[best]);
        if (merged.damagedBlocks != 0 && position.frames.size() > 1) {
            const size_t count = position.frames.size();
            // candidates only points into bytes and damaged, so both must outlive the ChooseFrame
            // call and must not be resized once their pointers are taken.
            std::vector<std::vector<BYTE>> bytes(count);
            std::vector<std::vector<std::uint8_t>> damaged(count);
            std::vector<CandidateFrame> candidates(count);
            for (size_t i = 0; i < count; ++i) {
                const TransferFrame& f = position.frames[i];
                const TransferScan& transfer = transfers[f.transfer];
                const HRESULT hr = readers[f.transfer].Read(transfer, f.frame, &bytes[i], &damaged[i]);
                if (FAILED(hr)) {
                    *failure = ClipName(f.transfer, transfer.range.path) + ": cannot read frame " +
                               std::to_string(ULONGLONG(transfer.range.firstFrame) + f.frame) + " again";
                    return false;
                }
                candidates[i] = {bytes[i].data(), transfer.frameSize, damaged[i].data(), blocksOf(f)};
            }
            const FrameChoice choice = ChooseFrame(candidates);
            // choice.base is an index into candidates, which runs parallel to position.frames; it
            // is not a transfer number, since a position may lack some transfers and hold another
            // twice.
            merged.transfer = position.frames[choice.base].transfer;
            merged.frame = position.frames[choice.base].frame;
            merged.damagedBlocks = choice.damagedBlocks;
            if (choice.rebuilt) {
                merged.rebuilt = true;
                if (FAILED(rebuilt->Append(choice.frame, &merged.rebuiltIndex))) {
                    *failure = "cannot write the rebuilt frames: " + rebuilt->Failure();
                    return false;
                }
                ++plan->shares[merged.transfer].framesRebuiltFrom;
                // The base's own entry is 0, and two frames of the same transfer add to one share.
                for (size_t i = 0; i < count; ++i)
                    plan->shares[position.frames[i].transfer].blocksLent += choice.blocksLent[i];
            }
        }
        if (merged.rebuilt) {
            ++plan->framesRebuilt;
        } else {
            ++plan->framesWhole;
            ++plan->shares[merged.transfer].framesWhole;
        }
        // After a rebuild this is what the loans left: a frame that had 5 damaged blocks and was
        // lent 3 counts as one damaged frame with 2 blocks.
        if (merged.damagedBlocks != 0) {
            ++plan->framesDamaged;
            plan->blocksDamaged += merged.damagedBlocks;
        }
        plan->frames.push_back(merged);
    }
    return true;
}

// The copy as ranges of the transfers and of the rebuilt frames, in order.
std::vector<ClipRequest> RangesOf(const MergePlan& plan, const std::vector<TransferScan>& transfers,
                                  const std::wstring& rebuiltPath) {
    std::vector<ClipRequest> ranges;
    for (const MergedFrame& merged : plan.frames) {
        const std::wstring& path = merged.rebuilt ? rebuiltPath : transfers[merged.transfer].range.path;
        // A rebuilt frame is numbered within the temporary file. A whole one is numbered within
        // its transfer's file, so frame 7 of a range that starts at 100 becomes 107.
        const DWORD frame =
            merged.rebuilt ? merged.rebuiltIndex : transfers[merged.transfer].range.firstFrame + merged.frame;
        // A frame that follows on in the same file extends the last range. Whole frames 10, 11 and
        // 12, then a rebuilt one, then 14 give three ranges: 3 frames from 10, the rebuilt frame,
        // and 1 frame from 14.
        if (!ranges.empty() && ranges.back().path == path &&
            ranges.back().firstFrame + ranges.back().frameCount == frame) {
            ++ranges.back().frameCount;
            continue;
        }
        ranges.push_back(
            ClipOfFrames(path, frame, 1, merged.rebuilt ? "rebuilt frames" : ClipName(merged.transfer, path)));
    }
    return ranges;
}

// Zero takes the plural: "0 blocks", "1 block", "2 blocks".
std::string Count(ULONGLONG count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "57, 80-82": the copy's frames that are still damaged.
std::string DamagedFramesText(const MergePlan& plan) {
    std::string text;
    for (size_t i = 0; i < plan.frames.size(); ++i) {
        if (plan.frames[i].damagedBlocks == 0) continue;
        // last runs to the end of the damaged stretch, and moving i there lets the loop go on
        // behind it, so no frame is listed twice. The numbers count from 0 in the copy.
        size_t last = i;
        while (last + 1 < plan.frames.size() && plan.frames[last + 1].damagedBlocks != 0) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(i) + (last == i ? "" : "-" + std::to_string(last));
        i = last;
    }
    return text;
}

// Transfers are numbered from 1 here and in the JSON. Each transfer's damage comes from its scan
// and the closing figures from the plan, so the two can be set against each other to see what the
// merge gained.
std::string ReportText(const MergePlan& plan, const std::vector<TransferScan>& transfers) {
    std::string text = "merged " + std::to_string(transfers.size()) + " transfers into " +
                       std::to_string(plan.frames.size()) + " frames\n";
    for (size_t t = 0; t < transfers.size(); ++t) {
        const TransferScan& transfer = transfers[t];
        const TransferShare& share = plan.shares[t];
        text += "  transfer " + std::to_string(t + 1) + ": " + Utf8FromWide(transfer.range.path) + "\n";
        text += "    frames:  " + std::to_string(transfer.identities.size()) + ", damaged " +
                std::to_string(transfer.damagedFrames) + " (" + Count(transfer.totalDamagedBlocks, "block", "blocks") +
                ")\n";
        text += "    gave:    " + Count(share.framesWhole, "frame", "frames") + " whole, " +
                Count(share.blocksLent, "block", "blocks") + " to rebuilt frames\n";
    }
    text += "  frames taken whole:     " + std::to_string(plan.framesWhole) + "\n";
    text += "  frames rebuilt:         " + std::to_string(plan.framesRebuilt) + "\n";
    text += "  frames still damaged:   " + std::to_string(plan.framesDamaged);
    if (plan.framesDamaged != 0)
        text += " (" + Count(plan.blocksDamaged, "block", "blocks") + "): " + DamagedFramesText(plan);
    return text + "\n";
}

// Gives the figures of the text report, and adds how many rebuilt frames began in each transfer
// and the source of every frame still damaged.
std::string ReportJson(const MergePlan& plan, const std::vector<TransferScan>& transfers, const std::wstring& output) {
    JsonWriter json;
    json.BeginObject();
    json.Key("output");
    json.String(Utf8FromWide(output));
    json.Key("transfers");
    json.BeginArray();
    for (size_t t = 0; t < transfers.size(); ++t) {
        json.BeginObject();
        json.Key("path");
        json.String(Utf8FromWide(transfers[t].range.path));
        json.Key("frames");
        json.Number(std::int64_t(transfers[t].identities.size()));
        json.Key("damaged_frames");
        json.Number(std::int64_t(transfers[t].damagedFrames));
        json.Key("damaged_blocks");
        json.Number(std::int64_t(transfers[t].totalDamagedBlocks));
        json.Key("frames_taken_whole");
        json.Number(std::int64_t(plan.shares[t].framesWhole));
        json.Key("frames_rebuilt_from");
        json.Number(std::int64_t(plan.shares[t].framesRebuiltFrom));
        json.Key("blocks_lent");
        json.Number(std::int64_t(plan.shares[t].blocksLent));
        json.EndObject();
    }
    json.EndArray();
    json.Key("frames");
    json.Number(std::int64_t(plan.frames.size()));
    json.Key("frames_taken_whole");
    json.Number(std::int64_t(plan.framesWhole));
    json.Key("frames_rebuilt");
    json.Number(std::int64_t(plan.framesRebuilt));
    json.Key("frames_still_damaged");
    json.Number(std::int64_t(plan.framesDamaged));
    json.Key("blocks_still_damaged");
    json.Number(std::int64_t(plan.blocksDamaged));
    json.Key("still_damaged");
    json.BeginArray();
    for (size_t i = 0; i < plan.frames.size(); ++i) {
        const MergedFrame& merged = plan.frames[i];
        if (merged.damagedBlocks == 0) continue;
        json.BeginObject();
        json.Key("frame");
        json.Number(std::int64_t(i));
        json.Key("blocks");
        json.Number(std::int64_t(merged.damagedBlocks));
        json.Key("transfer");
        json.Number(std::int64_t(merged.transfer + 1));
        json.Key("transfer_frame");
        // For a rebuilt frame this names the base it began as. The number is that of the file, not
        // of the range, and the first term is widened before the addition so that the sum cannot
        // wrap at 32 bits.
        json.Number(std::int64_t(transfers[merged.transfer].range.firstFrame) + merged.frame);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text();
}

// Any output name that OutputFormatOf does not match to a format is taken for a cut list; format
// is there only for the call.
bool IsCutListPath(const std::wstring& path) {
    OutputFormat format;
    return !OutputFormatOf(path, &format);
}

// Each line holds the quoted path, the first frame, the frame count and, behind a #, the origin; 3
// frames from frame 10 read "10 3" after the path. A Windows file name cannot contain a double
// quote, so the path needs no escaping.
std::string CutListText(const std::vector<ClipRequest>& ranges, size_t transfers) {
    std::string text = "# " + std::to_string(ranges.size()) + " ranges of " + std::to_string(transfers) +
                       " transfers, written by dvseq --merge\n";
    for (const ClipRequest& range : ranges)
        text += "\"" + Utf8FromWide(range.path) + "\" " + std::to_string(range.firstFrame) + " " +
                std::to_string(range.frameCount) + "    # " + range.origin + "\n";
    return text;
}

}  // namespace

// Every transfer is scanned before the first frame is chosen, and the output is begun only once
// the whole plan stands, so a failure up to that point leaves the output path untouched.
int RunMergeJob(const Options& options, const GatheredClips& gathered, ClipSourceProvider& provider,
                const std::wstring& modulePath, const InterruptSignal& interrupt, const LARGE_INTEGER& started) {
    std::wstring outputPath;
    std::string failure;
    if (!ResolvePath(options.output, L"", &outputPath, &failure)) {
        ReportError("-o " + Utf8FromWide(options.output) + ": " + failure);
        return kExitFailure;
    }
    // The rebuilt frames' file and a cut list are written here, before the join's own guard
    // looks at its outputs, so they are held against the transfers and lists first.
    const std::wstring rebuiltPath = outputPath + L".rebuilt.partial";
    std::vector<std::wstring> written = {rebuiltPath};
    if (IsCutListPath(outputPath))
        for (const std::wstring& file : FilesOfWholeFile(outputPath)) written.push_back(file);
    if (!OutputsSpareInputs(written, InputsOf(gathered))) {
        ReportError("nothing was written");
        return kExitFailure;
    }
    std::vector<ClipRequest> ranges;
    if (!ResolveClipRanges(gathered.clips, &ranges)) return kExitFailure;
    std::vector<TransferScan> transfers(ranges.size());
    for (size_t t = 0; t < ranges.size(); ++t) {
        if (!ScanTransfer(ranges[t], &transfers[t], &failure)) {
            ReportError(ClipName(t, ranges[t].path) + ": " + failure + "; nothing was written");
            return kExitFailure;
        }
        // Frames are compared and patched block by block at equal offsets, so each transfer needs
        // the frame size of the first.
        if (transfers[t].frameSize != transfers[0].frameSize) {
            ReportError(ClipName(t, ranges[t].path) + " is of another DV system than " + ClipName(0, ranges[0].path) +
                        ": transfers of one tape are of one system; nothing was written");
            return kExitFailure;
        }
    }
    // Lives to the end of the function because the join reads its file; every return from here on
    // removes that file.
    RebuiltFrames rebuilt(rebuiltPath);
    MergePlan plan;
    if (!PlanMerge(transfers, &rebuilt, &plan, &failure)) {
        ReportError(failure + "; nothing was written");
        return kExitFailure;
    }
    // The writer has to be done with the file before the join opens it.
    if (FAILED(rebuilt.Finish())) {
        ReportError("cannot write the rebuilt frames: " + rebuilt.Failure() + "; nothing was written");
        return kExitFailure;
    }
    // The clips are now the ranges of the copy, while the cut lists stay those of the request.
    const GatheredClips copy = {RangesOf(plan, transfers, rebuilt.Path()), gathered.cutLists};
    const std::string report = options.json ? ReportJson(plan, transfers, outputPath) : ReportText(plan, transfers);

    if (IsCutListPath(outputPath)) {
        // The temporary file goes when this function returns, so a range into it would name
        // nothing afterwards.
        if (plan.framesRebuilt != 0) {
            ReportError(std::to_string(plan.framesRebuilt) +
                        " frames are rebuilt from the blocks of several transfers, which no cut list of the transfers "
                        "can name: write the copy as .dv or .avi; nothing was written");
            return kExitFailure;
        }
        if (!WriteWholeFile(outputPath, CutListText(copy.clips, transfers.size()), &failure)) {
            ReportError(failure);
            return kExitFailure;
        }
        // quiet silences the text report but not the JSON document, which was asked for by its own
        // option.
        if (!options.quiet || options.json) WriteText(stdout, report);
        return kExitSuccess;
    }
    Options join = options;
    join.job = JobKind::Join;
    join.quiet = options.quiet || options.json;  // the document alone on stdout
    const int exitCode = JoinIntoOutputs(join, copy, provider, modulePath, interrupt, started);
    // The report was made before the join but goes out only after its success, so it never
    // describes a copy that was not finished.
    if (exitCode == kExitSuccess && (!options.quiet || options.json)) WriteText(stdout, report);
    return exitCode;
}

}  // namespace dvclip
