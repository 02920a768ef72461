/*
 * Creates both events manual-reset and unset, so once set they stay set.
 */
#include "dvseq/console/interrupt_signal.h"

namespace dvclip {

InterruptSignal::InterruptSignal()
    : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), settled_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

}  // namespace dvclip
