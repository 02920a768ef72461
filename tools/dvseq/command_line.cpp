#include "command_line.h"

#include "output_set.h"

namespace dvclip {

namespace {

// The least part size the filter's byte limit takes.
constexpr DWORD kLeastSplitMegabytes = 2;

enum class OptionId { Output, List, SplitMb, Realtime, Module, Quiet, Help, Version };

struct OptionDefinition {
    OptionId id;
    char shortName;  // 0: none
    const char* longName;
    bool takesValue;
};

const OptionDefinition kOptions[] = {
    {OptionId::Output, 'o', "output", true},     {OptionId::List, 'l', "list", true},
    {OptionId::SplitMb, 0, "split-mb", true},    {OptionId::Realtime, 0, "realtime", false},
    {OptionId::Module, 0, "module", true},       {OptionId::Quiet, 'q', "quiet", false},
    {OptionId::Help, 'h', "help", false},        {OptionId::Version, 0, "version", false},
};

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
        options->output = value;
        return true;
    case OptionId::List: {
        ClipSource source;
        source.kind = ClipSource::Kind::CutList;
        source.listPath = value;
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
    case OptionId::Module:
        options->modulePath = value;
        return true;
    case OptionId::Quiet:
        options->quiet = true;
        return true;
    case OptionId::Help:
    case OptionId::Version:
        return true;
    }
    return true;
}

}  // namespace

CommandLineAction ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
    bool help = false, version = false, optionsEnded = false;
    unsigned clipArguments = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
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
            value = argv[++i];
        }
        if (recipe->id == OptionId::Help) help = true;
        if (recipe->id == OptionId::Version) version = true;
        if (!Apply(*recipe, value, options, error)) return CommandLineAction::UsageError;
    }

    if (help) return CommandLineAction::ShowHelp;
    if (version) return CommandLineAction::ShowVersion;
    if (options->output.empty()) {
        *error = "no output: give one with -o FILE";
        return CommandLineAction::UsageError;
    }
    OutputFormat format;
    if (!OutputFormatOf(options->output, &format)) {
        *error = "cannot tell the output format of '" + options->output + "': name a .dv or an .avi file";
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
           "Plays DV clips one after another through the DV clip source filter and writes\n"
           "them as one continuous DV stream.\n"
           "\n"
           "A CLIP is a type-1 DV AVI file with an optional frame range: PATH, PATH:FIRST\n"
           "or PATH:FIRST:COUNT (a COUNT of 0 plays to the end of the clip). Clips from\n"
           "arguments and cut lists play in the order they are given.\n"
           "\n"
           "A CUTLIST is a text file of one clip per line, 'PATH [FIRST [COUNT]]'; blank\n"
           "lines and lines starting with '#' are skipped, paths with blanks are written\n"
           "in double quotes, and relative paths are taken from the list's folder.\n"
           "Windows and Unix paths are both accepted.\n"
           "\n"
           "Options:\n"
           "  -o, --output=FILE    write the stream to FILE: a raw DV stream for .dv, a\n"
           "                       type-1 DV AVI for .avi (OpenDML past 1 GiB)\n"
           "  -l, --list=FILE      read clips from the cut list FILE (may be repeated)\n"
           "      --split-mb=N     write numbered parts of at most N MiB of frames each\n"
           "                       (N >= 2): OUTPUT-001.avi, OUTPUT-002.avi, ...\n"
           "      --realtime       play at the DV frame rate instead of as fast as possible\n"
           "      --module=PATH    create the filter from this module file instead of the\n"
           "                       registered class or the dvclipsource.ax beside dvseq\n"
           "  -q, --quiet          print nothing but errors\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Exit status: 0 when the whole stream was written, 1 when a clip was refused or\n"
           "the run failed (no output file is left then), 2 for a wrong command line.\n";
}

}  // namespace dvclip
