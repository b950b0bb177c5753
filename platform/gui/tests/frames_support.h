// Shared pieces of the frame tests: the resource module, a logging document and view, and an MDI
// application with a tool bar, a dialog bar and a status bar.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "platform/gui/winapp.h"
#include "platform/module.h"

namespace frametest {

using namespace platform::gui;

inline const platform::modules::Module* Res() {
    static platform::modules::Module* m = platform::modules::LoadModule(VX_GUI_FRAME_RES);
    return m;
}

// Command numbers of the test resources.
inline constexpr uint32_t kStart = 32771, kStop = 32772, kAsk = 32773, kNothing = 32774, kEmpty = 32775;

// Who handled what, in order.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

class LogDoc : public Document {
public:
    std::vector<std::u16string> saved;
    bool failSave = false;
    bool OnSaveDocument(std::u16string_view path) override {
        if (failSave) return false;
        saved.emplace_back(path);
        return Document::OnSaveDocument(path);
    }
};

class LogView : public View {
public:
    LogView() {
        OnCommand(kStart, [] { Log().push_back("view:start"); });
    }
    void OnDraw(DeviceContext& dc) override { dc.FillRect(GetClientRect(), Brush::CreateSolid(RGB(255, 255, 255))); }
};

// Removes every loop hook and drains the queue between tests.
inline void ResetLoop() {
    SetIdleHandler(nullptr);
    SetPreTranslateHandler(nullptr);
    SetTrackMenuHook(nullptr);
    platform::SetClock(nullptr);
    Window::ReleaseCapture();
    platform::gui::testing::RunUntilIdle();
    Msg m;
    while (PeekMessage(&m, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace frametest
