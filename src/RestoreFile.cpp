#include "RestoreFile.h"

#include "FileProps.h"
#include "sys/Files.h"

void RestoreFile(const std::string& path, uint32_t savedAttr, int32_t savedAge, TRestoreWhat what)
{
    switch (what) {
    case TRestoreWhat::Attrs:
        SetAttr(path, savedAttr);
        return;
    case TRestoreWhat::Age:
        SetAge(path, savedAge);
        return;
    case TRestoreWhat::Both:
        break;
    }
    if ((savedAttr & sys::FILE_ATTRIBUTE_READONLY) == 0) {
        SetAttr(path, savedAttr);
        SetAge(path, savedAge);
        return;
    }
    SetAttr(path, savedAttr & ~sys::FILE_ATTRIBUTE_READONLY);
    try {
        SetAge(path, savedAge);
    } catch (...) {
        // The file keeps its saved word whatever became of its age; the
        // age step's error is the one to report.
        try {
            SetAttr(path, savedAttr);
        } catch (...) {
        }
        throw;
    }
    SetAttr(path, savedAttr);
}
