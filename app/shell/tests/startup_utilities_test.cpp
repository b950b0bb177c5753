// The start-up dialog (highlighting, choosing, Esc, the check box, F1, what it writes) and the shell
// utilities: the drag record's kind, the option sets of the user folder, fitting a tool window into the
// main window, clipboard text as a data file, and a window's picture on the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ShellUtilities.h"
#include "VeltrixTexts.h"
#include "app/StartupDialog.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/store/DataStore.h"
#include "platform/file.h"
#include "platform/gui/controls.h"
#include "shell_test_frame.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

constexpr const char16_t* kAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";

// Reads one value of the Ask key, where a null name means the key's default value. A failed read
// gives "(none)", which a test can tell from a value that is stored but empty.
std::string Ask(const char16_t* value) {
    WString text;
    if (RegistryReadString(kAskKey, text, 260, value, HKEY_CURRENT_USER) != 0) return "(none)";
    return text.ToUtf8();
}

bool SamePicture(const Bitmap& a, unsigned id) {
    const Bitmap b = Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(id), "picture");
    // A missing bitmap counts as different even when both are missing, so a lost resource cannot
    // pass as a match.
    if (a.IsNull() || b.IsNull() || a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

// Records the help requests.
class HelpUi : public testsupport::ScriptedUi {
public:
    // Keeps file and context as one text, such as "Veltrix.hlp:6", and returns 0 without opening
    // anything.
    int ShowHelp(const WString& file, int context) override {
        help.push_back(file.ToUtf8() + ":" + std::to_string(context));
        return 0;
    }
    std::vector<std::string> help;
};

class StartupDialogTest : public shell_test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        dm.SetStartupServices(nullptr, nullptr, nullptr, nullptr);
        // Starts each test of the dialog from the same action; the Escape test reads it again
        // while the dialog is up.
        dm.GetOptions()->SetStartAction(kStartReconnect, false);
    }
    void TearDown() override {
        // The hook refers to the script of the last Run, which is gone by now, so it must not stay
        // set for a later dialog.
        SetModalDialogHook(nullptr);
        ShellFixture::TearDown();
    }
    // Runs the dialog; `script` acts while it is up.
    intptr_t Run(const std::function<void(StartupDialog&)>& script) {
        // The hook has to be set before DoModal, which returns only when the dialog has ended. It
        // treats the dialog it gets as a StartupDialog, so a script must not open a modal dialog
        // of another kind.
        SetModalDialogHook([&](Dialog& d) {
            auto& dialog = static_cast<StartupDialog&>(d);
            script(dialog);
            // Ends a dialog that the script left open, as otherwise DoModal would not return. One
            // that the script has already ended keeps its own result.
            if (!dialog.IsEnded()) dialog.EndDialog(IDCANCEL);
        });
        StartupDialog dialog(&frame);
        return dialog.DoModal(&frame);
    }
    // Choices count from 0 here but from 1 in what the dialog writes: choice 2 is the third
    // picture, stored as "3".
    static Window* Picture(StartupDialog& d, int choice) { return d.Item(kStartupChoicePictures[choice]); }
    static void Mouse(StartupDialog& d, int choice, uint32_t msg) {
        Window* p = Picture(d, choice);
        // Aims at the middle of the picture and handles the message at once, so a script can check
        // the outcome on its next line.
        gt::InjectMouse(p, msg, Point{p->GetClientRect().Width() / 2, p->GetClientRect().Height() / 2});
        gt::RunUntilIdle();
    }
};

