// The current process context: a stack of live contexts over a default one that is never destroyed
// (code running during static destruction still finds one).
#include "platform/context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<ProcessContext*> current{nullptr};
}

ProcessContext::ProcessContext(bool isDefault) : default_(isDefault) {}

ProcessContext::ProcessContext() : previous_(current.load(std::memory_order_acquire)) {
    current.store(this, std::memory_order_release);
}

ProcessContext::~ProcessContext() {
    // The blocks end, newest first, before the context stops being current: their destructors may
    // still read it (a block made meanwhile ends too).
    for (int n = count_.load(std::memory_order_acquire); n > 0; n = count_.load(std::memory_order_acquire)) {
        Block b = blocks_[n - 1];
        slots_[SlotHolding(b.key, unsigned(n))].store(0, std::memory_order_release);
        blocks_[n - 1] = Block{};
        count_.store(n - 1, std::memory_order_release);
        b.destroy(b.object);
    }
    if (!default_) {
        ProcessContext* self = this;
        current.compare_exchange_strong(self, previous_, std::memory_order_acq_rel);
    }
}

void* ProcessContext::Add(const void* key, void* object, void (*destroy)(void*)) {
    const int n = count_.load(std::memory_order_relaxed);
    if (n == kMaxBlocks) {
        std::fprintf(stderr, "process context: more than %d state blocks\n", kMaxBlocks);
        std::abort();
    }
    blocks_[n] = Block{key, object, destroy};
    count_.store(n + 1, std::memory_order_release);
    slots_[SlotHolding(key, 0)].store(static_cast<uint16_t>(n + 1), std::memory_order_release);
    return object;
}

ProcessContext& ProcessContext::Current() {
    if (ProcessContext* c = current.load(std::memory_order_acquire)) return *c;
    static ProcessContext* fallback = new ProcessContext(true);
    return *fallback;
}

}  // namespace platform
