// dvseq's options, each defined once: its names, its value, its group and its help. The parser
// reads the table, --help is written from it, and a check holds the README's table of options
// to it.
#pragma once

#include <string>
#include <vector>

namespace dvclip {

// What an option does, for the parser's switch.
enum class OptionId {
    Output,
    AviType,
    List,
    Merge,
    Captions,
    SplitMb,
    SplitScenes,
    SplitClips,
    NameByClip,
    NameByDate,
    Strict,
    Salvage,
    Info,
    Json,
    Scenes,
    Format,
    Frames,
    Gap,
    Picture,
    Scale,
    ContactSheet,
    Report,
    Realtime,
    NoFlush,
    Module,
    Quiet,
    Help,
    Version,
};

// The headings of --help (and of the README's table), in the order they are shown.
enum class OptionGroup { Writing, Splitting, Checking, Inspecting, Pictures, Running };

struct OptionDefinition {
    OptionId id;
    char shortName;  // 0: none
    const char* longName;
    const char* valueName;  // nullptr: the option takes no value
    OptionGroup group;
    const char* help;  // one paragraph, wrapped by --help; the README's row says the same
};

// The options, in the order --help lists them within their groups.
const std::vector<OptionDefinition>& OptionTable();

// The options part of --help: each group's heading, then its options, the help of each wrapped
// beside its names.
std::string OptionHelpText();

}  // namespace dvclip
