// The message box and the help window: pictures and buttons by kind, answers by button, Esc and Enter,
// message kinds the user switched off, the error box before the services exist, help topics.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/HelpDialog.h"
#include "datamodel/UiServicesImpl.h"
#include "dmui_shell.h"
#include "dmui_test_support.h"
#include "platform/clock.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"
#include "platform/text.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/TempFolder.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

std::string ServicesU8(std::u16string_view s) { return WString(s).ToUtf8(); }

// What the message box showed.
struct Seen {
    int shown = 0;
    std::string text, detail;
    bool visible[4] = {};  // buttons 1..3
    std::string button[4];
    bool help = false;
    uint32_t defId = 0;
    uint32_t focusId = 0;
    Bitmap picture;
    Rect textRect{}, detailRect{}, buttonRect{}, client{}, window{};
};

Seen Observe(Dialog& d) {
    Seen s;
    s.shown = 1;
    auto& box = dynamic_cast<HelpDialog&>(d);
    s.text = box.Message().ToUtf8();
    s.detail = box.Explanation().ToUtf8();
    for (uint32_t id = 1; id <= 3; ++id) {
        s.visible[id] = d.Item(id)->IsVisible();
        s.button[id] = ServicesU8(d.GetDlgItemText(id));
    }
    s.help = d.Item(kHelpDialogHelpButton)->IsVisible();
    s.defId = d.GetDefID();
    Window* f = Window::GetFocus();
    s.focusId = f ? f->GetDlgCtrlID() : 0;
    s.picture = box.PictureBitmap();
    s.textRect = box.MessageRect();
    s.detailRect = box.ExplanationRect();
    s.buttonRect = d.ScreenToClient(d.Item(1)->GetWindowRect());
    s.client = d.GetClientRect();
    s.window = d.GetWindowRect();
    return s;
}

bool SamePicture(const Bitmap& shown, int picture) {
    std::span<const uint8_t> bytes = LanguageResources::Instance().LoadBitmap(unsigned(picture));
    Bitmap expected = Bitmap::ReadBmp(bytes, "picture");
    if (shown.IsNull() || expected.IsNull() || shown.GetSize() != expected.GetSize()) return false;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            if (shown.GetPixel(x, y) != expected.GetPixel(x, y)) return false;
    return true;
}

void Click(Dialog& d, uint32_t id) {
    d.Send(WM_COMMAND, MAKEWPARAM(int(id), int(BN_CLICKED)), LPARAM(d.Item(id)->Handle()));
}

MessageOptions Options(const char16_t* b1, const char16_t* b2, const char16_t* b3, int preset,
                       const char16_t* detail = u"") {
    MessageOptions o{};
    std::u16string_view v[4] = {b1, b2, b3, detail};
    std::copy(v[0].begin(), v[0].end(), o.button1);
    std::copy(v[1].begin(), v[1].end(), o.button2);
    std::copy(v[2].begin(), v[2].end(), o.button3);
    std::copy(v[3].begin(), v[3].end(), o.detail);
    o.answer = preset;
    return o;
}

class UiServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        SetUiServices(&ui);
    }
    void TearDown() override {
        SetModalDialogHook(nullptr);
        SetUiServices(nullptr);
        UiServicesImpl::SetHelpWindowAllowed(false);
        gt::RunUntilIdle();
    }
    // Answers the next message boxes with `act` after noting what they show.
    void Script(std::function<void(Dialog&)> act) {
        seen = Seen{};
        SetModalDialogHook([this, act](Dialog& d) {
            const int count = seen.shown;
            seen = Observe(d);
            seen.shown = count + 1;
            act(d);
        });
    }

    dmui_test::SettingsFolder settings;
    UiServicesImpl ui;
    Seen seen;
};

enum Action { kClick1, kClick2, kClick3, kEsc, kEnter, kOtherResult };

