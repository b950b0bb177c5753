// Shared fixture pieces of the window-side services' tests: a private settings store with the language
// settings, and the English resource module as the program's language module.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/Registry.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace dmui_test {

inline const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

// A settings store of its own, removed afterwards.
class SettingsFolder {
public:
    SettingsFolder() { platform::registry::SetStoreFolder(root_); }
    ~SettingsFolder() { platform::registry::SetStoreFolder({}); }
    const std::filesystem::path& Root() const { return root_; }

    // Makes `code` the user-interface language with its identifiers, character set and face.
    static void SetLanguage(const char16_t* code, uint32_t primary, uint32_t charset, const char16_t* face) {
        ASSERT_EQ(RegistryWriteString(kLanguagesKey, code, u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
        std::u16string key = std::u16string(kLanguagesKey) + u"\\" + code;
        ASSERT_EQ(RegistryWriteDword(key.c_str(), primary, u"PrimaryLanguageID", HKEY_LOCAL_MACHINE), 0);
        ASSERT_EQ(RegistryWriteDword(key.c_str(), 1, u"SubLanguageID", HKEY_LOCAL_MACHINE), 0);
        ASSERT_EQ(RegistryWriteDword(key.c_str(), charset, u"Charset", HKEY_LOCAL_MACHINE), 0);
        ASSERT_EQ(RegistryWriteString(key.c_str(), face, u"FontName", HKEY_LOCAL_MACHINE), 0);
    }

private:
    testsupport::TempFolder scratch_{"dmui"};
    std::filesystem::path root_ = scratch_.path();
};

}  // namespace dmui_test

#include "base/LanguageResources.h"
#include "testsupport/VeltrixModuleSource.h"

namespace dmui_test {

// Loads the module as the language module of the test's process context (texts and pictures come
// from it). Call it from a test whose SettingsFolder is in place.
inline bool LoadEnglishModule() {
#ifdef VELTRIX_ENU
    static auto* source = new testsupport::VeltrixModuleSource;  // never destroyed: contexts may refer to it
    LanguageResources& res = LanguageResources::Instance();
    if (res.GetLanguageModule()) return true;
    // Written into the calling test's settings store.
    // .../lang/enu/Veltrix_enu.so: the language folder is two levels up.
    const std::filesystem::path lang = std::filesystem::path(VELTRIX_ENU).parent_path().parent_path();
    const std::u16string folder = lang.u16string() + u"/";
    RegistryWriteString(kLanguagesKey, folder.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    res.SetSource(source);
    return res.Load(nullptr, u"enu") != nullptr;
#else
    return false;
#endif
}

}  // namespace dmui_test
