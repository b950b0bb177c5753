// Versions of the installation's modules, read from the resource block that the file carries (found by
// its magic) without loading the module: loading would run its start-up code.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace probeview {

struct LibraryVersion {
    uint32_t major = 0, minor = 0, build = 0;
    bool valid = false;
    bool useSystemFolder = false;  // a bare name is looked up in the system folder
};

// Splits a "FileVersion" text at "." into three decimal numbers (each read up to its first non-digit);
// fewer than three parts leave it invalid with the numbers read so far.
void ParseFileVersion(std::u16string_view text, LibraryVersion* out);

// The "FileVersion" text of the first resource block in the bytes whose version table is US English in
// code page 1252 (040904E4) or, failing that, Unicode (040904B0); false when there is none.
bool FindFileVersionText(std::span<const uint8_t> bytes, std::u16string* text);
// Any version string of the first well-formed block (the tool's own file).
bool FindVersionString(std::span<const uint8_t> bytes, std::u16string_view entry, std::u16string* text);

// The version of a module file. With useSystemFolder a name without a folder is looked up in
// systemFolder. Files over 64 MiB or unreadable give an invalid version.
void GetLibraryVersion(const std::filesystem::path& name, const std::filesystem::path& systemFolder,
                       LibraryVersion* out);

// The platform's shared library the tools check (the C library): current from the version the programs
// were built against on.
LibraryVersion PlatformLibraryBuiltAgainst();
bool IsPlatformLibraryCurrent(const LibraryVersion& v);

// "Version = %ld.%02ld Build # = %ld" (blanks: 1 or 2 before "Build").
std::u16string FormatVersion(const LibraryVersion& v, bool twoBlanks);

}  // namespace probeview