TEST_F(StartupDialogTest, EscapeWritesNoChoiceAndKeepsTheCheckBox) {
    int actionWhileOpen = -1;
    const intptr_t result = Run([&](StartupDialog& d) {
        actionWhileOpen = dm.GetOptions()->GetStartAction();  // set to 0 at opening
        EXPECT_EQ(d.IsDlgButtonChecked(kStartupShowCheck), int(BST_CHECKED));
        gt::RunUntilIdle();
        gt::SaveWindowPng(&d, VX_APP_TEST_OUT "/startup_dialog.png");
        gt::InjectKey(VK_ESCAPE, true);
        gt::InjectKey(VK_ESCAPE, false);
        gt::RunUntilIdle();
        // Needed because Run cancels a dialog that is still open, and that gives IDCANCEL too.
        // Only this check shows that Esc itself closed it.
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(actionWhileOpen, 0);
    // The check box is stored as the key's default value and the choice under "action". After Esc
    // the box is still written as 1, and the action as 0 for no choice.
    EXPECT_EQ(Ask(nullptr), "1");
    EXPECT_EQ(Ask(u"action"), "0");
    EXPECT_EQ(dm.GetOptions()->askAtStart, 1);
}

TEST_F(StartupDialogTest, UncheckedAndPictureThreeWritesZeroAndThree) {
    const intptr_t result = Run([&](StartupDialog& d) {
        // Done before the mouse messages, because the release over a picture ends the dialog.
        d.CheckDlgButton(kStartupShowCheck, BST_UNCHECKED);
        Mouse(d, 2, WM_MOUSEMOVE);
        // No press is sent: the move highlights the picture and the release alone chooses it.
        Mouse(d, 2, WM_LBUTTONUP);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Ask(nullptr), "0");
    EXPECT_EQ(Ask(u"action"), "3");
    EXPECT_EQ(dm.GetOptions()->askAtStart, 0);
    EXPECT_EQ(dm.GetOptions()->GetStartAction(), kStartDataEntry);
    // The start action's effect: the data-entry groups of the tool bar.
    EXPECT_TRUE(dm.GetOptions()->toolbarGroups[3]);
    EXPECT_FALSE(dm.GetOptions()->toolbarGroups[2]);
}

TEST_F(StartupDialogTest, PointingHighlightsAndReleasingElsewhereDoesNothing) {
    Run([&](StartupDialog& d) {
        Mouse(d, 0, WM_MOUSEMOVE);
        EXPECT_EQ(d.highlighted, 0);
        // Two bitmaps belong to each of these pictures, the plain one and then the highlighted
        // one: 329 and 330 for the first, 331 and 332 for the second.
        EXPECT_TRUE(SamePicture(GetControlBitmap(Picture(d, 0)), 330));
        Mouse(d, 1, WM_MOUSEMOVE);
        EXPECT_EQ(d.highlighted, 1);
        // Moving on to the second picture must also put the first back to its plain bitmap, so
        // that one at a time stands out.
        EXPECT_TRUE(SamePicture(GetControlBitmap(Picture(d, 0)), 329));
        EXPECT_TRUE(SamePicture(GetControlBitmap(Picture(d, 1)), 332));
        // Off the pictures: none is highlighted.
        gt::InjectMouse(&d, WM_MOUSEMOVE, {2, d.GetClientRect().bottom - 2});
        gt::RunUntilIdle();
        EXPECT_EQ(d.highlighted, -1);
        EXPECT_TRUE(SamePicture(GetControlBitmap(Picture(d, 1)), 331));
        // The release is at the dialog's lower left corner, away from the pictures: the dialog
        // stays open and no action is set. Run then cancels it.
        gt::InjectMouse(&d, WM_LBUTTONUP, {2, d.GetClientRect().bottom - 2});
        gt::RunUntilIdle();
        EXPECT_FALSE(d.IsEnded());
        EXPECT_EQ(d.action, 0);
    });
    EXPECT_EQ(Ask(u"action"), "0");
}

TEST_F(StartupDialogTest, F1OpensTheHelpAtContextSix) {
    HelpUi help;
    SetUiServices(&help);
    Run([&](StartupDialog& d) {
        // The focus is on a child control, so F1 goes there first and must still lead to the
        // dialog's help.
        d.Item(kStartupShowCheck)->SetFocus();
        gt::InjectKey(VK_F1, true);
        gt::InjectKey(VK_F1, false);
        gt::RunUntilIdle();
    });
    EXPECT_EQ(help.help, (std::vector<std::string>{"Veltrix.hlp:6"}));
    // The fixture's services go back in before the local object is destroyed, so the global does
    // not point to it during TearDown.
    SetUiServices(&ui);
}

using ShellUtilitiesTest = shell_test::ShellFixture;

TEST_F(ShellUtilitiesTest, KindOfTheDragRecord) {
    const uint32_t format = RegisterClipboardFormat(kTarvoldTypeFormat);
    // 0 stands for no kind: for a null object, for an empty one, and below for one that holds only
    // another format.
    EXPECT_EQ(GetTarvoldTypeClipboardData(nullptr), 0);
    DataObject data;
    EXPECT_EQ(GetTarvoldTypeClipboardData(&data), 0);
    data.Add(RegisterClipboardFormat(u"Other"), {3, 0, 0, 0});
    EXPECT_EQ(GetTarvoldTypeClipboardData(&data), 0);
    data.Add(format, {5, 0});  // too short to hold a kind
    data.Add(format, {2, 0, 0, 0, 9, 9});
    data.Add(format, {5, 0, 0, 0});
    // The two-byte entry is too short and is passed over. The next gives its first four bytes, low
    // byte first, as 2, and its extra bytes 9 and 9 are ignored. The later entry with 5 is not
    // reached.
    EXPECT_EQ(GetTarvoldTypeClipboardData(&data), 2);
}

TEST_F(ShellUtilitiesTest, OptionSetsOfTheUserFolder) {
    testsupport::TempFolder user("user");
    const std::u16string folder = user.path().u16string() + u"/";
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", folder.c_str(), u"UserPath",
                                  HKEY_LOCAL_MACHINE),
              0);
    // With a null list the call only answers whether there is an option set to offer; here the
    // folder is still empty.
    EXPECT_FALSE(ListFilesInFolder(nullptr));
    user.Put("Master.opt");
    user.Put("notes.txt");
    EXPECT_FALSE(ListFilesInFolder(nullptr));  // only the defaults
    user.Put("master.opt");
    // The test needs a file system that tells capitals from small letters, so that Master.opt and
    // master.opt are two files.
    EXPECT_TRUE(ListFilesInFolder(nullptr));  // written in small letters it is an option set
    user.Put("Lab.opt");
    user.Put("a.b.opt");
    user.Put("xopt");
    Control* list = CreateControl(u"ListBox", &frame, 77, u"", WS_CHILD | WS_VISIBLE, 0, {0, 0, 200, 200});
    ASSERT_NE(list, nullptr);
    // When it fills a list the call returns false, even with four names added, so the result says
    // something only for a null list.
    EXPECT_FALSE(ListFilesInFolder(list));
    std::vector<std::string> names;
    for (int i = 0; i < int(list->Send(LB_GETCOUNT)); ++i) names.push_back(WString(GetListText(list, i)).ToUtf8());
    // A folder is read in no fixed order, so the names are sorted first; capitals come before
    // small letters.
    std::sort(names.begin(), names.end());
    // Only the last ending is cut: a.b.opt becomes a.b. The file xopt has no dot and is listed
    // whole, while notes.txt and Master.opt are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Lab", "a.b", "master", "xopt"}));
}

// In a user folder others can write, an option set another user put there (their file, or their link to a
// set of the user's elsewhere) is not offered, and each is named with why; the user's own sets are offered.
TEST_F(ShellUtilitiesTest, OptionSetsAnotherUserPutInASharedUserFolderAreNotOffered) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file or a link to another user needs root";
    testsupport::TempFolder root("user");
    const std::filesystem::path shared = root / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", (shared.u16string() + u"/").c_str(),
                                  u"UserPath", HKEY_LOCAL_MACHINE),
              0);
    // Lies beside the shared folder, so it is not itself listed. The link to it is refused
    // although its target is the user's own: what counts is who made the link.
    const std::filesystem::path mine = root.Put("mine.opt", "x");
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(mine, shared / "Theirs.opt"));
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine, shared / "Linked.opt"));
    std::vector<WString> refused;
    EXPECT_FALSE(ListFilesInFolder(nullptr, &refused));  // nothing of the user's to offer
    // Both entries must be there before the sorted texts are read by index below.
    ASSERT_EQ(refused.size(), 2u);
    std::vector<std::string> said;
    for (const WString& r : refused) said.push_back(r.ToUtf8());
    std::sort(said.begin(), said.end());
    // Each refusal is the full path, a colon and the reason. After sorting, Linked.opt comes
    // before Theirs.opt, and the two have different reasons.
    EXPECT_EQ(said[0], (shared / "Linked.opt").string() + ": " +
                           WString(LoadResString(veltrix_texts::kTextOpenPlantedLink)).ToUtf8());
    EXPECT_EQ(said[1], (shared / "Theirs.opt").string() + ": " +
                           WString(LoadResString(veltrix_texts::kTextOpenAnotherUsers)).ToUtf8());

    testsupport::WriteFile(shared / "Lab.opt", "x");
    // Emptied so that the count below belongs to the next call alone. The user's own Lab.opt makes
    // the answer true, yet the two others are still reported.
    refused.clear();
    EXPECT_TRUE(ListFilesInFolder(nullptr, &refused));
    EXPECT_EQ(refused.size(), 2u);
    Control* list = CreateControl(u"ListBox", &frame, 78, u"", WS_CHILD | WS_VISIBLE, 0, {0, 0, 200, 200});
    ASSERT_NE(list, nullptr);
    // Called without a place for the refusals, it still keeps them out of the list: one name
    // remains.
    EXPECT_FALSE(ListFilesInFolder(list));
    ASSERT_EQ(list->Send(LB_GETCOUNT), 1);
    EXPECT_EQ(WString(GetListText(list, 0)).ToUtf8(), "Lab");
}

