/*
 * Tests the way from an argument array through ParseCommandLine to an action, a filled Options
 * and, on a usage error, a reason. The tests call it through Parse, which supplies the program
 * name. Accepted command lines are checked field by field, from spelling and order of sources to
 * the job kinds and their defaults; refused ones run as a table of cases, each matched against a
 * piece of its message. The clips and lists named here are never created by the tests, so the
 * results rest on the text of the arguments.
 */
#include "dvseq/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dvclip;

namespace {

// The vector is taken by value, so putting the program name in front leaves the caller's list
// alone; that matters for the spellings and the parameter cases, which are const. No null entry
// follows the last argument, so the count passed is the only bound on the array.
CommandLineAction Parse(std::vector<const wchar_t*> arguments, Options* options, std::string* error) {
    arguments.insert(arguments.begin(), L"dvseq");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(CommandLine, TakesOptionsInEveryCommonSpelling) {
    // The same settings in three forms: values as separate arguments, values attached to -o or
    // after an equals sign, and the clip ahead of the options. All three must give equal results,
    // so a new option belongs in each row as well as in the checks below.
    const std::vector<std::vector<const wchar_t*>> spellings = {
        {L"-o", L"out.avi", L"--split-mb", L"700", L"--realtime", L"--module", L"m.ax", L"-q", L"--no-flush", L"a.avi"},
        {L"-oout.avi", L"--no-flush", L"--split-mb=700", L"--realtime", L"--module=m.ax", L"--quiet", L"a.avi"},
        {L"a.avi", L"--output=out.avi", L"--module", L"m.ax", L"--split-mb", L"700", L"-q", L"--realtime",
         L"--no-flush"},
    };
    for (const auto& spelling : spellings) {
        // A new Options for each spelling keeps a value parsed from one row from passing the
        // checks of the next.
        Options options;
        std::string error;
        ASSERT_EQ(CommandLineAction::Run, Parse(spelling, &options, &error)) << error;
        EXPECT_EQ(L"out.avi", options.output);
        EXPECT_EQ(700u, options.splitMegabytes);
        EXPECT_TRUE(options.realtime);
        EXPECT_TRUE(options.quiet);
        // The switch is negative but the field positive, so --no-flush must leave flush false.
        EXPECT_FALSE(options.flush);
        EXPECT_EQ(L"m.ax", options.modulePath);
        ASSERT_EQ(1u, options.sources.size());
        EXPECT_EQ(L"a.avi", options.sources[0].clip.path);
    }
}

TEST(CommandLine, KeepsClipsAndCutListsInTheirOrder) {
    Options options;
    std::string error;
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"first.avi:5:10", L"-l", L"one.txt", L"-o", L"x.dv", L"--", L"-dash.avi", L"--list=two.txt"},
                    &options, &error));
    // After "--" everything is a clip, options included.
    ASSERT_EQ(4u, options.sources.size());
    EXPECT_EQ(ClipSource::Kind::Clip, options.sources[0].kind);
    EXPECT_EQ(L"first.avi", options.sources[0].clip.path);
    EXPECT_EQ(5u, options.sources[0].clip.firstFrame);
    // The second number of a range is a count, not a last frame: 5:10 means ten frames from frame
    // 5, that is 5 to 14.
    EXPECT_EQ(10u, options.sources[0].clip.frameCount);
    EXPECT_EQ("argument 1", options.sources[0].clip.origin);
    EXPECT_EQ(ClipSource::Kind::CutList, options.sources[1].kind);
    EXPECT_EQ(L"one.txt", options.sources[1].listPath);
    EXPECT_EQ(L"-dash.avi", options.sources[2].clip.path);
    // The number in an origin counts clips, not positions on the command line: -dash.avi is the
    // seventh argument given but the second clip. The cut list between them takes no number.
    EXPECT_EQ("argument 2", options.sources[2].clip.origin);
    EXPECT_EQ(L"--list=two.txt", options.sources[3].clip.path);
    EXPECT_EQ(L"x.dv", options.output);
}

