// Every dialog of every staged language module, made offscreen over a main window as the program makes it:
// each label's and button's text fits its rectangle in the dialog's font, and each top-level dialog lies
// over its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/AppearanceManager.h"
#include "journey_fixture.h"
#include "journeys/JourneyDriver.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows/Preferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace modules = platform::modules;
namespace fs = std::filesystem;

// The text a control shows: "&x" marks a mnemonic, "&&" is one "&".
std::u16string Shown(std::u16string_view text, bool prefixes) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (prefixes && text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// What does not fit in one dialog: "control <id> "<text>": needs <w> x <h>, has <w> x <h>".
std::vector<std::string> Clipped(gui::Dialog& d) {
    std::vector<std::string> out;
    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    dc.SelectFont(d.DialogFont());
    gui::TextMetrics tm{};
    dc.GetTextMetrics(&tm);
    for (gui::Window* c : d.ControlsInOrder()) {
        const std::u16string text = c->GetText();
        if (text.empty()) continue;
        const uint32_t style = c->GetStyle();
        const std::u16string cls = c->GetClass().name;
        const platform::Rect box = c->GetClientRect();
        int room = box.Width(), need = 0, needHeight = 0;
        if (cls == u"Static" || cls == u"STATIC" || cls == u"static") {
            const uint32_t type = style & gui::SS_TYPEMASK;
            if (type > gui::SS_RIGHT && type != gui::SS_SIMPLE && type != gui::SS_LEFTNOWORDWRAP) continue;
            const std::u16string shown = Shown(text, !(style & gui::SS_NOPREFIX));
            const bool oneLine =
                type == gui::SS_SIMPLE || type == gui::SS_LEFTNOWORDWRAP || box.Height() < 2 * tm.height;
            if (oneLine) {
                need = dc.GetTextExtent(shown).cx;
            } else {
                platform::Rect r{0, 0, room, 0};
                dc.DrawText(shown, &r, gui::DT_WORDBREAK | gui::DT_CALCRECT | gui::DT_NOPREFIX);
                needHeight = r.Height();
            }
        } else if (cls == u"Button" || cls == u"BUTTON" || cls == u"button") {
            const uint32_t type = style & gui::BS_TYPEMASK;
            if (type == gui::BS_OWNERDRAW || type == gui::BS_USERBUTTON) continue;
            const std::u16string shown = Shown(text, true);
            // A line break in a button's text starts a line of its own: the widest line must fit.
            int width = 0;
            for (size_t at = 0; at <= shown.size();) {
                const size_t end = std::min(shown.find(u'\n', at), shown.size());
                width = std::max(width, int(dc.GetTextExtent(shown.substr(at, end - at)).cx));
                at = end + 1;
            }
            const bool box = type == gui::BS_CHECKBOX || type == gui::BS_AUTOCHECKBOX || type == gui::BS_RADIOBUTTON ||
                             type == gui::BS_3STATE || type == gui::BS_AUTO3STATE || type == gui::BS_AUTORADIOBUTTON;
            // A check box's square and gap; a group box's frame on either side; a push button's edges.
            need = width + (box ? 16 : type == gui::BS_GROUPBOX ? 12 : 4);
            if ((style & gui::BS_MULTILINE) && !box) continue;
        } else {
            continue;
        }
        if (need > room || needHeight > box.Height())
            out.push_back("control " + std::to_string(c->GetDlgCtrlID()) + " \"" + WString(text).ToUtf8() +
                          "\": needs " + std::to_string(std::max(need, 0)) + " x " + std::to_string(needHeight) +
                          ", has " + std::to_string(room) + " x " + std::to_string(box.Height()));
    }
    return out;
}

TEST(JourneyDialogLayout, EveryDialogsTextsFitAndItOpensOverItsOwner) {
    gui::Window owner;
    gui::CreateParams cp;
    cp.style = gui::WS_OVERLAPPEDWINDOW | gui::WS_VISIBLE;
    cp.rect = {0, 0, 1024, 768};
    cp.title = u"Veltrix";
    ASSERT_TRUE(owner.Create(cp));
    std::vector<std::string> findings;
    int made = 0;
    const fs::path folder = JourneyDriver::StageFolder() / "lang" / "enu";
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".so") continue;
        std::string error;
        modules::Module* module = modules::LoadModule(e.path(), &error);
        ASSERT_NE(module, nullptr) << error;
        const std::string name = e.path().stem().string();
        for (uint32_t id = 1; id < 0x10000; ++id) {
            if (!modules::HasResource(module, modules::ResourceType::Dialog, id)) continue;
            gui::Dialog d(module, id);
            modules::DialogTemplate* t = d.Template();
            ASSERT_NE(t, nullptr);
            const bool child = t->style & gui::WS_CHILD;
            // Unknown control classes (a plug-in's own) leave their place empty rather than fail.
            t->style |= gui::DS_NOFAILCREATE;
            t->style &= ~gui::WS_VISIBLE;
            if (!d.CreateModeless(&owner)) {
                findings.push_back(name + " dialog " + std::to_string(id) + ": not made");
                continue;
            }
            ++made;
            for (const std::string& f : Clipped(d))
                findings.push_back(name + " dialog " + std::to_string(id) + " " + f);
            if (!child) {
                const platform::Rect r = d.GetWindowRect(), o = owner.GetWindowRect();
                if (r.left < o.left || r.top < o.top || r.right > o.right || r.bottom > o.bottom)
                    findings.push_back(name + " dialog " + std::to_string(id) + " lies outside its owner");
            }
            d.Destroy();
        }
        modules::FreeModule(module);
    }
    EXPECT_GT(made, 20);
    std::string all;
    for (const std::string& f : findings) all += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << findings.size() << " findings:" << all;
}

