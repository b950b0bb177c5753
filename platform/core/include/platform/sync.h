// Threads and synchronisation with bounded waits. kInfinite waits for ever.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
enum class WaitResult { Signaled, Timeout, Abandoned, Failed };
// A lock wait that answered Abandoned still hands over the lock (its last holder ended without letting go).
inline bool Acquired(WaitResult r) { return r == WaitResult::Signaled || r == WaitResult::Abandoned; }

// Manual- or auto-reset event.
class Event {
public:
    explicit Event(bool manualReset, bool initiallySet = false);
    void Set();
    void Reset();
    WaitResult Wait(uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

// A recursive mutex with bounded waits, owned by the locking thread.
class Mutex {
public:
    WaitResult Lock(uint32_t timeoutMs = kInfinite);
    // Releases one level of ownership; ignored (false) when the calling thread does not own it.
    bool Unlock();
    bool HeldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::recursive_timed_mutex m_;
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0;  // touched only by the owner
};

// The one critical-section type (recursive, unbounded).
class CriticalSection {
public:
    void Enter() { m_.lock(); }
    bool TryEnter() { return m_.try_lock(); }
    void Leave() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

// A mutex shared between processes of the same user by name (a lock file in the runtime folder).
// A holder that dies releases it; the next waiter then gets Abandoned, as on Windows.
class NamedMutex {
public:
    explicit NamedMutex(std::u16string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    bool IsValid() const;
    WaitResult Lock(uint32_t timeoutMs = kInfinite);
    // Releases one level of ownership; ignored (false) when the calling thread does not own it.
    bool Unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A thread's own message queue, as a thread that runs a message loop has one: any thread posts, the
// owning thread takes them in order. Shared (std::shared_ptr) between the poster that may outlive the
// loop, such as a device's callback, and the loop itself.
struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t first = 0;   // the message's first parameter
    uintptr_t second = 0;  // the message's second parameter
};

class ThreadMessageQueue {
public:
    void Post(uint32_t message, uintptr_t first = 0, uintptr_t second = 0);
    // The oldest message; false when none came within the time-out.
    bool Get(ThreadMessage* out, uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<ThreadMessage> messages_;
};

// Idle: the thread runs only when nothing else wants the processor (background work the user never waits for).
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest };

class Thread {
public:
    Thread() = default;
    ~Thread();  // joins
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
    // True when the thread has ended within the time-out (and has then been joined).
    bool Join(uint32_t timeoutMs = kInfinite);
    bool IsRunning() const { return running_.load(); }

private:
    std::thread t_;
    std::shared_ptr<Event> done_;
    std::atomic<bool> running_{false};
};

// The per-user runtime folder: $XDG_RUNTIME_DIR when set, else "<temp>/zarvo-<uid>". When that name is
// taken by something that is not a 0700 folder of this user (another user may create it first), the
// next free "<temp>/zarvo-<uid>.<n>" is used, and as a last resort "<home>/.zarvo-runtime-<host>" (a
// place no other user can take first, so that every copy still finds the others); the change is
// reported once on standard error. Empty only when no folder at all can be made.
std::string RuntimeFolder();

}  // namespace platform