// Names outside the ANSI code page, and beyond the BMP, reach the options as they were given;
// a range still splits off the clip's path.
TEST(CommandLine, KeepsEveryCharacterOfWideArguments) {
    Options options;
    std::string error;
    ASSERT_EQ(CommandLineAction::Run, Parse({L"-o", L"\u51FA\u529B.avi", L"--list=caf\u00E9.cut", L"--module",
                                             L"\u65E5\u672C\\m.ax", L"\u65E5\u672C\\\U0001F3AC.avi:7:3"},
                                            &options, &error))
        << error;
    EXPECT_EQ(L"\u51FA\u529B.avi", options.output);
    EXPECT_EQ(L"\u65E5\u672C\\m.ax", options.modulePath);
    ASSERT_EQ(2u, options.sources.size());
    EXPECT_EQ(L"caf\u00E9.cut", options.sources[0].listPath);
    // The last character of the name lies beyond the BMP and takes two UTF-16 units on Windows.
    // Both must survive when :7:3 is split off the end of the path.
    EXPECT_EQ(L"\u65E5\u672C\\\U0001F3AC.avi", options.sources[1].clip.path);
    EXPECT_EQ(7u, options.sources[1].clip.firstFrame);
    EXPECT_EQ(3u, options.sources[1].clip.frameCount);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
    Options options;
    std::string error;
    EXPECT_EQ(CommandLineAction::ShowHelp, Parse({L"--help"}, &options, &error));
    // Without -h this line would be a usage error, as it names a clip and no output; the request
    // for help must be honoured before such checks can refuse it.
    EXPECT_EQ(CommandLineAction::ShowHelp, Parse({L"-h", L"no-output.avi"}, &options, &error));
    EXPECT_EQ(CommandLineAction::ShowVersion, Parse({L"--version"}, &options, &error));
    EXPECT_NE(std::string::npos, UsageText().find("Usage: dvseq"));
}

TEST(CommandLine, TakesTheRunsThatReadWhatFramesSay) {
    Options options;
    std::string error;
    ASSERT_EQ(CommandLineAction::Run, Parse({L"--info", L"--json", L"a.avi:5:10"}, &options, &error)) << error;
    EXPECT_EQ(JobKind::Info, options.job);
    EXPECT_TRUE(options.json);
    // --info is accepted with no output at all, whereas a join without -o is refused with "no
    // output".
    EXPECT_TRUE(options.output.empty());

    // Options is put back to its defaults before each further parse, so no job, flag or gap left
    // from the last one can satisfy the checks that follow.
    options = Options();
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"--scenes", L"--gap=2.5", L"-o", L"list.dvcut", L"a.avi"}, &options, &error))
        << error;
    EXPECT_EQ(JobKind::SceneList, options.job);
    EXPECT_DOUBLE_EQ(2.5, options.gapSeconds);
    EXPECT_EQ(L"list.dvcut", options.output);

    options = Options();
    // A scene list needs no -o either, and without --gap the default of one second applies.
    ASSERT_EQ(CommandLineAction::Run, Parse({L"--scenes", L"a.avi"}, &options, &error)) << error;
    EXPECT_DOUBLE_EQ(1.0, options.gapSeconds) << "the default gap";

    options = Options();
    ASSERT_EQ(CommandLineAction::Run, Parse({L"--frames", L"--json", L"--gap=3", L"a.avi"}, &options, &error)) << error;
    EXPECT_EQ(JobKind::Frames, options.job);
    EXPECT_TRUE(options.json);
    EXPECT_DOUBLE_EQ(3.0, options.gapSeconds);

    options = Options();
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"--split-clips", L"--name-by-clip", L"--strict", L"--salvage", L"-o", L"x.dv", L"a.avi"},
                    &options, &error))
        << error;
    // Splitting and naming are flags on a join rather than job kinds of their own, so the job
    // stays Join with all four switches set.
    EXPECT_EQ(JobKind::Join, options.job);
    EXPECT_TRUE(options.splitClips && options.nameByClip && options.strict && options.salvage);

    options = Options();
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"--split-scenes", L"--gap", L"0", L"-o", L"x.avi", L"a.avi"}, &options, &error))
        << error;
    EXPECT_TRUE(options.splitScenes);
    // Zero is a valid gap, given here as a separate argument; a negative one such as -1 is refused
    // in the error cases.
    EXPECT_DOUBLE_EQ(0.0, options.gapSeconds);

    // Scenes cut further by size, named by their recording dates.
    options = Options();
    // --split-mb may be combined with --split-scenes, but not with --split-clips, which the error
    // cases refuse.
    ASSERT_EQ(
        CommandLineAction::Run,
        Parse({L"--split-scenes", L"--split-mb=700", L"--name-by-date", L"-o", L"x.avi", L"a.avi"}, &options, &error))
        << error;
    EXPECT_TRUE(options.splitScenes && options.nameByDate);
    EXPECT_EQ(700u, options.splitMegabytes);
}

