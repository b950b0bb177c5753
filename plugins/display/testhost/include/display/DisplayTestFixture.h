// The surroundings every in-process display test starts from: a settings store of its own naming the
// test language folder, the framework's language module, the appearance manager's fonts (loaded once
// per process) and a visible offscreen container window; a display class owned by the test; and, for a
// module's tests, the module registered into a settings store of its own. Header-only: the framework it
// calls is the copy linked into the test program.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datamodel/AppearanceManager.h"
#include "display/DisplayBase.h"
#include "display/DisplayTestHost.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TypedNumbers.h"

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
// What registering a display module writes: the plug-in key under the display name (its version text, the
// module's file as "Location", the class id), the class key (name, ProgID, the type library when the class
// names one, "Programmable", the threading model or none), the ProgID's class name and the
// version-independent name's CurVer.
struct DisplayRegistration {
    const char16_t* displayName;
    const char16_t* classId;                        // in braces
    const char16_t* className;                      // "<name> Class"
    const char16_t* progId;                         // "<independent name>.1"
    const char16_t* threadingModel = u"Apartment";  // null: none written
    const char16_t* typeLib = nullptr;              // null: not checked
};

class DisplayModuleFixture : public ::testing::Test {
protected:
    // Call from SetUp (ASSERT_NO_FATAL_FAILURE).
    void RegisterModule(const char* module, const std::filesystem::path& languageFolder) {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        SetUserLanguage(u"enu");
        SetLanguageFolder(languageFolder);
        module_ = module;
        std::string error;
        ASSERT_EQ(platform::com::CallModuleRegistration(module, false, &error), platform::com::S_OK) << error;
    }
    void TearDown() override {
        platform::com::CoFreeUnusedLibraries();
        sandbox.reset();
    }
    // The keys the registered module wrote, as `expected` says; with `unregister`, unregistering then removes
    // its plug-in key, class key and ProgID.
    void ExpectRegistered(const DisplayRegistration& expected, bool unregister = false) const {
        namespace reg = platform::registry;
        const std::u16string plugin =
            std::u16string(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\") + expected.displayName;
        const std::u16string classKey = std::u16string(u"CLSID\\") + expected.classId;
        const std::u16string progId = expected.progId;
        const std::u16string independent = progId.substr(0, progId.rfind(u'.'));
        EXPECT_EQ(RegistryText(reg::Root::CurrentUser, plugin), u"Version 1.0");
        EXPECT_EQ(RegistryText(reg::Root::CurrentUser, plugin, u"Location"),
                  std::filesystem::path(module_).u16string());
        EXPECT_EQ(RegistryText(reg::Root::CurrentUser, plugin + u"\\CLSID"), expected.classId);
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, classKey), expected.className);
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, classKey + u"\\ProgID"), progId);
        EXPECT_NE(RegistryText(reg::Root::ClassesRoot, classKey + u"\\Programmable"), u"<no key>");
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, classKey + u"\\InprocServer32", u"ThreadingModel"),
                  expected.threadingModel ? expected.threadingModel : u"<no value>");
        if (expected.typeLib) {
            EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, classKey, u"TypeLib"), expected.typeLib);
        }
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, progId), expected.className);
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, independent + u"\\CurVer"), progId);
        if (!unregister) return;
        std::string error;
        ASSERT_EQ(platform::com::CallModuleRegistration(module_.c_str(), true, &error), platform::com::S_OK) << error;
        EXPECT_EQ(RegistryText(reg::Root::CurrentUser, plugin), u"<no key>");
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, classKey), u"<no key>");
        EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, progId), u"<no key>");
    }

    std::unique_ptr<testsupport::SettingsSandbox> sandbox;

private:
    std::string module_;
};

