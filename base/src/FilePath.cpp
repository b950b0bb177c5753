/*
 * Splits a path held as one string into folder, name and extension, and rebuilds it when one part
 * is replaced. Each setter assembles the new string through the getters before it overwrites
 * path_, so the parts it keeps come from the old value.
 */
#include "base/FilePath.h"

#include "platform/path.h"

int FilePath::LastSeparator() const {
    for (int i = path_.GetLength() - 1; i >= 0; --i)
        if (platform::IsPathSeparator(path_.GetAt(i))) return i;
    return -1;
}

WString FilePath::GetFolder(bool withSeparator) const {
    int sep = LastSeparator();
    if (sep < 0) return WString();
    return path_.Left(withSeparator ? sep + 1 : sep);
}

WString FilePath::GetFileName(bool withExtension) const {
    // Without a separator the index is -1, so the name starts at 0 and is the whole path.
    WString name = path_.MidToEnd(LastSeparator() + 1);
    if (!withExtension) {
        int dot = name.ReverseFindChar(u'.');
        if (dot >= 0) name = name.Left(dot);
    }
    return name;
}

WString FilePath::GetExtension() const {
    // Only the file name's own dot counts: a dot in a folder name is no extension.
    WString name = GetFileName(true);
    int dot = name.ReverseFindChar(u'.');
    return dot < 0 ? WString() : name.MidToEnd(dot + 1);
}

void FilePath::SetFolder(const WString& folder) {
    WString path(folder);
    int len = path.GetLength();
    if (len > 0 && !platform::IsPathSeparator(path.GetAt(len - 1))) path += kSeparator;
    path += GetFileName(true);
    path_ = path;
}

void FilePath::SetFileName(const WString& name) {
    WString path = GetFolder(true);
    path += name;
    path_ = path;
}

void FilePath::SetExtension(const WString& ext) {
    WString path = GetFolder(true);
    // Only the last extension is replaced, and ext comes without its dot: "a/b.tar.gz" with "zip"
    // becomes "a/b.tar.zip".
    path += GetFileName(false);
    path += u'.';
    path += ext;
    path_ = path;
}

WString WithSeparator(const WString& folder) {
    WString f(folder);
    int len = f.GetLength();
    // An empty folder stays empty, since a lone separator would turn a relative path into one from
    // the root.
    if (len > 0 && !platform::IsPathSeparator(f.GetAt(len - 1))) f += u'/';
    return f;
}