TEST(CommandLine, TakesThePictureRuns) {
    Options options;
    std::string error;
    // The value of --picture is itself the clip, so no further clip is named. The capital
    // extension in a.PNG must be accepted as well.
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"--picture=a.avi:7", L"--scale", L"1", L"-o", L"a.PNG"}, &options, &error))
        << error;
    EXPECT_EQ(JobKind::Picture, options.job);
    ASSERT_EQ(1u, options.sources.size());
    EXPECT_EQ(L"a.avi", options.sources[0].clip.path);
    EXPECT_EQ(7u, options.sources[0].clip.firstFrame);
    // The argument gives only a first frame, :7, yet the count must come out as 1, because a
    // picture is made from a single frame. An explicit count of 2 is refused below.
    EXPECT_EQ(1u, options.sources[0].clip.frameCount) << "one frame";
    EXPECT_EQ(1u, options.pictureScale);

    options = Options();
    // Frame 0 is a valid choice and must not be taken for a missing frame number.
    ASSERT_EQ(CommandLineAction::Run, Parse({L"--picture", L"a.avi:0", L"-o", L"a.png"}, &options, &error)) << error;
    EXPECT_EQ(2u, options.pictureScale) << "the default scale";

    options = Options();
    // The value of --contact-sheet is the output, not a source. That leaves a.avi and the cut list
    // as the two sources, and makes an added -o a second output, which is refused below.
    ASSERT_EQ(CommandLineAction::Run,
              Parse({L"--contact-sheet", L"s.png", L"a.avi", L"-l", L"b.dvcut"}, &options, &error))
        << error;
    EXPECT_EQ(JobKind::ContactSheet, options.job);
    EXPECT_EQ(L"s.png", options.output);
    EXPECT_EQ(2u, options.sources.size());

    options = Options();
    // The report takes its output as the option's value too, and accepts .htm as well as .html.
    // Unlike the picture run, it also takes --gap.
    ASSERT_EQ(CommandLineAction::Run, Parse({L"--report=r.htm", L"--gap=3", L"a.avi"}, &options, &error)) << error;
    EXPECT_EQ(JobKind::Report, options.job);
    EXPECT_EQ(L"r.htm", options.output);
    EXPECT_DOUBLE_EQ(3.0, options.gapSeconds);
}

// One refused command line, without the program name, and a piece of text its message must
// contain.
struct UsageErrorCase {
    std::vector<const wchar_t*> arguments;
    const char* mentioned;
};

class CommandLineError : public testing::TestWithParam<UsageErrorCase> {};

// Only a fragment is searched for, so a message may be reworded around it, but the fragment itself
// must stay. The whole message is printed when the search fails.
TEST_P(CommandLineError, IsAUsageErrorWithAReason) {
    Options options;
    std::string error;
    EXPECT_EQ(CommandLineAction::UsageError, Parse(GetParam().arguments, &options, &error));
    EXPECT_NE(std::string::npos, error.find(GetParam().mentioned)) << error;
}