TEST_F(UiServicesTest, MessageBoxByKindAndButtons) {
    struct Case {
        int kind;
        const char16_t *b1, *b2, *b3;
        int preset;
        Action action;
        int answer;
        int picture;
        bool visible1, visible2, visible3;
        uint32_t defId;
        int defaultButton = 0;  // the caller's default button, 0 for the preset's
    };
    const Case cases[] = {
        {2, u"Yes", u"No", u"", 0, kClick1, 1, 217, true, true, false, 1},
        {2, u"Yes", u"No", u"Later", 3, kEnter, 2, 217, true, true, true, 3},  // focus on 2: Enter gives 2
        {0, u"A", u"B", u"C", 2, kEsc, 2, 218, true, true, true, 2},
        {0, u"A", u"B", u"C", 2, kEnter, 2, 218, true, true, true, 2},
        {0, u"A", u"B", u"C", 0, kEnter, 1, 218, true, true, true, 1},
        {6, u"OK", u"", u"", 1, kClick1, 1, 214, true, false, false, 1},
        {3, u"Retry", u"", u"Skip", 0, kClick3, 3, 215, true, false, true, 1},
        {1, u"OK", u"", u"", 0, kEsc, 2, 216, true, false, false, 1},  // Esc answers 2 even so
        {4, u"Save", u"Discard", u"", 1, kClick2, 2, 214, true, true, false, 1},
        {2, u"Yes", u"No", u"Later", 3, kOtherResult, 3, 217, true, true, true, 3},  // the preset stays
        // The save question: a switched-off one answers 2 (no), yet Enter presses the caller's default, 1.
        {2, u"Yes", u"No", u"Cancel", 2, kEnter, 1, 217, true, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " answer " + std::to_string(c.answer));
        Script([&](Dialog& d) {
            switch (c.action) {
                case kClick1: Click(d, 1); break;
                case kClick2: Click(d, 2); break;
                case kClick3: Click(d, 3); break;
                case kEsc: gt::InjectKey(VK_ESCAPE, true); break;
                case kEnter: gt::InjectKey(VK_RETURN, true); break;
                case kOtherResult: d.EndDialog(99); break;
            }
        });
        MessageOptions o = Options(c.b1, c.b2, c.b3, c.preset);
        o.defaultButton = c.defaultButton;
        EXPECT_EQ(ui.ShowMessage(WString(u"Question?"), c.kind, &o, nullptr), c.answer);
        EXPECT_EQ(o.answer, c.answer);
        ASSERT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.text, "Question?");
        EXPECT_EQ(seen.visible[1], c.visible1);
        EXPECT_EQ(seen.visible[2], c.visible2);
        EXPECT_EQ(seen.visible[3], c.visible3);
        EXPECT_EQ(seen.button[1], ServicesU8(c.b1));
        EXPECT_EQ(seen.defId, c.defId);
        // The focus follows the answer field too, except that answer 3 puts it on button 2.
        EXPECT_EQ(seen.focusId, c.defId == 3 ? 2u : c.defId);
        EXPECT_FALSE(seen.help);
        EXPECT_TRUE(SamePicture(seen.picture, c.picture));
        EXPECT_EQ(ui.CurrentPicture(), kDefaultPicture);
        gt::InjectKey(VK_ESCAPE, false);
        gt::InjectKey(VK_RETURN, false);
        gt::RunUntilIdle();
    }
}

// Esc and the close box: a question with a Cancel button among three answers Cancel (the save question's No
// would drop the experiment); every other question answers button 2, as before.
TEST_F(UiServicesTest, EscAndTheCloseBoxPressTheCancelButtonWhereThereIsOne) {
    struct Case {
        const char16_t *b1, *b2, *b3;
        int cancelButton;
        int preset, defaultButton;
        int answer;
    };
    const Case cases[] = {
        {u"Yes", u"No", u"Cancel", 3, 2, 1, 3},            // the save question: Enter saves, Esc cancels
        {u"Yes", u"No", u"Cancel", 3, 1, 0, 3},            // keep the experiment?
        {u"Yes", u"No", u"Cancel", 3, 0, 0, 3},            // rename the whole run?
        {u"Continue", u"Skip File", u"Stop", 0, 0, 0, 2},  // no Cancel among three
        {u"Yes", u"No", u"", 0, 0, 0, 2},
        {u"Remove", u"Cancel", u"", 0, 0, 0, 2},
        {u"OK", u"", u"", 0, 0, 0, 2},
        {u"Yes", u"No", u"", 3, 0, 0, 2},  // a Cancel button that is not shown
    };
    for (const Case& c : cases)
        for (const bool closeBox : {false, true}) {
            SCOPED_TRACE(ServicesU8(c.b1) + "/" + ServicesU8(c.b2) + "/" + ServicesU8(c.b3) +
                         (closeBox ? " close box" : " Esc"));
            Script([&](Dialog& d) {
                if (closeBox)
                    d.Send(WM_CLOSE);
                else
                    gt::InjectKey(VK_ESCAPE, true);
            });
            MessageOptions o = Options(c.b1, c.b2, c.b3, c.preset);
            o.defaultButton = c.defaultButton;
            o.cancelButton = c.cancelButton;
            EXPECT_EQ(ui.ShowMessage(WString(u"Question?"), kMessageWarning, &o, nullptr), c.answer);
            EXPECT_EQ(o.answer, c.answer);
            EXPECT_EQ(seen.shown, 1);
            gt::InjectKey(VK_ESCAPE, false);
            gt::RunUntilIdle();
        }
}

TEST_F(UiServicesTest, DetailHelpButtonAndFont) {
    GetAppearanceManager().Initialize();
    dmui_test::FakeShell shell;
    UiServicesImpl withShell(&shell);
    SetUiServices(&withShell);
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", u"/opt/veltrix/help", u"Path",
                        HKEY_LOCAL_MACHINE);
    char16_t reference[128] = u"191 timer";
    Script([&](Dialog& d) {
        Click(d, kHelpDialogHelpButton);  // opens the topic, the box stays
        EXPECT_FALSE(d.IsEnded());
        Click(d, 1);
    });
    MessageOptions o = Options(u"OK", u"", u"", 0, u"The detail.");
    EXPECT_EQ(withShell.ShowMessage(WString(u"Text & more"), 2, &o, reference), 1);
    EXPECT_TRUE(seen.help);
    EXPECT_EQ(seen.detail, "The detail.");
    EXPECT_EQ(seen.text, "Text & more");
    ASSERT_EQ(shell.help.size(), 1u);
    EXPECT_EQ(shell.help[0].file, "/opt/veltrix/help/Veltrix.hlp");
    EXPECT_EQ(shell.help[0].command, kHelpContext);
    EXPECT_EQ(shell.help[0].data, 191u);
    // Placed in the middle of the main window, then grown downwards to its texts.
    const Rect main = shell.main.GetWindowRect();
    EXPECT_NEAR((seen.window.left + seen.window.right) / 2, (main.left + main.right) / 2, 2);
    EXPECT_LT(seen.window.top, (main.top + main.bottom) / 2);
    // The explanation 10 pixels below the message; the buttons 15 below the explanation.
    EXPECT_EQ(seen.detailRect.top, seen.textRect.bottom + 10);
    EXPECT_GT(seen.detailRect.Height(), 0);
    EXPECT_EQ(seen.buttonRect.top, seen.detailRect.bottom + 15);
}

