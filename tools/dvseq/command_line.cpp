#include "command_line.h"

#include "output_set.h"
#include "engine/cut_list.h"

#include "base/text_encoding.h"

#include <cmath>
#include <cstdlib>

namespace dvclip {

namespace {

// The least part size the filter's byte limit takes.
constexpr DWORD kLeastSplitMegabytes = 2;

enum class OptionId {
    Output, List, SplitMb, Realtime, NoFlush, Module, Quiet, Help, Version,
    Info, Json, Scenes, SplitScenes, SplitClips, NameByClip, Gap, Strict, Salvage,
};

struct OptionDefinition {
    OptionId id;
    char shortName;  // 0: none
    const char* longName;
    bool takesValue;
};

const OptionDefinition kOptions[] = {
    {OptionId::Output, 'o', "output", true},     {OptionId::List, 'l', "list", true},
    {OptionId::SplitMb, 0, "split-mb", true},    {OptionId::Realtime, 0, "realtime", false},
    {OptionId::NoFlush, 0, "no-flush", false},   {OptionId::Module, 0, "module", true},
    {OptionId::Quiet, 'q', "quiet", false},      {OptionId::Help, 'h', "help", false},
    {OptionId::Version, 0, "version", false},
    {OptionId::Info, 0, "info", false},          {OptionId::Json, 0, "json", false},
    {OptionId::Scenes, 0, "scenes", false},      {OptionId::SplitScenes, 0, "split-scenes", false},
    {OptionId::SplitClips, 0, "split-clips", false}, {OptionId::NameByClip, 0, "name-by-clip", false},
    {OptionId::Gap, 0, "gap", true},             {OptionId::Strict, 0, "strict", false},
    {OptionId::Salvage, 0, "salvage", false},
};

// A number of seconds, whole or with a fraction ("1", "0.5"), not negative.
bool ParseSeconds(const std::string& text, double* seconds) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    *seconds = value;
    return true;
}

const OptionDefinition* FindLong(const std::string& name) {
    for (const OptionDefinition& recipe : kOptions)
        if (name == recipe.longName) return &recipe;
    return nullptr;
}

const OptionDefinition* FindShort(char name) {
    for (const OptionDefinition& recipe : kOptions)
        if (recipe.shortName != 0 && recipe.shortName == name) return &recipe;
    return nullptr;
}

bool Apply(const OptionDefinition& recipe, const std::string& value, Options* options, std::string* error) {
    switch (recipe.id) {
    case OptionId::Output:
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
        options->sources.push_back(source);
        return true;
    }
    case OptionId::SplitMb:
        if (!ParseFrameNumber(value, &options->splitMegabytes) || options->splitMegabytes < kLeastSplitMegabytes) {
            *error = "--split-mb takes a whole number of MiB, at least " + std::to_string(kLeastSplitMegabytes) +
                     " (not '" + value + "')";
            return false;
        }
        return true;
    case OptionId::Realtime:
        options->realtime = true;
        return true;
    case OptionId::NoFlush:
        options->flush = false;
        return true;
    case OptionId::Module:
        options->modulePath = WideFromUtf8(value);
        return true;
    case OptionId::Quiet:
        options->quiet = true;
        return true;
    case OptionId::Info:
        options->job = JobKind::Info;
        return true;
    case OptionId::Json:
        options->json = true;
        return true;
    case OptionId::Scenes:
        options->job = JobKind::SceneList;
        return true;
    case OptionId::SplitScenes:
        options->splitScenes = true;
        return true;
    case OptionId::SplitClips:
        options->splitClips = true;
        return true;
    case OptionId::NameByClip:
        options->nameByClip = true;
        return true;
    case OptionId::Gap:
        if (!ParseSeconds(value, &options->gapSeconds)) {
            *error = "--gap takes a number of seconds, such as 1 or 0.5 (not '" + value + "')";
            return false;
        }
        return true;
    case OptionId::Strict:
        options->strict = true;
        return true;
    case OptionId::Salvage:
        options->salvage = true;
        return true;
    case OptionId::Help:
    case OptionId::Version:
        return true;
    }
    return true;
}

