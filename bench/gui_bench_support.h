// What the benchmarks of windows share: the offscreen Qt application (offscreen_app.h), a settings
// sandbox, and the staged English Veltrix module (VX_STAGE_LANG, set by the target; or another
// program's, by its name) as the language module, whatever the benchmark program is called.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "offscreen_app.h"
#include "testsupport/Sandbox.h"
#include "testsupport/VeltrixModuleSource.h"

namespace bench {

struct BenchGui {
    explicit BenchGui(std::u16string_view program = u"Veltrix") {
        StartOffscreenApplication();
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        const std::string lang = VX_STAGE_LANG "/";
        const std::u16string folder(lang.begin(), lang.end());
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", folder.c_str(), u"Path",
                            HKEY_LOCAL_MACHINE);
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", u"enu", u"DefaultUILanguage",
                            HKEY_LOCAL_MACHINE);
        static testsupport::VeltrixModuleSource source(program);
        LanguageResources::Instance().SetSource(&source);
        LanguageResources::Instance().Load(nullptr, u"");
    }
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
};

}  // namespace bench
