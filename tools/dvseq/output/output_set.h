// The files one dvseq run writes: one output, or numbered parts of it. Every file is written
// under a temporary name beside its final one and takes the final name only when the whole run
// has succeeded, so a failed or interrupted run leaves no half-written output (and an existing
// file of that name untouched).
#pragma once

#include "dvseq/output/dv_avi_writer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dvclip {

enum class OutputFormat { RawDv, DvAvi, DvAviType2 };

// The format an output path asks for by its extension, .dv or .avi in any case.
bool OutputFormatOf(const std::wstring& path, OutputFormat* format);

// The name of part n (from 1) of an output: "out.avi" -> "out-001.avi"; "out" -> "out-001".
std::wstring PartPath(const std::wstring& outputPath, unsigned part);

// The name a file is written under until the run has succeeded.
std::wstring PendingPath(const std::wstring& finalPath);

// Where a commit keeps the older file of a final name until every part has its name.
std::wstring ReplacedPath(const std::wstring& finalPath);

// The final name of part `part` (from 0): the output itself when it is not split, else the
// part's name when it was given one, else its number.
std::wstring PartFinalPath(const std::wstring& outputPath, bool split, const std::vector<std::wstring>& partNames,
                           size_t part);

// Every file that a run of `parts` parts may write, replace or remove: each part's final and
// pending name, and the pending files of a killed run of the same output, which the set removes
// when it starts.
std::vector<std::wstring> FilesOfOutput(const std::wstring& outputPath, bool split, size_t parts,
                                        const std::vector<std::wstring>& partNames);

// The most frames of frameSize bytes that one file of at most `bytes` bytes holds, its headers
// and index counted; 0 when not even one fits.
ULONGLONG FramesThatFit(OutputFormat format, ULONGLONG bytes, DWORD frameSize);

class OutputSet {
public:
    // split: numbered parts, one per BeginPart; otherwise one file at outputPath.
    // streamInfo: the DVINFO an unsplit AVI stores as its format; null, and every part of a
    // split output, take it from the file's own first frame.
    OutputSet(std::wstring outputPath, OutputFormat format, bool split, const DVINFO* streamInfo,
              AviLayoutLimits limits = AviLayoutLimits());
    // Removes every file of the set that has not been committed. The constructor first removes
    // the .partial files that a killed run of the same output left.
    ~OutputSet();
    // [Flushed] Whether each part is flushed to disk as it is completed.
    void SetDurability(Durability durability) { durability_ = durability; }
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // With split: the final names of the parts, in order, instead of numbered ones. A pending
    // file of such a name that a killed run left is removed.
    void NameParts(std::vector<std::wstring> names);
    // The writer of the next part; the part before must have been ended. Without split, the one
    // part there is.
    FrameWriter* BeginPart();
    // Completes the current part. A part that received no frame leaves no file and takes no
    // number. On failure, failure says what went wrong.
    HRESULT EndPart(std::string* failure);
    // Gives every completed part its final name.
    HRESULT Commit(std::string* failure);

    // Final names of the completed parts, in order.
    const std::vector<std::wstring>& Paths() const { return finalPaths_; }
    ULONGLONG Frames() const { return frames_; }
    // Frames of each completed part, in the order of Paths().
    const std::vector<ULONGLONG>& PartFrames() const { return partFrames_; }
    ULONGLONG FrameBytes() const { return frameBytes_; }

private:
    void RemovePending();
    void RemoveStalePending();

    std::wstring outputPath_;
    OutputFormat format_;
    bool split_;
    DVINFO streamInfo_ = {};
    bool haveStreamInfo_ = false;
    AviLayoutLimits limits_;
    Durability durability_ = Durability::Flushed;
    std::unique_ptr<FrameWriter> current_;
    std::wstring currentFinal_;
    std::vector<std::wstring> partNames_;
    std::vector<std::wstring> finalPaths_;
    std::vector<std::wstring> pendingPaths_;
    bool committed_ = false;
    ULONGLONG frames_ = 0;
    std::vector<ULONGLONG> partFrames_;
    ULONGLONG frameBytes_ = 0;
};

}  // namespace dvclip
