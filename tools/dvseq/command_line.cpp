/*
 * Turns the program's arguments into an Options record and an action: run, show help, show the
 * version, or report a usage error. ParseCommandLine walks the arguments once, finds each option
 * in the option table and lets Apply store its value, while other arguments become clips in the
 * order given. What depends on several options is judged only after the walk, by CheckCombination
 * and its helpers, from the finished record and the set of option ids seen. The first fault found
 * ends the parse with one message.
 */
#include "dvseq/command_line.h"

#include "dvseq/inspect/captions.h"
#include "dvseq/inspect/scene_edit_lists.h"
#include "dvseq/option_table.h"
#include "dvseq/output/output_set.h"
#include "dvseq/pictures/frame_picture.h"
#include "engine/cut_list.h"

#include "base/text_encoding.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <cstdlib>
#include <cwctype>
#include <set>

namespace dvclip {

namespace {

// The least part size the filter's byte limit takes.
constexpr DWORD kLeastSplitMegabytes = 2;

// Compares the tail letter by letter without regard to case, so "Tape.DVCUT" passes. A bare
// ".dvcut" passes too, while HasExtension wants at least one character before the extension.
bool EndsWithDvcut(const std::wstring& path) {
    const std::wstring extension = L".dvcut";
    if (path.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i)
        if (std::towlower(path[path.size() - extension.size() + i]) != extension[i]) return false;
    return true;
}

// A number of seconds, whole or with a fraction ("1", "0.5"), not negative.
bool ParseSeconds(const std::string& text, double* seconds) {
    // This keeps out forms strtod would accept by itself: signs, leading blanks, exponents,
    // hexadecimal, "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must have been used: "1.2.3" stops after "1.2", and "." converts nothing at
    // all. The finite test catches a run of digits too long for a double, which strtod turns into
    // infinity.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    *seconds = value;
    return true;
}

// Only the full name matches, so a shortened long option is reported as unrecognized.
const OptionDefinition* FindLong(const std::string& name) {
    for (const OptionDefinition& recipe : OptionTable())
        if (name == recipe.longName) return &recipe;
    return nullptr;
}

// A shortName of 0 marks an option that has a long form only; such entries are passed over.
const OptionDefinition* FindShort(char name) {
    for (const OptionDefinition& recipe : OptionTable())
        if (recipe.shortName != 0 && recipe.shortName == name) return &recipe;
    return nullptr;
}

// Stores one option and checks its value by itself. Whether it fits the other options is left to
// CheckCombination, since those that follow have not been read yet. The run options overwrite job
// one after another, which does no harm because two different ones are refused later from the set
// of ids seen.
bool Apply(const OptionDefinition& recipe, const std::string& value, Options* options, std::string* error) {
    switch (recipe.id) {
    case OptionId::Output:
        // The contact sheet and the report put their file name into the same field, so -o together
        // with either of them is refused as a second output, whichever comes first.
        if (!options->output.empty()) {
            *error = "only one output may be given";
            return false;
        }
        options->output = WideFromUtf8(value);
        return true;
    case OptionId::List: {
        ClipSource source;
        source.kind = ClipSource::Kind::CutList;
        source.listPath = WideFromUtf8(value);
        // The list is only noted here, not read. Lists and clips share one vector, which keeps
        // them in the order of the command line.
        options->sources.push_back(source);
        return true;
    }
    case OptionId::SplitMb:
        // The limit is checked after parsing, so "1" is a valid number and still refused, while
        // "2" is the smallest taken.
        if (!ParseFrameNumber(value, &options->splitMegabytes) || options->splitMegabytes < kLeastSplitMegabytes) {
            *error = "--split-mb takes a whole number of MiB, at least " + std::to_string(kLeastSplitMegabytes) +
                     " (not '" + value + "')";
            return false;
        }
        return true;
    case OptionId::Realtime: options->realtime = true; return true;
    case OptionId::NoFlush: options->flush = false; return true;
    case OptionId::Module: options->modulePath = WideFromUtf8(value); return true;
    case OptionId::Quiet: options->quiet = true; return true;
    case OptionId::Info: options->job = JobKind::Info; return true;
    case OptionId::Json: options->json = true; return true;
    case OptionId::Scenes: options->job = JobKind::SceneList; return true;
    case OptionId::Frames: options->job = JobKind::Frames; return true;
    case OptionId::Merge: options->job = JobKind::Merge; return true;
    case OptionId::Captions: {
        CaptionFormat format;
        options->captions = WideFromUtf8(value);
        // The format found is not kept; the call serves here only to refuse a name that does not
        // tell the kind of subtitles.
        if (!CaptionFormatOf(options->captions, &format)) {
            *error = "--captions writes subtitles: name them FILE.srt or FILE.vtt (not '" + value + "')";
            return false;
        }
        return true;
    }
    case OptionId::SplitScenes: options->splitScenes = true; return true;
    case OptionId::SplitClips: options->splitClips = true; return true;
    case OptionId::NameByClip: options->nameByClip = true; return true;
    case OptionId::AviType:
        if (value != "1" && value != "2") {
            *error = "--avi-type takes 1 or 2 (not '" + value + "')";
            return false;
        }
        options->aviType = value == "1" ? 1 : 2;
        return true;
    case OptionId::NameByDate: options->nameByDate = true; return true;
    case OptionId::Format:
        if (!SceneListFormatOf(value, &options->sceneFormat)) {
            *error = "--format takes dvcut, edl or csv (not '" + value + "')";
            return false;
        }
        return true;
    case OptionId::Gap:
        if (!ParseSeconds(value, &options->gapSeconds)) {
            *error = "--gap takes a number of seconds, such as 1 or 0.5 (not '" + value + "')";
            return false;
        }
        return true;
    case OptionId::Strict: options->strict = true; return true;
    case OptionId::Salvage: options->salvage = true; return true;
    case OptionId::Picture: {
        ClipSource source;
        source.clip.origin = "--picture";
        if (!ParseClipArgument(value, &source.clip, error)) return false;
        // A count of 0 means that none was given, so "PATH:120" passes and becomes one frame from
        // 120 on, while "PATH:120:5" is refused.
        if (source.clip.frameCount != 0) {
            *error = "--picture takes one frame, CLIP:FRAME (not '" + value + "')";
            return false;
        }
        source.clip.frameCount = 1;
        options->sources.push_back(source);
        options->job = JobKind::Picture;
        return true;
    }
    case OptionId::Scale: {
        DWORD scale = 0;
        if (!ParseFrameNumber(value, &scale) || scale < 1 || scale > kLargestPictureScale) {
            *error = "--scale takes a whole number from 1 to " + std::to_string(kLargestPictureScale) + " (not '" +
                     value + "')";
            return false;
        }
        options->pictureScale = scale;
        return true;
    }
    case OptionId::ContactSheet:
    case OptionId::Report:
        if (!options->output.empty()) {
            *error = "only one output may be given";
            return false;
        }
        // These two options carry their own output name as their value, so one option sets both
        // the file and the kind of run.
        options->output = WideFromUtf8(value);
        options->job = recipe.id == OptionId::Report ? JobKind::Report : JobKind::ContactSheet;
        return true;
    case OptionId::Help:
    // Nothing to store: ParseCommandLine notes both itself and acts on them after the last
    // argument.
    case OptionId::Version: return true;
    }
    return true;
}

// A merge writes DV, as a join does, or a cut list of the transfers it takes whole.
bool CheckMerge(const Options& options, int splits, std::string* error) {
    // A single source is enough when it is a cut list, since a list may name several transfers and
    // has not been read at this point.
    if (options.sources.size() < 2 &&
        std::none_of(options.sources.begin(), options.sources.end(),
                     [](const ClipSource& s) { return s.kind == ClipSource::Kind::CutList; })) {
        *error = "--merge takes two or more transfers of one tape";
        return false;
    }
    if (options.output.empty()) {
        *error = "no output: give --merge one with -o FILE (.dv, .avi, or a cut list .dvcut)";
        return false;
    }
    OutputFormat format;
    // A name that is no DV format is taken for a cut list first, and the next test then insists on
    // the .dvcut ending. A misspelt extension is thus refused and does not silently produce a
    // list.
    const bool cutList = !OutputFormatOf(options.output, &format);
    if (cutList && !EndsWithDvcut(options.output)) {
        *error = "cannot tell what to write to '" + Utf8FromWide(options.output) +
                 "': --merge writes a .dv, .dif or .avi file, or a cut list named .dvcut";
        return false;
    }
    // Each of these options shapes DV being written, which a cut list output has none of.
    if (cutList && (splits != 0 || options.salvage || options.realtime || !options.captions.empty())) {
        *error =
            "--merge -o LIST.dvcut writes a cut list, not DV: --split-*, --captions, --salvage and --realtime go with "
            "DV";
        return false;
    }
    return true;
}

// Gives the option's name as the table spells it, so that messages follow the table; empty for an
// id the table lacks.
std::string LongNameOf(OptionId id) {
    for (const OptionDefinition& recipe : OptionTable())
        if (recipe.id == id) return recipe.longName;
    return "";
}

// Whether the file name ends in the extension (ASCII, any case).
bool HasExtension(const std::wstring& path, const wchar_t* extension) {
    const std::wstring wanted(extension);
    // The name must be longer than the extension, so a path that is just ".png" does not count.
    // The extension passed in must be lower case, as only the path's letters are lowered.
    if (path.size() <= wanted.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (towlower(path[path.size() - wanted.size() + i]) != wanted[i]) return false;
    return true;
}

// A picture run's output is a picture or a page, named for what it holds; --picture draws one
// frame of one clip.
bool CheckPictureRun(const Options& options, const std::string& job, std::string* error) {
    const bool page = options.job == JobKind::Report;
    // Runs that draw nothing pass at once, so the caller need not tell them apart.
    if (options.job != JobKind::Picture && options.job != JobKind::ContactSheet && !page) return true;
    if (options.job == JobKind::Picture && options.output.empty()) {
        *error = "--picture writes a PNG file: give it with -o FILE.png";
        return false;
    }
    // A page may end in .html or .htm, a picture only in .png. An empty output fails here too,
    // which covers a contact sheet or report given an empty name.
    if (!HasExtension(options.output, page ? L".html" : L".png") && !(page && HasExtension(options.output, L".htm"))) {
        *error = job + " writes " + (page ? "an HTML page: name it FILE.html" : "a PNG picture: name it FILE.png") +
                 " (not '" + Utf8FromWide(options.output) + "')";
        return false;
    }
    // --picture has itself added one source, so any further clip, cut list or second --picture
    // makes the number differ from 1.
    if (options.job == JobKind::Picture && options.sources.size() != 1) {
        *error = "--picture draws one frame of one clip: give no other clips or cut lists";
        return false;
    }
    return true;
}

// The options that go together, and the output each kind of run needs. seen: the options
// given, by id.
bool CheckCombination(const Options& options, const std::set<OptionId>& seen, std::string* error) {
    // Asks whether an option was written at all, which the record cannot tell when the value given
    // equals the default.
    auto given = [&](OptionId id) { return seen.count(id) != 0; };
    const OptionId runs[] = {OptionId::Info,    OptionId::Scenes,       OptionId::Frames, OptionId::Merge,
                             OptionId::Picture, OptionId::ContactSheet, OptionId::Report};
    std::string runsGiven;
    for (OptionId run : runs) {
        if (!given(run)) continue;
        // At most one name is ever held, as the second one found ends the check. The pair is named
        // in the order of the array above, not of the command line: "--merge --info" is reported
        // as --info and --merge.
        if (!runsGiven.empty()) {
            *error = runsGiven + " and --" + LongNameOf(run) + " are runs of their own: give one of them";
            return false;
        }
        runsGiven = std::string("--") + LongNameOf(run);
    }
    if (given(OptionId::Scale) && options.job != JobKind::Picture) {
        *error = "--scale goes with --picture";
        return false;
    }
    if (options.json && options.job != JobKind::Info && options.job != JobKind::Frames &&
        options.job != JobKind::Merge) {
        *error = "--json goes with --info, --frames or --merge";
        return false;
    }
    // --split-mb may cut the scenes of --split-scenes further.
    const int splits =
        int(options.splitMegabytes != 0 && !options.splitScenes) + int(options.splitScenes) + int(options.splitClips);
    // --split-mb counts only without --split-scenes: the two together make 1 and pass, whereas
    // --split-mb with --split-clips makes 2 and is refused. The sum is used again below, where
    // anything but 0 means that some split was asked for.
    if (splits > 1) {
        *error =
            "--split-scenes and --split-clips each split the output their own way, and --split-mb cuts "
            "the output or its scenes: give one of the first two";
        return false;
    }
    if (options.nameByDate && !options.splitScenes) {
        *error = "--name-by-date goes with --split-scenes";
        return false;
    }
    if (options.nameByClip && !options.splitClips) {
        *error = "--name-by-clip goes with --split-clips";
        return false;
    }
    if (given(OptionId::Format) && options.job != JobKind::SceneList) {
        *error = "--format goes with --scenes";
        return false;
    }
    if (given(OptionId::Gap) &&
        ((options.job == JobKind::Join && !options.splitScenes) || options.job == JobKind::Picture)) {
        *error = "--gap goes with --info, --scenes, --frames, --split-scenes, --contact-sheet or --report";
        return false;
    }
    // A merge leaves here because it can write DV, so the rules below for runs that write none
    // must not reach it.
    if (options.job == JobKind::Merge) return CheckMerge(options, splits, error);
    if (options.job != JobKind::Join) {
        // Never empty here: a job other than a join is set only by one of the run options, and the
        // loop above has recorded its name.
        const std::string job = runsGiven;
        if (splits != 0 || options.strict || options.salvage || options.realtime || !options.captions.empty()) {
            *error = std::string(job) +
                     " writes no DV: --split-*, --captions, --strict, --salvage and --realtime go with a run that does";
            return false;
        }
        OutputFormat format;
        // Only names that mean DV are refused. A list name with some other extension passes, as
        // does a scene run without an output.
        if (options.job == JobKind::SceneList && OutputFormatOf(options.output, &format)) {
            *error = "--scenes writes a cut list, not DV: name it LIST.dvcut (--split-scenes writes the scenes as DV)";
            return false;
        }
        if ((options.job == JobKind::Info || options.job == JobKind::Frames) && !options.output.empty()) {
            *error = std::string(job) + " prints to the console and takes no -o";
            return false;
        }
        if (!CheckPictureRun(options, job, error)) return false;
    }
    return true;
}

}  // namespace

// Works in two stages: the loop reads and stores every argument, then the checks after it judge
// the whole, from help and version through the combinations to the output and the clips. On a
// usage error, options may be left partly filled and error holds the reason.
CommandLineAction ParseCommandLine(int argc, const wchar_t* const* argv, Options* options, std::string* error) {
    bool help = false, version = false, optionsEnded = false;
    std::set<OptionId> seen;
    unsigned clipArguments = 0;
    // Arguments are read in UTF-8, in which the options' ASCII letters are what they are and
    // every other character of a value passes through whole.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = Utf8FromWide(argv[i]);
        const OptionDefinition* recipe = nullptr;
        std::string value;
        bool haveValue = false;
        std::string shown;

        // After the first "--" everything is a clip, so a file whose name begins with a dash can
        // be given. A second "--" is then itself read as a clip.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            size_t equals = argument.find('=');
            // The name ends at the first equals sign, so a value may hold more of them. In
            // "--gap=0.5" the sign is at 5, which makes the name the 3 characters from 2 on,
            // "gap", and the value "0.5".
            std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            recipe = FindLong(name);
            shown = "--" + name;
            if (recipe == nullptr) {
                *error = "unrecognized option '" + shown + "'";
                return CommandLineAction::UsageError;
            }
            if (equals != std::string::npos) {
                if (recipe->valueName == nullptr) {
                    *error = "option '" + shown + "' doesn't allow an argument";
                    return CommandLineAction::UsageError;
                }
                value = argument.substr(equals + 1);
                // Recorded apart from the value because "--name=" gives an empty one on purpose;
                // without the flag the next argument would be swallowed in its place.
                haveValue = true;
            }
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not get this far: it is too short for the test above and is read as
            // a clip.
            recipe = FindShort(argument[1]);
            shown = argument.substr(0, 2);
            if (recipe == nullptr) {
                *error = "invalid option -- '" + argument.substr(1, 1) + "'";
                return CommandLineAction::UsageError;
            }
            // What follows the letter is its value, as in "-oa.avi", so several short flags cannot
            // be run together in one argument.
            if (argument.size() > 2) {
                if (recipe->valueName == nullptr) {
                    *error = "option '" + shown + "' takes no argument (got '" + argument + "')";
                    return CommandLineAction::UsageError;
                }
                value = argument.substr(2);
                haveValue = true;
            }
        } else {
            ClipSource source;
            // Counts clip arguments only, not options or cut lists, so the origin "argument 2" is
            // the second clip written on the command line. It is set before parsing the clip,
            // which receives the whole record.
            source.clip.origin = "argument " + std::to_string(++clipArguments);
            if (!ParseClipArgument(argument, &source.clip, error)) return CommandLineAction::UsageError;
            options->sources.push_back(source);
            continue;
        }