TEST_F(ShellUtilitiesTest, FittingIntoTheMainClientArea) {
    const Rect client = frame.GetClientRect();
    frame.experimentWidth = 150;
    // The experiment window's width is taken off the right: a client area ending at 990 would
    // leave 840.
    const int maxX = client.right - 150;
    // Takes the height of the frame outside its client area off once more. With a client bottom of
    // 660, a top of 0 and a window 700 high this gives 2 * 660 - 700 = 620.
    const int maxY = 2 * client.bottom - frame.GetWindowRect().Height() - client.top;
    // The position and size passed in, then those expected. With maxX 840 and maxY 620, a window
    // at 740 and 300 wide moves to 840 - 300 - 3 = 537, and one 890 wide goes to 0 with width 837.
    // One at 570 and 80 high moves up to 540. The gap of 3 is kept at the right but not at the
    // bottom.
    const struct {
        int x, y, w, h;
        int ex, ey, ew, eh;
    } cases[] = {
        {10, 20, 200, 100, 10, 20, 200, 100},                      // fits
        {-5, -7, 200, 100, 0, 0, 200, 100},                        // left of and above the area
        {maxX - 4, maxY - 4, 50, 50, 0, 0, 50, 50},                // starts too near the far edges
        {maxX - 100, 10, 300, 100, maxX - 300 - 3, 10, 300, 100},  // too wide where it is
        {10, 10, maxX + 50, 100, 0, 10, maxX - 3, 100},            // wider than the area
        {10, maxY - 50, 100, 80, 10, maxY - 80, 100, 80},          // too low where it is
        {10, 10, 100, maxY + 40, 10, 0, 100, maxY},                // higher than the area
    };
    for (const auto& c : cases) {
        // Copies, because the call changes the four values in place and the row is still needed
        // for the comparison.
        int x = c.x, y = c.y, w = c.w, h = c.h;
        FitWindowToMainClient(&x, &y, &w, &h, nullptr);
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.ex, c.ey, c.ew, c.eh})) << c.x << "," << c.y;
    }
    // A window's border and caption count: a child frame's width and height are those inside them.
    platform::gui::MDIChildWnd bordered;
    ASSERT_TRUE(bordered.LoadFrame(nullptr, 0, platform::gui::WS_CHILD | platform::gui::WS_OVERLAPPEDWINDOW, &frame));
    const Rect inside = bordered.GetInsideRect(), outer = bordered.GetWindowRect();
    const int bw = outer.Width() - inside.Width(), bh = outer.Height() - inside.Height();
    // Without a border this second table would equal the first and show nothing new.
    ASSERT_GT(bw, 0);
    ASSERT_GT(bh, bw);  // the caption too
    // The same cases with the border taken off as well. With bw 8 and bh 30, and maxX 840 and maxY
    // 620, the first moves to 840 - 300 - 8 - 3 = 529, the second gets width 829, the third moves
    // to 620 - 80 - 30 = 510, and the last gets height 590.
    const struct {
        int x, y, w, h;
        int ex, ey, ew, eh;
    } framed[] = {
        {maxX - 100, 10, 300, 100, maxX - 300 - bw - 3, 10, 300, 100},  // too wide where it is
        {10, 10, maxX + 50, 100, 0, 10, maxX - bw - 3, 100},            // wider than the area
        {10, maxY - 50, 100, 80, 10, maxY - 80 - bh, 100, 80},          // too low where it is
        {10, 10, 100, maxY + 40, 10, 0, 100, maxY - bh},                // higher than the area
    };
    for (const auto& c : framed) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        FitWindowToMainClient(&x, &y, &w, &h, &bordered);
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.ex, c.ey, c.ew, c.eh})) << c.x << "," << c.y;
    }
    bordered.Destroy();
    // Without the main frame nothing changes.
    int x = 10, y = 10, w = 100, h = maxY + 40;
    // The main frame is found through the app, so unsetting it is enough. The height of maxY + 40
    // would be cut if the frame were still there.
    app.SetMainWnd(nullptr);
    FitWindowToMainClient(&x, &y, &w, &h, nullptr);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({10, 10, 100, maxY + 40}));
    app.SetMainWnd(&frame);
}

