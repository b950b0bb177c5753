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
#include <cstdint>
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
    // Blocks are looked up without a lock (accessors run on every sample), through a table hashed by
    // key with linear probing, so a look-up costs the same however many blocks the program has made.
    // A block is complete before the slot that shows it is set. Blocks end in the reverse order of
    // their making, and the newest key's slot is always the end of its probe run, so clearing it
    // leaves the table as it was before that key came.
    struct Block {
        const void* key = nullptr;
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
    };
    static constexpr int kMaxBlocks = 256;
    static constexpr unsigned kSlotBits = 9;  // twice the blocks: probe runs stay short
    static constexpr unsigned kSlots = 1u << kSlotBits;
    static unsigned SlotOf(const void* key) {
        const auto x = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(key));
        return static_cast<unsigned>((x * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }
    explicit ProcessContext(bool isDefault);
    void* Find(const void* key) const {
        for (unsigned s = SlotOf(key);; s = (s + 1) & (kSlots - 1)) {
            const unsigned i = slots_[s].load(std::memory_order_acquire);  // block index + 1, 0 free
            if (i == 0) return nullptr;
            if (blocks_[i - 1].key == key) return blocks_[i - 1].object;
        }
    }
    void* Add(const void* key, void* object, void (*destroy)(void*));
    // The first slot of key's probe run that holds `value` (0: the free slot where key goes).
    unsigned SlotHolding(const void* key, unsigned value) const {
        unsigned s = SlotOf(key);
        while (slots_[s].load(std::memory_order_relaxed) != value) s = (s + 1) & (kSlots - 1);
        return s;
    }

    std::recursive_mutex mutex_;
    Block blocks_[kMaxBlocks];
    std::atomic<uint16_t> slots_[kSlots] = {};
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
