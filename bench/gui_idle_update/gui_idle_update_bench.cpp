// One idle command-update pass over a frame with two tool bars (10 and 8 buttons) and a 20-control dialog
// bar, routed through view, document, frame and application. The reference sets the same states
// directly, without routing: what the pass costs beyond the state changes themselves.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/gui/application.h"
#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "platform/gui/winapp.h"
#include "platform/module.h"

using namespace platform::gui;

namespace {

class BenchView : public View {};

struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        static Application qt(argc, argv);
        module = platform::modules::LoadModule(VX_BENCH_GUI_RES);
        app = std::make_unique<WinApp>(u"Bench");
        frame = new FrameWnd;
        frame->LoadFrame(module, 1, WS_OVERLAPPEDWINDOW);
        frame->Move({0, 0, 900, 600});
        app->SetMainWnd(frame);
        doc = std::make_unique<Document>();
        view = new BenchView;
        doc->AddView(view);
        view->CreateView(frame, frame->GetInsideRect());
        frame->SetActiveView(view, false);
        top.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP);
        right.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_RIGHT);
        bar.Create(frame, module, 104, WS_VISIBLE | CBRS_LEFT, AFX_IDW_DIALOGBAR);
        std::vector<uint32_t> a, b;
        for (uint32_t i = 0; i < 10; ++i) a.push_back(32000 + i);
        for (uint32_t i = 0; i < 8; ++i) b.push_back(32100 + i);
        top.SetButtons(a);
        right.SetButtons(b);
        // Handlers spread over the levels; a third of the items has none, some have update handlers.
        for (uint32_t i = 0; i < 10; ++i) {
            CommandTarget* at = i % 3 == 0   ? static_cast<CommandTarget*>(view)
                                : i % 3 == 1 ? static_cast<CommandTarget*>(doc.get())
                                             : static_cast<CommandTarget*>(app.get());
            if (i != 9) at->OnCommand(32000 + i, [] {});
        }
        for (uint32_t i = 0; i < 8; i += 2) frame->OnCommand(32100 + i, [] {});
        for (uint32_t i = 0; i < 20; ++i) {
            if (i % 3 == 0) view->OnCommand(33000 + i, [] {});
            if (i % 5 == 0) frame->OnUpdateCommand(33000 + i, [this](CmdUI& ui) { ui.Enable(toggle); });
        }
        frame->Show(SW_SHOW);
        frame->RecalcLayout();
    }
    const platform::modules::Module* module = nullptr;
    std::unique_ptr<WinApp> app;
    FrameWnd* frame = nullptr;
    std::unique_ptr<Document> doc;
    BenchView* view = nullptr;
    ToolBar top, right;
    DialogBar bar;
    bool toggle = false;
};

Setup& S() {
    static Setup s;
    return s;
}

void IdleUpdatePass(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        s.toggle = !s.toggle;
        s.frame->OnIdleUpdateCmdUI(true);
    }
    state.SetItemsProcessed(state.iterations() * 38);
    state.counters["goal_us"] = 50;
}

// The same 38 states set straight on the buttons and controls.
void DirectStates(benchmark::State& state) {
    Setup& s = S();
    std::vector<Window*> controls;
    for (Window* c : s.bar.GetChildren()) controls.push_back(c);
    for (auto _ : state) {
        s.toggle = !s.toggle;
        for (int i = 0; i < 10; ++i) s.top.SetButtonStyle(i, (i % 3 == 2 && s.toggle) ? TBBS_DISABLED : 0);
        for (int i = 0; i < 8; ++i) s.right.SetButtonStyle(i, (i % 2 && s.toggle) ? TBBS_DISABLED : 0);
        for (size_t i = 0; i < controls.size(); ++i) controls[i]->Enable(i % 3 == 0 || s.toggle);
    }
    state.SetItemsProcessed(state.iterations() * 38);
}

BENCHMARK(IdleUpdatePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectStates)->Unit(benchmark::kMicrosecond);

}  // namespace
