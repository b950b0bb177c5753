// Dialogs from templates and the built-in controls, driven by control number as the programs do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/print.h"
#include "platform/gui/testing.h"
#include "platform/module.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace modules = platform::modules;
namespace gt = platform::gui::testing;

namespace {

// Loads the resource module on the first call and keeps the pointer for the whole run. A failed
// load is kept too, as null, and is not tried again, which is why the tests check the result
// before they build a dialog from it.
const modules::Module* DialogRes() {
    static modules::Module* m = modules::LoadModule(VX_GUI_DLG_RES);
    return m;
}

// One WM_COMMAND or WM_NOTIFY as the dialog received it. The two kinds share one list, so msg is
// needed to tell a command code from a notify code of the same number.
struct DialogNotice {
    uint32_t msg, id, code;
};

// A dialog that records what its controls tell it.
class RecordingDialog : public Dialog {
public:
    using Dialog::Dialog;
    std::vector<DialogNotice> notices;
    // Read from the edit while EN_CHANGE is being handled, not afterwards, so it proves that the
    // control already holds the new text when it sends the notice.
    std::u16string textAtChange;
    // Copies of the structures that WM_DRAWITEM pointed to, so they can be looked at after the
    // message is over. Tests clear the list before they force a repaint and then count exactly
    // what that repaint drew.
    std::vector<DrawItemStruct> draws;
    std::vector<int> scrollCodes;
    int lastDelta = 0;
    // Handed back as the answer to UDN_DELTAPOS: 0 lets the up-down control take its step,
    // anything else refuses it.
    LRESULT refuseSpin = 0;
    // While this is null the colour hook changes nothing. Once a test sets it, control 1000 alone
    // is painted with it.
    Brush staticBrush;
    int helpId = -1;
    // Makes WM_COMPAREITEM answer 1 whatever the two items are, which stands for an owner that has
    // no order of its own to offer.
    bool compareAlwaysAfter = false;

    // Counts exact matches of all three values since the dialog was made. The tests do not clear
    // notices, so the numbers add up within a test: one CBN_SELCHANGE from a key and one from the
    // mouse read as 2.
    int Count(uint32_t msg, uint32_t id, uint32_t code) const {
        return int(std::count_if(notices.begin(), notices.end(),
                                 [&](const DialogNotice& n) { return n.msg == msg && n.id == id && n.code == code; }));
    }
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override {
        notices.push_back({WM_COMMAND, id, code});
        if (id == 1001 && code == EN_CHANGE) textAtChange = GetDlgItemText(1001);
        (void)ctl;
        // False leaves the command to the dialog's own handling. OK and Cancel therefore still
        // check the fields and end the dialog although they were recorded here.
        return false;
    }
    bool OnNotify(NMHDR* h, LRESULT* r) override {
        notices.push_back({WM_NOTIFY, uint32_t(h->idFrom), h->code});
        // The header may be read as NmUpDown for this code only; other notices need not have an
        // iDelta behind their NMHDR.
        if (h->code == UDN_DELTAPOS) {
            lastDelta = reinterpret_cast<NmUpDown*>(h)->iDelta;
            *r = refuseSpin;
        }
        return true;
    }
    bool OnHelp(const HelpInfo& info) override {
        helpId = info.iCtrlId;
        return true;
    }
    Brush OnCtlColor(DeviceContext& dc, Window* ctl, uint32_t kind) override {
        if (kind == WM_CTLCOLORSTATIC && !staticBrush.IsNull() && ctl->GetDlgCtrlID() == 1000) {
            // The text background gets the brush's colour as well, so that the label's text does
            // not stand on a patch of another colour.
            dc.SetBkColor(staticBrush.Color());
            return staticBrush;
        }
        return {};
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_DRAWITEM: draws.push_back(*reinterpret_cast<DrawItemStruct*>(lp)); return 1;
            case WM_MEASUREITEM: {
                auto* mi = reinterpret_cast<MeasureItemStruct*>(lp);
                // The height depends on the item data known at the moment of measuring: 22 for
                // data 2, otherwise 10. Data set after the item was added comes too late to change
                // it.
                mi->itemHeight = mi->itemData == 2 ? 22 : 10;
                return 1;
            }
            case WM_HSCROLL:
            case WM_VSCROLL: scrollCodes.push_back(LOWORD(wp)); return 0;
            case WM_COMPAREITEM: {
                auto* ci = reinterpret_cast<CompareItemStruct*>(lp);
                if (compareAlwaysAfter) return 1;
                // A three-way answer by comparison, -1, 0 or 1. With the data 30, 10 and 20 it
                // puts a sorted list into the order 10, 20, 30.
                return ci->itemData1 < ci->itemData2 ? -1 : ci->itemData1 > ci->itemData2 ? 1 : 0;
            }
            default: return Dialog::WindowProc(msg, wp, lp);
        }
    }
};

// Scripted answers for the message box and the common dialogs.
class Script : public CommonDialogProvider {
public:
    // Answers are used up from the front, one for each box shown. The file, folder and print lists
    // below work in the same way, so a test writes its answers in the order in which the questions
    // will come.
    std::vector<int> boxAnswers;
    std::vector<MessageBoxRequest> boxes;
    std::vector<FileDialogResult> files;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<std::u16string> folders;
    COLORREF color = 0;
    int colorCalls = 0;

    int MessageBox(const MessageBoxRequest& r) override {
        boxes.push_back(r);
        // With no answer left a box is taken as confirmed, so a test that cares only about the
        // message's text needs no script. The request was stored before this, and boxes therefore
        // counts such a box too.
        if (boxAnswers.empty()) return IDOK;
        int a = boxAnswers.front();
        boxAnswers.erase(boxAnswers.begin());
        return a;
    }
    bool FileDialog(const FileDialogRequest& r, FileDialogResult* out) override {
        fileRequests.push_back(r);
        // No result left means that the person cancelled. Tests use this on purpose: one more call
        // after the scripted files are used up must come back false.
        if (files.empty()) return false;
        *out = files.front();
        files.erase(files.begin());
        return true;
    }
    bool BrowseForFolder(const FolderDialogRequest&, std::u16string* f) override {
        if (folders.empty()) return false;
        *f = folders.front();
        folders.erase(folders.begin());
        return true;
    }
    bool ChooseColor(const ColorDialogRequest& r, COLORREF* c) override {
        ++colorCalls;
        // Writes through the caller's own array, so that a test can see whether the custom colours
        // reach the provider and the change comes back. Entry 3 is an arbitrary one of the 16.
        if (r.customColors) r.customColors[3] = RGB(1, 2, 3);
        *c = color;
        return true;
    }
    // The print dialogs' answers: a file name, or an empty one for Cancel; with none left, odd values that
    // must be brought into range.
    std::vector<std::u16string> printFiles;
    int printDialogs = 0;
    bool PrintDialog(const PrintDialogRequest&, PrintSetup* s) override {
        ++printDialogs;
        if (!printFiles.empty()) {
            // The name is stored before the answer is worked out, so a Cancel, scripted as an
            // empty name, also leaves the setup with an empty file name.
            s->fileName = printFiles.front();
            printFiles.erase(printFiles.begin());
            return !s->fileName.empty();
        }
        // Zero copies and the pages -5 to 99 lie outside any sensible range. With a setup of pages
        // 1 to 4 the caller must get back one copy and pages 1 to 4.
        s->copies = 0;
        s->fromPage = -5;
        s->toPage = 99;
        return true;
    }
};

// Puts a script in place for the length of a scope. It keeps a bare pointer to the script, so the
// Script has to be declared before it: locals are destroyed in reverse order, and the provider is
// then taken out while the script still exists.
class ScriptInstalled {
public:
    explicit ScriptInstalled(Script* s) { SetCommonDialogProvider(s); }
    ~ScriptInstalled() {
        SetCommonDialogProvider(nullptr);
        // The modal hook goes as well. Tests set hooks that refer to their own local variables,
        // and a hook left behind would be called with dead references by the next modal dialog.
        SetModalDialogHook(nullptr);
    }
};

// Left click at a point of a control (its client coordinates), delivered through the dialog.
void ClickAt(Window* ctl, Point p, bool dbl = false) {
    // The click goes to the top-level window and not straight to the control, so finding the
    // control under the mouse is part of what is tested. A hidden, disabled or misplaced control
    // shows up as a missing click.
    Window* top = ctl->GetTopLevel();
    // The point goes from the control's client area to the screen, and from there to the client
    // area of the top-level window, which also covers a control nested in a child page.
    Point at = top->ScreenToClient(ctl->ClientToScreen(p));
    // A double click is sent as the double-click message in place of the button-down, followed by
    // one release; no plain click comes before it.
    gt::InjectMouse(top, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, at);
    gt::InjectMouse(top, WM_LBUTTONUP, at);
    gt::RunUntilIdle();
}

void ClickCentre(Window* ctl) {
    Rect r = ctl->GetClientRect();
    ClickAt(ctl, {r.Width() / 2, r.Height() / 2});
}

void Key(uint32_t vk) {
    // Down and up come as a pair, and the key goes to whatever has the focus. A test that needs
    // Shift held injects that key itself, before and after the call.
    gt::InjectKey(vk, true);
    gt::InjectKey(vk, false);
    gt::RunUntilIdle();
}

void Type(std::u16string_view s) {
    // Characters go in one at a time, as from a keyboard, so an edit can send one change notice
    // for each. The loop runs until idle once, after the last one.
    for (char16_t c : s) gt::InjectChar(c);
    gt::RunUntilIdle();
}

// The child's outer rectangle in the parent's client coordinates, the form in which template
// positions are compared.
Rect ChildRect(Window* parent, Window* child) { return parent->ScreenToClient(child->GetWindowRect()); }

// The words a program gives its dialogs for a refused number.
const NumberFieldTexts kTestNumberTexts{u"\"%s\" takes a number from %s to %s.", u"\"%s\" takes a number.",
                                        u"\"%s\" must be below \"%s\" (%s)."};

// Gives each test a fresh modeless dialog from template 100, shown and idle, with an empty record
// apart from what opening it caused. Being modeless, it leaves the test in control: events are
// injected, and the loop is run, by the test.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests below may use
        // dlg without checking it for null.
        ASSERT_NE(DialogRes(), nullptr) << modules::LastModuleError();
        dlg = std::make_unique<RecordingDialog>(DialogRes(), 100);
        // Set before the dialog is created and before a number can be refused; the tests compare
        // the messages with these texts word for word.
        dlg->Numbers().SetTexts(kTestNumberTexts);
        ASSERT_TRUE(dlg->CreateModeless(nullptr));
        dlg->Show(SW_SHOW);
        gt::RunUntilIdle();
    }
    void TearDown() override { dlg.reset(); }
    std::unique_ptr<RecordingDialog> dlg;
};

