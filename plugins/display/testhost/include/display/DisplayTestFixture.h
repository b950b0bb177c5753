// The surroundings every in-process display test starts from: a settings store of its own naming the
// test language folder, the framework's language module, the appearance manager's fonts (loaded once
// per process) and a visible offscreen container window; a display class owned by the test; and, for a
// module's tests, the module registered into a settings store of its own. Header-only: the framework it
// calls is the copy linked into the test program.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "datamodel/AppearanceManager.h"
#include "display/DisplayBase.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/window.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

namespace display_test {

// The appearance manager's fonts, as the program's appearance settings give them; loaded once per process.
inline void LoadAppearanceFonts() {
    static const bool loaded = [] {
        GetAppearanceManager().Initialize();
        return true;
    }();
    (void)loaded;
}

// A display class made by the test and owned by it: it answers no interface and counts no references.
template <class Display>
class TestOwned : public Display {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// How many messages the services showed with the language module's text textId.
inline int CountMessages(const RecordingServices& services, unsigned textId) {
    const std::u16string text = DisplayBase::LoadText(textId).c_str();
    int n = 0;
    for (const auto& m : services.messages) n += m.second == text;
    return n;
}

// A registry value as text, or "<no key>" / "<no value>" where it is not there.
inline std::u16string RegistryText(platform::registry::Root root, const std::u16string& key,
                                   const char16_t* name = u"") {
    namespace reg = platform::registry;
    reg::Key k;
    std::u16string value;
    if (reg::Key::Open(root, key, &k) != reg::Status::Ok) return u"<no key>";
    if (k.GetString(name, &value) != reg::Status::Ok) return u"<no value>";
    return value;
}

// A display module's tests: the module registered from its file into a settings store of the test's own,
// the user language English and the language modules from the given folder; TearDown unloads the modules
// no one holds any more.
class DisplayModuleFixture : public ::testing::Test {
protected:
    // Call from SetUp (ASSERT_NO_FATAL_FAILURE).
    void RegisterModule(const char* module, const std::filesystem::path& languageFolder) {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        SetUserLanguage(u"enu");
        SetLanguageFolder(languageFolder);
        std::string error;
        ASSERT_EQ(platform::com::CallModuleRegistration(module, false, &error), platform::com::S_OK) << error;
    }
    void TearDown() override {
        platform::com::CoFreeUnusedLibraries();
        sandbox.reset();
    }

    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
};

class DisplayWindowFixture : public ::testing::Test {
protected:
    // Call from SetUp (ASSERT_NO_FATAL_FAILURE); the window is width x height at the origin.
    void OpenWindow(const std::filesystem::path& languageFolder, int width, int height) {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        SetLanguageFolder(languageFolder);
        ASSERT_TRUE(DisplayBase::EnsureLanguageModule());
        LoadAppearanceFonts();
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
