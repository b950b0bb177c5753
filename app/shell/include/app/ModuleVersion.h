// The version block that the resource compiler puts into each binary, read the way the shell and the
// experiment file need it: the 52-byte fixed record (signature 0xFEEF04BD) made from the block's
// numbers, its first translation, and string values by "\StringFileInfo\<language><code page>\<name>".
#pragma once
#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "platform/resources.h"

struct VsFixedFileInfo {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(VsFixedFileInfo) == 52);
inline constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

class CModuleVersion {
public:
    // The running program's own block.
    bool GetFileVersionInfo();
    // A named module's block; an empty name is the program; a module that is not loaded answers false.
    bool GetFileVersionInfo(const WString& module);
    // The string value of the first translation; empty without a block or such a value.
    WString GetValue(const WString& name) const;
    // A value by its path: "\", "\VarFileInfo\Translation" (as bytes) or "\StringFileInfo\llllcccc\Name".
    bool QueryValue(const WString& path, WString* text) const;

    VsFixedFileInfo fixedInfo{};
    uint16_t language = 0;
    uint16_t codePage = 1252;
    std::unique_ptr<platform::modules::VersionInfo> data;
};