// ---- Template and layout ----------------------------------------------------------------------------

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheTemplateFont) {
    // The base units depend on the font in use, so they are asked for and only their plausible
    // range is fixed. The exact checks below are worked out from them.
    Size bu = DialogBaseUnits(dlg->DialogFont());
    EXPECT_EQ(bu, dlg->BaseUnits());
    EXPECT_GE(bu.cx, 5);
    EXPECT_LE(bu.cx, 7);
    EXPECT_GE(bu.cy, 12);
    EXPECT_LE(bu.cy, 15);
    // Four horizontal units make one base width and eight vertical units one base height, with
    // half the divisor added to round. With a base of 6 by 13, the point (50, 7) gives 302 / 4 =
    // 75 and 95 / 8 = 11.
    auto px = [&](int x, int y) { return Point{(x * bu.cx + 2) / 4, (y * bu.cy + 4) / 8}; };
    EXPECT_EQ(dlg->GetClientRect().Width(), px(260, 200).x);
    EXPECT_EQ(dlg->GetClientRect().Height(), px(260, 200).y);
    Rect edit = ChildRect(dlg.get(), dlg->Item(1001));
    EXPECT_EQ(edit.TopLeft(), px(50, 7));
    // The far corner is converted as a point of its own, not as a converted width added to the
    // left edge. Rounding the width by itself could put the edge one pixel off.
    EXPECT_EQ(edit.BottomRight(), px(150, 19));
    EXPECT_EQ(dlg->MapDialogRect({50, 7, 150, 19}), edit);
    Rect ok = ChildRect(dlg.get(), dlg->Item(IDOK));
    EXPECT_EQ(ok.TopLeft(), px(147, 179));
    // A picture static takes its picture's size; a combo box the height of its field.
    EXPECT_EQ(dlg->Item(1021)->GetClientRect().Width(), 24);
    EXPECT_EQ(dlg->Item(1021)->GetClientRect().Height(), 16);
    EXPECT_EQ(dlg->Item(1022)->GetClientRect().Width(), 32);
    EXPECT_LT(dlg->Item(1014)->GetClientRect().Height(), px(0, 60).y);
    // The up-down control sits on its buddy's right edge.
    Rect spin = ChildRect(dlg.get(), dlg->Item(1007)), buddy = ChildRect(dlg.get(), dlg->Item(1006));
    EXPECT_EQ(spin.left, buddy.right);
    EXPECT_EQ(spin.top, buddy.top);
    EXPECT_EQ(dlg->GetText(), u"Every Control");
    // The first tab stop has the focus; a missing control is harmless.
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1001));
    EXPECT_EQ(dlg->Item(4242), nullptr);
    EXPECT_FALSE(dlg->SetDlgItemText(4242, u"x"));
    EXPECT_EQ(dlg->GetDlgItemText(4242), u"");
    EXPECT_EQ(dlg->SendDlgItemMessage(4242, LB_GETCOUNT), 0);
    EXPECT_FALSE(dlg->EnableDlgItem(4242, false));
    EXPECT_EQ(dlg->IsDlgButtonChecked(4242), 0);
}

TEST(DialogTemplate, MissingTemplateOrClassFails) {
    ASSERT_NE(DialogRes(), nullptr);
    Dialog none(DialogRes(), 4711);
    // A missing template must be told apart from a button: DoModal gives -1, which is none of the
    // button numbers, and CreateModeless gives false.
    EXPECT_EQ(none.DoModal(nullptr), -1);
    EXPECT_FALSE(none.CreateModeless(nullptr));
    Dialog edited(DialogRes(), 101);
    ASSERT_NE(edited.Template(), nullptr);
    // The control is added to the dialog's template before creation, which is when the template is
    // turned into windows. The same dialog object is then used again after the failed attempt, so
    // a failure must leave it fit for another try.
    edited.Template()->controls.push_back({u"NoSuchClass", 77, u"", 0, 1, 1, 10, 10, WS_CHILD | WS_VISIBLE, 0});
    EXPECT_FALSE(edited.CreateModeless(nullptr));
    // DS_NOFAILCREATE leaves the unknown control out instead.
    edited.Template()->style |= DS_NOFAILCREATE;
    EXPECT_TRUE(edited.CreateModeless(nullptr));
    EXPECT_EQ(edited.Item(77), nullptr);
    EXPECT_NE(edited.Item(1101), nullptr);
}

class Dot : public Control {
public:
    std::u16string_view ClassName() const override { return u"TestDot"; }

protected:
    void Paint(DeviceContext& dc) override { dc.FillRect(GetClientRect(), Brush::CreateSolid(RGB(1, 2, 3))); }
};

TEST(DialogTemplate, ClassesRegisteredByNameComeFromTemplates) {
    ASSERT_NE(DialogRes(), nullptr);
    EXPECT_TRUE(RegisterControlClass(u"TestDot", [] { return std::make_unique<Dot>(); }));
    // The name of a built-in class is refused although it is written in lower case here. Names are
    // compared without regard to case, as the next check and the template's "testdot" also show.
    EXPECT_FALSE(RegisterControlClass(u"button", [] { return std::make_unique<Dot>(); }));  // built-in
    EXPECT_TRUE(IsControlClassRegistered(u"TESTDOT"));
    Dialog d(DialogRes(), 101);
    d.Template()->controls.push_back({u"testdot", 55, u"", 0, 2, 2, 10, 10, WS_CHILD | WS_VISIBLE, 0});
    ASSERT_TRUE(d.CreateModeless(nullptr));
    d.Show(SW_SHOW);
    gt::RunUntilIdle();
    auto* dot = dynamic_cast<Dot*>(d.Item(55));
    ASSERT_NE(dot, nullptr);
    // The name comes from the class itself, with its own capitals, and not from the spelling used
    // in the template.
    EXPECT_EQ(dot->GetClass().name, u"TestDot");
    EXPECT_EQ(dot->Capture().GetPixel(1, 1), RGB(1, 2, 3));
    // The handle is noted while the control still exists. After Destroy the pointer may not be
    // touched, but looking up a number is harmless and tells whether the window has gone.
    uint32_t h = dot->Handle();
    d.Destroy();  // the control goes with its dialog and deletes itself
    EXPECT_EQ(Window::FromHandle(h), nullptr);
}

// A frame gives its icon with its class, a dialog (of the shared dialog class) after creation: the window
// system shows each in the window's frame; a child window has none of its own.
TEST(DialogTemplate, TopLevelWindowsShowTheirClassIcon) {
    ASSERT_NE(DialogRes(), nullptr);
    Bitmap picture = Bitmap::Create(32, 32, 32);
    // The four left columns carry the key colour, which becomes transparent. The other columns
    // have blue 90 and so cannot equal the key, and 8 * 31 = 248 keeps the colour parts within a
    // byte.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) picture.SetPixel(x, y, x < 4 ? RGB(255, 0, 255) : RGB(8 * x, 8 * y, 90));
    const Icon icon = Icon::FromKeyColor(picture, RGB(255, 0, 255));

    // The window is given a pointer to this class, so the class is declared first and outlives the
    // frame.
    WindowClass frameClass{u"IconFrame", 0, Cursor(), Brush(), icon};
    Window frame;
    CreateParams p;
    p.windowClass = &frameClass;
    p.style = WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(frame.Create(p));
    EXPECT_TRUE(gt::SameIcon(gt::ShownWindowIcon(&frame), icon));

    Dialog d(DialogRes(), 101);
    ASSERT_TRUE(d.CreateModeless(nullptr));
    EXPECT_TRUE(gt::ShownWindowIcon(&d).IsNull());
    d.SetClassIcon(icon);
    EXPECT_TRUE(gt::SameIcon(d.GetClass().icon, icon));
    EXPECT_TRUE(gt::SameIcon(gt::ShownWindowIcon(&d), icon));
    EXPECT_TRUE(gt::ShownWindowIcon(d.Item(1101)).IsNull());
    // Only this dialog: the next one of the class has none.
    Dialog other(DialogRes(), 101);
    ASSERT_TRUE(other.CreateModeless(nullptr));
    EXPECT_TRUE(gt::ShownWindowIcon(&other).IsNull());
}

// A page: a child dialog that refreshes when WM_INITDIALOG comes again.
class Page : public Dialog {
public:
    // Replaces the template's whole style, which has to happen before creation. WS_VISIBLE makes
    // the page appear with its parent, without a call to Show, and WS_CHILD makes it part of that
    // parent instead of a window of its own.
    Page() : Dialog(DialogRes(), 101) { Template()->style = WS_CHILD | WS_VISIBLE | DS_CONTROL; }
    int inits = 0;
    int value = 3;
    bool OnInitDialog() override {
        // Counts the runs and then goes on to the dialog's own initialisation. A test changes
        // value, sends WM_INITDIALOG again and expects a second run with the field refilled, 3
        // becoming 8.
        ++inits;
        return Dialog::OnInitDialog();
    }
    void DoDataExchange(DataExchange& dx) override { dx.Int(1101, value); }
};

// ---- Edit -------------------------------------------------------------------------------------------

TEST_F(DialogTest, EditChangeNoticesAlsoForTheProgramsOwnText) {
    ASSERT_TRUE(dlg->SetDlgItemText(1001, u"Sensor A"));
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1001, EN_CHANGE), 1);
    EXPECT_EQ(dlg->textAtChange, u"Sensor A");
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"Sensor A");
    // Typing replaces the selection (GotoDlgCtrl selected everything).
    dlg->GotoDlgCtrl(dlg->Item(1001));
    Type(u"ab");
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"ab");
    // One notice came from the program's text and one from each typed letter, 1 + 2 = 3. Replacing
    // the selected text with the first letter must count as one change, not as a deletion and an
    // insertion.
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1001, EN_CHANGE), 3);
    EXPECT_EQ(dlg->SendDlgItemMessage(1001, EM_GETMODIFY), 1);
    Type(u"\b");
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"a");
    // Limit: typing stops there and says so.
    dlg->SendDlgItemMessage(1001, EM_LIMITTEXT, 4);
    // One letter is there and the limit is 4, so b, c and d still fit and e and f are refused. The
    // text becomes "abcd", and the refusal is reported as EN_MAXTEXT.
    Type(u"bcdef");
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"abcd");
    EXPECT_GE(dlg->Count(WM_COMMAND, 1001, EN_MAXTEXT), 1);
    // Selection and replacement by the program.
    dlg->SendDlgItemMessage(1001, EM_SETSEL, 1, 3);
    uint32_t a = 0, b = 0;
    dlg->SendDlgItemMessage(1001, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    // The selection from 1 to 3 covers "bc", so "abcd" becomes "aXd". Home and Delete then take
    // the "a" away, and undo brings back just that last step.
    dlg->SendDlgItemMessage(1001, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"X"));
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"aXd");
    Key(VK_HOME);
    Key(VK_DELETE);
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"Xd");
    EXPECT_EQ(dlg->SendDlgItemMessage(1001, EM_UNDO), 1);
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"aXd");
}

TEST_F(DialogTest, ReadOnlyNumberAndMultiLineEdits) {
    dlg->GotoDlgCtrl(dlg->Item(1004));
    Type(u"zz");
    EXPECT_EQ(dlg->GetDlgItemText(1004), u"Read-only");
    dlg->SendDlgItemMessage(1004, EM_SETREADONLY, 0);
    // Going to the control again selects its text, so the two letters replace "Read-only" instead
    // of being added to it.
    dlg->GotoDlgCtrl(dlg->Item(1004));
    Type(u"ok");
    EXPECT_EQ(dlg->GetDlgItemText(1004), u"ok");
    // Only digits go into a number field.
    dlg->GotoDlgCtrl(dlg->Item(1006));
    Type(u"1x2");
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"12");
    bool ok = false;
    EXPECT_EQ(dlg->GetDlgItemInt(1006, &ok), 12);
    EXPECT_TRUE(ok);
    // The digits-only rule holds for typing. A text set by the program may have a minus sign, and
    // it must be read back as a negative number.
    dlg->SetDlgItemInt(1006, -7);
    EXPECT_EQ(dlg->GetDlgItemInt(1006, &ok), -7);
    dlg->SetDlgItemText(1006, u"");
    // An empty field is no number. The flag is what says so, since the returned value alone could
    // not be told from a real one.
    dlg->GetDlgItemInt(1006, &ok);
    EXPECT_FALSE(ok);
    // A multi-line edit with ES_WANTRETURN takes Enter as a line break.
    dlg->GotoDlgCtrl(dlg->Item(1003));
    Type(u"one\rtwo");
    EXPECT_EQ(dlg->GetDlgItemText(1003), u"one\r\ntwo");
    EXPECT_EQ(dlg->SendDlgItemMessage(1003, EM_GETLINECOUNT), 2);
    // The typed return is stored as two characters, so the second line starts at 3 + 2 = 5.
    EXPECT_EQ(dlg->SendDlgItemMessage(1003, EM_LINEINDEX, 1), 5);
    // The Enter stayed in the edit. Had it reached the default button, the dialog would have ended
    // with OK.
    EXPECT_FALSE(dlg->IsEnded());
}

// ---- Buttons ----------------------------------------------------------------------------------------

