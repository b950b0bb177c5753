// File-descriptor watches: a socket notifier per descriptor queues a thread message, so the callback runs
// in whichever of our loops is pumping (main, modal, menu, progress) and never inside Qt's own dispatch.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <map>
#include <memory>

#include "loop_internal.h"
#include "platform/gui/loop.h"

namespace platform::gui {
namespace {

struct Watch {
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> fn;
};
std::map<uintptr_t, Watch> g_watches;
uintptr_t g_nextWatch = 0;

}  // namespace

uintptr_t WatchFd(int fd, std::function<void()> onReadable) {
    if (fd < 0 || !onReadable || !QCoreApplication::instance()) return 0;
    uintptr_t id = ++g_nextWatch;
    Watch& w = g_watches[id];
    w.fn = std::move(onReadable);
    w.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(w.notifier.get(), &QSocketNotifier::activated, [id] {
        auto it = g_watches.find(id);
        if (it == g_watches.end()) return;
        // Quiet until the callback has run, so a level-triggered descriptor does not flood the queue.
        it->second.notifier->setEnabled(false);
        PostThreadMessage(detail::kMsgFdReady, id, 0);
    });
    return id;
}

bool UnwatchFd(uintptr_t id) { return g_watches.erase(id) > 0; }

namespace detail {
void RunFdWatch(uintptr_t id) {
    auto it = g_watches.find(id);
    if (it == g_watches.end()) return;
    auto fn = it->second.fn;  // the callback may remove its own watch
    fn();
    it = g_watches.find(id);
    if (it != g_watches.end()) it->second.notifier->setEnabled(true);
}
}  // namespace detail

}  // namespace platform::gui