        if (recipe->valueName != nullptr && !haveValue) {
            if (i + 1 >= argc) {
                *error = "option '" + shown + "' requires an argument";
                return CommandLineAction::UsageError;
            }
            // The next argument is taken whatever it looks like, even when it begins with a dash
            // or is "--". Moving i on keeps it from being read again as a clip.
            value = Utf8FromWide(argv[++i]);
        }
        // A repeated option leaves one entry here, and its value is simply stored again: for
        // "--gap 1 --gap 2" the 2 holds.
        seen.insert(recipe->id);
        if (recipe->id == OptionId::Help) help = true;
        if (recipe->id == OptionId::Version) version = true;
        if (!Apply(*recipe, value, options, error)) return CommandLineAction::UsageError;
    }

    // Answered before the combinations are checked, so help needs no clips or output. An argument
    // that could not be parsed has already ended the loop with an error, even beside --help. When
    // both are given, help goes before the version.
    if (help) return CommandLineAction::ShowHelp;
    if (version) return CommandLineAction::ShowVersion;
    if (!CheckCombination(*options, seen, error)) return CommandLineAction::UsageError;
    // Without --format the kind of list follows the output's name; a format given explicitly wins
    // over the name.
    if (options->job == JobKind::SceneList && seen.count(OptionId::Format) == 0)
        options->sceneFormat = SceneListFormatOfPath(options->output);
    // Only a join is tested here, because CheckCombination has already settled what output each of
    // the other runs needs or refuses.
    if (options->job == JobKind::Join && options->output.empty()) {
        *error = "no output: give one with -o FILE";
        return CommandLineAction::UsageError;
    }
    OutputFormat format = OutputFormat::RawDv;
    // The format is looked up for a join only; for other runs it keeps its initial value, and the
    // test below looks at the job first.
    if (options->job == JobKind::Join && !OutputFormatOf(options->output, &format)) {
        *error =
            "cannot tell the output format of '" + Utf8FromWide(options->output) + "': name a .dv, .dif or .avi file";
        return CommandLineAction::UsageError;
    }
    if (seen.count(OptionId::AviType) != 0 && (options->job != JobKind::Join || format != OutputFormat::DvAvi)) {
        *error = "--avi-type goes with an .avi output";
        return CommandLineAction::UsageError;
    }
    // A cut list counts as a source though its contents are still unread, so an empty list is not
    // noticed here.
    if (options->sources.empty()) {
        *error = "no clips: name them as arguments or in a cut list (-l FILE)";
        return CommandLineAction::UsageError;
    }
    return CommandLineAction::Run;
}

