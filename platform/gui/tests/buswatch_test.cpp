// Descriptor watches: another process's bus message and execute command are handled while a modal
// dialog runs its own loop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "frames_support.h"
#include "platform/gui/dialog.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "testsupport/TempFolder.h"

using namespace platform::gui;
using namespace frametest;
namespace ipc = platform::ipc;

namespace {

// A private runtime folder for the bus, restored afterwards.
struct RuntimeFolder {
    testsupport::TempFolder folder{"vxgui-bus"};
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", folder.str().c_str()};
};

TEST(GuiFdWatch, PeerMessageAndExecuteAreHandledWhileAModalDialogIsOpen) {
    RuntimeFolder runtime;
    uint32_t msgId = ipc::RegisterMessage(ipc::kSetForegroundMessage);
    ASSERT_NE(msgId, 0u);
    Dialog dlg(Res(), 120);
    bool gotMessage = false;
    std::u16string opened;
    int depthAtMessage = -1, depthAtExecute = -1;
    auto maybeEnd = [&] {
        if (gotMessage && !opened.empty()) dlg.EndDialog(IDOK);
    };
    auto ep = ipc::Endpoint::Open([&](const ipc::Message& m) -> int64_t {
        if (m.id == msgId && m.wParam == 7) {
            gotMessage = true;
            depthAtMessage = ModalDepth();
            maybeEnd();
        }
        return 1;
    });
    ASSERT_TRUE(ep);
    auto ex = ipc::ExecuteServer::Open(u"frametest", u"system", [&](std::u16string_view c) {
        auto file = ipc::ParseOpenCommand(c);
        if (!file) return false;
        opened = *file;
        depthAtExecute = ModalDepth();
        maybeEnd();
        return true;
    });
    ASSERT_TRUE(ex);
    uintptr_t w1 = WatchFd(ep->Fd(), [&] { ep->Dispatch(); });
    uintptr_t w2 = WatchFd(ex->Fd(), [&] { ex->Dispatch(); });
    ASSERT_NE(w1, 0u);
    ASSERT_NE(w2, 0u);

    pid_t pid = -1;
    // A guard in real time, should the peer never come.
    uintptr_t guard = SetTimer(20000, [&](uintptr_t) { dlg.EndDialog(IDABORT); });
    SetModalDialogHook([&](Dialog&) {
        // The peer is this test program started afresh (a forked copy would count our endpoints as its own).
        pid = fork();
        if (pid == 0) {
            setenv("VX_GUI_BUS_PEER", "1", 1);
            execl("/proc/self/exe", "peer", "--gtest_also_run_disabled_tests",
                  "--gtest_filter=GuiFdWatch.DISABLED_PeerProgram", static_cast<char*>(nullptr));
            _exit(127);
        }
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    SetModalDialogHook(nullptr);
    KillTimer(guard);
    ASSERT_GT(pid, 0);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(opened, u"/data/run 1.vx");
    EXPECT_EQ(depthAtMessage, 1);
    EXPECT_EQ(depthAtExecute, 1);
    EXPECT_TRUE(UnwatchFd(w1));
    EXPECT_TRUE(UnwatchFd(w2));
    EXPECT_FALSE(UnwatchFd(w2));
    ResetLoop();
}

// The peer program: a broadcast, then an open command that waits for the acknowledgement.
TEST(GuiFdWatch, DISABLED_PeerProgram) {
    if (!std::getenv("VX_GUI_BUS_PEER")) GTEST_SKIP();
    uint32_t msgId = ipc::RegisterMessage(ipc::kSetForegroundMessage);
    EXPECT_GE(ipc::Broadcast(msgId, 7, 0), 1);
    EXPECT_EQ(ipc::Execute(u"frametest", u"system", ipc::MakeOpenCommand(u"/data/run 1.vx"), 10000),
              ipc::ExecuteResult::Accepted);
}

}  // namespace
