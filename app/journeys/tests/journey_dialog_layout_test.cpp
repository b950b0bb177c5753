// Every dialog of every staged language module, made offscreen over a main window as the program makes it:
// each label's and button's text fits its rectangle in the dialog's font, and each top-level dialog lies
// over its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "journey_fixture.h"
#include "journeys/JourneyDriver.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/DisplayPreferences.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows/Preferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace modules = platform::modules;
namespace fs = std::filesystem;

// Where one control draws its text, as the window layer paints it: the rectangle (in the control's client
// coordinates) that holds the drawn lines, and what the text needs beside what it has.
struct DrawnText {
    platform::Rect lines;  // the drawn lines, cut to the control's own rectangle
    int needWidth = 0, needHeight = 0, roomWidth = 0, roomHeight = 0;
};

// Measures text in the box's width: word-wrapped when asked, else on one line (each line break starting a line).
platform::Size Measure(gui::DeviceContext& dc, const std::u16string& text, int width, bool wrap, bool prefixes) {
    platform::Rect r{0, 0, std::max(width, 1), 0};
    dc.DrawText(
        text, &r,
        (wrap ? gui::DT_WORDBREAK : 0u) | gui::DT_EXPANDTABS | gui::DT_CALCRECT | (prefixes ? 0u : gui::DT_NOPREFIX));
    return {r.Width(), r.Height()};
}

// The text of a static, a push button, a check box, a radio button or a group box; nothing for other controls
// (their text is edited, listed or painted by their owner).
std::optional<DrawnText> TextOf(gui::Window* c) {
    const std::u16string text = c->GetText();
    if (text.empty()) return std::nullopt;
    const std::u16string cls = c->GetClass().name;
    const uint32_t style = c->GetStyle();
    const platform::Rect box = c->GetClientRect();
    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    auto* control = dynamic_cast<gui::Control*>(c);
    if (!control) return std::nullopt;
    dc.SelectFont(control->GetFont());
    gui::TextMetrics tm{};
    dc.GetTextMetrics(&tm);
    // The text's place: room is where the layer draws it; align 0 left, 1 centred, 2 right.
    platform::Rect room = box;
    bool wrap = false, prefixes = true, vcentre = false;
    int align = 0;
    if (cls == u"Static") {
        const uint32_t type = style & gui::SS_TYPEMASK;
        if (type > gui::SS_RIGHT && type != gui::SS_SIMPLE && type != gui::SS_LEFTNOWORDWRAP) return std::nullopt;
        wrap = type <= gui::SS_RIGHT && !(style & gui::SS_CENTERIMAGE);
        vcentre = style & gui::SS_CENTERIMAGE;
        align = type == gui::SS_CENTER ? 1 : type == gui::SS_RIGHT ? 2 : 0;
        prefixes = !(style & gui::SS_NOPREFIX);
    } else if (cls == u"Button") {
        const uint32_t type = style & gui::BS_TYPEMASK;
        const bool multi = style & gui::BS_MULTILINE;
        if (type == gui::BS_OWNERDRAW || type == gui::BS_USERBUTTON) return std::nullopt;
        if ((style & (gui::BS_ICON | gui::BS_BITMAP)) && type <= gui::BS_DEFPUSHBUTTON) return std::nullopt;
        if (type == gui::BS_PUSHBUTTON || type == gui::BS_DEFPUSHBUTTON) {
            // The edge and the default button's frame.
            const int inset = type == gui::BS_DEFPUSHBUTTON ? 4 : 3;
            room.Inflate(-inset, -inset);
            wrap = multi, vcentre = !multi, align = 1;
        } else if (type == gui::BS_GROUPBOX) {
            room = {box.left + 8, box.top, box.right - 8, box.top + tm.height};
        } else {
            // The 13-pixel box and a 4-pixel gap, on the left or (BS_LEFTTEXT) on the right.
            room = (style & gui::BS_LEFTTEXT) ? platform::Rect{box.left, box.top, box.right - 17, box.bottom}
                                              : platform::Rect{box.left + 17, box.top, box.right, box.bottom};
            wrap = multi, vcentre = !multi, align = (style & gui::BS_LEFTTEXT) ? 2 : 0;
        }
    } else {
        return std::nullopt;
    }
    // A line break starts a new line even in a one-line control, so the widest line must fit.
    platform::Size need{0, 0};
    if (wrap) {
        need = Measure(dc, text, room.Width(), true, prefixes);
    } else {
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find(u'\n', at), text.size());
            const platform::Size line = Measure(dc, text.substr(at, end - at), room.Width(), false, prefixes);
            need.cx = std::max(need.cx, line.cx);
            need.cy = vcentre ? std::max(need.cy, line.cy) : need.cy + line.cy;
            at = end + 1;
        }
    }
    DrawnText d;
    d.needWidth = need.cx, d.needHeight = need.cy;
    d.roomWidth = room.Width(), d.roomHeight = room.Height();
    const int w = std::min(need.cx, room.Width()), h = std::min(need.cy, room.Height());
    const int left = align == 1 ? room.left + (room.Width() - w) / 2 : align == 2 ? room.right - w : room.left;
    const int top = vcentre ? room.top + (room.Height() - h) / 2 : room.top;
    d.lines = platform::Rect::Intersect({left, top, left + w, top + h}, box);
    return d;
}

