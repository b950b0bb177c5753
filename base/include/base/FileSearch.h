// Lists the files that match a wildcard pattern ('*', '?', case-insensitive, Windows rules) in a folder
// and, on request, in all its subfolders. Names come in case-insensitive order, so every run sees the
// same order.
#pragma once

#include <vector>

#include "base/WString.h"

class FileSearch {
public:
    FileSearch() = default;
    virtual ~FileSearch() = default;

    // Appends folder + name for every match: files and folders without recursion, files only with it,
    // then the matches of every subfolder at any depth (depth first). The folder should end with a
    // separator; one is added when it does not. Answers whether the list grew.
    bool FindFiles(const WString& folder, const WString& pattern, bool recursive, std::vector<WString>& list);
    // Appends the names (not paths) of the subfolders of folder matching pattern. Answers whether
    // the list grew.
    bool ListSubfolders(const WString& folder, const WString& pattern, std::vector<WString>& list);
};