// The option lines come from OptionHelpText, set between the fixed synopsis and the exit codes.
// The forms of a clip and of a cut list are spelled out here by hand, so a change to how they are
// parsed has to be repeated in this text.
std::string UsageText() {
    return "Usage: dvseq [OPTION]... -o OUTPUT CLIP...\n"
           "       dvseq [OPTION]... -o OUTPUT -l CUTLIST [CLIP]...\n"
           "       dvseq --info [--json] CLIP...\n"
           "       dvseq --scenes [--gap=SECONDS] [--format=dvcut|edl|csv] [-o LIST] CLIP...\n"
           "       dvseq --frames [--json] CLIP...\n"
           "       dvseq --merge [--json] [OPTION]... -o OUTPUT TRANSFER...\n"
           "Plays DV clips one after another through the DV clip source filter and writes\n"
           "them as one continuous DV stream.\n"
           "\n"
           "A CLIP is a DV file - a type-1 or type-2 DV AVI, or raw DV (.dv, .dif) - with\n"
           "an optional frame range: PATH, PATH:FIRST or PATH:FIRST:COUNT (a COUNT of 0\n"
           "plays to the end of the clip). Clips from arguments and cut lists play in the\n"
           "order they are given; kinds may be mixed.\n"
           "\n"
           "A CUTLIST is a text file of one clip per line, 'PATH [FIRST [COUNT]]', in\n"
           "UTF-8 (or else the ANSI code page); blank lines and everything from a '#'\n"
           "that begins a field on are skipped, paths with blanks are written in double\n"
           "quotes, and relative paths are taken from the list's folder.\n"
           "Windows and Unix paths are both accepted.\n"
           "\n" +
           OptionHelpText() +
           "\n"
           "Exit status: 0 when the whole stream was written, 1 when a clip was refused or\n"
           "the run failed (no output file is left then), 2 for a wrong command line.\n";
}

}  // namespace dvclip
