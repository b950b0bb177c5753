/*
 * Turns the open and save failure codes of DiskFile into text for the user. The reason functions
 * pick a string resource by code, and the describe functions put the path in front of that reason.
 * No state is kept between calls.
 */
#include "datamodel/files/OpenProblem.h"

#include "VeltrixTexts.h"

WString OpenFailureReason(DiskFile::OpenFailure failure) {
    // Preset so that a code without its own case still loads a general reason.
    unsigned why = veltrix_texts::kTextOpenOther;
    switch (failure) {
        case DiskFile::kOpenMissing: why = veltrix_texts::kTextOpenMissing; break;
        case DiskFile::kOpenDenied: why = veltrix_texts::kTextOpenDenied; break;
        case DiskFile::kOpenPlantedLink: why = veltrix_texts::kTextOpenPlantedLink; break;
        case DiskFile::kOpenFolder: why = veltrix_texts::kTextOpenFolder; break;
        case DiskFile::kOpenNotAFile: why = veltrix_texts::kTextOpenNotAFile; break;
        case DiskFile::kOpenInUse: why = veltrix_texts::kTextOpenInUse; break;
        case DiskFile::kOpenAnotherUsers: why = veltrix_texts::kTextOpenAnotherUsers; break;
        default: break;
    }
    return LoadResString(why);
}

WString DescribeOpenFailure(const WString& path, DiskFile::OpenFailure failure) {
    WString text;
    // The temporary reason string lives until the end of this statement, so its c_str() stays
    // valid during Format.
    text.Format(u"%s: %s", path.c_str(), OpenFailureReason(failure).c_str());
    return text;
}

WString SaveFailureReason(DiskFile::SaveFailure failure) {
    switch (failure) {
        case DiskFile::kSaveNoFolder: return LoadResString(veltrix_texts::kTextSaveNoFolder);
        case DiskFile::kSaveDenied: return LoadResString(veltrix_texts::kTextSaveDenied);
        case DiskFile::kSaveDiskFull: return LoadResString(veltrix_texts::kTextSaveDiskFull);
        case DiskFile::kSaveAnotherUsers: return LoadResString(veltrix_texts::kTextSaveAnotherUsers);
        // These four causes share the open texts: kSaveInUse, for example, ends up loading
        // kTextOpenInUse, so rewording that text changes both messages.
        case DiskFile::kSavePlantedLink: return OpenFailureReason(DiskFile::kOpenPlantedLink);
        case DiskFile::kSaveFolder: return OpenFailureReason(DiskFile::kOpenFolder);
        case DiskFile::kSaveNotAFile: return OpenFailureReason(DiskFile::kOpenNotAFile);
        case DiskFile::kSaveInUse: return OpenFailureReason(DiskFile::kOpenInUse);
        // kSaveOk lands here too, so callers should check for success first.
        default: return LoadResString(veltrix_texts::kTextSaveOther);
    }
}

WString DescribeSaveFailure(const WString& path, DiskFile::SaveFailure failure) {
    WString text;
    text.Format(u"%s: %s", path.c_str(), SaveFailureReason(failure).c_str());
    return text;
}