// The options that go together, and the output each kind of run needs. seen: the options
// given, by id.
bool CheckCombination(const Options& options, const std::vector<bool>& seen, std::string* error) {
    auto given = [&](OptionId id) { return seen[static_cast<size_t>(id)]; };
    if (given(OptionId::Info) && given(OptionId::Scenes)) {
        *error = "--info and --scenes are runs of their own: give one of them";
        return false;
    }
    if (options.json && options.job != JobKind::Info) {
        *error = "--json goes with --info";
        return false;
    }
    const int splits = int(options.splitMegabytes != 0) + int(options.splitScenes) + int(options.splitClips);
    if (splits > 1) {
        *error = "--split-mb, --split-scenes and --split-clips each split the output their own way: give one";
        return false;
    }
    if (options.nameByClip && !options.splitClips) {
        *error = "--name-by-clip goes with --split-clips";
        return false;
    }
    if (given(OptionId::Gap) && options.job == JobKind::Join && !options.splitScenes) {
        *error = "--gap goes with --info, --scenes or --split-scenes";
        return false;
    }
    if (options.job != JobKind::Join) {
        const char* job = options.job == JobKind::Info ? "--info" : "--scenes";
        if (splits != 0 || options.strict || options.salvage || options.realtime) {
            *error = std::string(job) +
                     " writes no DV: --split-*, --strict, --salvage and --realtime go with a run that does";
            return false;
        }
        OutputFormat format;
        if (options.job == JobKind::SceneList && OutputFormatOf(options.output, &format)) {
            *error = "--scenes writes a cut list, not DV: name it LIST.dvcut (--split-scenes writes the scenes as DV)";
            return false;
        }
        if (options.job == JobKind::Info && !options.output.empty()) {
            *error = "--info prints to the console and takes no -o";
            return false;
        }
    }
    return true;
}

}  // namespace

CommandLineAction ParseCommandLine(int argc, const wchar_t* const* argv, Options* options, std::string* error) {
    bool help = false, version = false, optionsEnded = false;
    std::vector<bool> seen(static_cast<size_t>(OptionId::Salvage) + 1, false);
    unsigned clipArguments = 0;
    // Arguments are read in UTF-8, in which the options' ASCII letters are what they are and
    // every other character of a value passes through whole.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = Utf8FromWide(argv[i]);
        const OptionDefinition* recipe = nullptr;
        std::string value;
        bool haveValue = false;
        std::string shown;

        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            size_t equals = argument.find('=');
            std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            recipe = FindLong(name);
            shown = "--" + name;
            if (recipe == nullptr) {
                *error = "unrecognized option '" + shown + "'";
                return CommandLineAction::UsageError;
            }
            if (equals != std::string::npos) {
                if (!recipe->takesValue) {
                    *error = "option '" + shown + "' doesn't allow an argument";
                    return CommandLineAction::UsageError;
                }
                value = argument.substr(equals + 1);
                haveValue = true;
            }
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            recipe = FindShort(argument[1]);
            shown = argument.substr(0, 2);
            if (recipe == nullptr) {
                *error = "invalid option -- '" + argument.substr(1, 1) + "'";
                return CommandLineAction::UsageError;
            }
            if (argument.size() > 2) {
                if (!recipe->takesValue) {
                    *error = "option '" + shown + "' takes no argument (got '" + argument + "')";
                    return CommandLineAction::UsageError;
                }
                value = argument.substr(2);
                haveValue = true;
            }
        } else {
            ClipSource source;
            source.clip.origin = "argument " + std::to_string(++clipArguments);
            if (!ParseClipArgument(argument, &source.clip, error)) return CommandLineAction::UsageError;
            options->sources.push_back(source);
            continue;
        }

        if (recipe->takesValue && !haveValue) {
            if (i + 1 >= argc) {
                *error = "option '" + shown + "' requires an argument";
                return CommandLineAction::UsageError;
            }
            value = Utf8FromWide(argv[++i]);
        }
        seen[static_cast<size_t>(recipe->id)] = true;
        if (recipe->id == OptionId::Help) help = true;
        if (recipe->id == OptionId::Version) version = true;
        if (!Apply(*recipe, value, options, error)) return CommandLineAction::UsageError;
    }

    if (help) return CommandLineAction::ShowHelp;
    if (version) return CommandLineAction::ShowVersion;
    if (!CheckCombination(*options, seen, error)) return CommandLineAction::UsageError;
    if (options->job == JobKind::Join && options->output.empty()) {
        *error = "no output: give one with -o FILE";
        return CommandLineAction::UsageError;
    }
    OutputFormat format;
    if (options->job == JobKind::Join && !OutputFormatOf(options->output, &format)) {
        *error = "cannot tell the output format of '" + Utf8FromWide(options->output) +
                 "': name a .dv, .dif or .avi file";
        return CommandLineAction::UsageError;
    }
    if (options->sources.empty()) {
        *error = "no clips: name them as arguments or in a cut list (-l FILE)";
        return CommandLineAction::UsageError;
    }
    return CommandLineAction::Run;
}