// The dialogs that finish their layout in code, opened in the running program as a person opens them: their
// texts fit and they open over the main window.
class JourneyDialogPlacement : public SetupJourney {
protected:
    // What is wrong with a dialog as shown: clipped texts, and a place that is not over the main window.
    std::vector<std::string> Check(gui::Dialog& d) {
        std::vector<std::string> out = Clipped(d);
        const platform::Rect r = d.GetWindowRect(), o = driver.Frame()->GetWindowRect();
        if (r.left < o.left || r.top < o.top || r.right > o.right || r.bottom > o.bottom)
            out.push_back("not over the main window");
        if (std::abs((r.left + r.right) / 2 - (o.left + o.right) / 2) > 1 ||
            std::abs((r.top + r.bottom) / 2 - (o.top + o.bottom) / 2) > 1)
            out.push_back("not centred over the main window");
        return out;
    }
};

TEST_F(JourneyDialogPlacement, TheInterfaceChooserOpensCentredWithItsTextsWhole) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    std::vector<std::string> findings;
    bool shown = false;
    driver.OnDialog<ChooseIfaceDlg>([&](ChooseIfaceDlg& d) {
        shown = true;
        findings = Check(d);
        d.EndDialog(gui::IDCANCEL);
    });
    JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
    driver.Pump();
    ASSERT_TRUE(shown);
    std::string all;
    for (const std::string& f : findings) all += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << all;
}

// Display > New Display: its picture (32 x 32 at 5, 30) stands clear of the list, and it opens centred.
TEST_F(JourneyDialogPlacement, TheNewDisplayChoosersPictureStandsClearOfItsList) {
    ASSERT_TRUE(StartPlain());
    std::vector<std::string> findings;
    platform::Rect list{};
    driver.OnDialog<DisplayPluginDlg>([&](DisplayPluginDlg& d) {
        findings = Check(d);
        list = d.ScreenToClient(d.GetDlgItem(kDisplayList)->GetWindowRect());
        d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(driver.Menu(cmd::kNewDisplay));
    EXPECT_TRUE(list.left >= 5 + 32 || list.top >= 30 + 32) << list.left << ", " << list.top;
    std::string all;
    for (const std::string& f : findings) all += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << all;
}

// The choosers that paint their heading above their list in a rectangle of one line: the heading's text fits
// that line, so no second line hides behind the list.
TEST_F(JourneyDialogPlacement, TheChoosersHeadingsFitTheLineAboveTheirLists) {
    ASSERT_TRUE(StartPlain());
    LoadDefaultPreference sets([](gui::Window*) {});
    PublisherListDlg data(driver.Frame(), 0, nullptr);
    struct Heading {
        gui::Dialog* dialog;
        unsigned text;
        int left, bottom;  // the painted rectangle: from (left, 7) to the client's right edge and bottom
    };
    std::vector<std::string> findings;
    for (const Heading& h : {Heading{&sets, veltrix_texts::kTextPrefsChooseSetHeading, 10, 27},
                             Heading{&data, veltrix_texts::kTextPublisherListHeading, 15, 30}}) {
        ASSERT_TRUE(h.dialog->CreateModeless(driver.Frame()));
        gui::DeviceContext dc = h.dialog->GetDC();
        gui::Font font;
        GetAppearanceManager().GetFont(2, &font);
        if (!font.IsNull()) dc.SelectFont(font);
        const WString text = LoadResString(h.text);
        platform::Rect r{h.left, 7, h.dialog->GetClientRect().right, 7};
        dc.DrawText(text.View(), &r, gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_CALCRECT);
        if (r.bottom > h.bottom)
            findings.push_back("\"" + text.ToUtf8() + "\" needs " + std::to_string(r.Height()) + " px, has " +
                               std::to_string(h.bottom - 7));
        h.dialog->Destroy();
    }
    EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
}

}  // namespace
}  // namespace journeys
