// What the benchmarks of display plug-ins share: the offscreen Qt application, a settings sandbox naming
// the staged language folder (VX_STAGE_LANG, set by the target), the appearance fonts, and the plug-in
// module registered, once per program.
#pragma once
#include <memory>
#include <string>

#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestHost.h"
#include "offscreen_app.h"
#include "platform/com.h"
#include "testsupport/Sandbox.h"

namespace bench {

struct DisplayBenchGui {
    explicit DisplayBenchGui(const char* module) {
        StartOffscreenApplication();
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        display_test::SetUserLanguage(u"enu");
        display_test::SetLanguageFolder(VX_STAGE_LANG);
        GetAppearanceManager().Initialize();
        std::string error;
        platform::com::CallModuleRegistration(module, false, &error);
    }
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
};

}  // namespace bench