std::string UsageText() {
    return "Usage: dvseq [OPTION]... -o OUTPUT CLIP...\n"
           "       dvseq [OPTION]... -o OUTPUT -l CUTLIST [CLIP]...\n"
           "       dvseq --info [--json] CLIP...\n"
           "       dvseq --scenes [--gap=SECONDS] [-o LIST.dvcut] CLIP...\n"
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
           "\n"
           "Options:\n"
           "  -o, --output=FILE    write the stream to FILE: a raw DV stream for .dv or .dif, a\n"
           "                       type-1 DV AVI for .avi (OpenDML past 1 GiB)\n"
           "  -l, --list=FILE      read clips from the cut list FILE (may be repeated)\n"
           "      --split-mb=N     write numbered parts of at most N MiB of frames each\n"
           "                       (N >= 2): OUTPUT-001.avi, OUTPUT-002.avi, ...\n"
           "      --split-scenes   write one numbered output per scene (see --scenes)\n"
           "      --split-clips    write one numbered output per clip\n"
           "      --name-by-clip   with --split-clips, name each output OUTPUT-CLIPNAME\n"
           "      --strict         refuse a run whose joins change the audio rate, the\n"
           "                       channels or the aspect ratio (dvseq warns otherwise)\n"
           "      --salvage        write the whole frames of clips cut short (a crash, a\n"
           "                       full disk) and tell how many frames were lost where\n"
           "      --realtime       play at the DV frame rate instead of as fast as possible\n"
           "      --no-flush       leave the output in the system's cache when it takes its\n"
           "                       name, instead of flushing it to disk first\n"
           "      --module=PATH    create the filter from this module file instead of the\n"
           "                       registered class or the dvclipsource.ax beside dvseq\n"
           "  -q, --quiet          print nothing but errors\n"
           "      --info           print what the clips' frames tell: system, aspect,\n"
           "                       audio, timecodes, recording times, and every break\n"
           "      --json           with --info, as one JSON document\n"
           "      --scenes         write a cut list of one line per scene (to -o, or to\n"
           "                       the console): a scene ends where the timecode breaks,\n"
           "                       the recording time jumps, a recording starts, or the\n"
           "                       system, aspect or audio changes\n"
           "      --gap=SECONDS    a recording time jump is one of more than SECONDS\n"
           "                       (default 1)\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Exit status: 0 when the whole stream was written, 1 when a clip was refused or\n"
           "the run failed (no output file is left then), 2 for a wrong command line.\n";
}

}  // namespace dvclip
