// The surroundings every in-process display test starts from: a settings store of its own naming the
// test language folder, the framework's language module, the appearance manager's fonts (loaded once
// per process) and a visible offscreen container window. Header-only: the framework it calls is the
// copy linked into the test program.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "datamodel/AppearanceManager.h"
#include "display/DisplayBase.h"
#include "display/DisplayTestHost.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/window.h"
#include "testsupport/Sandbox.h"

namespace display_test {

class DisplayWindowFixture : public ::testing::Test {
protected:
    // Call from SetUp (ASSERT_NO_FATAL_FAILURE); the window is width x height at the origin.
    void OpenWindow(const std::filesystem::path& languageFolder, int width, int height) {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        SetLanguageFolder(languageFolder);
        ASSERT_TRUE(DisplayBase::EnsureLanguageModule());
        static bool fonts = [] {
            GetAppearanceManager().Initialize();
            return true;
        }();
        (void)fonts;
        window = std::make_unique<platform::gui::Window>();
        platform::gui::CreateParams p;
        p.style = platform::gui::WS_POPUP | platform::gui::WS_VISIBLE;
        p.rect = {0, 0, width, height};
        ASSERT_TRUE(window->Create(p));
    }
    // Call from TearDown, after the display went.
    void CloseWindow() {
        if (window) window->Destroy();
        sandbox.reset();
    }

    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
    std::unique_ptr<platform::gui::Window> window;
};

// Scripting a tabbed settings dialog from a modal dialog hook: the page it shows (its one child dialog), a
// control's notification as the control sends it, and a tab chosen as a click chooses it.
inline platform::gui::Dialog* ShownPage(platform::gui::Dialog& d) {
    platform::gui::Dialog* page = nullptr;
    for (platform::gui::Window* w = d.GetWindow(platform::gui::GW_CHILD); w;
         w = w->GetWindow(platform::gui::GW_HWNDNEXT))
        if (auto* dd = dynamic_cast<platform::gui::Dialog*>(w)) page = dd;
    return page;
}
inline void SendCommand(platform::gui::Window* dialog, int id, uint32_t code) {
    dialog->Send(platform::gui::WM_COMMAND, platform::gui::MAKEWPARAM(id, code),
                 platform::gui::LPARAM(dialog->GetDlgItem(id)->Handle()));
}
inline void ChooseTab(platform::gui::Dialog& d, int index, uint32_t tabId = 249) {
    static_cast<platform::gui::TabControl*>(d.Item(tabId))->SetCurSel(index);
    platform::gui::NMHDR hdr{};
    hdr.idFrom = tabId;
    hdr.code = platform::gui::TCN_SELCHANGE;
    d.Send(platform::gui::WM_NOTIFY, tabId, platform::gui::LPARAM(&hdr));
}

}  // namespace display_test