class PasteTest : public shell_test::ShellFixture {
protected:
    // Puts text on the clipboard as another program would. The clipboard must be open while it is
    // emptied and filled, and closed again before the code under test opens it.
    void Put(const std::u16string& text) {
        ASSERT_TRUE(OpenClipboard(&frame));
        EmptyClipboard();
        // Copies the text's bytes by its size, so a zero character inside it goes along with what
        // follows. The two zero bytes added below are the one UTF-16 zero that ends the text.
        Block block(reinterpret_cast<const uint8_t*>(text.data()),
                    reinterpret_cast<const uint8_t*>(text.data() + text.size()));
        block.push_back(0);
        block.push_back(0);
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }
    // Counts the files whose names begin with "clip"; rfind with position 0 looks at the start of
    // the name only. A count of 0 after a paste shows that its temporary file is gone.
    int ClipFiles() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp.path()))
            n += e.path().filename().string().rfind("clip", 0) == 0;
        return n;
    }
    // Declared before tmpdir, which takes its path; tmpdir is also destroyed first, so the folder
    // outlasts the setting that names it. With a folder of its own, the count sees no files of
    // other programs.
    testsupport::TempFolder temp{"paste"};
    testsupport::ScopedEnv tmpdir{"TMPDIR", temp.str().c_str()};
};

