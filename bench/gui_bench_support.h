// What the benchmarks of windows share: the offscreen Qt application (offscreen_app.h), a settings
// sandbox, and the staged English Veltrix module (VX_STAGE_LANG, set by the target) as the language
// module, whatever the benchmark program is called.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "offscreen_app.h"
#include "testsupport/Sandbox.h"

namespace bench {

class StagedVeltrixModule : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString& path) override { return Platform().Load(path); }
    void Free(ResourceModule* module) override { Platform().Free(module); }
    WString ModuleName(ResourceModule*) override { return WString(u"Veltrix"); }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return Platform().LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return Platform().LoadBitmap(module, id);
    }
};

struct BenchGui {
    BenchGui() {
        StartOffscreenApplication();
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        const std::string lang = VX_STAGE_LANG "/";
        const std::u16string folder(lang.begin(), lang.end());
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", folder.c_str(), u"Path",
                            HKEY_LOCAL_MACHINE);
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", u"enu", u"DefaultUILanguage",
                            HKEY_LOCAL_MACHINE);
        static StagedVeltrixModule source;
        LanguageResources::Instance().SetSource(&source);
        LanguageResources::Instance().Load(nullptr, u"");
    }
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
};

}  // namespace bench
