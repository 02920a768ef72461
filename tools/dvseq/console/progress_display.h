// What dvseq tells the user while it plays: a progress bar on a terminal (plain progress lines
// at every tenth when stderr is redirected), a line per finished clip, and the summary.
#pragma once

#include "base/platform.h"

#include <cstdio>
#include <string>

namespace dvclip {

class ProgressDisplay {
public:
    // quiet: nothing at all. terminal: stderr is a terminal, so the bar can be redrawn in place.
    ProgressDisplay(bool quiet, bool terminal);

    void Show(LONG percent, ULONGLONG frames, ULONGLONG totalFrames);
    // A line of its own (UTF-8) on stdout (the bar is taken down first and comes back on the next Show).
    void Line(const std::string& text);
    // Takes the bar down for good.
    void Finish();

private:
    bool quiet_;
    bool terminal_;
    bool barShown_ = false;
    LONG lastTenth_ = -1;
};

// "[#########           ]  45%  108/240 frames", width characters between the brackets.
std::string ProgressBar(LONG percent, ULONGLONG frames, ULONGLONG totalFrames, unsigned width);

// "wrote 240 frames (34560000 bytes) of 3 clips to out.avi in 1.20 s (200.0 frames/s)".
std::string Summary(ULONGLONG frames, ULONGLONG bytes, unsigned clips, const std::string& destination, double seconds);

// True when the C runtime's stderr is a terminal.
bool StderrIsTerminal();

}  // namespace dvclip