// Whichever buttons a message shows (the welcome question's Yes and No, a lone OK, three, a help button,
// a caption wider than its button), they stand in one row, evenly spaced and in order, centred under the text.
TEST_F(UiServicesTest, ShownButtonsStandInOneRowCentredUnderTheText) {
    GetAppearanceManager().Initialize();
    struct Case {
        const char* name;
        const char16_t *b1, *b2, *b3;
        bool options, topic;
    };
    const Case cases[] = {
        {"yes and no", u"Yes", u"No", u"", true, false},
        {"ok alone", u"OK", u"", u"", true, false},
        {"three", u"Save", u"Discard", u"Cancel", true, false},
        {"third alone", u"", u"", u"Only this", true, false},
        {"with help", u"Yes", u"No", u"", true, true},
        {"wide caption", u"Choose a set of options for my work now", u"No", u"", true, false},
        {"program's own question", nullptr, nullptr, nullptr, false, false},
    };
    char16_t topic[128] = u"191 timer";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect> row;
        std::vector<int> captionWidths;
        Rect text{}, client{};
        Script([&](Dialog& d) {
            text = dynamic_cast<HelpDialog&>(d).MessageRect();
            client = d.GetClientRect();
            DeviceContext dc = DeviceContext::CreateDisplay();
            Font f;
            GetAppearanceManager().GetFont(0, &f);
            dc.SelectFont(f);
            for (uint32_t id : {1u, 2u, 3u, kHelpDialogHelpButton})
                if (d.Item(id)->IsVisible()) {
                    row.push_back(d.ScreenToClient(d.Item(id)->GetWindowRect()));
                    captionWidths.push_back(dc.GetTextExtent(d.GetDlgItemText(id)).cx);
                }
            Click(d, row.empty() ? 2 : 1);
        });
        MessageOptions o = c.options ? Options(c.b1, c.b2, c.b3, 1) : MessageOptions{};
        ui.ShowMessage(WString(u"Welcome to Veltrix. Do you want to choose a set of options for your work now?"),
                       kMessageQuestion, c.options ? &o : nullptr, c.topic ? topic : nullptr);
        ASSERT_FALSE(row.empty());
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].top, row[0].top);
            EXPECT_GE(row[i].Width(), captionWidths[i]);
            if (i > 0) {
                EXPECT_EQ(row[i].left - row[i - 1].right, row[1].left - row[0].right);
                EXPECT_GT(row[i].left, row[i - 1].right);
            }
        }
        // A row wider than the text's column is centred in the dialog.
        const Rect under = row.back().right - row.front().left > text.Width() ? client : text;
        EXPECT_NEAR(row.front().left - under.left, under.right - row.back().right, 1);
        EXPECT_GE(row.front().left, 0);
    }
}

TEST_F(UiServicesTest, SizedToItsTexts) {
    Script([](Dialog& d) { Click(d, 1); });
    MessageOptions o = Options(u"OK", u"", u"", 0);
    ui.ShowMessage(WString(u"Short."), 2, &o, nullptr);
    const Seen shortBox = seen;
    std::u16string longText;
    for (int i = 0; i < 40; ++i) longText += u"A rather long sentence that wraps. ";
    ui.ShowMessage(WString(std::u16string_view(longText)), 2, &o, nullptr);
    const Seen longBox = seen;
    EXPECT_GT(longBox.textRect.Height(), 3 * shortBox.textRect.Height());
    EXPECT_GT(longBox.client.Height(), shortBox.client.Height());
    // The buttons stay below the text and inside the dialog.
    for (const Seen* s : {&shortBox, &longBox}) {
        EXPECT_GE(s->buttonRect.top, s->textRect.bottom);
        EXPECT_LE(s->buttonRect.bottom, s->client.bottom);
    }
}

// A message with more lines than the screen can hold (hundreds of unreadable files) keeps the box on the
// screen with its buttons: the first paragraph stays text, the lines after it scroll in a list, every one there.
TEST_F(UiServicesTest, AMessageTallerThanTheScreenStaysOnItAndItsLinesScroll) {
    std::u16string text = u"These datasheets in /shared/datasheets/ cannot be read:\n\n";
    for (int i = 0; i < 400; ++i) text += u"sheet" + platform::Utf8ToUtf16(std::to_string(i)) + u".sds: damaged\n";
    int listed = -1;
    bool listShown = false;
    Rect list{};
    Script([&](Dialog& d) {
        if (Window* l = d.Item(kHelpDialogMessageList)) {
            listShown = l->IsVisible();
            listed = int(l->Send(LB_GETCOUNT));
            list = d.ScreenToClient(l->GetWindowRect());
        }
        Click(d, 1);
    });
    MessageOptions o = Options(u"OK", u"", u"", 1);
    EXPECT_EQ(ui.ShowMessage(WString(std::u16string_view(text)), kMessageError, &o, nullptr), 1);
    const int screen = GetScreenSize().cy;
    EXPECT_GE(seen.window.top, 0);
    EXPECT_LE(seen.window.bottom, screen);
    EXPECT_LE(seen.buttonRect.bottom, seen.client.bottom);
    EXPECT_GE(seen.buttonRect.top, list.bottom);
    EXPECT_TRUE(listShown);
    EXPECT_EQ(listed, 400);
    EXPECT_EQ(seen.text, WString(std::u16string_view(text)).ToUtf8());  // the whole message is still its text

    // A message that fits has no list.
    listed = -1;
    EXPECT_EQ(ui.ShowMessage(WString(u"Short."), kMessageError, &o, nullptr), 1);
    EXPECT_EQ(listed, -1);
}

