/*
 * Shows progress on stderr and finished lines on stdout. On a terminal, Show redraws one bar in
 * place and barShown_ records that it stands there, so Line can clear it before writing; otherwise
 * lastTenth_ limits output to changes of the tenth.
 */
#include "dvseq/console/progress_display.h"

#include "dvseq/console/console_text.h"

#include <io.h>

#include <algorithm>

namespace dvclip {

namespace {

constexpr unsigned kBarWidth = 30;

}  // namespace

ProgressDisplay::ProgressDisplay(bool quiet, bool terminal) : quiet_(quiet), terminal_(terminal) {}

void ProgressDisplay::Show(LONG percent, ULONGLONG frames, ULONGLONG totalFrames) {
    if (quiet_) return;
    if (terminal_) {
        WriteText(stderr, "\r" + ProgressBar(percent, frames, totalFrames, kBarWidth));
        barShown_ = true;
        return;
    }
    // With 45 percent tenth is 4 and the line says 40%; further calls up to 49 print nothing.
    // lastTenth_ starts at -1, so 0% is reported too.
    const LONG tenth = std::min<LONG>(std::max<LONG>(percent, 0), 100) / 10;
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    WriteText(stderr, "dvseq: " + std::to_string(tenth * 10) + "% (" + std::to_string(frames) + " of " +
                          std::to_string(totalFrames) + " frames)\n");
}

void ProgressDisplay::Line(const std::string& text) {
    if (quiet_) return;
    Finish();
    WriteText(stdout, text + "\n");
}

void ProgressDisplay::Finish() {
    if (!barShown_) return;
    // Blank the bar's line so that what follows starts on a clean one.
    WriteText(stderr, "\r" + std::string(kBarWidth + 32, ' ') + "\r");
    barShown_ = false;
}

std::string ProgressBar(LONG percent, ULONGLONG frames, ULONGLONG totalFrames, unsigned width) {
    const LONG shown = std::min<LONG>(std::max<LONG>(percent, 0), 100);
    // Rounds down: 45 percent of width 30 gives 13 marks, and the bar is full only at 100.
    const unsigned filled = static_cast<unsigned>(shown) * width / 100;
    char figures[64];
    std::snprintf(figures, sizeof figures, "] %3ld%%  %llu/%llu frames", static_cast<long>(shown),
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(totalFrames));
    return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + figures;
}

std::string Summary(ULONGLONG frames, ULONGLONG bytes, unsigned clips, const std::string& destination, double seconds) {
    // The destination is joined as a string below, so a long path is not cut by this buffer.
    char text[160];
    const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    std::snprintf(text, sizeof text, "wrote %llu frames (%llu bytes) of %u clip%s to ",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes), clips,
                  clips == 1 ? "" : "s");
    char timing[64];
    std::snprintf(timing, sizeof timing, " in %.2f s (%.1f frames/s)", seconds, rate);
    return text + destination + timing;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace dvclip