TEST_F(PasteTest, ClipboardTextBecomesADataSet) {
    Put(u"1\t10\r\n2\t20\r\n3\t30\r\n");
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    ASSERT_EQ(PasteClipboardAsDataFile(0, &publisher, &dataSet), 0);
    ASSERT_NE(publisher, nullptr);
    ASSERT_NE(dataSet, nullptr);
    EXPECT_EQ(dataSet->GetSampleCount(), 3u);
    EXPECT_EQ(ClipFiles(), 0);  // the file went after the import

    // Only the text before an embedded zero is taken.
    Put(std::u16string(u"1\t10\r\n2\t20\r\n") + u'\0' + u"3\t30\r\n");
    // Of the three rows put on the clipboard the last follows the zero, so two samples arrive. The
    // pointers now name the new data set, not the one from the first paste.
    ASSERT_EQ(PasteClipboardAsDataFile(0, &publisher, &dataSet), 0);
    EXPECT_EQ(dataSet->GetSampleCount(), 2u);

    // No text: -1, nothing made.
    ASSERT_TRUE(OpenClipboard(&frame));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(PasteClipboardAsDataFile(0, &publisher, &dataSet), -1);
    EXPECT_EQ(ClipFiles(), 0);
}

TEST_F(ShellUtilitiesTest, PartOfAWindowOnTheClipboard) {
    Window* w = frame.MDIClient();
    ASSERT_NE(w, nullptr);
    DeviceContext dc = w->GetDC();
    // Painted straight into the window so that the colours to be copied are known: white, with a
    // red square covering 10 to 19 in both directions.
    dc.FillRect(w->GetClientRect(), Brush::CreateSolid(RGB(255, 255, 255)));
    dc.FillRect({10, 10, 20, 20}, Brush::CreateSolid(RGB(200, 0, 0)));
    // From (5, 5) to (25, 35), so the copy is 20 wide and 30 high. The square's corner at (10, 10)
    // lands at (5, 5) in the copy, and (15, 15) comes from (20, 20), the first white pixel past
    // the square.
    const Rect part{5, 5, 25, 35};
    ASSERT_EQ(CopyWindowToClipboard(w, &part), 0);
    Bitmap copy = GetClipboardBitmap();
    ASSERT_EQ(copy.GetSize(), (platform::Size{20, 30}));
    EXPECT_EQ(copy.GetPixel(5, 5), RGB(200, 0, 0));
    EXPECT_EQ(copy.GetPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(copy.GetPixel(15, 15), RGB(255, 255, 255));
    // By default the client area less 4 pixels at the right and bottom.
    ASSERT_EQ(CopyWindowToClipboard(w, nullptr), 0);
    // A client area of 500 by 400 would give a picture of 496 by 396.
    EXPECT_EQ(GetClipboardBitmap().GetSize(),
              (platform::Size{w->GetClientRect().Width() - 4, w->GetClientRect().Height() - 4}));
    EXPECT_EQ(CopyWindowToClipboard(nullptr, nullptr), -1);
}

}  // namespace