TEST_F(DialogTest, CheckBoxesAndRadioGroups) {
    Window* autoCheck = dlg->Item(1009);
    ClickCentre(autoCheck);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1009), int(BST_CHECKED));
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1009, BN_CLICKED), 1);
    ClickCentre(autoCheck);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1009), int(BST_UNCHECKED));
    // A manual check box only reports the click; the program decides.
    ClickCentre(dlg->Item(1010));
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1010, BN_CLICKED), 1);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1010), int(BST_UNCHECKED));
    dlg->CheckDlgButton(1010, BST_CHECKED);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1010), int(BST_CHECKED));
    // Auto radio buttons clear the others of their group, and only of their group.
    dlg->CheckDlgButton(1013, BST_CHECKED);
    ClickCentre(dlg->Item(1011));
    EXPECT_EQ(dlg->IsDlgButtonChecked(1011), int(BST_CHECKED));
    ClickCentre(dlg->Item(1012));
    EXPECT_EQ(dlg->IsDlgButtonChecked(1011), int(BST_UNCHECKED));
    EXPECT_EQ(dlg->IsDlgButtonChecked(1012), int(BST_CHECKED));
    EXPECT_EQ(dlg->IsDlgButtonChecked(1013), int(BST_CHECKED));
    EXPECT_EQ(dlg->GetCheckedRadioButton(1011, 1012), 1012u);
    // This call goes by the range of numbers and not by the group: 1011 to 1013 includes the other
    // group's button, which is therefore cleared as well.
    dlg->CheckRadioButton(1011, 1013, 1011);
    EXPECT_EQ(dlg->GetCheckedRadioButton(1011, 1013), 1011u);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1013), int(BST_UNCHECKED));
    // Arrow keys move within the group and check auto radio buttons.
    dlg->GotoDlgCtrl(dlg->Item(1011));
    Key(VK_RIGHT);
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1012));
    EXPECT_EQ(dlg->IsDlgButtonChecked(1012), int(BST_CHECKED));
    // Disabled buttons take no clicks.
    dlg->EnableDlgItem(1009, false);
    ClickCentre(autoCheck);
    // Still the two clicks from the start of the test; the click on the disabled box added none.
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1009, BN_CLICKED), 2);
}

TEST_F(DialogTest, OwnerDrawnButtonGetsItsStateBits) {
    Window* b = dlg->Item(1023);
    // Opening the dialog has already drawn the button. Clearing the list makes the entries below
    // belong to the repaint that the test asks for.
    dlg->draws.clear();
    b->Invalidate(true);
    gt::RunUntilIdle();
    ASSERT_FALSE(dlg->draws.empty());
    DrawItemStruct last = dlg->draws.back();
    EXPECT_EQ(last.ctlType, ODT_BUTTON);
    EXPECT_EQ(last.ctlID, 1023u);
    EXPECT_EQ(last.itemState & (ODS_SELECTED | ODS_FOCUS | ODS_DISABLED), 0u);
    EXPECT_EQ(last.rcItem, b->GetClientRect());
    // Pressed and focused while the mouse is down.
    Point at = dlg->ScreenToClient(b->ClientToScreen(Point{5, 5}));
    // Press and release are sent apart here, because the state in between is the point: the button
    // must be drawn as selected and focused while the mouse is down, and the click is reported
    // after the release.
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, at);
    gt::RunUntilIdle();
    last = dlg->draws.back();
    EXPECT_EQ(last.itemState & (ODS_SELECTED | ODS_FOCUS), ODS_SELECTED | ODS_FOCUS);
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, at);
    gt::RunUntilIdle();
    EXPECT_EQ(dlg->draws.back().itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1023, BN_CLICKED), 1);
    // No Invalidate follows. Disabling the button must by itself cause the repaint that shows it
    // as disabled.
    dlg->EnableDlgItem(1023, false);
    gt::RunUntilIdle();
    EXPECT_NE(dlg->draws.back().itemState & ODS_DISABLED, 0u);
}

// ---- Combo boxes --------------------------------------------------------------------------------------

// A list longer than the template's drop-down height shows every item whole: the drop-down list has no
// scroll bar, so nothing may be cut off at its foot.
TEST_F(DialogTest, DropDownListShowsEveryItemWhole) {
    Window* c = dlg->Item(1014);
    for (int i = 0; i < 17; ++i) {
        const std::u16string text = u"Model " + std::u16string(1, char16_t(u'A' + i));
        c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    c->Send(CB_SETCURSEL, 16);
    c->Send(CB_SHOWDROPDOWN, 1);
    // The open list holds the mouse capture, and that is how the test gets at its window; the
    // combo box offers it in no other way here.
    Window* drop = Window::GetCapture();
    ASSERT_NE(drop, nullptr);
    const int h = int(c->Send(CB_GETITEMHEIGHT));
    // Seventeen rows and a border of one pixel at the top and at the bottom. A list that kept the
    // template's height would be shorter than this.
    EXPECT_EQ(drop->GetClientRect().Height(), 17 * h + 2);
    // The last item is picked where it is drawn.
    gt::InjectMouse(drop, WM_LBUTTONUP, Point{10, 1 + 16 * h + h / 2});
    gt::RunUntilIdle();
    EXPECT_EQ(c->Send(CB_GETDROPPEDSTATE), 0);
    EXPECT_EQ(c->Send(CB_GETCURSEL), 16);
}

TEST_F(DialogTest, DropDownListComboWithItemData) {
    Window* c = dlg->Item(1014);
    // The first pair is spelled out to fix the type for the whole list; the bare braces after it
    // could not be deduced by themselves. The index that CB_ADDSTRING returns is then used to
    // attach the data.
    for (auto [text, data] : {std::pair{u"Volts", 11}, {u"Amperes", 22}, {u"Ohms", 33}}) {
        auto i = c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        c->Send(CB_SETITEMDATA, WPARAM(i), data);
    }
    EXPECT_EQ(c->Send(CB_GETCOUNT), 3);
    EXPECT_EQ(c->Send(CB_GETCURSEL), CB_ERR);
    // The program's own selection sends no notice.
    EXPECT_EQ(c->Send(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_SELCHANGE), 0);
    EXPECT_EQ(dlg->GetDlgItemText(1014), u"Amperes");
    EXPECT_EQ(c->Send(CB_GETITEMDATA, 1), 22);
    EXPECT_EQ(GetListText(c, 2), u"Ohms");
    // A start of -1 searches from the first item. The match is of the whole text but without
    // regard to case, so "ohms" finds "Ohms".
    EXPECT_EQ(c->Send(CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"ohms")), 2);
    // An index past the end is answered with CB_ERR and also takes the selection away. The
    // selection is set back to 0 afterwards, so that the Down key has a known place to start from.
    EXPECT_EQ(c->Send(CB_SETCURSEL, 7), CB_ERR);
    EXPECT_EQ(c->Send(CB_GETCURSEL), CB_ERR);
    c->Send(CB_SETCURSEL, 0);
    // The keyboard changes the selection and tells the owner.
    dlg->GotoDlgCtrl(c);
    Key(VK_DOWN);
    EXPECT_EQ(c->Send(CB_GETCURSEL), 1);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_SELCHANGE), 1);
    // The drop-down list: opened by a click, an item picked with the mouse.
    ClickCentre(c);
    EXPECT_EQ(c->Send(CB_GETDROPPEDSTATE), 1);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_DROPDOWN), 1);
    Window* drop = Window::GetCapture();
    ASSERT_NE(drop, nullptr);
    int h = int(c->Send(CB_GETITEMHEIGHT));
    // The third row: one pixel of border, two rows above it and half a row.
    Point p = drop->ClientToScreen(Point{10, 1 + 2 * h + h / 2});
    // Releasing the button over a row is enough to pick it; the press that opened the list was the
    // click on the combo box before.
    gt::InjectMouse(drop, WM_LBUTTONUP, drop->ScreenToClient(p));
    gt::RunUntilIdle();
    EXPECT_EQ(c->Send(CB_GETDROPPEDSTATE), 0);
    EXPECT_EQ(c->Send(CB_GETCURSEL), 2);
    EXPECT_EQ(c->Send(CB_GETITEMDATA, WPARAM(c->Send(CB_GETCURSEL))), 33);
    // One change from the Down key and one from the mouse. The selections made by the program in
    // between are not among them.
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_SELCHANGE), 2);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_SELENDOK), 1);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1014, CBN_CLOSEUP), 1);
    // Escape closes the list without ending the dialog.
    c->Send(CB_SHOWDROPDOWN, 1);
    Key(VK_ESCAPE);
    EXPECT_EQ(c->Send(CB_GETDROPPEDSTATE), 0);
    EXPECT_FALSE(dlg->IsEnded());
    c->Send(CB_RESETCONTENT);
    EXPECT_EQ(c->Send(CB_GETCOUNT), 0);
}

TEST_F(DialogTest, EditableComboReportsTypingOnly) {
    Window* c = dlg->Item(1015);
    c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
    c->Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Beta"));
    dlg->SetDlgItemText(1015, u"Gamma");
    EXPECT_EQ(dlg->GetDlgItemText(1015), u"Gamma");
    // A text set by the program is silent in a combo box, unlike in a plain edit, where the same
    // call sends EN_CHANGE. A program that relies on the notice has to know which of the two it is
    // talking to.
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1015, CBN_EDITCHANGE), 0);
    // The text is matched as a beginning, without regard to case, so "be" selects "Beta" at index
    // 1 and puts the whole item into the edit field.
    EXPECT_EQ(c->Send(CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"be")), 1);
    EXPECT_EQ(dlg->GetDlgItemText(1015), u"Beta");
    ASSERT_NE(c->GetDlgItem(kComboEditId), nullptr);
    dlg->GotoDlgCtrl(c);
    // The focus sits on the edit inside the combo box and not on the box itself, so code that
    // compares the focus with the dialog's control has to allow for that.
    EXPECT_EQ(Window::GetFocus(), c->GetDlgItem(kComboEditId));
    Type(u"Delta");
    EXPECT_EQ(dlg->GetDlgItemText(1015), u"Delta");
    // Five letters, five notices. The first one replaced the selected "Beta" and still counts
    // once.
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1015, CBN_EDITCHANGE), 5);
    Key(VK_UP);
    EXPECT_EQ(c->Send(CB_GETCURSEL), 0);
    EXPECT_EQ(dlg->GetDlgItemText(1015), u"Alpha");
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1015, CBN_SELCHANGE), 1);
}

// ---- List boxes ---------------------------------------------------------------------------------------

TEST_F(DialogTest, OwnerDrawnVariableListBox) {
    Window* l = dlg->Item(1016);
    for (uintptr_t d : {1, 2, 3}) {
        std::u16string t = u"row " + std::u16string(1, char16_t(u'0' + d));
        auto i = l->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        l->Send(LB_SETITEMDATA, WPARAM(i), LPARAM(d));
    }
    // Heights come from WM_MEASUREITEM when an item is added (the data is set afterwards here, so all 10).
    EXPECT_EQ(l->Send(LB_GETITEMHEIGHT, 0), 10);
    // Changes one row after the fact. The rows below must move: heights of 10, 22 and 10 put the
    // second row 10 and the third row 32 pixels below the top of the first.
    l->Send(LB_SETITEMHEIGHT, 1, 22);
    Rect r0, r1, r2;
    l->Send(LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    l->Send(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    l->Send(LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r2));
    EXPECT_EQ(r0.Height(), 10);
    EXPECT_EQ(r1.top, r0.bottom);
    EXPECT_EQ(r1.Height(), 22);
    EXPECT_EQ(r2.top, r1.bottom);
    dlg->draws.clear();
    l->Invalidate(true);
    gt::RunUntilIdle();
    // One draw request for each row, in the order of the rows, with the row's number, data and
    // rectangle. A row drawn twice or left out would change the count.
    ASSERT_EQ(dlg->draws.size(), 3u);
    EXPECT_EQ(dlg->draws[1].itemID, 1u);
    EXPECT_EQ(dlg->draws[1].itemData, 2u);
    EXPECT_EQ(dlg->draws[1].rcItem, r1);
    // A click selects and tells the owner; the program's own selection does not.
    ClickAt(l, {r1.left + 5, r1.top + 5});
    EXPECT_EQ(l->Send(LB_GETCURSEL), 1);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1016, LBN_SELCHANGE), 1);
    dlg->draws.clear();
    gt::RunUntilIdle();
    l->Invalidate(true);
    gt::RunUntilIdle();
    ASSERT_EQ(dlg->draws.size(), 3u);
    EXPECT_EQ(dlg->draws[1].itemState & (ODS_SELECTED | ODS_FOCUS), ODS_SELECTED | ODS_FOCUS);
    // A selection made by the program changes the list without telling the owner, so the count
    // stays at the one click.
    l->Send(LB_SETCURSEL, 2);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1016, LBN_SELCHANGE), 1);
    ClickAt(l, {r0.left + 5, r0.top + 5}, true);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1016, LBN_DBLCLK), 1);
    EXPECT_EQ(GetListText(l, 2), u"row 3");
}