// In such a list, a line wider than the list (a long folder and why it was refused) is never cut at the list's
// right edge: it goes on in the entries below, each within the list's width, nothing of it lost.
TEST_F(UiServicesTest, TheScrolledLinesOfATallMessageAreWhole) {
    std::u16string folder = u"/shared/";
    for (int i = 0; i < 12; ++i) folder += u"a-rather-long-folder-name/";
    const std::u16string why = u": it is another user's file in a folder others can write; such a file is not trusted.";
    std::u16string text = u"These option sets cannot be opened:\n\n";
    std::u16string lines;
    for (int i = 0; i < 200; ++i) {
        const std::u16string line = folder + u"set" + platform::Utf8ToUtf16(std::to_string(i)) + u".opt" + why;
        text += line + u"\n";
        lines += line;
    }
    std::vector<std::u16string> entries;
    int inner = 0, rowHeight = 0, lineHeight = -1;
    std::vector<int> widths;
    Script([&](Dialog& d) {
        if (Window* l = d.Item(kHelpDialogMessageList)) {
            inner = l->GetClientRect().Width() - 2 - GetSystemMetrics(SM_CXVSCROLL);
            DeviceContext dc = DeviceContext::CreateDisplay();
            Font f;
            GetAppearanceManager().GetFont(2, &f);  // the message's font
            dc.SelectFont(f);
            TextMetrics tm;
            if (dc.GetTextMetrics(&tm)) lineHeight = tm.height;
            rowHeight = int(l->Send(LB_GETITEMHEIGHT, 0));
            for (int i = 0; i < int(l->Send(LB_GETCOUNT)); ++i) {
                std::u16string entry(size_t(l->Send(LB_GETTEXTLEN, WPARAM(i))) + 1, u'\0');
                l->Send(LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry.data()));
                entry.resize(entry.size() - 1);
                widths.push_back(dc.GetTextExtent(entry).cx);
                entries.push_back(entry);
            }
        }
        Click(d, 1);
    });
    MessageOptions o = Options(u"OK", u"", u"", 1);
    EXPECT_EQ(ui.ShowMessage(WString(std::u16string_view(text)), kMessageError, &o, nullptr), 1);
    ASSERT_GT(entries.size(), 200u);  // every line longer than the list takes more than one entry
    // The rows are as far apart as the font's lines: a row never covers the descenders of the one above.
    EXPECT_EQ(rowHeight, lineHeight);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_LE(widths[i], inner) << WString(entries[i]).ToUtf8();
    // The entries hold every character of the lines, only the spaces where a line was broken left out.
    auto withoutSpaces = [](std::u16string s) {
        std::erase(s, u' ');
        return s;
    };
    std::u16string joined;
    for (const std::u16string& e : entries) joined += e;
    EXPECT_EQ(withoutSpaces(joined), withoutSpaces(lines));
}

// A message that fits the screen shows a path wider than the box whole, wrapped where it reaches the edge (the
// plug-ins not loaded, a damaged sensor database): never cut off with "...", its blank line kept, and the box as
// tall as the wrapped lines. The explanation is wrapped alike.
TEST_F(UiServicesTest, APathWiderThanTheBoxIsShownWholeWrapped) {
    std::u16string path = u"/home/lab/";
    for (int i = 0; i < 8; ++i) path += u"a_rather_long_folder_name_with_underscores/";
    path += u"libdisplay_plugin.so";
    const std::u16string text = u"These plug-ins are not loaded:\n\n" + path + u": it cannot be read.";
    HelpDialog* box = nullptr;
    std::u16string shown;
    Rect message{};
    const std::u16string detail = path.substr(0, 250);
    int lineHeight = 0, pathWidth = 0, detailWidth = 0;
    std::vector<int> widths;
    Script([&](Dialog& d) {
        box = &dynamic_cast<HelpDialog&>(d);
        shown = box->ShownMessage().ToU16();
        message = box->MessageRect();
        DeviceContext dc = DeviceContext::CreateDisplay();
        Font f;
        GetAppearanceManager().GetFont(2, &f);
        dc.SelectFont(f);
        TextMetrics tm;
        if (dc.GetTextMetrics(&tm)) lineHeight = tm.height;
        pathWidth = dc.GetTextExtent(path).cx;
        detailWidth = dc.GetTextExtent(detail).cx;
        for (size_t at = 0; at <= shown.size();) {
            size_t end = shown.find(u'\n', at);
            if (end == std::u16string::npos) end = shown.size();
            widths.push_back(dc.GetTextExtent(std::u16string_view(shown).substr(at, end - at)).cx);
            at = end + 1;
        }
        Click(d, 1);
    });
    MessageOptions o = Options(u"OK", u"", u"", 1, u"");
    std::copy(detail.begin(), detail.end(), o.detail);
    EXPECT_EQ(ui.ShowMessage(WString(std::u16string_view(text)), kMessageError, &o, nullptr), 1);
    ASSERT_GT(lineHeight, 0);
    ASSERT_GT(pathWidth, 2 * message.Width());
    // The heading, the blank line and the path in as many lines as its width needs.
    const int pathLines = (pathWidth + message.Width() - 1) / message.Width();
    EXPECT_GE(message.Height(), (2 + pathLines) * lineHeight);
    EXPECT_EQ(shown.rfind(u"These plug-ins are not loaded:\n\n", 0), 0u) << WString(shown).ToUtf8();
    for (int w : widths) EXPECT_LE(w, message.Width()) << WString(shown).ToUtf8();
    auto bare = [](std::u16string s) {
        std::erase_if(s, [](char16_t c) { return c == u' ' || c == u'\n'; });
        return s;
    };
    EXPECT_EQ(bare(shown), bare(text));
    EXPECT_EQ(shown.find(u"..."), std::u16string::npos);
    // The explanation (the path's start) is as tall as its wrapped lines too.
    ASSERT_GT(detailWidth, seen.detailRect.Width());
    EXPECT_GE(seen.detailRect.Height(),
              (detailWidth + seen.detailRect.Width() - 1) / seen.detailRect.Width() * lineHeight);
}