// Whether a control paints over what lies under it: frames, etched lines and group boxes only draw lines.
bool Covers(gui::Window* c) {
    if (!(c->GetStyle() & gui::WS_VISIBLE)) return false;
    const std::u16string cls = c->GetClass().name;
    if (cls == u"Button") return (c->GetStyle() & gui::BS_TYPEMASK) != gui::BS_GROUPBOX;
    if (cls == u"Static") {
        const uint32_t type = c->GetStyle() & gui::SS_TYPEMASK;
        return !(type >= gui::SS_BLACKFRAME && type <= gui::SS_WHITEFRAME) && type < gui::SS_ETCHEDHORZ;
    }
    return true;
}

// What does not fit in one dialog: a text cut by its control ("needs <w> x <h>, has <w> x <h>"), a text that
// reaches past the dialog's edge, and a text whose lines another control covers.
std::vector<std::string> Clipped(gui::Dialog& d) {
    std::vector<std::string> out;
    const std::vector<gui::Window*> controls = d.ControlsInOrder();
    const platform::Rect client = d.GetClientRect();
    std::set<std::pair<gui::Window*, gui::Window*>> reported;
    auto name = [](gui::Window* c) {
        return "control " + std::to_string(c->GetDlgCtrlID()) + " \"" + WString(c->GetText()).ToUtf8() + "\"";
    };
    for (gui::Window* c : controls) {
        const std::optional<DrawnText> t = TextOf(c);
        if (!t) continue;
        if (t->needWidth > t->roomWidth || t->needHeight > t->roomHeight)
            out.push_back(name(c) + ": needs " + std::to_string(t->needWidth) + " x " + std::to_string(t->needHeight) +
                          ", has " + std::to_string(t->roomWidth) + " x " + std::to_string(t->roomHeight));
        // The drawn lines in the dialog's client coordinates.
        platform::Rect lines = t->lines;
        const platform::Point at = d.ScreenToClient(c->ClientToScreen(platform::Point{0, 0}));
        lines.Offset(at.x, at.y);
        if (!(c->GetStyle() & gui::WS_VISIBLE)) continue;
        if (platform::Rect::Intersect(lines, client) != lines) out.push_back(name(c) + ": reaches past the dialog");
        for (gui::Window* other : controls) {
            // Two texts over each other are named once.
            if (other == c || !Covers(other) || reported.count({other, c})) continue;
            const platform::Rect r = d.ScreenToClient(other->GetWindowRect());
            if (!platform::Rect::Intersect(lines, r).IsEmpty() && reported.insert({c, other}).second)
                out.push_back(name(c) + ": its text lies under " + name(other));
        }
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

// The small dialogs that paint a heading and a picture above their controls: the heading's text fits the
// rectangle it is painted in (so no line is cut or hidden), and no control lies over the heading's lines or
// the picture.
TEST_F(JourneyDialogPlacement, TheChoosersHeadingsFitTheLineAboveTheirLists) {
    ASSERT_TRUE(StartPlain());
    LoadDefaultPreference sets([](gui::Window*) {});
    PublisherListDlg data(driver.Frame(), 0, nullptr);
    ChooseConstantDlg constant;
    FileNameDlg name;
    ExportDialog exportData;
    DisplayPluginDlg display;
    KeyboardPrompt keyboard;
    SyncMovieTimeDialog movie(nullptr, nullptr);
    struct Heading {
        const char* dialog;
        ToolSmallDialog* window;
        unsigned text;
        int font;
        int left, top, right, bottom;  // the painted rectangle (none: 0); right counted from the client's right edge
        unsigned bitmap;
        platform::Point picture;
    };
    std::vector<std::string> findings;
    for (const Heading& h :
         {Heading{"option sets", &sets, veltrix_texts::kTextPrefsChooseSetHeading, 2, 10, 7, 0, 27, 216, {5, 30}},
          Heading{"data", &data, veltrix_texts::kTextPublisherListHeading, 2, 15, 7, 0, 30, 218, {5, 30}},
          Heading{"constants", &constant, veltrix_texts::kTextChooseConstantHeader, 2, 15, 7, 15, 30, 218, {5, 30}},
          Heading{"option set name", &name, veltrix_texts::kTextPrefsSetNameHeading, 0, 95, 7, 0, 40, 218, {5, 5}},
          Heading{"export", &exportData, veltrix_texts::kTextExportHeading, 2, 15, 7, 0, 30, 218, {5, 30}},
          Heading{"new display", &display, veltrix_texts::kTextChooseDisplayHeading, 2, 15, 7, 0, 30, 218, {5, 30}},
          Heading{"keyboard entry", &keyboard, 0, 0, 0, 0, 0, 0, 359, {0, 0}},
          Heading{"movie time", &movie, 0, 0, 0, 0, 0, 0, 359, {0, 5}}}) {
        ASSERT_TRUE(h.window->CreateModeless(driver.Frame()));
        gui::DeviceContext dc = h.window->GetDC();
        gui::Font font;
        GetAppearanceManager().GetFont(h.font, &font);
        if (!font.IsNull()) dc.SelectFont(font);
        const WString text = h.text ? LoadResString(h.text) : WString();
        const platform::Rect band{h.left, h.top, h.window->GetClientRect().right - h.right, h.bottom};
        platform::Rect r{band.left, band.top, band.right, band.top};
        dc.DrawText(text.View(), &r, gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_CALCRECT);
        if (h.text && (r.bottom > band.bottom || r.right > band.right))
            findings.push_back(std::string(h.dialog) + ": \"" + text.ToUtf8() + "\" needs " +
                               std::to_string(r.Width()) + " x " + std::to_string(r.Height()) + " px, has " +
                               std::to_string(band.Width()) + " x " + std::to_string(band.Height()));
        const gui::Bitmap bitmap = gui::Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(h.bitmap), "picture");
        ASSERT_FALSE(bitmap.IsNull()) << h.bitmap;
        const platform::Rect picture{h.picture.x, h.picture.y, h.picture.x + bitmap.Width(),
                                     h.picture.y + bitmap.Height()};
        for (gui::Window* c : h.window->ControlsInOrder()) {
            const platform::Rect at = h.window->ScreenToClient(c->GetWindowRect());
            const std::string control = std::string(h.dialog) + ": control " + std::to_string(c->GetDlgCtrlID());
            if (!platform::Rect::Intersect(at, platform::Rect::Intersect(r, band)).IsEmpty())
                findings.push_back(control + " lies over the heading");
            if (!platform::Rect::Intersect(at, picture).IsEmpty())
                findings.push_back(control + " lies over the picture");
        }
        h.window->Destroy();
    }
    EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
}

}  // namespace
}  // namespace journeys
