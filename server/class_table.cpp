/*
 * One row per creatable class; the count follows from the array's size, so a new row needs no
 * other change here.
 */
#include "server/class_table.h"

#include "dvclipsource.h"
#include "filter/clip_source_filter.h"
#include "server/filter_setup_info.h"

namespace dvclip {

const ClassTemplate classTemplates[] = {
    {
        kClipSourceFilterName,
        &CLSID_ClipSourceFilter,
        CreateClipSourceFilter,
        &clipSourceSetupInfo,
        L".dvcut",
    },
};

const int classTemplateCount = sizeof(classTemplates) / sizeof(classTemplates[0]);

const ClassTemplate* FindClassTemplate(REFCLSID classId) noexcept {
    for (const ClassTemplate& row : classTemplates) {
        // The pointer leads into the static table, so nobody frees it.
        if (IsEqualCLSID(*row.classId, classId)) return &row;
    }
    return nullptr;
}

}  // namespace dvclip