// Many rows break just one rule, but some could be refused for several reasons, and the fragment
// then fixes which one is reported. Edges of ranges are covered: 4294967296 is one more than a
// 32-bit count can hold, --split-mb 1 lies just under the least value of 2, and --scale 0 just
// under 1. In -qv the v counts as an argument to -q, not as a second option. A row for a new
// option should quote the part of the message that sets its reason apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineError,
    testing::Values(
        UsageErrorCase{{L"a.avi"}, "no output"}, UsageErrorCase{{L"-o", L"out.avi"}, "no clips"},
        UsageErrorCase{{L"-o", L"out.mov", L"a.avi"}, ".dv, .dif or .avi"},
        UsageErrorCase{{L"-o", L"out", L"a.avi"}, ".dv, .dif or .avi"},
        UsageErrorCase{{L"-o", L"a.avi", L"-o", L"b.avi", L"c.avi"}, "only one output"},
        UsageErrorCase{{L"-o"}, "requires an argument"},
        UsageErrorCase{{L"a.avi", L"--output"}, "requires an argument"},
        UsageErrorCase{{L"-o", L"x.avi", L"--frobnicate", L"a.avi"}, "unrecognized option '--frobnicate'"},
        UsageErrorCase{{L"-o", L"x.avi", L"-z", L"a.avi"}, "invalid option -- 'z'"},
        UsageErrorCase{{L"-o", L"x.avi", L"--realtime=yes", L"a.avi"}, "doesn't allow an argument"},
        UsageErrorCase{{L"-o", L"x.avi", L"-qv", L"a.avi"}, "takes no argument"},
        UsageErrorCase{{L"-o", L"x.avi", L"--split-mb", L"1", L"a.avi"}, "at least 2"},
        // A bad range names the bad number, rather than a file that is not found.
        UsageErrorCase{{L"-o", L"x.avi", L"clip.avi:-1:5"}, "first frame '-1' is not a frame number"},
        UsageErrorCase{{L"-o", L"x.avi", L"clip.avi:10:abc"}, "frame count 'abc' is not a frame number"},
        UsageErrorCase{{L"-o", L"x.avi", L"clip.avi:5:5:5"}, "not '5:5:5'"},
        UsageErrorCase{{L"-o", L"x.avi", L"--split-mb", L"lots", L"a.avi"}, "'lots'"},
        UsageErrorCase{{L"-o", L"x.avi", L"a.avi:1:4294967296"}, "frame count '4294967296' is not a frame number"},
        UsageErrorCase{{L"--info", L"--scenes", L"a.avi"}, "give one of them"},
        UsageErrorCase{{L"--frames", L"--info", L"a.avi"}, "give one of them"},
        UsageErrorCase{{L"--captions", L"subs.txt", L"-o", L"x.avi", L"a.avi"}, "FILE.srt or FILE.vtt"},
        UsageErrorCase{{L"--info", L"--captions=s.srt", L"a.avi"}, "writes no DV"},
        UsageErrorCase{{L"--merge", L"--captions=s.vtt", L"-o", L"x.dvcut", L"a.avi", L"b.avi"}, "writes a cut list"},
        UsageErrorCase{{L"--merge", L"-o", L"x.avi", L"a.avi"}, "two or more transfers"},
        UsageErrorCase{{L"--merge", L"-o", L"x.txt", L"a.avi", L"b.avi"}, "named .dvcut"},
        UsageErrorCase{{L"--frames", L"-o", L"x.avi", L"a.avi"}, "--frames prints to the console"},
        UsageErrorCase{{L"--frames", L"--split-mb=5", L"a.avi"}, "--frames writes no DV"},
        UsageErrorCase{{L"--json", L"-o", L"x.avi", L"a.avi"}, "--json goes with --info"},
        UsageErrorCase{{L"--info", L"-o", L"x.txt", L"a.avi"}, "takes no -o"},
        UsageErrorCase{{L"--info", L"--strict", L"a.avi"}, "writes no DV"},
        UsageErrorCase{{L"--scenes", L"--split-scenes", L"-o", L"x.avi", L"a.avi"}, "writes no DV"},
        UsageErrorCase{{L"--info"}, "no clips"},
        UsageErrorCase{{L"--split-clips", L"--split-mb", L"2", L"-o", L"x.avi", L"a.avi"}, "give one"},
        UsageErrorCase{{L"--name-by-date", L"-o", L"x.avi", L"a.avi"}, "goes with --split-scenes"},
        UsageErrorCase{{L"--avi-type=3", L"-o", L"x.avi", L"a.avi"}, "takes 1 or 2 (not '3')"},
        UsageErrorCase{{L"--avi-type=2", L"-o", L"x.dv", L"a.avi"}, "goes with an .avi output"},
        UsageErrorCase{{L"--info", L"--avi-type=2", L"a.avi"}, "goes with an .avi output"},
        UsageErrorCase{{L"--split-clips", L"--name-by-date", L"-o", L"x.avi", L"a.avi"}, "goes with --split-scenes"},
        UsageErrorCase{{L"--split-clips", L"--split-scenes", L"-o", L"x.avi", L"a.avi"}, "give one"},
        UsageErrorCase{{L"--name-by-clip", L"-o", L"x.avi", L"a.avi"}, "goes with --split-clips"},
        UsageErrorCase{{L"--gap=2", L"-o", L"x.avi", L"a.avi"}, "--gap goes with"},
        UsageErrorCase{{L"--scenes", L"--gap=-1", L"a.avi"}, "'-1'"},
        UsageErrorCase{{L"--scenes", L"--gap=1s", L"a.avi"}, "'1s'"},
        UsageErrorCase{{L"--split-clips", L"a.avi"}, "no output"},
        UsageErrorCase{{L"--scenes", L"-o", L"scenes.avi", L"a.avi"}, "writes a cut list, not DV"},
        // The picture runs: one output of the right kind, one frame of one clip, their own options.
        UsageErrorCase{{L"--picture", L"a.avi:3"}, "-o FILE.png"},
        UsageErrorCase{{L"--picture", L"a.avi:3", L"-o", L"a.jpg"}, "name it FILE.png"},
        UsageErrorCase{{L"--picture", L"a.avi:3:2", L"-o", L"a.png"}, "one frame"},
        UsageErrorCase{{L"--picture", L"a.avi:3", L"-o", L"a.png", L"b.avi"}, "one clip"},
        UsageErrorCase{{L"--picture", L"a.avi:3", L"-o", L"a.png", L"--scale", L"0"}, "from 1 to 8"},
        UsageErrorCase{{L"--picture", L"a.avi:3", L"-o", L"a.png", L"--gap=2"}, "--gap goes with"},
        UsageErrorCase{{L"--scale", L"2", L"--report", L"r.html", L"a.avi"}, "--scale goes with --picture"},
        UsageErrorCase{{L"--report", L"r.html", L"--picture", L"a.avi:1"}, "give one of them"},
        UsageErrorCase{{L"--scenes", L"--report", L"r.html", L"a.avi"}, "give one of them"},
        UsageErrorCase{{L"--report", L"r.png", L"a.avi"}, "name it FILE.html"},
        UsageErrorCase{{L"--contact-sheet", L"s.png", L"-o", L"t.png", L"a.avi"}, "only one output"},
        UsageErrorCase{{L"--contact-sheet", L"s.png", L"--split-clips", L"a.avi"}, "writes no DV"},
        // Reasons are UTF-8, names in them whole.
        UsageErrorCase{{L"-o", L"\u51FA\u529B.mov", L"a.avi"}, "'\xE5\x87\xBA\xE5\x8A\x9B.mov'"},
        UsageErrorCase{{L"-o", L"x.avi", L"--\u00E9"}, "unrecognized option '--\xC3\xA9'"}));

}  // namespace
