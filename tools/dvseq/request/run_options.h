// What a run is asked to do, as the command line says it: the clips and cut lists in their
// order, the job and its settings, and the exit codes a run answers with. Every part of dvseq
// reads it; only the command line (command_line.h) fills it in.
#pragma once

#include "dvseq/request/clip_request.h"

#include <string>
#include <vector>

namespace dvclip {

// The forms of a --scenes list: a cut list, an edit decision list, a table of values.
enum class SceneListFormat { CutList, Edl, Csv };

// One clip named on the command line, or a cut list to read, in the order given.
struct ClipSource {
    enum class Kind { Clip, CutList };
    Kind kind = Kind::Clip;
    ClipRequest clip;       // Kind::Clip
    std::wstring listPath;  // Kind::CutList, as written
};

// What a run does: play clips into DV output (Join), describe them (--info), write a cut list
// of their scenes (--scenes), report each damaged frame (--frames), merge transfers of one tape
// into one copy (--merge), or draw them: one frame (--picture), a contact sheet of their scenes
// (--contact-sheet), a report page (--report).
enum class JobKind { Join, Info, SceneList, Frames, Merge, Picture, ContactSheet, Report };

struct Options {
    JobKind job = JobKind::Join;
    std::wstring output;
    std::wstring captions;  // empty: none
    std::vector<ClipSource> sources;
    DWORD splitMegabytes = 0;  // 0: one output file
    bool realtime = false;
    std::wstring modulePath;  // empty: the registered class, else the module beside dvseq
    bool quiet = false;
    bool json = false;         // --info as one JSON document
    bool splitScenes = false;  // one output per scene
    bool splitClips = false;   // one output per clip
    bool nameByClip = false;   // with splitClips: outputs named by their clips instead of numbered
    bool nameByDate = false;   // with splitScenes: outputs named by their recording date and time
    unsigned aviType = 1;      // an .avi output's: 1 one interleaved stream, 2 DV and sound apart
    double gapSeconds = 1.0;   // how far the recording time may jump within a scene
    // --scenes: the form of the list (--format, else the output's extension).
    SceneListFormat sceneFormat = SceneListFormat::CutList;
    bool strict = false;        // refuse joins that change the sound or the picture shape
    bool salvage = false;       // write the whole frames of clips cut short
    unsigned pictureScale = 2;  // --picture: times the 1/8 picture
    // false: the output is left in the system's cache instead of being flushed to disk before
    // it takes its name.
    bool flush = true;
};

// Exit codes.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a refused clip, a failed run, an unwritable output
constexpr int kExitUsage = 2;    // the command line itself is wrong

}  // namespace dvclip