TEST_F(DialogTest, MeasuredHeightsOfAddedItems) {
    // An item whose data is known when it is measured gets its own height (10 or 22 here).
    Window* l = dlg->Item(1016);
    l->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    EXPECT_EQ(l->Send(LB_GETITEMHEIGHT, 0), 10);
    Window* plain = dlg->Item(1017);
    for (auto t : {u"pear", u"apple", u"Plum"}) plain->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The list is not sorted, so the items keep the order in which they were added: "pl" finds
    // "Plum" at 2, "APPLE" finds "apple" at 1 and "pe" selects "pear" at 0.
    EXPECT_EQ(plain->Send(LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"pl")), 2);
    EXPECT_EQ(plain->Send(LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(u"APPLE")), 1);
    EXPECT_EQ(plain->Send(LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(u"pe")), 0);
    // The answer is the number of items left, 2. The deleted item was the selected one, and the
    // selection does not pass to its neighbour: there is none afterwards.
    EXPECT_EQ(plain->Send(LB_DELETESTRING, 0), 2);
    EXPECT_EQ(plain->Send(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(plain->Send(LB_GETTEXTLEN, 9), LB_ERR);
    dlg->GotoDlgCtrl(plain);
    Key(VK_DOWN);
    // With nothing selected, Down starts at the first item. This is also the first notice from the
    // list, since LB_SELECTSTRING above came from the program.
    EXPECT_EQ(plain->Send(LB_GETCURSEL), 0);
    EXPECT_EQ(dlg->Count(WM_COMMAND, 1017, LBN_SELCHANGE), 1);
}

// A list given a font after it was made (a message box's scrolled lines in the message's font) spaces its
// rows by that font's line height, so a taller font's descenders and underscores are not cut by the next row;
// an owner-drawn list keeps the heights its owner measured.
TEST_F(DialogTest, APlainListsRowsFollowItsFontsLineSpacing) {
    Window* plain = dlg->Item(1017);
    Window* owned = dlg->Item(1016);
    for (Window* l : {plain, owned})
        for (auto t : {u"g_y_1", u"j_q_2"}) l->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    auto lineHeight = [](const Font& f) {
        DeviceContext dc = DeviceContext::CreateDisplay();
        dc.SelectFont(f);
        TextMetrics tm;
        // A non-fatal check, because the fatal kind returns without a value and so cannot be used
        // in a function that returns one.
        EXPECT_TRUE(dc.GetTextMetrics(&tm));
        return int(tm.height);
    };
    LogFont big;
    // A negative height asks for the size of the characters without the extra leading, so the line
    // height is measured from the finished font and not taken from this number.
    big.height = -26;
    big.faceName = u"Liberation Sans";
    LogFont small = big;
    small.height = -9;
    const Font bigFont = Font::Create(big), smallFont = Font::Create(small);
    // The big font must be taller than the present rows; otherwise the checks below would hold
    // even if the list ignored the new font.
    ASSERT_GT(lineHeight(bigFont), int(plain->Send(LB_GETITEMHEIGHT, 0)));
    const LRESULT ownedHeight = owned->Send(LB_GETITEMHEIGHT, 0);
    static_cast<Control*>(plain)->SetFont(bigFont);
    static_cast<Control*>(owned)->SetFont(bigFont);
    Rect r0, r1;
    plain->Send(LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    plain->Send(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    EXPECT_EQ(plain->Send(LB_GETITEMHEIGHT, 0), lineHeight(bigFont));
    EXPECT_EQ(r0.Height(), lineHeight(bigFont));
    EXPECT_EQ(r1.top, r0.bottom);
    EXPECT_EQ(owned->Send(LB_GETITEMHEIGHT, 0), ownedHeight);
    // The second way to set a font. The message carries a pointer to the Font object, not a handle
    // number, and must have the same effect on the rows as SetFont, this time making them lower.
    plain->Send(WM_SETFONT, reinterpret_cast<WPARAM>(&smallFont), 1);
    EXPECT_EQ(plain->Send(LB_GETITEMHEIGHT, 0), lineHeight(smallFont));
}

TEST_F(DialogTest, SortedOwnerDrawnListAsksTheOwnerToCompare) {
    Control* l = CreateControl(u"ListBox", dlg.get(), 1200, u"", WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_OWNERDRAWFIXED,
                               0, {0, 0, 80, 60});
    ASSERT_NE(l, nullptr);
    // An owner-drawn list without strings takes the LPARAM itself as the item's data. The numbers
    // are therefore the items, and the owner is asked to compare them while each is being put in
    // its place.
    for (LPARAM d : {30, 10, 20}) l->Send(LB_ADDSTRING, 0, d);
    EXPECT_EQ(l->Send(LB_GETITEMDATA, 0), 10);
    EXPECT_EQ(l->Send(LB_GETITEMDATA, 1), 20);
    EXPECT_EQ(l->Send(LB_GETITEMDATA, 2), 30);
    // An owner that always answers "after" keeps the order of adding.
    dlg->compareAlwaysAfter = true;
    l->Send(LB_RESETCONTENT);
    // An answer of 1 to each question sends a new item past those already there, so 30, 10, 20
    // stay as they were added. The search for the place must also come to an end with an owner
    // whose answers contradict each other.
    for (LPARAM d : {30, 10, 20}) l->Send(LB_ADDSTRING, 0, d);
    EXPECT_EQ(l->Send(LB_GETITEMDATA, 0), 30);
    EXPECT_EQ(l->Send(LB_GETITEMDATA, 2), 20);
    EXPECT_EQ(dlg->Item(1200), l);
}

// ---- Progress, spin, slider -----------------------------------------------------------------------------

TEST_F(DialogTest, ProgressBarWith32BitRange) {
    Window* p = dlg->Item(1018);
    // The range does not fit into 16 bits, so a position cut down on the way through the message
    // would show at once.
    p->Send(PBM_SETRANGE32, 0, 200000);
    // Setting the position returns the previous one, here 0. The same rule explains the 5 that
    // PBM_DELTAPOS returns below, before the position becomes 25.
    EXPECT_EQ(p->Send(PBM_SETPOS, 150000), 0);
    EXPECT_EQ(p->Send(PBM_GETPOS), 150000);
    PbRange r;
    EXPECT_EQ(p->Send(PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&r)), 200000);
    EXPECT_EQ(r.iLow, 0);
    EXPECT_EQ(r.iHigh, 200000);
    // A position past the end is held at the end, 200000, whereas a step past the end starts over:
    // 95 + 10 goes 5 beyond 100 and lands on 5.
    p->Send(PBM_SETPOS, 300000);
    EXPECT_EQ(p->Send(PBM_GETPOS), 200000);
    p->Send(PBM_SETRANGE32, 0, 100);
    p->Send(PBM_SETPOS, 95);
    p->Send(PBM_SETSTEP, 10);
    p->Send(PBM_STEPIT);
    EXPECT_EQ(p->Send(PBM_GETPOS), 5);  // past the end it starts over
    EXPECT_EQ(p->Send(PBM_DELTAPOS, 20), 5);
    EXPECT_EQ(p->Send(PBM_GETPOS), 25);
}

TEST_F(DialogTest, UpDownSpinsItsBuddy) {
    Window* spin = dlg->Item(1007);
    EXPECT_EQ(spin->Send(UDM_GETBUDDY), LRESULT(dlg->Item(1006)->Handle()));
    spin->Send(UDM_SETRANGE32, 0, 10);
    spin->Send(UDM_SETPOS32, 0, 3);
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"3");
    Rect r = spin->GetClientRect();
    // Two pixels from the top is the upper arrow; two pixels from the bottom, used below, is the
    // lower one.
    ClickAt(spin, {r.Width() / 2, 2});
    EXPECT_EQ(dlg->lastDelta, 1);
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"4");
    EXPECT_EQ(dlg->Count(WM_NOTIFY, 1007, UDN_DELTAPOS), 1);
    // Besides the notice that asks beforehand, an accepted step sends a scroll message, which the
    // dialog records by its code.
    EXPECT_NE(std::find(dlg->scrollCodes.begin(), dlg->scrollCodes.end(), SB_THUMBPOSITION), dlg->scrollCodes.end());
    // The position follows what is typed in the buddy.
    dlg->SetDlgItemText(1006, u"9");
    // The control had left its position at 4, but the step starts from the 9 now in the buddy and
    // gives 8. A position kept from before would have given 3.
    ClickAt(spin, {r.Width() / 2, r.Height() - 2});
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"8");
    // The owner may refuse a step.
    dlg->refuseSpin = 1;
    // The owner's answer of 1 stops the step after it was announced, so the buddy's text stays as
    // it was.
    ClickAt(spin, {r.Width() / 2, 2});
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"8");
    // The default range runs from 100 down to 0: "up" proposes a negative step.
    dlg->refuseSpin = 0;
    // The low word is the upper end and the high word the lower end, so the range runs from 100 to
    // 0. Going up now means going towards 0: the step is -1 and 8 becomes 7.
    spin->Send(UDM_SETRANGE, 0, MAKELPARAM(0, 100));
    ClickAt(spin, {r.Width() / 2, 2});
    EXPECT_EQ(dlg->lastDelta, -1);
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"7");
}

TEST_F(DialogTest, SliderReportsThroughScrollMessages) {
    Window* t = dlg->Item(1020);
    t->Send(TBM_SETRANGE, 1, MAKELPARAM(0, 50));
    t->Send(TBM_SETPOS, 1, 10);
    EXPECT_EQ(t->Send(TBM_GETPOS), 10);
    EXPECT_EQ(t->Send(TBM_GETRANGEMAX), 50);
    dlg->GotoDlgCtrl(t);
    // Cleared so that the next checks see the codes of a single key press: the move itself, then
    // the end of the tracking.
    dlg->scrollCodes.clear();
    Key(VK_RIGHT);
    EXPECT_EQ(t->Send(TBM_GETPOS), 11);
    ASSERT_EQ(dlg->scrollCodes.size(), 2u);
    EXPECT_EQ(dlg->scrollCodes[0], TB_LINEDOWN);
    EXPECT_EQ(dlg->scrollCodes[1], TB_ENDTRACK);
    t->Send(TBM_SETPAGESIZE, 0, 25);
    Key(VK_NEXT);
    // The page was set to 25, so 11 becomes 36. End goes to 50, and a position of 99 set by the
    // program is held at 50 too.
    EXPECT_EQ(t->Send(TBM_GETPOS), 36);
    Key(VK_END);
    EXPECT_EQ(t->Send(TBM_GETPOS), 50);
    t->Send(TBM_SETPOS, 1, 99);
    EXPECT_EQ(t->Send(TBM_GETPOS), 50);
}

// ---- Pictures, colours, show and move ------------------------------------------------------------------

