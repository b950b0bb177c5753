// What the shell's tests share: the full-screen program's English module (its texts, pictures and icon)
// as the language module, the common dialogs answered from a script, and the screen compared with goldens.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "quickdeck/shell/QuickdeckApp.h"
#include "testsupport/Golden.h"
#include "testsupport/LanguageModule.h"

namespace qdshelltest {

using namespace platform::gui;

// The program's English module: texts, pictures and the icon.
class QuickdeckModuleSource : public ResourceModuleSource {
public:
    ResourceModule* Load(const WString&) override {
        std::string err;
        if (!module_) module_ = platform::modules::LoadModule(VELTRIX_ENU, &err);
        return module_;
    }
    void Free(ResourceModule*) override {}
    WString ModuleName(ResourceModule*) override { return WString(u"Quickdeck"); }
    int LoadString(ResourceModule*, unsigned id, char16_t* buffer, int size) override {
        return platform::modules::LoadString(module_, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule*, unsigned id) override {
        return platform::modules::LoadBitmapBytes(module_, id);
    }

private:
    platform::modules::Module* module_ = nullptr;
};

// Message boxes and file dialogs answered from a script, each one recorded.
class ScriptedDialogs : public CommonDialogProvider {
public:
    int MessageBox(const MessageBoxRequest& r) override {
        boxes.push_back(r.text);
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool FileDialog(const FileDialogRequest& r, FileDialogResult* result) override {
        startFolders.push_back(r.initialDir);
        if (files.empty()) return false;
        result->paths = {files.front()};
        files.pop_front();
        return true;
    }
    bool BrowseForFolder(const FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const ColorDialogRequest&, COLORREF*) override { return false; }
    bool PrintDialog(const PrintDialogRequest& r, PrintSetup* setup) override {
        printFlags = r.flags;
        if (printTo.empty()) return false;
        setup->printToFile = true;
        setup->fileName = printTo;
        return true;
    }

    std::u16string printTo;  // empty: the print dialog is cancelled
    uint32_t printFlags = 0;
    std::vector<std::u16string> boxes;
    std::deque<int> answers;
    std::deque<std::u16string> files;
    std::vector<std::u16string> startFolders;  // the folder each file dialog started in
};

// A full-screen program in this process: the module and the scripted dialogs installed, the application
// with a frame of the given screen class started (Start), and everything undone again (Stop).
template <class Frame>
struct RunningQuickdeck {
    void Start() {
        testsupport::InstallLanguageModule(module, u"/nonexistent/quickdeck-shell");
        SetCommonDialogProvider(&dialogs);
        app = std::make_unique<QuickdeckApp>(u"Quickdeck", [] { return std::make_unique<Frame>(); });
        started = app->StartFrame();
        frame = static_cast<Frame*>(app->Frame());
    }
    void Stop() {
        if (app) app->ExitInstance();
        app.reset();
        frame = nullptr;
        SetCommonDialogProvider(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
    }
    QuickdeckModuleSource module;
    ScriptedDialogs dialogs;
    std::unique_ptr<QuickdeckApp> app;
    Frame* frame = nullptr;
    bool started = false;
};

// A test with a program of the given screen class running in this process.
template <class Frame>
class ScreenInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override { qd.Stop(); }
    RunningQuickdeck<Frame> qd;
    Frame*& frame = qd.frame;
};

// The frame's 800 × 600 area as the window shows it now, compared with a golden picture.
template <class Frame>
::testing::AssertionResult AreaMatchesGolden(const Frame& frame, const std::string& relative) {
    const Bitmap screen = frame.GetBackingImage();
    const platform::Rect area = frame.Area();
    std::vector<uint32_t> px;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = screen.GetPixel(x, y);
            px.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        }
    return testsupport::MatchesGoldenRgb(px, area.Width(), area.Height(), relative);
}

}  // namespace qdshelltest