TEST_F(UiServicesTest, OnlyTheThirdButtonAndTheHeightFormula) {
    GetAppearanceManager().Initialize();
    int height = 0, buttonHeight = 0;
    Rect message{}, explanation{}, button3{};
    Script([&](Dialog& d) {
        auto& box = dynamic_cast<HelpDialog&>(d);
        message = box.MessageRect();
        explanation = box.ExplanationRect();
        height = d.GetClientRect().Height();
        buttonHeight = d.ScreenToClient(d.Item(1)->GetWindowRect()).Height();
        button3 = d.ScreenToClient(d.Item(3)->GetWindowRect());
        d.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(gt::SaveWindowPng(&d, std::string(VX_DMUI_TEST_OUT) + "/messagebox.png"));
        Click(d, 3);
    });
    MessageOptions o = Options(u"", u"", u"Only this", 1, u"Why it matters.");
    EXPECT_EQ(ui.ShowMessage(WString(u"One way out."), 2, &o, nullptr), 3);
    EXPECT_FALSE(seen.visible[1]);
    EXPECT_FALSE(seen.visible[2]);
    EXPECT_TRUE(seen.visible[3]);
    // Both texts start 4 pixels right of the picture; the height holds texts and buttons.
    EXPECT_EQ(message.left, seen.picture.Width() + 4);
    EXPECT_EQ(message.top, 10);
    EXPECT_EQ(explanation.top, message.bottom + 10);
    EXPECT_EQ(height, buttonHeight + explanation.bottom + message.bottom - explanation.top - message.top + 40);
    EXPECT_EQ(button3.top, explanation.bottom + 15);
    // Without options there is no explanation and no third button.
    Script([](Dialog& d) { Click(d, 1); });
    ui.ShowMessage(WString(u"Delete?"), kMessageQuestion, nullptr, nullptr);
    EXPECT_FALSE(seen.visible[3]);
    EXPECT_EQ(seen.detail, "");
}

TEST_F(UiServicesTest, SwitchedOffKindsAnswerWithoutAsking) {
    Script([](Dialog& d) { Click(d, 1); });
    // At start the status kind is off: the preset answer, or 1 without options.
    MessageOptions o = Options(u"Yes", u"No", u"", 2);
    EXPECT_EQ(ui.ShowMessage(WString(u"status"), kMessageStatus, &o, nullptr), 2);
    EXPECT_EQ(ui.ShowMessage(WString(u"status"), kMessageStatus, nullptr, nullptr), 1);
    ui.SetTipsOn(false);
    EXPECT_EQ(ui.ShowMessage(WString(u"tip"), kMessageTip, &o, nullptr), 2);
    ui.SetQuestionsOn(false);
    EXPECT_EQ(ui.ShowMessage(WString(u"q"), kMessageQuestion, &o, nullptr), 2);
    // Kinds outside 0..6 show nothing and answer 0.
    EXPECT_EQ(ui.ShowMessage(WString(u"x"), 7, &o, nullptr), 0);
    EXPECT_EQ(ui.ShowMessage(WString(u"x"), -1, &o, nullptr), 0);
    EXPECT_EQ(seen.shown, 0);
    // Switched on again, the status kind is shown.
    ui.SetStatusOn(true);
    EXPECT_EQ(ui.ShowMessage(WString(u"status"), kMessageStatus, &o, nullptr), 1);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_TRUE(SamePicture(seen.picture, 213));
}

// With questions switched off, a confirmation that would delete or discard data is still asked:
// answering it "yes" unasked would lose the user's data.
TEST_F(UiServicesTest, SwitchedOffQuestionsStillConfirmLosingData) {
    ui.SetQuestionsOn(false);
    Script([](Dialog& d) { Click(d, 2); });
    EXPECT_FALSE(ui.AskSaveChanges(WString(u"Delete all runs?")));
    EXPECT_EQ(seen.shown, 1);
    Script([](Dialog& d) { Click(d, 2); });
    EXPECT_EQ(ui.ShowMessage(WString(u"Delete the run?"), kMessageQuestion, nullptr, nullptr), 2);
    EXPECT_EQ(seen.shown, 1);
}