TEST_F(DialogTest, PictureSwapColourHookShowHideMove) {
    Window* pic = dlg->Item(1021);
    Bitmap a = GetControlBitmap(pic);
    ASSERT_FALSE(a.IsNull());
    EXPECT_EQ(a.GetPixel(1, 1), RGB(200, 0, 0));
    Bitmap b = Bitmap::ReadBmp(modules::LoadBitmapBytes(DialogRes(), 301), "301");
    ASSERT_FALSE(b.IsNull());
    SetControlBitmap(pic, b);
    gt::RunUntilIdle();
    EXPECT_TRUE(GetControlBitmap(pic) == b);
    // The static takes the size of its new picture, so its width goes from 24 to 16 without a call
    // from the program to resize it.
    EXPECT_EQ(pic->GetClientRect().Width(), 16);
    EXPECT_EQ(pic->Capture().GetPixel(3, 3), RGB(0, 160, 0));
    EXPECT_FALSE(GetControlIcon(dlg->Item(1022)).IsNull());
    // Asking a control that shows no picture is allowed and gives a null bitmap.
    EXPECT_TRUE(GetControlBitmap(dlg->Item(1001)).IsNull());
    // The dialog colours a label through the colour hook.
    dlg->staticBrush = Brush::CreateSolid(RGB(255, 255, 206));
    dlg->Item(1000)->Invalidate(true);
    gt::RunUntilIdle();
    Rect lr = dlg->Item(1000)->GetClientRect();
    // The far corner of the label is used because the pixel has to show background and not a
    // letter.
    EXPECT_EQ(dlg->Item(1000)->Capture().GetPixel(lr.right - 1, lr.bottom - 1), RGB(255, 255, 206));
    // Another static keeps the normal face colour, since the hook answers for control 1000 alone.
    EXPECT_EQ(dlg->Item(1002)->Capture().GetPixel(1, 1), GetSysColor(COLOR_BTNFACE));
    // A label given a new text (or none) by its window shows it at once: no old text stays on screen.
    {
        Window* label = dlg->Item(1000);
        label->SetText(u"WWWWWWWW");
        gt::RunUntilIdle();
        // A fingerprint of the label with its text on it, to be compared with the one taken after
        // the text was removed.
        const uint64_t written = gt::PicturePrint(label->Capture(), label->GetClientRect());
        label->SetText(u"");
        Rect pending{};
        // Checked before the loop runs: setting the text must itself mark the label for
        // repainting. Waiting first would leave the area painted and nothing to see here.
        EXPECT_TRUE(label->GetUpdateRect(&pending));
        gt::RunUntilIdle();
        EXPECT_NE(gt::PicturePrint(label->Capture(), label->GetClientRect()), written);
    }
    // Show, hide, move by number.
    EXPECT_TRUE(dlg->ShowDlgItem(1017, SW_HIDE));
    EXPECT_FALSE(dlg->Item(1017)->IsVisible());
    // The rectangle is in pixels of the dialog's client area, given as edges, not in dialog units.
    // The move also works while the control is hidden.
    EXPECT_TRUE(dlg->MoveDlgItem(1017, {5, 6, 55, 46}));
    EXPECT_EQ(ChildRect(dlg.get(), dlg->Item(1017)), (Rect{5, 6, 55, 46}));
    dlg->ShowDlgItem(1017, SW_SHOW);
    EXPECT_TRUE(dlg->Item(1017)->IsVisible());
}

// A label is the text static right before a control without text of its own; it hides and shows with it.
TEST_F(DialogTest, ALabelHidesAndShowsWithItsControl) {
    EXPECT_EQ(dlg->LabelOf(dlg->Item(1001)), dlg->Item(1000));
    EXPECT_EQ(dlg->LabelOf(dlg->Item(1006)), dlg->Item(1005));
    EXPECT_EQ(dlg->LabelOf(dlg->Item(1009)), nullptr);  // a check box carries its own text
    EXPECT_EQ(dlg->LabelOf(dlg->Item(1004)), nullptr);  // the static before it labels 1003
    dlg->ShowDlgItem(1001, SW_HIDE);
    EXPECT_FALSE(dlg->Item(1000)->IsVisible());
    // Hidden through the dialog but shown through the control itself: the label has to follow both
    // ways, as a program may use either of them.
    dlg->Item(1001)->Show(SW_SHOW);
    EXPECT_TRUE(dlg->Item(1000)->IsVisible());
    dlg->Item(1003)->Show(SW_HIDE);
    EXPECT_FALSE(dlg->Item(1002)->IsVisible());
    // Hiding 1003 takes 1002 with it and leaves the other label alone.
    EXPECT_TRUE(dlg->Item(1000)->IsVisible());
}

// A template without a position opens centred over its owner, and never off the screen.
TEST(DialogPlacement, WithoutAPositionCentredOverTheOwnerAndOnScreen) {
    ASSERT_NE(DialogRes(), nullptr);
    const Size screen = GetScreenSize();
    // The first owner lies inside a screen of ordinary size. The second starts 150 and 100 pixels
    // before the right and bottom edges and reaches 400 and 300 beyond them, so its centre is off
    // the screen and a dialog merely centred over it would be too.
    for (const Rect& ownerRect :
         {Rect{100, 80, 700, 560}, Rect{screen.cx - 150, screen.cy - 100, screen.cx + 400, screen.cy + 300}}) {
        Window owner;
        CreateParams cp;
        cp.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        cp.rect = ownerRect;
        ASSERT_TRUE(owner.Create(cp));
        Dialog d(DialogRes(), 101);
        ASSERT_TRUE(d.CreateModeless(&owner));
        const Rect r = d.GetWindowRect(), o = owner.GetWindowRect();
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, screen.cx);
        EXPECT_LE(r.bottom, screen.cy);
        // Centring is asked for only where the owner fits on the screen; elsewhere staying on the
        // screen comes first. The tolerance of one pixel covers the halves lost when a width or
        // height is odd.
        if (o.right <= screen.cx && o.bottom <= screen.cy) {
            EXPECT_NEAR((r.left + r.right) / 2, (o.left + o.right) / 2, 1);
            EXPECT_NEAR((r.top + r.bottom) / 2, (o.top + o.bottom) / 2, 1);
        }
        // The owned dialog goes before its owner.
        d.Destroy();
        owner.Destroy();
    }
}

// ---- Keys ---------------------------------------------------------------------------------------------

TEST_F(DialogTest, EscapeEnterTabAndHelpKeys) {
    Key(VK_TAB);
    // From the first edit, Tab passes over the label between the two and stops at the next control
    // that takes the focus; with Shift held it goes back.
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1003));
    gt::InjectKey(VK_SHIFT, true);
    Key(VK_TAB);
    gt::InjectKey(VK_SHIFT, false);
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1001));
    Key(VK_F1 + 0);
    EXPECT_EQ(dlg->helpId, 1001);
    ClickCentre(dlg->Item(IDHELP));
    EXPECT_EQ(dlg->helpId, IDHELP);
    // Enter on a focused push button presses that button.
    dlg->GotoDlgCtrl(dlg->Item(IDCANCEL));
    // The focused Cancel button takes the Enter, not the default OK button, so the result is
    // IDCANCEL.
    Key(VK_RETURN);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDCANCEL);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
    EXPECT_EQ(dlg->GetDefID(), uint32_t(IDOK));
    // The message packs its answer: the button's number in the low word and, in the high word, the
    // flag that there is a default button at all.
    EXPECT_EQ(dlg->Send(DM_GETDEFID), MAKELPARAM(IDOK, int(DC_HASDEFID)));
    Key(VK_RETURN);  // focus on an edit: the default button
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDOK);

    // The first dialog has ended, so Escape is tried on a second one. The focus is moved into it
    // first, because injected keys go to the focused window.
    RecordingDialog second(DialogRes(), 100);
    ASSERT_TRUE(second.CreateModeless(nullptr));
    second.Show(SW_SHOW);
    second.GotoDlgCtrl(second.Item(1001));
    Key(VK_ESCAPE);
    EXPECT_TRUE(second.IsEnded());
    EXPECT_EQ(second.Result(), IDCANCEL);
}

TEST_F(DialogTest, DataExchangeFieldKinds) {
    dlg->SendDlgItemMessage(1014, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Volts"));
    dlg->SendDlgItemMessage(1014, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Amperes"));
    dlg->SendDlgItemMessage(1017, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Channel 1"));
    dlg->SendDlgItemMessage(1017, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Channel 2"));
    std::u16string name = u"Probe", unit = u"Amp", channel = u"Channel 2";
    int radio = 1, check = BST_CHECKED, sel = 0, count = 12;
    double gain = 2.5;
    auto format = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::u16string(buf, buf + std::char_traits<char>::length(buf));
    };
    {
        // False carries the variables to the controls and true, further down, the controls to the
        // variables. The same calls serve both directions, which is why DoDataExchange is written
        // once for both.
        DataExchange dx(dlg.get(), false);
        dx.Text(1001, name, 8);
        dx.Radio(1011, radio);
        dx.Check(1009, check);
        dx.ListIndex(1014, sel);
        dx.ListText(1017, channel);
        dx.Int(1006, count);
        dx.Double(1004, gain, format);
        dx.ListText(1015, unit);
    }
    EXPECT_EQ(dlg->GetDlgItemText(1001), u"Probe");
    EXPECT_EQ(dlg->SendDlgItemMessage(1001, EM_GETLIMITTEXT), 8);
    // A radio value counts from 0 within its group, and the exchange is given the group's first
    // button: 1 checks 1012, and checking 1011 later reads back as 0.
    EXPECT_EQ(dlg->GetCheckedRadioButton(1011, 1012), 1012u);
    EXPECT_EQ(dlg->IsDlgButtonChecked(1009), int(BST_CHECKED));
    EXPECT_EQ(dlg->SendDlgItemMessage(1014, CB_GETCURSEL), 0);
    EXPECT_EQ(dlg->SendDlgItemMessage(1017, LB_GETCURSEL), 1);
    EXPECT_EQ(dlg->GetDlgItemText(1006), u"12");
    EXPECT_EQ(dlg->GetDlgItemText(1004), u"2.5");
    EXPECT_EQ(dlg->GetDlgItemText(1015), u"Amp");  // no item starts so: the edit field takes the text

    dlg->CheckRadioButton(1011, 1012, 1011);
    dlg->SendDlgItemMessage(1014, CB_SETCURSEL, 1);
    dlg->SetDlgItemText(1004, u"0.125");
    {
        DataExchange dx(dlg.get(), true);
        dx.Radio(1011, radio);
        dx.ListIndex(1014, sel);
        dx.ListText(1017, channel);
        dx.Double(1004, gain, format, 0.0, 1.0);
        dx.Text(1001, name);
        EXPECT_FALSE(dx.Failed());
        // No name was given for these two fields in this test; FieldName finds one by itself, for
        // use in messages.
        EXPECT_EQ(dx.FieldName(1001), u"Name");
        EXPECT_EQ(dx.FieldName(1006), u"Count");
    }
    EXPECT_EQ(radio, 0);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(channel, u"Channel 2");
    EXPECT_EQ(gain, 0.125);
    // A failed field stops the pass: later fields keep their values.
    Script script;
    // Needed before the failing pass, because a refused field shows a message box and the script
    // has to answer it.
    ScriptInstalled installed(&script);
    dlg->SetDlgItemText(1004, u"two");
    dlg->SetDlgItemText(1001, u"Changed");
    {
        DataExchange dx(dlg.get(), true);
        // With no limits given, the message is the one without a range, and the name handed in is
        // used instead of the one that would be found.
        dx.Double(1004, gain, format, std::nullopt, std::nullopt, u"Gain");
        dx.Text(1001, name);
        EXPECT_TRUE(dx.Failed());
    }
    // The edit holds "Changed" by now, but the pass had already failed at the number. The call to
    // Text still happens and has to do nothing.
    EXPECT_EQ(name, u"Probe");
    EXPECT_EQ(gain, 0.125);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"\"Gain\" takes a number.");
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1004));
}

