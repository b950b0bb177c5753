// The process context: the state that would otherwise be global to the process (the data manager and
// UI services of the program, the clock, per-layer tables and counters). A program makes one in main,
// each test makes one around itself (the test-support listener does this), and everything stored in it
// ends with it, so tests never see each other's state. Without a live context the accessors use the
// process's own default one.
//
// Each layer keeps its state in a block of its own, looked up by a key that the layer defines in its
// own source (`static const char key`). A static library linked into several modules (base in every
// plug-in) thus keeps a block per copy, as its globals did; this library is shared, so a program and
// the plug-ins it loads see one context.
#pragma once
#include <atomic>
#include <mutex>

namespace platform {

class Clock;

class ProcessContext {
public:
    // Becomes the current context; the one current before it comes back when this one ends.
    ProcessContext();
    ~ProcessContext();
    ProcessContext(const ProcessContext&) = delete;
    ProcessContext& operator=(const ProcessContext&) = delete;

    // The innermost live context, or the process's default one.
    static ProcessContext& Current();

    // The state block of type T under `key`, made (value-initialised) on first use. Blocks end in the
    // reverse order of their making when the context ends.
    template <class T>
    T& State(const void* key) {
        if (void* found = Find(key)) return *static_cast<T*>(found);
        std::lock_guard lock(mutex_);
        if (void* found = Find(key)) return *static_cast<T*>(found);
        return *static_cast<T*>(Add(key, new T{}, [](void* p) { delete static_cast<T*>(p); }));
    }

    // The clock installed in this context (null: the system clock); see platform/clock.h.
    Clock* clock() const { return clock_.load(std::memory_order_acquire); }
    void setClock(Clock* c) { clock_.store(c, std::memory_order_release); }

private:
    // Blocks are looked up without a lock (accessors run on every sample); a block is complete
    // before the count that shows it is raised.
    struct Block {
        const void* key = nullptr;
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
    };
    static constexpr int kMaxBlocks = 256;
    explicit ProcessContext(bool isDefault);
    void* Find(const void* key) const {
        const int n = count_.load(std::memory_order_acquire);
        for (int i = 0; i < n; ++i)
            if (blocks_[i].key == key) return blocks_[i].object;
        return nullptr;
    }
    void* Add(const void* key, void* object, void (*destroy)(void*));

    std::recursive_mutex mutex_;
    Block blocks_[kMaxBlocks];
    std::atomic<int> count_{0};
    std::atomic<Clock*> clock_{nullptr};
    ProcessContext* previous_ = nullptr;
    bool default_ = false;
};

// The state block of type T of the current context; `key` as for ProcessContext::State.
template <class T>
T& ContextState(const void* key) {
    return ProcessContext::Current().State<T>(key);
}

}  // namespace platform