TEST_F(UiServicesTest, QuestionWithoutOptionsUsesOkAndCancel) {
    Script([](Dialog&) { gt::InjectKey(VK_ESCAPE, true); });
    EXPECT_EQ(ui.ShowMessage(WString(u"Delete the run?"), kMessageQuestion, nullptr, nullptr), 2);
    EXPECT_EQ(seen.button[1], "OK");
    EXPECT_EQ(seen.button[2], "Cancel");
    EXPECT_FALSE(seen.visible[3]);
    gt::InjectKey(VK_ESCAPE, false);
    Script([](Dialog& d) { Click(d, 1); });
    EXPECT_TRUE(ui.AskSaveChanges(WString(u"Save the changes?")));
    EXPECT_EQ(seen.defId, 1u);
    Script([](Dialog& d) { Click(d, 2); });
    EXPECT_FALSE(ui.AskSaveChanges(WString(u"Save the changes?")));
}

TEST_F(UiServicesTest, MessagesByNumber) {
    Script([](Dialog& d) { Click(d, 1); });
    MessageOptions o = Options(u"OK", u"", u"", 0);
    EXPECT_EQ(ui.ShowMessageById(veltrix_texts::kTextWorking, 2, &o, nullptr), 1);
    EXPECT_EQ(seen.text, "Working...");
}

// A number the module lacks is reported and still asked, naming the text, instead of answering 0 unseen.
TEST_F(UiServicesTest, MissingTextIsAskedByItsNumber) {
    static std::vector<unsigned> missing;
    missing.clear();
    MissingTextHandler previous = SetMissingTextHandler([](unsigned id) { missing.push_back(id); });
    Script([](Dialog& d) { Click(d, 2); });
    MessageOptions o = Options(u"Yes", u"No", u"", 1);
    EXPECT_EQ(ui.ShowMessageById(999999, kMessageQuestion, &o, nullptr), 2);
    EXPECT_EQ(seen.text, "text 999999");
    EXPECT_EQ(missing, std::vector<unsigned>{999999});
    SetMissingTextHandler(previous);
}

// Stopping a run that still waits for its start condition asks, in the English module's words, whether
// to keep the empty run; the box is answered by script. The second answer removes the run, the first
// keeps it with its stop time.
TEST_F(UiServicesTest, StoppingAWaitingRunAsksWhetherToKeepIt) {
    for (int answer : {1, 2}) {
        SCOPED_TRACE("answer " + std::to_string(answer));
        platform::ManualClock clock{1000};
        platform::SetClock(&clock);
        testsupport::RecordingHost host;
        testsupport::ManualTimers timers{clock};
        testsupport::TestPage page;
        DataManager dm;
        dm.SetHost(&host);
        dm.SetTimerHost(&timers);
        dm.AddDisplayContainer(&page);
        timers.onFire = [&](int id) {
            if (id == kAcquisitionTimerId) dm.OnAcquisitionTimer();
        };
        auto* source = new testsupport::TestSource(1001);
        dm.SetDataSources(nullptr, source, nullptr);
        int32_t index = -1;
        ASSERT_EQ(source->AddMeasurement(1, &index), 0);
        dm.SetStartCondition(kConditionAbove, source->GetMeasurement(index), 100.0, 0.0);
        dm.SetAcquisitionTimer(1, 0);
        ASSERT_EQ(dm.GetRunState(), kRunWaiting);
        ASSERT_EQ(dm.GetLastRunNumber(), 1u);

        Script([answer](Dialog& d) { Click(d, uint32_t(answer)); });
        dm.SetAcquisitionTimer(0, 0);
        ASSERT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.text, "The run has not started yet. Keep the empty run?");
        EXPECT_EQ(seen.button[1], "Yes");
        EXPECT_EQ(seen.button[2], "No");
        EXPECT_FALSE(seen.visible[3]);
        RunRecord run{};
        if (answer == 2) {
            EXPECT_EQ(dm.GetLastRunNumber(), 0u);
            EXPECT_EQ(dm.GetRun(1, &run), -1);
        } else {
            EXPECT_EQ(dm.GetLastRunNumber(), 1u);
            ASSERT_EQ(dm.GetRun(1, &run), 0);
            EXPECT_NE(run.stopTime[0], 0);  // stopped now
        }
        SetModalDialogHook(nullptr);
        platform::SetClock(nullptr);
    }
}

class ScriptedDialogs : public CommonDialogProvider {
public:
    int MessageBox(const MessageBoxRequest& r) override {
        boxes.push_back(r);
        return IDOK;
    }
    bool FileDialog(const FileDialogRequest&, FileDialogResult*) override { return false; }
    bool BrowseForFolder(const FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const ColorDialogRequest&, COLORREF*) override { return false; }
    bool PrintDialog(const PrintDialogRequest&, PrintSetup*) override { return false; }
    std::vector<MessageBoxRequest> boxes;
};