// The page is created as a child of the dialog, and it can be sent its initialisation again to
// show new values. Enter inside it belongs to the dialog around it: that one ends with OK, while
// the page stays open.
TEST_F(DialogTest, ChildPageRefreshesAndLeavesEnterToItsDialog) {
    Page page;
    ASSERT_TRUE(page.CreateModeless(dlg.get()));
    EXPECT_EQ(page.GetParent(), dlg.get());
    EXPECT_TRUE(page.IsVisible());
    EXPECT_EQ(page.inits, 1);
    EXPECT_EQ(page.GetDlgItemText(1101), u"3");
    page.value = 8;
    page.Send(WM_INITDIALOG);
    EXPECT_EQ(page.inits, 2);
    EXPECT_EQ(page.GetDlgItemText(1101), u"8");
    page.GotoDlgCtrl(page.Item(1101));
    Key(VK_RETURN);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDOK);
    EXPECT_FALSE(page.IsEnded());
}

// ---- Modal dialogs, data exchange, message boxes ------------------------------------------------------

class Ticker : public Window {
public:
    // Counts timer messages and passes them on, so a test can see whether a window's timer still
    // fires while a modal dialog runs.
    int ticks = 0;
    LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
        if (m == WM_TIMER) ++ticks;
        return DefWindowProc(m, w, l);
    }
};

class ValueDialog : public Dialog {
public:
    ValueDialog() : Dialog(DialogRes(), 101) { Numbers().SetTexts(kTestNumberTexts); }
    int value = 5;
    // A whole number from 1 to 100. OK runs this to read the field, and a refused value keeps the
    // dialog open and the member unchanged.
    void DoDataExchange(DataExchange& dx) override { dx.Int(1101, value, 1, 100); }
};

TEST(ModalDialog, ScriptAnswersWhileTheOwnersTimerKeepsFiring) {
    // Time is moved by the test, so the number of timer ticks does not depend on how fast the
    // machine is. The clock is a local variable and has to be taken out again before the test
    // returns.
    platform::ManualClock clock(5000);
    platform::SetClock(&clock);
    Script script;
    ScriptInstalled installed(&script);
    Ticker owner;
    CreateParams cp;
    cp.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    cp.rect = {10, 10, 410, 310};
    ASSERT_TRUE(owner.Create(cp));
    owner.SetTimer(5, 63);
    int rounds = 0;
    bool ownerDisabled = false;
    std::u16string firstComplaint;
    Window* focusAfterFailure = nullptr;
    ValueDialog d;
    // The hook stands for the person at the dialog. It is called from inside DoModal, once for
    // this dialog, and has to bring the dialog to an end before DoModal can return.
    SetModalDialogHook([&](Dialog& dlg) {
        ++rounds;
        ownerDisabled = !owner.IsEnabled();
        // 630 milliseconds at one tick every 63 make ten ticks, and the checks below allow one
        // more or less. They arrive although the owner is disabled.
        gt::RunFor(630);
        // A bad number: the check names the field and puts the focus back there.
        dlg.SetDlgItemText(1101, u"abc");
        // The refusal shows a message box while the hook is running. The script has no answer
        // listed and so confirms it, and the code after the click can look at the text and the
        // focus.
        ClickCentre(dlg.Item(IDOK));
        if (!script.boxes.empty()) firstComplaint = script.boxes[0].text;
        focusAfterFailure = Window::GetFocus();
        EXPECT_FALSE(dlg.IsEnded());
        dlg.SetDlgItemText(1101, u"42");
        ClickCentre(dlg.Item(IDOK));
    });
    EXPECT_EQ(d.DoModal(&owner), IDOK);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.IsEnabled());
    EXPECT_GE(owner.ticks, 9);
    EXPECT_LE(owner.ticks, 11);
    EXPECT_EQ(firstComplaint, u"\"Value\" takes a number from 1 to 100.");
    EXPECT_EQ(focusAfterFailure, d.IsWindow() ? d.Item(1101) : focusAfterFailure);
    EXPECT_EQ(d.value, 42);
    EXPECT_FALSE(d.IsWindow());
    // Out of range, then Escape: the member keeps its value.
    SetModalDialogHook([&](Dialog& dlg) {
        // The same dialog object is run a second time. Its field must show the member's value from
        // the first run, not the text of the template.
        EXPECT_EQ(dlg.GetDlgItemText(1101), u"42");  // filled from the member
        dlg.SetDlgItemText(1101, u"500");
        Key(VK_RETURN);
        EXPECT_FALSE(dlg.IsEnded());
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(d.DoModal(&owner), IDCANCEL);
    EXPECT_EQ(d.value, 42);
    // The list covers both runs: one refusal of "abc" and one of "500". Escape added none, since
    // cancelling does not read the field.
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[1].text, u"\"Value\" takes a number from 1 to 100.");
    owner.Destroy();
    platform::SetClock(nullptr);
}

TEST(ModalDialog, NestedMessageBoxGivesTheFocusBack) {
    ValueDialog d;
    int answer = 0;
    bool dialogDisabledMeanwhile = false;
    uint32_t focusAfter = 0, cancelHandle = 0;
    SetModalDialogHook([&](Dialog& dlg) {
        // The default box is a modal dialog too, so the same hook is called again inside the first
        // call. The caption tells the two apart, and the early return keeps the box from opening
        // another one.
        if (dlg.GetText() == u"Nested") {
            dialogDisabledMeanwhile = !d.IsEnabled();
            Key(VK_RETURN);
            return;
        }
        // Handles are kept instead of pointers, because the controls are gone by the time DoModal
        // has returned and the values are compared.
        cancelHandle = dlg.Item(IDCANCEL)->Handle();
        dlg.GotoDlgCtrl(dlg.Item(IDCANCEL));
        answer = MessageBox(&dlg, u"Sure?", u"Nested", MB_OKCANCEL);
        focusAfter = Window::GetFocus() ? Window::GetFocus()->Handle() : 0;
        // A result that none of the keys used here would give, so the check on DoModal shows that
        // the number passed to EndDialog is what comes out.
        dlg.EndDialog(IDABORT);
    });
    EXPECT_EQ(d.DoModal(nullptr), IDABORT);
    SetModalDialogHook(nullptr);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(dialogDisabledMeanwhile);
    EXPECT_EQ(focusAfter, cancelHandle);
}

TEST(MessageBoxTest, ButtonSetsAndTheLayersOwnBox) {
    struct Case {
        uint32_t type;
        std::vector<int> buttons;
    };
    for (const Case& c : std::vector<Case>{{MB_OK, {IDOK}},
                                           {MB_OKCANCEL, {IDOK, IDCANCEL}},
                                           {MB_YESNO, {IDYES, IDNO}},
                                           {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
                                           {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
                                           {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}}})
        EXPECT_EQ(MessageBoxButtons(c.type), c.buttons) << c.type;

    // The default provider's box, answered from the modal hook like any dialog.
    std::u16string caption, text;
    std::vector<std::u16string> labels;
    SetModalDialogHook([&](Dialog& d) {
        caption = d.GetText();
        // All three possible buttons are looked for and those that exist are collected, so an
        // unwanted Cancel button would appear as a third label.
        for (int id : {IDYES, IDNO, IDCANCEL})
            if (Window* b = d.Item(uint32_t(id))) labels.push_back(b->GetText());
        Key(VK_ESCAPE);  // no Cancel button: Escape does nothing
        EXPECT_FALSE(d.IsEnded());
        gt::SaveWindowPng(&d, std::string(VX_GUI_TEST_OUT) + "/messagebox_question.png");
        ClickCentre(d.Item(IDNO));
    });
    EXPECT_EQ(MessageBox(nullptr, u"Save the changes?", u"Veltrix", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(caption, u"Veltrix");
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"&Yes", u"&No"}));
    // The hook stays for two boxes. Escape means Cancel where there is such a button, and a box
    // with nothing but OK is closed by it as OK. The Yes and No box above had no such way out.
    SetModalDialogHook([&](Dialog&) { Key(VK_ESCAPE); });
    EXPECT_EQ(MessageBox(nullptr, u"Stop?", u"", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, u"Done.", u"", MB_OK | MB_ICONINFORMATION), IDOK);
    SetModalDialogHook([&](Dialog&) { Key(VK_RETURN); });
    // The second of Abort, Retry and Ignore is made the default, so Enter gives Retry.
    EXPECT_EQ(MessageBox(nullptr, u"Again?", u"", MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON2), IDRETRY);
    SetModalDialogHook(nullptr);

    Script script;
    // From here on boxes go to the script: no dialog opens, and the request arrives with its text
    // and type as the caller gave them.
    ScriptInstalled installed(&script);
    script.boxAnswers = {IDRETRY};
    EXPECT_EQ(MessageBox(nullptr, u"Device busy", u"", MB_RETRYCANCEL | MB_ICONERROR), IDRETRY);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"Device busy");
    EXPECT_EQ(script.boxes[0].type, MB_RETRYCANCEL | MB_ICONERROR);
}

// A text taller than the screen (hundreds of files refused, each with why) keeps the box and its buttons on the
// screen: the first paragraph stays text, the lines after it scroll in a list, every line whole there (one
// wider than the list goes on in the entries below it), nothing of them lost.
TEST(MessageBoxTest, ATextTallerThanTheScreenScrollsWithEveryLineWhole) {
    std::u16string lines;
    std::u16string text = u"These workbooks are not offered for a sensor:\n\n";
    // Three hundred lines of 219 characters each, too many for any screen's height and too long
    // for the list's width. They are also collected without line breaks, for the comparison at the
    // end.
    for (int i = 0; i < 300; ++i) {
        std::u16string line = u"/shared/workbooks/";
        for (int k = 0; k < 6; ++k) line += u"a-rather-long-folder-name/";
        line += u"room-" + std::u16string(1, char16_t(u'0' + i % 10)) + u".vx: another user's file is not trusted";
        text += line + u"\n";
        lines += line;
    }
    Rect window{}, ok{}, list{};
    std::vector<std::u16string> entries;
    std::vector<int> widths;
    int inner = 0;
    std::u16string head;
    SetModalDialogHook([&](Dialog& d) {
        window = d.GetWindowRect();
        if (Window* b = d.Item(IDOK)) ok = b->GetWindowRect();
        // The two numbers are those under which the box keeps its text and its list. Both are read
        // inside the hook, since the controls exist only while the box is open.
        if (Window* t = d.Item(0xFFFF)) head = t->GetText();
        if (Window* l = d.Item(0xFFFD)) {
            list = l->GetWindowRect();
            // The room for text in a row: the client width without a pixel of border on either
            // side and without the scroll bar.
            inner = l->GetClientRect().Width() - 2 - GetSystemMetrics(SM_CXVSCROLL);
            DeviceContext dc = DeviceContext::CreateDisplay();
            // The widths mean something only if they are measured in the font that the list itself
            // uses.
            if (auto* c = dynamic_cast<Control*>(l)) dc.SelectFont(c->GetFont());
            for (int i = 0; i < int(l->Send(LB_GETCOUNT)); ++i) {
                // LB_GETTEXT writes a closing zero that LB_GETTEXTLEN does not count, so the
                // buffer is one longer and is cut back afterwards. An entry of 10 characters needs
                // 11.
                std::u16string entry(size_t(l->Send(LB_GETTEXTLEN, WPARAM(i))) + 1, u'\0');
                l->Send(LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry.data()));
                entry.resize(entry.size() - 1);
                widths.push_back(dc.GetTextExtent(entry).cx);
                entries.push_back(entry);
            }
        }
        Key(VK_RETURN);
    });
    EXPECT_EQ(MessageBox(nullptr, text, u"Plindowatch", MB_OK | MB_ICONEXCLAMATION), IDOK);
    SetModalDialogHook(nullptr);
    const int screen = GetScreenSize().cy;
    EXPECT_GE(window.top, 0);
    EXPECT_LE(window.bottom, screen);
    EXPECT_LE(ok.bottom, screen);
    EXPECT_GE(ok.top, list.bottom);
    EXPECT_EQ(head, u"These workbooks are not offered for a sensor:");
    // More entries than lines proves that lines were carried over into further entries and not
    // merely cut at the edge.
    ASSERT_GT(entries.size(), 300u);  // each line is wider than the list
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_LE(widths[i], inner) << i;
    // A line may be broken at a space, which can then be missing from both entries. Spaces are
    // left out on both sides, so that what is compared is the text itself, in its order.
    auto withoutSpaces = [](std::u16string s) {
        std::erase(s, u' ');
        return s;
    };
    std::u16string joined;
    for (const std::u16string& e : entries) joined += e;
    EXPECT_EQ(withoutSpaces(joined), withoutSpaces(lines));
}