// A display module's display in the test host: the module registered, the appearance fonts, the program's
// clock a manual one, and the display made by class identifier in a host of the given area.
class HostedDisplayFixture : public DisplayModuleFixture {
protected:
    // Call from SetUp (ASSERT_NO_FATAL_FAILURE).
    void OpenHost(const char* module, const std::filesystem::path& languageFolder, const platform::com::CLSID& clsid,
                  const platform::Rect& area) {
        ASSERT_NO_FATAL_FAILURE(RegisterModule(module, languageFolder));
        platform::SetClock(&clock);
        LoadAppearanceFonts();
        host = std::make_unique<DisplayHost>(area);
        ASSERT_EQ(host->Create(clsid), platform::com::S_OK);
    }
    void TearDown() override {
        if (host) host->Destroy();
        host.reset();
        platform::SetClock(nullptr);
        DisplayModuleFixture::TearDown();
    }
    int Count(const std::string& prefix) const { return CountLogged(host->log(), prefix); }
    // The live source as the display's input while a run records, the window painted.
    void StartLive(LiveSource& live) {
        live.SetDisplay(host->display());
        int32_t id = -1;
        ASSERT_EQ(host->display()->AddInput(live.handle(), &id, 0), 0);
        host->display()->SetRunState(1);
        host->Paint(host->displayRect());
        platform::gui::testing::RunUntilIdle();
    }
    // Then a second of the run at 100 samples a second, the clock moving with the samples (sample i of
    // value(i) at i / 100 s): how often the window changed, that is how often the display drew the input.
    int RedrawsInOneSecond(LiveSource& live, const std::function<double(int)>& value) {
        auto picture = [&] {
            const platform::gui::Bitmap b = host->window()->GetBackingImage();
            return platform::gui::testing::PicturePrint(b, {0, 0, b.Width(), b.Height()}, 2);
        };
        int redraws = 0;
        uint64_t last = picture();
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(live.AddSample(i / 100.0, value(i)), 0);
            const uint64_t now = picture();
            if (now != last) ++redraws, last = now;
            clock.Advance(10);
        }
        return redraws;
    }

    platform::ManualClock clock{5000};
    std::unique_ptr<DisplayHost> host;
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
inline bool ChooseTab(platform::gui::Dialog& d, int index, uint32_t tabId = 249) {
    platform::gui::NMHDR hdr{};
    hdr.idFrom = tabId;
    // The page shown first may keep its tab (a number it refused).
    hdr.code = platform::gui::TCN_SELCHANGING;
    if (d.Send(platform::gui::WM_NOTIFY, tabId, platform::gui::LPARAM(&hdr)) != 0) return false;
    static_cast<platform::gui::TabControl*>(d.Item(tabId))->SetCurSel(index);
    hdr.code = platform::gui::TCN_SELCHANGE;
    d.Send(platform::gui::WM_NOTIFY, tabId, platform::gui::LPARAM(&hdr));
    return true;
}

// Numbers typed into fields of a tabbed settings dialog as the user types them (testsupport's
// TypeIntoField: key by key, then the field left); then OK pressed. Message boxes that come up are read
// and answered. `accepted`: OK ended the dialog; otherwise the last field's text as it stayed, and
// Cancel ends the dialog.
struct TypedNumber {
    std::vector<std::u16string> messages;
    std::u16string textKept;
    bool accepted = false;
};
using testsupport::AllTextOf;
template <class OpenDialog>
TypedNumber TypeNumbers(OpenDialog open, int tab, const std::vector<std::pair<int, std::u16string_view>>& typed,
                        uint32_t tabId = 249) {
    namespace gui = platform::gui;
    TypedNumber out;
    out.messages = testsupport::DriveModal(open, [&](gui::Dialog& d) {
        ChooseTab(d, tab, tabId);
        gui::Dialog* page = ShownPage(d);
        ASSERT_NE(page, nullptr);
        for (const auto& [id, text] : typed) ASSERT_TRUE(testsupport::TypeIntoField(*page, uint32_t(id), text));
        SendCommand(&d, gui::IDOK, gui::BN_CLICKED);
        out.accepted = ShownPage(d) == nullptr;
        if (!out.accepted) {
            out.textKept = page->GetDlgItemText(uint32_t(typed.back().first));
            SendCommand(&d, gui::IDCANCEL, gui::BN_CLICKED);
        }
    });
    return out;
}
template <class OpenDialog>
TypedNumber TypeNumber(OpenDialog open, int tab, int id, std::u16string_view text, uint32_t tabId = 249) {
    return TypeNumbers(open, tab, {{id, text}}, tabId);
}

}  // namespace display_test
