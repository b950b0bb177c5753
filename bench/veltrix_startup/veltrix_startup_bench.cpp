// Veltrix's start: InitInstance to the first idle call with nothing left to do (the data manager
// initialised, ten display plug-ins registered, the start choices carried out), offscreen. The reference is
// the bare frame of the window layer with the same menu and accelerators, shown maximised and idle: what the
// program's own start-up costs beyond its window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../bench_support.h"
#include "app/MainFrame.h"
#include "app/TarvoldApp.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
using namespace platform::gui;

namespace {

constexpr int kDisplays = 10;

struct World {
    World() {
        setenv("XDG_RUNTIME_DIR", scratch.str().c_str(), 1);
        // The language folder: Veltrix's module beside the benchmark displays' modules.
        // The program's language module is found by the program's name: this benchmark's.
        std::error_code ec;
        fs::create_symlink(VELTRIX_ENU, fs::path(VX_BENCH_LANG) / "enu" / "bench_veltrix_startup_enu.so", ec);
        fs::create_directories(scratch.path() / "user");
        platform::registry::SetStoreFolder(scratch.path() / "settings");
    }
    // Settings as the setup step leaves them, for a user who has started Veltrix before.
    void Settings() const {
        const char16_t* languages = u"Software\\Zarvo Scientific\\Veltrix\\Languages";
        RegistryWriteString(languages, (fs::path(VX_BENCH_LANG).u16string() + u"/").c_str(), u"Path",
                            HKEY_LOCAL_MACHINE);
        RegistryWriteString(languages, u"enu", u"DefaultUILanguage", HKEY_LOCAL_MACHINE);
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins",
                            (fs::path(VX_BENCH_PLUGINS).u16string() + u"/").c_str(), u"Path", HKEY_LOCAL_MACHINE);
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options",
                            ((scratch.path() / "user").u16string() + u"/").c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
        RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER);
        WriteAskValues(false, 0);
    }
    testsupport::TempFolder scratch{"vxbench-start"};
};

World& TheWorld() {
    static World world;
    return world;
}

// One start of the program; answers whether it got to the end of its start-up.
bool StartVeltrix(int* displays) {
    platform::ProcessContext context;
    TheWorld().Settings();
    bool done = false;
    // Without an option set the start-up dialog asks how to begin: it is answered at once (Escape).
    SetModalDialogHook([](Dialog& d) { d.EndDialog(IDCANCEL); });
    {
        CTarvoldApp app;
        if (app.InitInstance()) {
            for (int i = 0; i < 20 && app.startupState != kStartupDone; ++i) app.OnIdle(0);
            testing::RunUntilIdle();
            done = app.startupState == kStartupDone;
            if (displays) *displays = app.GetMainFrame()->GetDataManager()->GetPluginRegistry() ? 0 : -1;
        }
        app.ExitInstance();
    }
    SetModalDialogHook(nullptr);
    if (displays && *displays == 0) {
        platform::registry::Key key;
        if (platform::registry::Key::Open(platform::registry::Root::CurrentUser, kDisplayPluginsKey, &key) ==
            platform::registry::Status::Ok) {
            std::u16string name;
            while (key.EnumKey(static_cast<uint32_t>(*displays), &name) == platform::registry::Status::Ok) ++*displays;
        }
    }
    return done;
}

// The window layer's bare frame with the program's menu and accelerators.
void StartBareFrame() {
    platform::ProcessContext context;
    TheWorld().Settings();
    ::ResourceModule* language = LanguageResources::Instance().Load(nullptr, u"enu");
    {
        WinApp app(u"Bare");
        auto* frame = new MDIFrameWnd;
        frame->LoadFrame(language, kMainFrameResource, WS_OVERLAPPEDWINDOW);
        app.SetMainWnd(frame);
        frame->Show(SW_SHOWMAXIMIZED);
        frame->Update();
        testing::RunUntilIdle();
        frame->Destroy();
        delete frame;
    }
    LanguageResources::Instance().FreeLibraries();
}

void BM_VeltrixStartup(benchmark::State& state) {
    TheWorld();
    int displays = 0;
    const bool done = StartVeltrix(&displays);
    if (!done || displays != kDisplays) {
        static std::string why;
        why = "the start-up " + std::string(done ? "finished" : "did not finish") + " with " +
              std::to_string(displays) + " display plug-ins registered, not " + std::to_string(kDisplays);
        state.SkipWithError(why.c_str());
        return;
    }
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = bench::Clock::now();
        StartVeltrix(nullptr);
        auto t1 = bench::Clock::now();
        StartBareFrame();
        auto t2 = bench::Clock::now();
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    bench::ReportAgainst(state, ours, "ref_bare_frame", ref);
    state.counters["goal_ms"] = 1000;
    state.counters["displays"] = displays;
}
BENCHMARK(BM_VeltrixStartup)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The window layer's application object lives in main, as in the programs: ended before the exit handlers
// run. As a static it was ended by them, after Qt's own per-thread font cache had gone, and the benchmark
// ended with a crash once its figures were written.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    Application windows(qtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
