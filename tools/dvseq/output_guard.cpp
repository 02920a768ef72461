/*
 * Collects the files a run reads and compares them with the files it may write. InputsOf builds
 * the list with a description of each file, and OutputsSpareInputs uses those descriptions in its
 * error messages.
 */
#include "output_guard.h"

#include "console_messages.h"
#include "file_identity.h"
#include "windows_path.h"

#include "base/text_encoding.h"

namespace dvclip {

std::vector<RunInput> InputsOf(const Options& options, const std::vector<ClipRequest>& clips) {
    std::vector<RunInput> inputs;
    for (const ClipRequest& clip : clips) inputs.push_back({clip.path, "the clip of " + clip.origin});
    for (const ClipSource& source : options.sources) {
        std::wstring path;
        std::string error;
        // A cut list whose path cannot be resolved is left out without an error, so the list holds
        // only paths that can be looked up.
        if (source.kind == ClipSource::Kind::CutList && ResolvePath(source.listPath, L"", &path, &error))
            inputs.push_back({path, "the cut list " + Utf8FromWide(source.listPath)});
    }
    return inputs;
}

bool OutputsSpareInputs(const std::vector<std::wstring>& outputs, const std::vector<RunInput>& inputs) {
    std::vector<FileIdentity> identities(inputs.size());
    std::vector<bool> known(inputs.size());
    // Comparing identities instead of path text catches one file spelled in two ways. An input
    // without an identity is marked unknown, so its default value is not compared.
    for (size_t i = 0; i < inputs.size(); ++i) known[i] = IdentityOf(inputs[i].path, &identities[i]);
    bool spared = true;
    for (const std::wstring& output : outputs) {
        FileIdentity identity;
        // An output that is not there yet is no file that anything reads.
        if (!IdentityOf(output, &identity)) continue;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!known[i] || !(identities[i] == identity)) continue;
            ReportError("the output " + Utf8FromWide(output) + " is " + inputs[i].what + " (" +
                        Utf8FromWide(inputs[i].path) + "): dvseq does not write over what it reads");
            spared = false;
            // One message per output is enough, but the outer loop goes on so that further
            // clashing outputs are reported too.
            break;
        }
    }
    return spared;
}

}  // namespace dvclip