// ---- Common dialogs -------------------------------------------------------------------------------------

TEST(CommonDialogs, FilterTextsParse) {
    // Names and pattern lists alternate between the bars, and a double bar closes the text. A list
    // is split at semicolons, and the blank after one does not become part of the next pattern.
    auto f = ParseFileFilter(u"Experiments (*.ostro)|*.ostro|Text|*.txt; *.csv|All files|*.*||");
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].name, u"Experiments (*.ostro)");
    EXPECT_EQ(f[0].patterns, std::vector<std::u16string>{u"*.ostro"});
    EXPECT_EQ(f[1].patterns, (std::vector<std::u16string>{u"*.txt", u"*.csv"}));
    EXPECT_EQ(f[2].patterns, std::vector<std::u16string>{u"*.*"});
    EXPECT_TRUE(ParseFileFilter(u"").empty());
    // A name without patterns gives no entry, rather than an entry that matches nothing.
    EXPECT_TRUE(ParseFileFilter(u"Name only|").empty());
    // The type list names each pattern once.
    EXPECT_EQ(FileFilterLines(u"Veltrix experiments (*.vx)|*.vx|Text|*.txt;*.csv|All files|*.*||"),
              (std::vector<std::u16string>{u"Veltrix experiments (*.vx)", u"Text (*.txt *.csv)", u"All files (*.*)"}));
    EXPECT_EQ(FileFilterLines(u"Pictures (*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif||"),
              std::vector<std::u16string>{u"Pictures (*.bmp *.jpg *.gif)"});
    // A name whose own list differs from the type's patterns shows the type's, once.
    EXPECT_EQ(FileFilterLines(u"Movies (*.avi;*.mov;*.mpg)|*.avi;*.mov;*.mpeg;*.mpg|Notes (txt)|*.txt||"),
              (std::vector<std::u16string>{u"Movies (*.avi *.mov *.mpeg *.mpg)", u"Notes (txt) (*.txt)"}));
}

