// The language the drivers' texts come from in a test or benchmark: a folder of language modules named in
// the settings store in use (the test's sandbox).
#pragma once
#include <filesystem>
#include <string>

#include "base/Registry.h"
#include "drivers/DriverModule.h"

namespace driver_test {

inline constexpr const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

// English from `folder` (holding enu/<module>_enu.so); the language module the drivers hold is let go,
// so the next text comes from there.
inline void UseLanguageFolder(const std::filesystem::path& folder) {
    const std::u16string path = folder.u16string() + u"/";
    RegistryWriteString(kLanguagesKey, path.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    RegistryWriteString(kLanguagesKey, u"enu", u"ProgramLanguageName", HKEY_CURRENT_USER);
    driver_module::FreeLanguage();
}

}  // namespace driver_test
