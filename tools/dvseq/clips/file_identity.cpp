#include "dvseq/clips/file_identity.h"

#include "base/file_api_path.h"
#include "base/unique_resource.h"

namespace dvclip {

bool IdentityOf(const std::wstring& path, FileIdentity* identity) {
    // No access asked for: the attributes can be read even of a file that another program holds
    // open without sharing.
    UniqueFile file(CreateFileW(FileApiPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    return true;
}

}  // namespace dvclip
