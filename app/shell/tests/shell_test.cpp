// The shell's windows: the splash and about box (closing by key, click and timer; Ctrl+D; the product
// name), the version block of the program and of loaded modules, and the help window made by its
// template (size and place, the help button by topic, help requests).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/HelpWindow.h"
#include "app/ModuleVersion.h"
#include "app/SplashWnd.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiServicesImpl.h"
#include "dmui_test_support.h"
#include "base/Registry.h"
#include "platform/clock.h"
#include "platform/gui/frame.h"
#include "platform/gui/testing.h"
#include "platform/gui/winapp.h"
#include "platform/module.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

std::string U8(std::u16string_view s) { return WString(s).ToUtf8(); }

// Reads the bitmap afresh from the language module's resources, so it works only after SetUp has
// loaded that module. The tests take it as the plain picture to compare a captured window with.
Bitmap Picture(unsigned id) { return Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(id), "picture"); }

// Counts the differing pixels, 0 meaning equal. Bitmaps of different sizes give -1, so a check
// against 0 fails for them too and GetPixel is not asked for a point outside the smaller one.
int DifferentPixels(const Bitmap& a, const Bitmap& b) {
    if (a.GetSize() != b.GetSize()) return -1;
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += a.GetPixel(x, y) != b.GetPixel(x, y);
    return n;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        GetAppearanceManager().Initialize();
        // The global clock now points into this fixture, so TearDown has to unset it before the
        // member goes.
        platform::SetClock(&clock);
    }
    // Clears up after a test that stopped halfway at a failed ASSERT. The loop ends because
    // deleting the current splash takes it out of Current(); Ctrl is released because the about
    // box test may have left it down. The idle run comes while the manual clock is still set.
    void TearDown() override {
        while (CSplashWnd* s = CSplashWnd::Current()) delete s;
        gt::InjectKey(VK_CONTROL, false);
        gt::RunUntilIdle();
        platform::SetClock(nullptr);
    }
    dmui_test::SettingsFolder settings;
    platform::ManualClock clock{1000};
};

