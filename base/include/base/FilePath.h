// A path taken apart into folder, file name and extension, and put together again. Both '\' and '/'
// separate when a path is taken apart; joining uses '/' (host paths are native).
#pragma once

#include "base/WString.h"

class FilePath {
public:
    FilePath() = default;
    explicit FilePath(const WString& path) : path_(path) {}
    virtual ~FilePath() = default;

    const WString& GetPath() const { return path_; }
    // Everything before the last separator, with or without that separator; empty without one.
    WString GetFolder(bool withSeparator) const;
    // Everything after the last separator (the whole path without one); without extension it is cut
    // before the file name's last '.'.
    WString GetFileName(bool withExtension) const;
    // The text after the file name's last '.'; empty when the file name has none.
    WString GetExtension() const;

    void SetFolder(const WString& folder);  // folder + separator when needed + file name
    void SetFileName(const WString& name);  // folder with its separator + name
    void SetExtension(const WString& ext);  // folder + file name without extension + "." + ext

    static constexpr char16_t kSeparator = u'/';

private:
    int LastSeparator() const;  // index, or -1

    WString path_;
};

// The folder with a separator at its end (an empty folder stays empty).
WString WithSeparator(const WString& folder);
