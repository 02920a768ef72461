/*
 * Holds the table of command-line options and lays out the help text from it. OptionTable hands
 * the table out as a vector, while OptionHelpText walks the array itself once per group and passes
 * each option through NamesOf for its left column and Wrapped for the text beside it. Widths are
 * counted in chars, which equal columns as long as names and help stay plain ASCII.
 */
#include "dvseq/option_table.h"

#include <iterator>

namespace dvclip {

namespace {

// One line per option. The help is plain text that the README's table repeats word for word
// (it may set names in `code` there). A new option is a line here, its OptionId, what it does
// in the parser's Apply, and its row in the README.
const OptionDefinition kOptions[] = {
    {OptionId::Output, 'o', "output", "FILE", OptionGroup::Writing,
     "write the stream to FILE: a raw DV stream for .dv or .dif, a type-1 DV AVI for .avi (OpenDML past 1 GiB)"},
    {OptionId::AviType, 0, "avi-type", "N", OptionGroup::Writing,
     "an .avi output of type 1 (the default: one interleaved DV stream) or 2 (a DV video stream and a PCM sound stream "
     "read out of the frames, for editors that want the sound apart; the frames stay as they are)"},
    {OptionId::List, 'l', "list", "FILE", OptionGroup::Writing, "read clips from the cut list FILE (may be repeated)"},
    {OptionId::Captions, 0, "captions", "FILE", OptionGroup::Writing,
     "beside the output, write subtitles of the recording date and time and the timecode of its frames on its own "
     "timeline: FILE.srt or FILE.vtt, a caption at every second of the recorder's clock and at every break (with "
     "--split-*, one file per part, named after it)"},
    {OptionId::Merge, 0, "merge", nullptr, OptionGroup::Writing,
     "take the clips as two or more transfers of one tape and write one copy with the fewest damaged blocks: each "
     "frame from the transfer whose frame is least damaged, or rebuilt from the blocks that are sound in some "
     "transfer; an -o of .dvcut writes the choice as a cut list of the transfers when every frame is taken whole"},
    {OptionId::SplitMb, 0, "split-mb", "N", OptionGroup::Splitting,
     "write numbered parts of at most N MiB each, headers and index counted (N of 2 or more): OUTPUT-001.avi, "
     "OUTPUT-002.avi, ...; joined, the parts are exactly the unsplit output; with --split-scenes, a scene longer than "
     "that is cut into parts of its own"},
    {OptionId::SplitScenes, 0, "split-scenes", nullptr, OptionGroup::Splitting,
     "write one numbered output per scene (as --scenes finds them): OUTPUT-001.avi, ...; joined, they are exactly the "
     "input"},
    {OptionId::SplitClips, 0, "split-clips", nullptr, OptionGroup::Splitting, "write one numbered output per clip"},
    {OptionId::NameByClip, 0, "name-by-clip", nullptr, OptionGroup::Splitting,
     "with --split-clips, name each output after its clip: OUTPUT-beach.avi, and OUTPUT-beach-2.avi for a second range "
     "of beach.avi"},
    {OptionId::NameByDate, 0, "name-by-date", nullptr, OptionGroup::Splitting,
     "with --split-scenes, name each output by the recording date and time of its scene, as capture tools do: "
     "OUTPUT-2004.07.15_14-30-00.avi, with -2, -3, ... for scenes of the same second and for the pieces of a scene "
     "that --split-mb cuts"},
    {OptionId::Strict, 0, "strict", nullptr, OptionGroup::Checking,
     "refuse, before anything is written, a run whose joins change the sound (from frames with sound to frames "
     "without, or back), the audio rate, the audio channels, the audio sample size or the aspect ratio (dvseq warns "
     "otherwise)"},
    {OptionId::Salvage, 0, "salvage", nullptr, OptionGroup::Checking,
     "write the whole frames of clips cut short (a crash, a full disk) and tell how many frames were lost where"},
    {OptionId::Info, 0, "info", nullptr, OptionGroup::Inspecting,
     "print what the clips' frames tell: system, aspect, audio, timecodes, recording times, and every break"},
    {OptionId::Json, 0, "json", nullptr, OptionGroup::Inspecting,
     "with --info, as one JSON document; with --frames, one JSON object a line"},
    {OptionId::Scenes, 0, "scenes", nullptr, OptionGroup::Inspecting,
     "write a cut list of one line per scene (to -o, or to the console): a scene ends where the timecode breaks, the "
     "recording time jumps, a recording starts, or the system, aspect or audio changes"},
    {OptionId::Format, 0, "format", "FORMAT", OptionGroup::Inspecting,
     "with --scenes: write the scenes as a cut list (dvcut, the default), as an edit decision list of CMX 3600 events "
     "with their source timecodes (edl), or as a table of comma-separated values (csv); an -o of .edl or .csv chooses "
     "the same"},
    {OptionId::Frames, 0, "frames", nullptr, OptionGroup::Inspecting,
     "print a line for every frame that carries damage or begins a scene: its frame number, timecode and recording "
     "date/time, and its damaged blocks by kind"},
    {OptionId::Gap, 0, "gap", "SECONDS", OptionGroup::Inspecting,
     "with --info, --scenes, --frames, --split-scenes, --contact-sheet or --report: a recording time jump is one of "
     "more than SECONDS (default 1)"},
    {OptionId::Picture, 0, "picture", "CLIP:FRAME", OptionGroup::Pictures,
     "write a picture of frame FRAME of CLIP to -o FILE.png, made of the frame's DC coefficients (1/8 of its size), "
     "twice that size and smoothed, in the frame's aspect ratio"},
    {OptionId::Scale, 0, "scale", "N", OptionGroup::Pictures,
     "with --picture, N times the 1/8 picture (1 to 8, default 2); 1 gives its samples as they are (90x72 or 90x60)"},
    {OptionId::ContactSheet, 0, "contact-sheet", "FILE", OptionGroup::Pictures,
     "write FILE.png: the first frame of every scene of the clips in a grid, each with its timecode and recording "
     "date"},
    {OptionId::Report, 0, "report", "FILE", OptionGroup::Pictures,
     "write FILE.html, one page to open in a browser: per clip a map of its scenes, damage and breaks, and per scene "
     "its first, middle and last pictures, timecodes, recording time, duration, aspect, sound and damage"},
    {OptionId::Realtime, 0, "realtime", nullptr, OptionGroup::Running,
     "play at the DV frame rate instead of as fast as possible"},
    {OptionId::NoFlush, 0, "no-flush", nullptr, OptionGroup::Running,
     "leave the output in the system's cache when it takes its name, instead of flushing it to disk first (so that a "
     "file under its real name is whole even after a crash; dvseq flushes as it writes, every 128 MB on a thread of "
     "its own, so the flush at the end finds little left)"},
    {OptionId::Module, 0, "module", "PATH", OptionGroup::Running,
     "create the filter from this module file instead of the registered class or the dvclipsource.ax beside dvseq"},
    {OptionId::Quiet, 'q', "quiet", nullptr, OptionGroup::Running, "print nothing but errors"},
    {OptionId::Help, 'h', "help", nullptr, OptionGroup::Running, "show this help and exit"},
    {OptionId::Version, 0, "version", nullptr, OptionGroup::Running, "show the version and exit"},
};

constexpr size_t kHelpColumn = 23;  // where the help of every option begins
// The longest line, without its newline. Help text gets what the left column leaves: 79 - 23 = 56
// characters a line.
constexpr size_t kLineWidth = 79;

// The switch has no default, so a compiler that checks enum switches can point out a group added
// without a heading. The empty string after it is reached just for a value with no case, and would
// print as a bare colon.
const char* HeadingOf(OptionGroup group) {
    switch (group) {
    case OptionGroup::Writing: return "Writing";
    case OptionGroup::Splitting: return "Splitting";
    case OptionGroup::Checking: return "Checking";
    case OptionGroup::Inspecting: return "Inspecting";
    case OptionGroup::Pictures: return "Pictures";
    case OptionGroup::Running: return "Running";
    }
    return "";
}

// "  -o, --output=FILE", or "      --strict" for an option without a short name.
std::string NamesOf(const OptionDefinition& option) {
    // Both branches give six characters ("  -o, " or six spaces), so the long names line up
    // whether or not an option has a short one.
    std::string names = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : std::string(6, ' ');
    names += std::string("--") + option.longName;
    // The null test is needed: appending a null pointer to a string is undefined. With a value
    // name, --captions gives six spaces and "--captions=FILE", 21 characters in all.
    if (option.valueName != nullptr) names += std::string("=") + option.valueName;
    return names;
}

// The help's words, laid into lines that begin at kHelpColumn; the first line follows the
// names when they leave room for it.
std::string Wrapped(const std::string& names, const std::string& help) {
    std::string text, line = names;
    // The 2 is the smallest gap between names and help. The 21 characters of --captions=FILE just
    // fit (21 + 2 = 23), while the 26 of --contact-sheet=FILE do not, so those names get a line of
    // their own and the help starts on the next.
    if (names.size() + 2 > kHelpColumn) {
        text = names + "\n";
        line.clear();
    }
    // Serves both cases: it pads short names up to the help column, and turns the cleared line
    // into a plain indent. It cannot cut names off, since those that remain here have at most 21
    // characters.
    line.resize(kHelpColumn, ' ');
    const std::string indent(kHelpColumn, ' ');
    size_t at = 0;
    // Tells a line that holds just names or indent from one that already has help on it. The first
    // word of a line gets no space before it and is never moved down, so a word of more than 56
    // characters stands alone and runs past the width instead of leaving an empty line above it.
    bool lineHasWord = false;
    while (at < help.size()) {
        size_t end = help.find(' ', at);
        // The last word has no space after it and ends with the text.
        if (end == std::string::npos) end = help.size();
        const std::string word = help.substr(at, end - at);
        // The 1 is the space that would join the word to the line; exactly 79 characters still
        // fit. For --strict, the line ending in "joins" is 23 + 53 = 76 long, and "change" would
        // make it 76 + 1 + 6 = 83, so it opens the next line.
        if (lineHasWord && line.size() + 1 + word.size() > kLineWidth) {
            text += line + "\n";
            line = indent;
            lineHasWord = false;
        }
        line += (lineHasWord ? " " : "") + word;
        lineHasWord = true;
        // Steps over the one space found. After the last word this is help.size() + 1, which ends
        // the loop. Two spaces in a row would yield an empty word and so an extra space in the
        // output, so the help texts keep to single spaces.
        at = end + 1;
    }
    // The line in progress has not been added to text yet, so it is added here; with an empty help
    // this is the names, padded to the help column.
    return text + line + "\n";
}

}  // namespace

const std::vector<OptionDefinition>& OptionTable() {
    // Built from the array on the first call and kept until the program ends, so callers may hold
    // the reference. The copies share the array's string literals.
    static const std::vector<OptionDefinition> table(std::begin(kOptions), std::end(kOptions));
    return table;
}

std::string OptionHelpText() {
    std::string text;
    // This list sets the order of the headings and has to name every group: options of a group
    // left out would vanish from the help without an error.
    for (OptionGroup group : {OptionGroup::Writing, OptionGroup::Splitting, OptionGroup::Checking,
                              OptionGroup::Inspecting, OptionGroup::Pictures, OptionGroup::Running}) {
        // An empty text marks the first group, so blank lines stand between groups but not before
        // the first.
        text += std::string(text.empty() ? "" : "\n") + HeadingOf(group) + ":\n";
        // The whole table is scanned for each group, so a group's options need not be adjacent
        // there; they come out in table order.
        for (const OptionDefinition& option : kOptions)
            if (option.group == group) text += Wrapped(NamesOf(option), option.help);
    }
    return text;
}

}  // namespace dvclip