TEST_F(ShellTest, VersionBlockOfTheProgramAndOfLoadedModules) {
    CModuleVersion none;
    // The state before anything is loaded: language 0 and code page 1252, with an empty string for
    // a value that is asked for.
    EXPECT_EQ(none.language, 0);
    EXPECT_EQ(none.codePage, 1252);
    EXPECT_TRUE(none.GetValue(WString(u"ProductName")).IsEmpty());

    CModuleVersion program;
    ASSERT_TRUE(program.GetFileVersionInfo());
    EXPECT_EQ(program.fixedInfo.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(program.fixedInfo.dwFileVersionMS, 0x00030001u);
    EXPECT_EQ(program.fixedInfo.dwFileVersionLS, 0x00020004u);
    EXPECT_EQ(program.fixedInfo.dwProductVersionMS, 0x00030001u);
    // Language and code page in hexadecimal, one after the other, name the string block: 0x0409
    // and 0x04B0 give the 040904B0 queried below.
    EXPECT_EQ(program.language, 0x0409);
    EXPECT_EQ(program.codePage, 0x04B0);
    EXPECT_EQ(program.GetValue(WString(u"ProductName")).ToUtf8(), "Veltrix Shell Test");
    EXPECT_TRUE(program.GetValue(WString(u"Comments")).IsEmpty());
    WString text;
    EXPECT_TRUE(program.QueryValue(WString(u"\\StringFileInfo\\040904B0\\FileVersion"), &text));
    EXPECT_EQ(text.ToUtf8(), "3.1.2.4");
    // The block 000004e4 is what the unloaded defaults would name, language 0 and code page 1252
    // (0x4E4). The program has no such block, so the query fails.
    EXPECT_FALSE(program.QueryValue(WString(u"\\StringFileInfo\\000004e4\\FileVersion"), &text));

    // A loaded module answers by its file name; one that is not loaded does not.
    CModuleVersion language;
    ASSERT_TRUE(language.GetFileVersionInfo(WString(u"Veltrix_enu.so")));
    EXPECT_EQ(language.GetValue(WString(u"ProductName")).ToUtf8(), "Veltrix");
    CModuleVersion missing;
    EXPECT_FALSE(missing.GetFileVersionInfo(WString(u"Plotcast_enu.so")));
    // A failed lookup leaves the fixed block zeroed, so the signature also tells whether anything
    // was loaded.
    EXPECT_EQ(missing.fixedInfo.dwSignature, 0u);
}

TEST_F(ShellTest, SplashClosesOnKeyClickAndTimer) {
    struct Case {
        const char* how;
        int timeout;
    };
    // Only the timer case runs time forward with RunFor. The key and click cases have the same
    // 2500 timeout but close without it, which shows that the input closed them.
    for (const Case c : {Case{"key", 2500}, Case{"click", 2500}, Case{"right click", 0}, Case{"timer", 2500}}) {
        SCOPED_TRACE(c.how);
        auto* splash = new CSplashWnd(kSplashBitmap, c.timeout);
        ASSERT_TRUE(splash->Show());
        // After the close the test asks by this handle and no longer touches the pointer, because
        // the object may be gone with its window. Nothing here deletes a splash that was shown.
        const uint32_t handle = splash->Handle();
        EXPECT_EQ(CSplashWnd::Current(), splash);
        EXPECT_TRUE(splash->GetExStyle() & WS_EX_TOPMOST);
        ASSERT_NE(splash->GetOwner(), nullptr);
        EXPECT_FALSE(splash->GetOwner()->IsVisible());
        // Centred on the screen, the bitmap's size.
        const Rect wr = splash->GetWindowRect();
        const platform::Size screen = GetScreenSize();
        // One pixel of tolerance, since halving an odd size drops the remainder: 401 / 2 gives
        // 200.
        EXPECT_NEAR(wr.left + wr.Width() / 2, screen.cx / 2, 1);
        EXPECT_NEAR(wr.top + wr.Height() / 2, screen.cy / 2, 1);
        EXPECT_EQ(splash->GetClientRect().Width(), Picture(kSplashBitmap).Width());
        const std::string how = c.how;
        if (how == "key") {
            gt::InjectKey('A', true);
        } else if (how == "click") {
            gt::InjectMouse(splash, WM_LBUTTONDOWN, {20, 20});
        } else if (how == "right click") {
            gt::InjectMouse(splash, WM_RBUTTONDOWN, {20, 20});
        } else {
            // Stops at 2400, short of the 2500 timeout, where the window must still be there. The
            // next 200 bring it to 2600, past the timeout.
            gt::RunFor(2400);
            EXPECT_NE(Window::FromHandle(handle), nullptr);
            gt::RunFor(200);
        }
        gt::RunUntilIdle();
        // Sent in all four cases, so that the key is up again before the next round. Where it was
        // not pressed this is just a release without effect on the checks.
        gt::InjectKey('A', false);
        gt::RunUntilIdle();
        EXPECT_EQ(Window::FromHandle(handle), nullptr);
        EXPECT_EQ(CSplashWnd::Current(), nullptr);
    }
    // Without its bitmap nothing is shown.
    auto* none = new CSplashWnd(9999, 0);
    EXPECT_FALSE(none->Show());
    EXPECT_FALSE(none->IsWindow());
    // This splash never got a window, so no key, click or timer could close it, and the test frees
    // it itself.
    delete none;
}

TEST_F(ShellTest, AboutBoxShowsTheProductNameAndCtrlDTheSecondPicture) {
    CSplashWnd* about = CSplashWnd::ShowAboutBox();
    ASSERT_NE(about, nullptr);
    gt::RunUntilIdle();
    EXPECT_EQ(U8(about->GetText()), "About Veltrix");
    // No timer runs for the about box, so it stays up until it gets a key or a click.
    EXPECT_EQ(about->timerId, 0u);
    // The product name is written at the top right over the picture.
    const Bitmap picture = Picture(kSplashBitmap);
    Bitmap shown = about->Capture();
    // The loop below uses the captured bitmap's coordinates for both pictures, so their sizes must
    // match before it starts.
    ASSERT_EQ(shown.GetSize(), picture.GetSize());
    int topRight = 0, elsewhere = 0;
    // Sorts the changed pixels by place. In a picture 400 wide, a change at (300, 10) counts as
    // top right, while (300, 40) and (200, 10) count as elsewhere, since the row must be below 40
    // and the column beyond the middle.
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            if (shown.GetPixel(x, y) != picture.GetPixel(x, y))
                (y < 40 && x > shown.Width() / 2 ? topRight : elsewhere)++;
    // The limit of 20 only shows that something was written there; the zero for the rest proves
    // that the name stays within its corner.
    EXPECT_GT(topRight, 20);
    EXPECT_EQ(elsewhere, 0);
    gt::SaveWindowPng(about, std::string(VX_APP_TEST_OUT) + "/about.png");

    // Ctrl with a click keeps it; Ctrl+D swaps it for the second picture, titled the same, no name.
    const uint32_t aboutHandle = about->Handle();
    // Ctrl stays down through the click and the D key. Released sooner, the click would close the
    // box and D would arrive as a plain key.
    gt::InjectKey(VK_CONTROL, true);
    gt::InjectMouse(about, WM_LBUTTONDOWN, {20, 20});
    gt::RunUntilIdle();
    EXPECT_NE(Window::FromHandle(aboutHandle), nullptr);
    // The idle run between press and release makes the box handle D while Ctrl still counts as
    // down.
    gt::InjectKey('D', true);
    gt::RunUntilIdle();
    gt::InjectKey('D', false);
    gt::InjectKey(VK_CONTROL, false);
    gt::RunUntilIdle();
    // The old window is gone and another one is current, so the swap makes a new window and does
    // not repaint the first.
    EXPECT_EQ(Window::FromHandle(aboutHandle), nullptr);
    CSplashWnd* second = CSplashWnd::Current();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bitmapId, kSplashSecondBitmap);
    EXPECT_EQ(U8(second->GetText()), "About Veltrix");
    // Zero differences means that no product name was written over this picture; a picture of
    // another size would give -1 and fail as well.
    EXPECT_EQ(DifferentPixels(second->Capture(), Picture(kSplashSecondBitmap)), 0);
    gt::InjectKey(VK_ESCAPE, true);
    gt::InjectKey(VK_ESCAPE, false);
    gt::RunUntilIdle();
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

// The main frame's part of the UI shell, with the help window's template.
class HelpShell : public UiShell {
public:
    // The frame is borrowed and must outlive the shell's use of it. The template is made once and
    // owned here, and OpenHelpDocument uses it to open the help window.
    explicit HelpShell(MDIFrameWnd* frame) : frame_(frame), template_(MakeHelpWindowTemplate(nullptr)) {}
    Window* GetMainWindow() override { return frame_; }
    bool IsMdiMainFrame() override { return true; }
    // Looks through the frame anew on each call and keeps no pointer, so the answer is null until
    // a help window has been opened and follows it when it goes.
    HelpWindowFrameBase* FindHelpFrame() override { return FindHelpWindowFrame(*frame_); }
    bool IsActiveChildMaximized() override { return false; }
    Window* GetMdiClient() override { return frame_->MDIClient(); }
    void OpenHelpDocument(const WString& title) override { OpenHelpWindowDocument(*template_, title); }
    int ExperimentBarHeight() override { return 0; }
    // Records the request and reports success without opening a viewer, so the test can read the
    // file, command and data afterwards.
    bool WinHelp(const WString& file, uint32_t command, uintptr_t data) override {
        calls.push_back({file.ToUtf8(), command, data});
        return true;
    }
    struct Call {
        std::string file;
        uint32_t command;
        uintptr_t data;
    };
    std::vector<Call> calls;

private:
    MDIFrameWnd* frame_;
    std::unique_ptr<DocTemplate> template_;
};

TEST_F(ShellTest, HelpWindowButtonFollowsTheTopic) {
    WinApp app(u"Veltrix");
    auto* frame = new MDIFrameWnd;
    // The frame deletes itself with its window. That is why it is made with new, and why the end
    // of the test looks it up by handle before destroying it.
    frame->SetAutoDelete(true);
    ASSERT_TRUE(frame->LoadFrame(LanguageResources::Instance().GetLanguageModule(), 128));
    frame->Move({0, 0, 900, 700});
    frame->Show(SW_SHOW);
    app.SetMainWnd(frame);
    const uint32_t frameHandle = frame->Handle();
    // Stored without a closing slash. The request recorded further down names
    // /opt/veltrix/help/Veltrix.hlp, so the slash and the file name are added on the way.
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", u"/opt/veltrix/help", u"Path",
                        HKEY_LOCAL_MACHINE);
    HelpShell shell(frame);
    UiServicesImpl ui(&shell);
    // The global now points to an object on this test's stack, which in turn uses the shell above.
    // It must be unset before either goes.
    SetUiServices(&ui);
    ui.EnableHelpWindow();
    gt::RunUntilIdle();

    EXPECT_EQ(FindHelpWindowFrame(*frame), nullptr);  // made with the first message

    // A message without a topic: the window shows, the button stays hidden.
    ui.ShowMessage(WString(u"Connect a sensor to start."), kMessageTip, nullptr, nullptr);
    gt::RunUntilIdle();
    HelpWindowFrame* help = FindHelpWindowFrame(*frame);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsVisible());
    EXPECT_EQ(U8(help->GetActiveDocument() ? help->GetActiveDocument()->GetTitle() : std::u16string(u"?")), "Help");
    EXPECT_FALSE(help->GetStyle() & WS_MAXIMIZEBOX);
    EXPECT_TRUE(help->GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_EQ(help->GetWindowRect().Width(), kHelpWindowWidth);
    // At least its starting height, and as high as its wrapped text needs.
    EXPECT_GE(help->GetWindowRect().Height(), Picture(216).Height() * 3 / 2);
    EXPECT_EQ(help->GetWindowRect().Height(), help->WantedSize().cy);
    // Turned into the MDI client's coordinates, the left edge is 0: the window sits against the
    // left side of the client area.
    EXPECT_EQ(frame->MDIClient()->ScreenToClient(help->GetWindowRect()).left, 0);
    HelpWindowView* view = help->GetView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->helpButton.IsWindow());
    EXPECT_EQ(view->helpButton.GetDlgCtrlID(), kHelpButtonCommand);
    EXPECT_EQ(U8(view->helpButton.GetText()), "Help");
    EXPECT_EQ(U8(view->text), "Connect a sensor to start.");
    EXPECT_EQ(view->picture, 216);
    EXPECT_FALSE(view->helpButton.IsVisible());
    // With a topic it shows at the bottom right, 5 from the right and 4 from the bottom.
    char16_t topic[128] = u"4127";
    ui.ShowMessage(WString(u"The sensor needs calibrating."), kMessageTip, nullptr, topic);
    gt::RunUntilIdle();
    EXPECT_TRUE(view->helpButton.IsVisible());
    // The button's rectangle comes in screen coordinates and must be turned into the view's before
    // it is compared with the client area. In a view 200 wide the button's right edge is then at
    // 195.
    const Rect b = view->ScreenToClient(view->helpButton.GetWindowRect());
    EXPECT_EQ(b.right, view->GetClientRect().right - 5);
    EXPECT_EQ(b.bottom, view->GetClientRect().bottom - 4);
    gt::SaveWindowPng(help, std::string(VX_APP_TEST_OUT) + "/helpwindow.png");
    // Command 3000 opens the topic's context; a topic that is no number opens the contents.
    gt::InjectMouse(view, WM_LBUTTONDOWN, {b.left + 5, b.top + 5});
    gt::RunUntilIdle();
    gt::InjectMouse(view, WM_LBUTTONUP, {b.left + 5, b.top + 5});
    gt::RunUntilIdle();
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, "/opt/veltrix/help/Veltrix.hlp");
    EXPECT_EQ(shell.calls[0].command, kHelpContext);
    // The topic's text "4127" has become the number 4127, passed as the data of the context
    // command.
    EXPECT_EQ(shell.calls[0].data, 4127u);
    char16_t words[128] = u"calibration";
    ui.ShowMessage(WString(u"See the manual."), kMessageTip, nullptr, words);
    // Sends the button's notification straight to the view: command id in the low word, BN_CLICKED
    // in the high word, and the button's handle. Send returns after the view has handled it, so
    // the recorded call can be checked without an idle run.
    view->Send(WM_COMMAND, MAKEWPARAM(int(kHelpButtonCommand), int(BN_CLICKED)), LPARAM(view->helpButton.Handle()));
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[1].command, kHelpContents);
    // The next message without a topic hides the button again.
    ui.ShowMessage(WString(u"Done."), kMessageTip, nullptr, nullptr);
    // Checked without an idle run, so the button has to be hidden by the time ShowMessage returns.
    EXPECT_FALSE(view->helpButton.IsVisible());

    // Unset first, while shell and ui still exist, so that nothing reaches them through the global
    // once the test has returned.
    SetUiServices(nullptr);
    // A static setting that would outlast this test's ui object, so it is switched off again here.
    UiServicesImpl::SetHelpWindowAllowed(false);
    if (Window* w = Window::FromHandle(frameHandle)) w->Destroy();
    gt::RunUntilIdle();
}

}  // namespace