TEST_F(UiServicesTest, ShowErrorBeforeAndAfterTheServicesExist) {
    ScriptedDialogs dialogs;
    SetCommonDialogProvider(&dialogs);
    SetUiServices(nullptr);
    ShowError(WString(u"Out of memory."), true);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, u"An Error Has Occured");
    EXPECT_EQ(dialogs.boxes[0].text, u"Out of memory.");
    EXPECT_EQ(dialogs.boxes[0].type, MB_ICONINFORMATION);
    EXPECT_EQ(dialogs.boxes[0].owner, nullptr);

    SetUiServices(&ui);
    Script([](Dialog& d) { Click(d, 1); });
    ShowError(WString(u"The file is damaged."), true);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.button[1], "OK");
    EXPECT_FALSE(seen.visible[2]);
    EXPECT_FALSE(seen.visible[3]);
    EXPECT_TRUE(SamePicture(seen.picture, 215));
    // Without button the error goes to the help window (none here): no box at all.
    seen = Seen{};
    ShowError(WString(u"quiet"), false);
    EXPECT_EQ(seen.shown, 0);
    EXPECT_EQ(ServicesU8(ui.LastHelpText().View()), "quiet");
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    SetCommonDialogProvider(nullptr);
}

TEST_F(UiServicesTest, Screenshot) {
    GetAppearanceManager().Initialize();
    const std::string path = std::string(VX_DMUI_TEST_OUT) + "/message_box.png";
    bool saved = false;
    Script([&](Dialog& d) {
        d.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        gt::RunUntilIdle();
        saved = gt::SaveWindowPng(&d, path);
        Click(d, 2);
    });
    MessageOptions o = Options(u"Save", u"Don't Save", u"Cancel", 1, u"Your changes are lost if you don't save them.");
    char16_t reference[128] = u"12";
    ui.ShowMessage(WString(u"Do you want to save the changes to Experiment 1?"), kMessageQuestion, &o, reference);
    EXPECT_TRUE(saved) << path;
}

// ---- Help window ----

class HelpWindowTest : public UiServicesTest {
protected:
    void SetUp() override {
        UiServicesTest::SetUp();
        SetUiServices(&helpUi);
    }
    dmui_test::FakeShell shell;
    UiServicesImpl helpUi{&shell};
};

TEST_F(HelpWindowTest, TextsWaitUntilTheWindowIsAllowed) {
    EXPECT_EQ(helpUi.ShowMessage(WString(u"First tip"), kMessageTip, nullptr, nullptr), 0);
    EXPECT_EQ(shell.opened, 0);
    EXPECT_EQ(helpUi.ShowHelpWindow(SW_SHOW), nullptr);

    helpUi.EnableHelpWindow();
    EXPECT_EQ(shell.opened, 0);  // hiding never makes the window
    EXPECT_EQ(helpUi.ShowHelpWindow(SW_HIDE), nullptr);
    helpUi.ShowLastTip();
    ASSERT_EQ(shell.opened, 1);
    EXPECT_EQ(shell.title, "Help");
    ASSERT_NE(shell.frame, nullptr);
    EXPECT_EQ(shell.frame->initialized, 1);
    EXPECT_TRUE(shell.frame->window.GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(shell.frame->window.IsVisible());
    ASSERT_EQ(shell.frame->shown.size(), 1u);
    EXPECT_EQ(shell.frame->shown[0].text, "First tip");
    EXPECT_EQ(shell.frame->shown[0].kind, kMessageTip);
    EXPECT_EQ(shell.frame->shown[0].picture, 216);
    // Placed at the bottom left of the workbook area.
    const Rect r = shell.client.ScreenToClient(shell.frame->window.GetWindowRect());
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, shell.client.GetClientRect().bottom);
    EXPECT_EQ(r.Height(), 80);
}

// The window takes the size its text needs, and lies wholly inside the workbook area whatever it wishes.
TEST_F(HelpWindowTest, TheWindowFitsItsTextInsideTheWorkbookArea) {
    UiServicesImpl::SetHelpWindowAllowed(true);
    helpUi.ShowMessage(WString(u"First"), kMessageTip, nullptr, nullptr);
    ASSERT_NE(shell.frame, nullptr);
    const Rect area = shell.client.GetClientRect();
    const struct {
        platform::Size wanted;
        Rect placed;
    } cases[] = {
        {{450, 120}, {0, area.bottom - 120, 450, area.bottom}},
        {{2000, 2000}, area},  // larger than the area: the whole area, never past it
        {{450, 60}, {0, area.bottom - 60, 450, area.bottom}},
    };
    for (const auto& c : cases) {
        shell.frame->wanted = c.wanted;
        helpUi.ShowMessage(WString(u"A longer message that wraps"), kMessageError, nullptr, nullptr);
        EXPECT_EQ(shell.client.ScreenToClient(shell.frame->window.GetWindowRect()), c.placed)
            << c.wanted.cx << "x" << c.wanted.cy;
    }
}

