#include "dvseq/output/output_guard.h"

#include "dvseq/clips/file_identity.h"
#include "dvseq/console/console_messages.h"

#include "base/text_encoding.h"

#include <map>
#include <utility>

namespace dvclip {

std::vector<RunInput> InputsOf(const GatheredClips& gathered) {
    std::vector<RunInput> inputs;
    for (const ClipRequest& clip : gathered.clips) inputs.push_back({clip.path, "the clip of " + clip.origin});
    for (const CutListFile& list : gathered.cutLists)
        inputs.push_back({list.path, "the cut list " + Utf8FromWide(list.written)});
    return inputs;
}

bool OutputsSpareInputs(const std::vector<std::wstring>& outputs, const std::vector<RunInput>& inputs) {
    // The inputs' identities are asked for only when an output is there, and once per file: a
    // list of 20,000 ranges of one capture names one file, and each look opens it.
    std::map<std::wstring, std::pair<bool, FileIdentity>> identities;
    bool spared = true;
    for (const std::wstring& output : outputs) {
        FileIdentity identity;
        // An output that is not there yet is no file that anything reads.
        if (!IdentityOf(output, &identity)) continue;
        for (size_t i = 0; i < inputs.size(); ++i) {
            auto known = identities.find(inputs[i].path);
            if (known == identities.end()) {
                known = identities.emplace(inputs[i].path, std::make_pair(false, FileIdentity())).first;
                known->second.first = IdentityOf(inputs[i].path, &known->second.second);
            }
            if (!known->second.first || !(known->second.second == identity)) continue;
            ReportError("the output " + Utf8FromWide(output) + " is " + inputs[i].what + " (" +
                        Utf8FromWide(inputs[i].path) + "): dvseq does not write over what it reads");
            spared = false;
            break;
        }
    }
    return spared;
}

}  // namespace dvclip
