// A run never writes over what it reads: before anything is written, every file the run may
// write, replace or remove is held against every clip and cut list it reads, by the files'
// identities, so that no spelling of a path and no hard link gets past.
#pragma once

#include "dvseq/clips/clip_admission.h"

#include <string>
#include <vector>

namespace dvclip {

struct RunInput {
    std::wstring path;  // resolved
    std::string what;   // for messages: "the clip of argument 2", "the cut list holiday.dvcut"
};

// The clips and the cut lists of a run, as GatherClips gives them.
std::vector<RunInput> InputsOf(const GatheredClips& gathered);

// False, with every such output named, when a file of outputs is one of the inputs.
bool OutputsSpareInputs(const std::vector<std::wstring>& outputs, const std::vector<RunInput>& inputs);

}  // namespace dvclip