TEST_F(HelpWindowTest, MessagesWithoutOptionsGoToTheHelpWindow) {
    UiServicesImpl::SetHelpWindowAllowed(true);
    char16_t reference[128] = u"42";
    EXPECT_EQ(helpUi.ShowMessage(WString(u"Not connected."), kMessageError, nullptr, reference), 0);
    ASSERT_NE(shell.frame, nullptr);
    ASSERT_EQ(shell.frame->shown.size(), 1u);
    EXPECT_EQ(shell.frame->shown[0].picture, 215);
    EXPECT_TRUE(shell.frame->shown[0].withReference);
    // Showing it again restores and activates it in the MDI client first.
    shell.client.mdi.clear();
    helpUi.ShowHelpWindow(SW_SHOW);
    ASSERT_EQ(shell.client.mdi.size(), 2u);
    EXPECT_EQ(shell.client.mdi[0].first, kMdiRestoreMessage);
    EXPECT_EQ(shell.client.mdi[1].first, kMdiActivateMessage);
    EXPECT_EQ(shell.client.mdi[1].second, shell.frame->window.Handle());
    // A message box hides it.
    Script([](Dialog& d) { Click(d, 1); });
    MessageOptions o = Options(u"OK", u"", u"", 0);
    helpUi.ShowMessage(WString(u"box"), 2, &o, nullptr);
    EXPECT_FALSE(shell.frame->window.IsVisible());
    // With a maximised child it is left as it is.
    shell.maximized = true;
    helpUi.ShowHelpWindow(SW_SHOW);
    EXPECT_FALSE(shell.frame->window.IsVisible());
}

TEST_F(HelpWindowTest, HelpTopics) {
    // No help folder: nothing.
    helpUi.ShowHelp(WString(u"Veltrix.hlp"), 191);
    EXPECT_TRUE(shell.help.empty());
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", u"/opt/help/", u"Path", HKEY_LOCAL_MACHINE);
    dmui_test::SettingsFolder::SetLanguage(u"enu", 9, 0, u"Arial");
    EXPECT_EQ(helpUi.ShowHelp(WString(u"Veltrix.hlp"), 0), 0);
    ASSERT_EQ(shell.help.size(), 1u);
    EXPECT_EQ(shell.help[0].file, "/opt/help/Veltrix.hlp");
    EXPECT_EQ(shell.help[0].command, kHelpContents);
    EXPECT_EQ(shell.help[0].data, 0u);
    EXPECT_TRUE(helpUi.LastHelpText().IsEmpty());
    // Help that shows nothing is reported in the help window, with the folder of the pages: where the folder
    // has no page for the topic, that; where it has one, that no viewer showed it.
    shell.helpShown = false;
    EXPECT_EQ(helpUi.ShowHelp(WString(u"Veltrix.hlp"), 191), 0);
    ASSERT_EQ(shell.help.size(), 2u);
    WString expected;
    expected.FormatId(veltrix_texts::kTextHelpNoPage, u"Veltrix.hlp", 191, u"/opt/help/");
    EXPECT_EQ(helpUi.LastHelpText(), expected);
    EXPECT_NE(expected.ToU16().find(u"/opt/help/"), std::u16string::npos);
    testsupport::TempFolder pages("help");
    pages.Put("Veltrix.hlp", "contents index.html\n191 setup.html#timers\n7 gone.html\n");
    pages.Put("index.html", "<p>contents</p>");
    pages.Put("setup.html", "<h2 id=\"timers\">Timers</h2>");
    const std::u16string folder = WString(pages.str().c_str()).ToU16() + u"/";
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", folder.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    struct Case {
        int context;
        bool page;  // the index names an existing page for it
    } cases[] = {{191, true}, {0, true}, {55, true}, {7, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(helpUi.ShowHelp(WString(u"Veltrix.hlp"), c.context), 0);
        if (c.page)
            expected.FormatId(veltrix_texts::kTextHelpNotShown, folder.c_str());
        else
            expected.FormatId(veltrix_texts::kTextHelpNoPage, u"Veltrix.hlp", c.context, folder.c_str());
        EXPECT_EQ(helpUi.LastHelpText(), expected) << c.context;
    }
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", u"/opt/help/", u"Path", HKEY_LOCAL_MACHINE);
    // The French interface has no help.
    dmui_test::SettingsFolder::SetLanguage(u"fra", 12, 0, u"Arial");
    helpUi.ShowHelp(WString(u"Veltrix.hlp"), 191);
    EXPECT_EQ(shell.help.size(), 6u);  // nothing more was asked for
}

TEST_F(HelpWindowTest, SwitchesTravelInARecord) {
    UiServicesImpl::SetHelpWindowAllowed(true);
    helpUi.ShowInHelpWindow(WString(u"tip"), 1, 0, nullptr);
    ASSERT_TRUE(shell.frame && shell.frame->window.IsVisible());

    TaggedFile out;
    ASSERT_EQ(out.Create(4, false), 0);
    helpUi.SetTipsOn(false);
    helpUi.SetStatusOn(true);
    EXPECT_EQ(helpUi.Save(&out), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    ASSERT_TRUE(bytes);

    UiServicesImpl other(&shell);
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);
    EXPECT_EQ(other.Load(&in), 0);
    EXPECT_FALSE(other.TipsOn());
    EXPECT_TRUE(other.QuestionsOn());
    EXPECT_TRUE(other.StatusOn());
    EXPECT_FALSE(shell.frame->window.IsVisible());  // tips off: the help window goes

    // A record without the fields keeps the switches and is no error.
    TaggedFile empty;
    ASSERT_EQ(empty.Create(4, false), 0);
    auto none = empty.ReadAll(&size);
    TaggedFile in2;
    ASSERT_EQ(in2.OpenMemory(none.get(), size), 0);
    EXPECT_EQ(other.Load(&in2), 0);
    EXPECT_FALSE(other.TipsOn());
    EXPECT_TRUE(other.StatusOn());
}

}  // namespace
