// What is wrong with a file that could not be opened for reading, or saved, in the user's words:
// "<file>: <why>".
#pragma once

#include "base/DiskFile.h"
#include "base/WString.h"

// The why alone ("the file does not exist.", ...).
WString OpenFailureReason(DiskFile::OpenFailure failure);
WString DescribeOpenFailure(const WString& path, DiskFile::OpenFailure failure);
// Why a save failed (DiskFile::LastSaveFailure), in the user's words; "<file>: <why>" for the second.
WString SaveFailureReason(DiskFile::SaveFailure failure);
WString DescribeSaveFailure(const WString& path, DiskFile::SaveFailure failure);
