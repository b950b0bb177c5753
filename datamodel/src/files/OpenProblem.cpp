#include "datamodel/files/OpenProblem.h"

#include "VeltrixTexts.h"

WString OpenFailureReason(DiskFile::OpenFailure failure) {
    unsigned why = veltrix_texts::kTextOpenOther;
    switch (failure) {
        case DiskFile::kOpenMissing: why = veltrix_texts::kTextOpenMissing; break;
        case DiskFile::kOpenDenied: why = veltrix_texts::kTextOpenDenied; break;
        case DiskFile::kOpenPlantedLink: why = veltrix_texts::kTextOpenPlantedLink; break;
        case DiskFile::kOpenFolder: why = veltrix_texts::kTextOpenFolder; break;
        case DiskFile::kOpenNotAFile: why = veltrix_texts::kTextOpenNotAFile; break;
        case DiskFile::kOpenInUse: why = veltrix_texts::kTextOpenInUse; break;
        default: break;
    }
    return LoadResString(why);
}

WString DescribeOpenFailure(const WString& path, DiskFile::OpenFailure failure) {
    WString text;
    text.Format(u"%s: %s", path.c_str(), OpenFailureReason(failure).c_str());
    return text;
}

WString SaveFailureReason(DiskFile::SaveFailure failure) {
    unsigned why = veltrix_texts::kTextSaveOther;
    switch (failure) {
        case DiskFile::kSaveNoFolder: why = veltrix_texts::kTextSaveNoFolder; break;
        case DiskFile::kSaveDenied: why = veltrix_texts::kTextSaveDenied; break;
        case DiskFile::kSavePlantedLink: why = veltrix_texts::kTextOpenPlantedLink; break;
        case DiskFile::kSaveFolder: why = veltrix_texts::kTextOpenFolder; break;
        case DiskFile::kSaveDiskFull: why = veltrix_texts::kTextSaveDiskFull; break;
        default: break;
    }
    return LoadResString(why);
}
