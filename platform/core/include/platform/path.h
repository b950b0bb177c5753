// Path rules: splitting accepts both '\' and '/', joining uses '/'. Device names ("\\.\COM1") and the
// datalogger's volume paths keep their own spelling and are not touched here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
// The part after the last separator ("a/b.txt" -> "b.txt").
std::u16string_view PathFileName(std::u16string_view p);
// Everything up to and including the last separator ("a/b.txt" -> "a/"); empty when there is none.
std::u16string_view PathFolder(std::u16string_view p);
// The extension of the file name without its dot; empty when there is none.
std::u16string_view PathExtension(std::u16string_view p);
// Joins with exactly one '/' between the parts.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
// A host path from a path in the system's spelling ('\' becomes '/').
std::filesystem::path ToHostPath(std::u16string_view p);
std::u16string FromHostPath(const std::filesystem::path& p);
// Name of the running program's executable file and its folder.
std::filesystem::path ExecutablePath();

}  // namespace platform