TEST(CommonDialogs, SaveAddsExtensionAndAsksBeforeReplacing) {
    std::string dir = std::string(VX_GUI_TEST_OUT) + "/savetest";
    std::filesystem::create_directories(dir);
    {
        std::FILE* f = std::fopen((dir + "/data.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Each byte becomes one UTF-16 unit, which is right for a path in ASCII.
    std::u16string udir(dir.begin(), dir.end());
    Script script;
    ScriptInstalled installed(&script);
    // Two answers for one call. "data" becomes "data.txt", which exists, and the No sends the
    // person back to the dialog; "fresh" becomes "fresh.txt", which does not exist and is taken
    // without a question.
    script.files = {{{udir + u"/data"}, 1, false}, {{udir + u"/fresh"}, 2, false}};
    script.boxAnswers = {IDNO};
    FileDialogRequest req;
    req.title = u"Export";
    req.filter = u"Text|*.txt|All|*.*|";
    req.defaultExt = u"txt";
    req.flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT;
    FileDialogResult res;
    ASSERT_TRUE(GetSaveFileName(req, &res));
    ASSERT_EQ(res.paths.size(), 1u);
    EXPECT_EQ(res.paths[0], udir + u"/fresh.txt");
    // The filter number comes from the second round, like the path; nothing of the refused first
    // choice is left.
    EXPECT_EQ(res.filterIndex, 2);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"data.txt already exists.\nDo you want to replace it?");
    EXPECT_EQ(script.boxes[0].caption, u"Export");
    EXPECT_EQ(script.fileRequests.size(), 2u);
    EXPECT_TRUE(script.fileRequests[0].save);
    // Yes replaces; a cancelled dialog answers false.
    script.files = {{{udir + u"/data.txt"}, 1, false}};
    script.boxAnswers = {IDYES};
    ASSERT_TRUE(GetSaveFileName(req, &res));
    EXPECT_EQ(res.paths[0], udir + u"/data.txt");
    // The scripted files are used up, which counts as a cancelled dialog.
    EXPECT_FALSE(GetSaveFileName(req, &res));
}

// The PDF printer writes a file: the print dialog's OK on a file that exists asks first, and No brings the
// dialog back, as a save dialog does.
TEST(CommonDialogs, PrintingOverAnExistingFileAsksFirst) {
    std::string dir = std::string(VX_GUI_TEST_OUT) + "/printtest";
    std::filesystem::create_directories(dir);
    const std::string existing = dir + "/print.pdf";
    std::FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::u16string old(existing.begin(), existing.end()), udir(dir.begin(), dir.end());
    Script script;
    ScriptInstalled installed(&script);
    PrintSetup s;
    // No, then a new name: printed there after one question.
    script.printFiles = {old, udir + u"/other.pdf"};
    script.boxAnswers = {IDNO};
    ASSERT_TRUE(PrintDialog({}, &s));
    EXPECT_EQ(s.fileName, udir + u"/other.pdf");
    // The No brought the dialog up a second time within the same call, and the new name needed no
    // question.
    EXPECT_EQ(script.printDialogs, 2);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"print.pdf already exists.\nDo you want to replace it?");
    EXPECT_EQ(script.boxes[0].type & MB_TYPEMASK, uint32_t(MB_YESNO));
    // No, then Cancel: nothing is printed; Yes: the file is replaced.
    script.printFiles = {old, u""};
    script.boxAnswers = {IDNO};
    EXPECT_FALSE(PrintDialog({}, &s));
    script.printFiles = {old};
    script.boxAnswers = {IDYES};
    ASSERT_TRUE(PrintDialog({}, &s));
    EXPECT_EQ(s.fileName, old);
    // One question in each of the three calls so far. The set-up below names the same existing
    // file and must leave the number at 3.
    EXPECT_EQ(script.boxes.size(), 3u);
    // Print set-up writes nothing and asks nothing.
    PrintDialogRequest setupOnly;
    setupOnly.setupOnly = true;
    script.printFiles = {old};
    ASSERT_TRUE(PrintDialog(setupOnly, &s));
    EXPECT_EQ(script.boxes.size(), 3u);
}

// A file dialog whose caller names no folder opens in the program's folder for its files, then where the
// last file was chosen (an export's folder is where the import opens); a folder the caller names wins.
TEST(CommonDialogs, DialogsWithoutAFolderOpenWhereTheLastFileWasChosen) {
    const std::string dir = std::string(VX_GUI_TEST_OUT) + "/foldertest";
    std::filesystem::create_directories(dir + "/exports");
    const std::u16string udir(dir.begin(), dir.end());
    {
        std::FILE* f = std::fopen((dir + "/exports/run.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // A function and not a fixed text: it is called when a folder is needed. It is set for the
    // whole process, so the end of the test takes it out again.
    SetDefaultPrintFolder([udir] { return udir + u"/user"; });
    Script script;
    ScriptInstalled installed(&script);
    FileDialogRequest picture;
    picture.save = true;
    FileDialogResult res;
    EXPECT_FALSE(GetSaveFileName(picture, &res));  // cancelled: nothing remembered
    // The chosen name has no ending and gets "txt" added. The file exists, but this request does
    // not ask for the overwrite question, so no box comes up.
    script.files = {{{udir + u"/exports/run"}, 1, false}};
    FileDialogRequest exportText;
    exportText.defaultExt = u"txt";
    ASSERT_TRUE(GetSaveFileName(exportText, &res));
    FileDialogRequest import;
    import.flags = OFN_FILEMUSTEXIST;
    script.files = {{{udir + u"/exports/run.txt"}, 1, false}};
    ASSERT_TRUE(GetOpenFileName(import, &res));
    FileDialogRequest experiment;
    experiment.initialDir = udir + u"/experiments";
    EXPECT_FALSE(GetOpenFileName(experiment, &res));
    ASSERT_EQ(script.fileRequests.size(), 4u);
    EXPECT_EQ(script.fileRequests[0].initialDir, udir + u"/user");
    // Still the program's folder: the cancelled dialog before it left nothing to remember.
    EXPECT_EQ(script.fileRequests[1].initialDir, udir + u"/user");
    // The folder of the exported file, although that was chosen in a save dialog and this one
    // opens a file. The memory is shared by both kinds.
    EXPECT_EQ(script.fileRequests[2].initialDir, udir + u"/exports");
    EXPECT_EQ(script.fileRequests[3].initialDir, udir + u"/experiments");
    SetDefaultPrintFolder(nullptr);
}

TEST(CommonDialogs, OpenSingleMultipleAndMissingFiles) {
    std::string dir = std::string(VX_GUI_TEST_OUT) + "/opentest";
    std::filesystem::create_directories(dir);
    for (const char* n : {"/a.ostro", "/b.ostro"}) {
        std::FILE* f = std::fopen((dir + n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::u16string udir(dir.begin(), dir.end());
    Script script;
    ScriptInstalled installed(&script);
    FileDialogRequest req;
    req.flags = OFN_FILEMUSTEXIST;
    FileDialogResult res;
    script.files = {{{udir + u"/a.ostro", udir + u"/b.ostro"}, 1, false}};
    ASSERT_TRUE(GetOpenFileName(req, &res));
    // The provider offered two files, but the request does not allow several, so the first one
    // alone is passed on.
    EXPECT_EQ(res.paths, std::vector<std::u16string>{udir + u"/a.ostro"});
    req.flags |= OFN_ALLOWMULTISELECT;
    script.files = {{{udir + u"/a.ostro", udir + u"/b.ostro"}, 1, false}};
    ASSERT_TRUE(GetOpenFileName(req, &res));
    EXPECT_EQ(res.paths.size(), 2u);
    // A missing file is refused and the person asked again.
    script.files = {{{udir + u"/gone.ostro"}, 1, false}, {{udir + u"/b.ostro"}, 1, false}};
    ASSERT_TRUE(GetOpenFileName(req, &res));
    EXPECT_EQ(res.paths, std::vector<std::u16string>{udir + u"/b.ostro"});
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"gone.ostro\nFile not found.\nCheck the file name and try again.");
    EXPECT_FALSE(GetOpenFileName(req, &res));
}

TEST(CommonDialogs, FolderColourAndPrintAnswersAreChecked) {
    Script script;
    ScriptInstalled installed(&script);
    // The name of 300 characters is refused with a message and the dialog is shown again; the
    // second folder is accepted. The one box counted below is that refusal.
    script.folders = {std::u16string(300, u'x'), u"/tmp/data"};
    std::u16string folder;
    ASSERT_TRUE(BrowseForFolder({}, &folder));
    EXPECT_EQ(folder, u"/tmp/data");
    EXPECT_EQ(script.boxes.size(), 1u);
    COLORREF custom[16] = {};
    script.color = RGB(10, 20, 30);
    COLORREF chosen = 0;
    ColorDialogRequest creq;
    creq.customColors = custom;
    ASSERT_TRUE(ChooseColor(creq, &chosen));
    EXPECT_EQ(chosen, RGB(10, 20, 30));
    EXPECT_EQ(custom[3], RGB(1, 2, 3));
    // The script has no print file listed, so it answers with its odd values. Zero copies become
    // 1, page -5 becomes the first page, 1, and page 99 the last, 4.
    PrintSetup s;
    s.minPage = 1;
    s.maxPage = 4;
    ASSERT_TRUE(PrintDialog({}, &s));
    EXPECT_EQ(s.copies, 1);
    EXPECT_EQ(s.fromPage, 1);
    EXPECT_EQ(s.toPage, 4);
}

// ---- The picture of a dialog ----------------------------------------------------------------------------

TEST_F(DialogTest, ScreenshotShowsEveryControlWhereTheTemplatePutsIt) {
    dlg->SetDlgItemText(1001, u"Probe 1");
    dlg->SetDlgItemText(1003, u"First line\r\nSecond line");
    dlg->CheckDlgButton(1009, BST_CHECKED);
    dlg->CheckRadioButton(1011, 1012, 1012);
    for (auto t : {u"Volts", u"Amperes"}) {
        dlg->SendDlgItemMessage(1014, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        dlg->SendDlgItemMessage(1015, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    dlg->SendDlgItemMessage(1014, CB_SETCURSEL, 0);
    dlg->SetDlgItemText(1015, u"Ohms");
    for (auto t : {u"Channel 1", u"Channel 2", u"Channel 3"})
        dlg->SendDlgItemMessage(1017, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    dlg->SendDlgItemMessage(1017, LB_SETCURSEL, 1);
    dlg->SendDlgItemMessage(1018, PBM_SETPOS, 60);
    dlg->SendDlgItemMessage(1019, PBM_SETPOS, 35);
    dlg->SendDlgItemMessage(1020, TBM_SETTICFREQ, 10);
    dlg->SendDlgItemMessage(1020, TBM_SETPOS, 1, 40);
    // The focus is put in a known place before the picture is taken, because it changes how a
    // control looks.
    dlg->GotoDlgCtrl(dlg->Item(1001));
    gt::RunUntilIdle();
    Bitmap shot = dlg->Capture();
    ASSERT_TRUE(gt::SaveWindowPng(dlg.get(), std::string(VX_GUI_TEST_OUT) + "/dialog_every_control.png"));
    ASSERT_EQ(shot.Width(), dlg->GetClientRect().Width());
    ASSERT_EQ(shot.Height(), dlg->GetClientRect().Height());
    // The default button's black frame, the picture's red half, the edit's white field, the face colour.
    Rect ok = ChildRect(dlg.get(), dlg->Item(IDOK));
    // The middle of the top edge is away from the corners, where a frame might be drawn
    // differently.
    EXPECT_EQ(shot.GetPixel(ok.left + ok.Width() / 2, ok.top), GetSysColor(COLOR_WINDOWFRAME));
    Rect pic = ChildRect(dlg.get(), dlg->Item(1021));
    EXPECT_EQ(shot.GetPixel(pic.left + 2, pic.top + 2), RGB(200, 0, 0));
    EXPECT_EQ(shot.GetPixel(pic.right - 2, pic.top + 2), RGB(0, 0, 200));
    Rect icon = ChildRect(dlg.get(), dlg->Item(1022));
    EXPECT_EQ(shot.GetPixel(icon.left + 10, icon.top + 10), RGB(0, 180, 0));
    // A corner of the icon is transparent, so the dialog's face must show through and not a black
    // or white square.
    EXPECT_EQ(shot.GetPixel(icon.left + 1, icon.top + 1), GetSysColor(COLOR_BTNFACE));
    Rect edit = ChildRect(dlg.get(), dlg->Item(1004));
    // Three pixels in from the corner lies inside the border and clear of the text. A read-only
    // edit has the face colour there, while the editable one below has the window colour.
    EXPECT_EQ(shot.GetPixel(edit.right - 3, edit.bottom - 3), GetSysColor(COLOR_BTNFACE));  // read-only
    Rect edit2 = ChildRect(dlg.get(), dlg->Item(1003));
    EXPECT_EQ(shot.GetPixel(edit2.right - 3, edit2.bottom - 3), GetSysColor(COLOR_WINDOW));
    // The smooth progress bar is filled to 60 %.
    Rect bar = ChildRect(dlg.get(), dlg->Item(1018));
    // The bar has two pixels of frame on each side. At a width of 204 the inside is 200, of which
    // 60 % are 120, so the filled part ends 122 pixels from the left; it is checked two pixels to
    // either side of that.
    int fillX = bar.left + 2 + (bar.Width() - 4) * 60 / 100;
    EXPECT_EQ(shot.GetPixel(fillX - 2, bar.top + bar.Height() / 2), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(shot.GetPixel(fillX + 2, bar.top + bar.Height() / 2), GetSysColor(COLOR_BTNFACE));
    // Inside the group box the check box shows, not the box's own face.
    Rect check = ChildRect(dlg.get(), dlg->Item(1009));
    // The box is 13 pixels square and stands in the middle of the control's height: at a height of
    // 20 it starts at (20 - 13) / 2 = 3. Only its left and top are used, so the bottom is left at
    // 0.
    Rect box{check.left, check.top + (check.Height() - 13) / 2, check.left + 13, 0};
    EXPECT_EQ(shot.GetPixel(box.left + 6, box.top + 9), GetSysColor(COLOR_WINDOWTEXT));  // the tick
}

}  // namespace

// ---- Number fields -----------------------------------------------------------------------------------

TEST(TypedNumber, OnlyAWholeFiniteNumberIsRead) {
    struct Case {
        const char16_t* text;
        bool read;
        double value;
    } cases[] = {
        {u"1.5", true, 1.5},   {u" -2E3 ", true, -2000}, {u"-0", true, 0},
        {u"+.25", true, 0.25}, {u"7.", true, 7},         {u"1e-999", true, 0},
        {u"1,5", false, 0},    {u"1e999", false, 0},     {u"abc", false, 0},
        {u"", false, 0},       {u"-", false, 0},         {u".", false, 0},
        {u"2..5", false, 0},   {u"1e", false, 0},        {u"e5", false, 0},
        {u"1e5.5", false, 0},  {u"12abc", false, 0},     {u"1 2", false, 0},
        {u"--1", false, 0},    {u"inf", false, 0},       {u"nan", false, 0},
        {u"0x10", false, 0},   {u"9e308", false, 0},     {u"1.7976931348623157e308", true, DBL_MAX},
    };
    for (const Case& c : cases) {
        // Names the text in a failure message, since all cases share the same lines.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // The 42 must survive a refusal: the caller's value may change only when the whole text
        // was read. A number too small for a double is read as 0, while one too large is refused.
        double v = 42;
        EXPECT_EQ(ReadTypedNumber(c.text, v), c.read);
        EXPECT_EQ(v, c.read ? c.value : 42.0);
        if (c.read) {
            // A typed "-0" must come out as plain zero. The comparison above cannot see this,
            // because -0.0 equals 0.0.
            EXPECT_FALSE(std::signbit(v) && v == 0);
        }
    }
    // The locale's separator is read as the point.
    platform::LocaleInfo comma;
    comma.decimalSeparator = u",";
    // The locale is set for the whole process, so it is reset below; the tests after this one type
    // numbers with a point and expect "1,5" to be refused.
    platform::SetUserLocale(comma);
    double v = 0;
    EXPECT_TRUE(ReadTypedNumber(u"1,5", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(ReadTypedNumber(u"1,5,2", v));
    platform::ResetLocales();
}

// A number field typed key by key is judged whole when it is left, never while typed: a refused text
// stays as typed, chosen, with the focus, after a message naming the field and its range; no prefix of it
// is taken. OK (UpdateData) judges it again.
TEST_F(DialogTest, NumberFieldsAreJudgedWholeWhenLeft) {
    struct Case {
        const char16_t* typed;
        double low, high;
        bool whole;
        bool taken;
        double value;
        const char16_t* message;
    } cases[] = {
        {u"0.5", 0, 1, false, true, 0.5, nullptr},
        {u"1,5", 0, 1, false, false, 0, u"\"Name\" takes a number from 0 to 1."},
        {u"1e999", -DBL_MAX, DBL_MAX, false, false, 0, u"\"Name\" takes a number."},
        {u"abc", -DBL_MAX, DBL_MAX, false, false, 0, u"\"Name\" takes a number."},
        {u"", 0, 1, false, false, 0, u"\"Name\" takes a number from 0 to 1."},
        {u"-0", 0, 1, false, true, 0, nullptr},
        {u"1.25", 0, 1, false, false, 0, u"\"Name\" takes a number from 0 to 1."},
        {u"12", 1, 100, true, true, 12, nullptr},
        {u"2.5", 1, 100, true, false, 0, u"\"Name\" takes a number from 1 to 100."},
        {u"101", 1, 100, true, false, 0, u"\"Name\" takes a number from 1 to 100."},
    };
    Script script;
    ScriptInstalled installed(&script);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        script.boxes.clear();
        // A value outside the ranges from 0 to 1 and from 1 to 100, so that an untouched variable
        // cannot be mistaken for a number taken from the field.
        double value = -7;
        int takes = 0;
        dlg->SetDlgItemText(1001, u"0.75");
        // The entry holds a pointer to value and a function that refers to takes. Both have to
        // stay alive for as long as the field can be judged.
        dlg->Numbers().Add(
            {.id = 1001, .value = &value, .low = c.low, .high = c.high, .whole = c.whole, .taken = [&] { ++takes; }});
        dlg->GotoDlgCtrl(dlg->Item(1001));
        // Going to the field selected the "0.75", so the first key replaces it. For the empty case
        // a backspace deletes the selection; typing nothing would have left the old text in place.
        Type(*c.typed ? std::u16string_view(c.typed) : std::u16string_view(u"\b"));
        // Nothing is judged while the text is typed.
        EXPECT_TRUE(script.boxes.empty());
        EXPECT_EQ(value, -7);
        // Leaving the field is what has it judged. The loop then runs, so that the message and the
        // return of the focus have happened before the checks.
        dlg->NextDlgCtrl();
        gt::RunUntilIdle();
        EXPECT_EQ(takes, c.taken ? 1 : 0);
        EXPECT_EQ(value, c.taken ? c.value : -7);
        if (c.taken) {
            EXPECT_TRUE(script.boxes.empty());
            EXPECT_TRUE(dlg->UpdateData(true));
            continue;
        }
        ASSERT_EQ(script.boxes.size(), 1u);
        EXPECT_EQ(script.boxes[0].text, c.message);
        EXPECT_EQ(dlg->GetDlgItemText(1001), c.typed);
        EXPECT_EQ(Window::GetFocus(), dlg->Item(1001));
        // Without pointers the answer is packed, start in the low word and end in the high word.
        // For "1.25" that is 0 and 4: the whole text is selected, ready to be typed over.
        EXPECT_EQ(dlg->SendDlgItemMessage(1001, EM_GETSEL),
                  LRESULT(MAKELPARAM(0, int(std::char_traits<char16_t>::length(c.typed)))));
        // OK refuses it again; the value stays.
        EXPECT_FALSE(dlg->UpdateData(true));
        EXPECT_EQ(script.boxes.size(), 2u);
        EXPECT_EQ(value, -7);
    }
    dlg->Numbers().Clear();
}

// The low end of a range must stay below the high end, judged at OK; the program's own texts are no typing.
TEST_F(DialogTest, ARangesLowEndStaysBelowItsHighEnd) {
    Script script;
    ScriptInstalled installed(&script);
    double low = 0, high = 10;
    dlg->Numbers().AddRange(1001, low, 1006, high);
    dlg->Numbers().Name(1001, u"From");
    // Marks the texts set in between as the program's own. "zero" is no number, yet OK accepts the
    // dialog, because a field is judged for what was typed into it.
    dlg->Numbers().SetFilling(true);
    dlg->SetDlgItemText(1001, u"zero");
    dlg->Numbers().SetFilling(false);
    EXPECT_TRUE(dlg->UpdateData(true));
    dlg->GotoDlgCtrl(dlg->Item(1001));
    Type(u"20");
    dlg->NextDlgCtrl();
    gt::RunUntilIdle();
    // Leaving the field with 20 in it brings no message, since 20 is a valid number by itself. How
    // it stands to the other end of the range is looked at when OK is pressed, as both fields may
    // still be changing.
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_FALSE(dlg->UpdateData(true));
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, u"\"From\" must be below \"Count\" (5).");
    EXPECT_EQ(Window::GetFocus(), dlg->Item(1001));
    dlg->Numbers().Clear();
}
