#include "dvseq/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dvclip;

namespace {

CommandLineAction Parse(std::vector<const char*> arguments, Options* options, std::string* error) {
    arguments.insert(arguments.begin(), "dvseq");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(CommandLine, TakesOptionsInEveryCommonSpelling) {
    const std::vector<std::vector<const char*>> spellings = {
        {"-o", "out.avi", "--split-mb", "700", "--realtime", "--module", "m.ax", "-q", "a.avi"},
        {"-oout.avi", "--split-mb=700", "--realtime", "--module=m.ax", "--quiet", "a.avi"},
        {"a.avi", "--output=out.avi", "--module", "m.ax", "--split-mb", "700", "-q", "--realtime"},
    };
    for (const auto& spelling : spellings) {
        Options options;
        std::string error;
        ASSERT_EQ(CommandLineAction::Run, Parse(spelling, &options, &error)) << error;
        EXPECT_EQ("out.avi", options.output);
        EXPECT_EQ(700u, options.splitMegabytes);
        EXPECT_TRUE(options.realtime);
        EXPECT_TRUE(options.quiet);
        EXPECT_EQ("m.ax", options.modulePath);
        ASSERT_EQ(1u, options.sources.size());
        EXPECT_EQ("a.avi", options.sources[0].clip.path);
    }
}

TEST(CommandLine, KeepsClipsAndCutListsInTheirOrder) {
    Options options;
    std::string error;
    ASSERT_EQ(CommandLineAction::Run,
              Parse({"first.avi:5:10", "-l", "one.txt", "-o", "x.dv", "--", "-dash.avi", "--list=two.txt"},
                    &options, &error));
    // After "--" everything is a clip, options included.
    ASSERT_EQ(4u, options.sources.size());
    EXPECT_EQ(ClipSource::Kind::Clip, options.sources[0].kind);
    EXPECT_EQ("first.avi", options.sources[0].clip.path);
    EXPECT_EQ(5u, options.sources[0].clip.firstFrame);
    EXPECT_EQ(10u, options.sources[0].clip.frameCount);
    EXPECT_EQ("argument 1", options.sources[0].clip.origin);
    EXPECT_EQ(ClipSource::Kind::CutList, options.sources[1].kind);
    EXPECT_EQ("one.txt", options.sources[1].listPath);
    EXPECT_EQ("-dash.avi", options.sources[2].clip.path);
    EXPECT_EQ("argument 2", options.sources[2].clip.origin);
    EXPECT_EQ("--list=two.txt", options.sources[3].clip.path);
    EXPECT_EQ("x.dv", options.output);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
    Options options;
    std::string error;
    EXPECT_EQ(CommandLineAction::ShowHelp, Parse({"--help"}, &options, &error));
    EXPECT_EQ(CommandLineAction::ShowHelp, Parse({"-h", "no-output.avi"}, &options, &error));
    EXPECT_EQ(CommandLineAction::ShowVersion, Parse({"--version"}, &options, &error));
    EXPECT_NE(std::string::npos, UsageText().find("Usage: dvseq"));
}

TEST(CommandLine, TakesTheRunsThatReadWhatFramesSay) {
    Options options;
    std::string error;
    ASSERT_EQ(CommandLineAction::Run, Parse({"--info", "--json", "a.avi:5:10"}, &options, &error)) << error;
    EXPECT_EQ(JobKind::Info, options.job);
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.output.empty());

    options = Options();
    ASSERT_EQ(CommandLineAction::Run, Parse({"--scenes", "--gap=2.5", "-o", "list.dvcut", "a.avi"}, &options, &error))
        << error;
    EXPECT_EQ(JobKind::SceneList, options.job);
    EXPECT_DOUBLE_EQ(2.5, options.gapSeconds);
    EXPECT_EQ("list.dvcut", options.output);

    options = Options();
    ASSERT_EQ(CommandLineAction::Run, Parse({"--scenes", "a.avi"}, &options, &error)) << error;
    EXPECT_DOUBLE_EQ(1.0, options.gapSeconds) << "the default gap";

    options = Options();
    ASSERT_EQ(CommandLineAction::Run,
              Parse({"--split-clips", "--name-by-clip", "--strict", "--salvage", "-o", "x.dv", "a.avi"}, &options,
                    &error))
        << error;
    EXPECT_EQ(JobKind::Join, options.job);
    EXPECT_TRUE(options.splitClips && options.nameByClip && options.strict && options.salvage);

    options = Options();
    ASSERT_EQ(CommandLineAction::Run, Parse({"--split-scenes", "--gap", "0", "-o", "x.avi", "a.avi"}, &options, &error))
        << error;
    EXPECT_TRUE(options.splitScenes);
    EXPECT_DOUBLE_EQ(0.0, options.gapSeconds);
}

struct UsageErrorCase {
    std::vector<const char*> arguments;
    const char* mentioned;
};

class CommandLineError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(CommandLineError, IsAUsageErrorWithAReason) {
    Options options;
    std::string error;
    EXPECT_EQ(CommandLineAction::UsageError, Parse(GetParam().arguments, &options, &error));
    EXPECT_NE(std::string::npos, error.find(GetParam().mentioned)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineError,
    testing::Values(UsageErrorCase{{"a.avi"}, "no output"},
                    UsageErrorCase{{"-o", "out.avi"}, "no clips"},
                    UsageErrorCase{{"-o", "out.mov", "a.avi"}, ".dv, .dif or .avi"},
                    UsageErrorCase{{"-o", "out", "a.avi"}, ".dv, .dif or .avi"},
                    UsageErrorCase{{"-o", "a.avi", "-o", "b.avi", "c.avi"}, "only one output"},
                    UsageErrorCase{{"-o"}, "requires an argument"},
                    UsageErrorCase{{"a.avi", "--output"}, "requires an argument"},
                    UsageErrorCase{{"-o", "x.avi", "--frobnicate", "a.avi"}, "unrecognized option '--frobnicate'"},
                    UsageErrorCase{{"-o", "x.avi", "-z", "a.avi"}, "invalid option -- 'z'"},
                    UsageErrorCase{{"-o", "x.avi", "--realtime=yes", "a.avi"}, "doesn't allow an argument"},
                    UsageErrorCase{{"-o", "x.avi", "-qv", "a.avi"}, "takes no argument"},
                    UsageErrorCase{{"-o", "x.avi", "--split-mb", "1", "a.avi"}, "at least 2"},
                    // A bad range names the bad number, rather than a file that is not found.
                    UsageErrorCase{{"-o", "x.avi", "clip.avi:-1:5"}, "first frame '-1' is not a frame number"},
                    UsageErrorCase{{"-o", "x.avi", "clip.avi:10:abc"}, "frame count 'abc' is not a frame number"},
                    UsageErrorCase{{"-o", "x.avi", "clip.avi:5:5:5"}, "not '5:5:5'"},
                    UsageErrorCase{{"-o", "x.avi", "--split-mb", "lots", "a.avi"}, "'lots'"},
                    UsageErrorCase{{"-o", "x.avi", "a.avi:1:4294967296"},
                                   "frame count '4294967296' is not a frame number"},
                    UsageErrorCase{{"--info", "--scenes", "a.avi"}, "give one of them"},
                    UsageErrorCase{{"--json", "-o", "x.avi", "a.avi"}, "--json goes with --info"},
                    UsageErrorCase{{"--info", "-o", "x.txt", "a.avi"}, "takes no -o"},
                    UsageErrorCase{{"--info", "--strict", "a.avi"}, "writes no DV"},
                    UsageErrorCase{{"--scenes", "--split-scenes", "-o", "x.avi", "a.avi"}, "writes no DV"},
                    UsageErrorCase{{"--info"}, "no clips"},
                    UsageErrorCase{{"--split-scenes", "--split-mb", "2", "-o", "x.avi", "a.avi"}, "give one"},
                    UsageErrorCase{{"--split-clips", "--split-scenes", "-o", "x.avi", "a.avi"}, "give one"},
                    UsageErrorCase{{"--name-by-clip", "-o", "x.avi", "a.avi"}, "goes with --split-clips"},
                    UsageErrorCase{{"--gap=2", "-o", "x.avi", "a.avi"}, "--gap goes with"},
                    UsageErrorCase{{"--scenes", "--gap=-1", "a.avi"}, "'-1'"},
                    UsageErrorCase{{"--scenes", "--gap=1s", "a.avi"}, "'1s'"},
                    UsageErrorCase{{"--split-clips", "a.avi"}, "no output"},
                    UsageErrorCase{{"--scenes", "-o", "scenes.avi", "a.avi"}, "writes a cut list, not DV"}));

}  // namespace
