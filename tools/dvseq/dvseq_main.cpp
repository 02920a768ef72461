// dvseq: plays DV clips through the DV clip source filter into one continuous DV stream.
#include "dvseq/command_line.h"
#include "dvseq/console/console_text.h"
#include "dvseq/console/interrupt_signal.h"
#include "dvseq/dvseq_run.h"

using namespace dvclip;

// The wide entry point: the command line reaches dvseq whole, names outside the ANSI code page
// included.
int wmain(int argc, wchar_t** argv) {
    Options options;
    std::string error;
    switch (ParseCommandLine(argc, argv, &options, &error)) {
    case CommandLineAction::ShowHelp: WriteText(stdout, UsageText()); return kExitSuccess;
    case CommandLineAction::ShowVersion:
        WriteText(stdout, std::string("dvseq ") + DVSEQ_VERSION + "\n");
        return kExitSuccess;
    case CommandLineAction::UsageError:
        WriteText(stderr, "dvseq: " + error + "\nTry 'dvseq --help' for more information.\n");
        return kExitUsage;
    case CommandLineAction::Run: break;
    }
    InterruptSignal interrupt;
    const int exitCode = RunSequenceJob(options, interrupt);
    // Everything of the run is gone by now, its .partial files too: a closing console that
    // waits for this may let the process end.
    interrupt.Settle();
    return exitCode;
}
