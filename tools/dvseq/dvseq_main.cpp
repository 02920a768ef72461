// dvseq: plays DV clips through the DV clip source filter into one continuous DV stream.
#include "command_line.h"
#include "interrupt_signal.h"
#include "sequence_job.h"

#include <cstdio>

using namespace dvclip;

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (ParseCommandLine(argc, argv, &options, &error)) {
    case CommandLineAction::ShowHelp:
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    case CommandLineAction::ShowVersion:
        std::printf("dvseq %s\n", DVSEQ_VERSION);
        return kExitSuccess;
    case CommandLineAction::UsageError:
        std::fprintf(stderr, "dvseq: %s\nTry 'dvseq --help' for more information.\n", error.c_str());
        return kExitUsage;
    case CommandLineAction::Run:
        break;
    }
    InterruptSignal interrupt;
    const int exitCode = RunSequenceJob(options, interrupt);
    // Everything of the run is gone by now, its .partial files too: a closing console that
    // waits for this may let the process end.
    interrupt.Settle();
    return exitCode;
}
