// Events, mutexes, named (cross-process) mutexes, threads and the runtime folder.
#include "platform/sync.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"

namespace platform {

using Steady = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Event

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
    std::lock_guard lock(m_);
    set_ = true;
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(m_);
    set_ = false;
}

WaitResult Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_);
    auto ready = [this] { return set_; };
    if (timeoutMs == kInfinite)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return WaitResult::Timeout;
    if (!manual_) set_ = false;
    return WaitResult::Signaled;
}

// ---------------------------------------------------------------------------------------------
// Thread message queue

void ThreadMessageQueue::Post(uint32_t message, uintptr_t first, uintptr_t second) {
    std::lock_guard lock(m_);
    messages_.push_back({message, first, second});
    cv_.notify_one();
}

bool ThreadMessageQueue::Get(ThreadMessage* out, uint32_t timeoutMs) {
    std::unique_lock lock(m_);
    auto ready = [this] { return !messages_.empty(); };
    if (timeoutMs == kInfinite)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    *out = messages_.front();
    messages_.pop_front();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mutex

WaitResult Mutex::Lock(uint32_t timeoutMs) {
    auto me = std::this_thread::get_id();
    if (owner_.load() == me) {
        ++depth_;
        return WaitResult::Signaled;
    }
    bool ok;
    if (timeoutMs == kInfinite) {
        m_.lock();
        ok = true;
    } else if (timeoutMs == 0) {
        ok = m_.try_lock();
    } else {
        ok = m_.try_lock_for(std::chrono::milliseconds(timeoutMs));
    }
    if (!ok) return WaitResult::Timeout;
    owner_.store(me);
    depth_ = 1;
    return WaitResult::Signaled;
}

bool Mutex::Unlock() {
    if (owner_.load() != std::this_thread::get_id()) return false;
    if (--depth_ == 0) {
        owner_.store(std::thread::id());
        m_.unlock();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Runtime folder

namespace {

// A folder of this user that nobody else may enter, made when missing; never through a link.
bool UsablePrivateFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

// A home folder of this user that no one else may write to: $HOME, else the account's own.
std::string OwnHome() {
    auto own = [](const char* d) {
        struct stat st {};
        return d && *d == '/' && ::stat(d, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
               (st.st_mode & 022) == 0;
    };
    const char* env = std::getenv("HOME");
    if (own(env)) return env;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && own(found->pw_dir))
        return found->pw_dir;
    return {};
}

// The last resort when other users squat every name in the temporary folder: a private folder in this
// user's home (one per machine, for homes shared between machines). Nobody else can make it first,
// and every copy of the family finds the same one.
std::string HomeRuntimeFolder() {
    const std::string home = OwnHome();
    if (home.empty()) return {};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string name = host;
    for (char& c : name)
        if (c == '/') c = '_';
    std::string dir = home;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir += "/.zarvo-runtime" + (name.empty() ? std::string() : "-" + name);
    return UsablePrivateFolder(dir) ? dir : std::string();
}

std::mutex g_fallbackMutex;
std::map<std::string, std::string> g_fallbacks;  // expected name -> folder used instead

}  // namespace

std::string RuntimeFolder() {
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (x && *x == '/' && ::stat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        std::string s(x);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    std::string dir = TempFolder().string() + "zarvo-" + std::to_string(::getuid());
    if (UsablePrivateFolder(dir)) return dir;

    // The name is taken (a file, a link, somebody else's folder). The programs of the family look for
    // the same numbered alternatives in the same order, so they still find each other.
    std::lock_guard lock(g_fallbackMutex);
    auto known = g_fallbacks.find(dir);
    if (known != g_fallbacks.end() && UsablePrivateFolder(known->second)) return known->second;
    std::string chosen;
    for (int n = 1; n <= 8 && chosen.empty(); ++n) {
        std::string alt = dir + "." + std::to_string(n);
        if (UsablePrivateFolder(alt)) chosen = alt;
    }
    if (chosen.empty()) chosen = HomeRuntimeFolder();
    if (chosen.empty()) return {};
    if (known == g_fallbacks.end() || known->second != chosen)
        std::fprintf(stderr, "%s is not a private folder of this user; using %s instead\n", dir.c_str(),
                     chosen.c_str());
    g_fallbacks[dir] = chosen;
    return chosen;
}

// ---------------------------------------------------------------------------------------------
// NamedMutex
//
// One state per name and process, shared by all NamedMutex objects of that name (as handles on one
// kernel object). Ownership belongs to a thread and is recursive. Across processes an OFD write lock
// on the lock file excludes the others; byte 0 of the file says whether the mutex is held, so that a
// holder that died without releasing leaves "held" behind and the next owner learns it was abandoned.

namespace {

std::string SanitizeName(std::u16string_view name) {
    std::string utf8 = Utf16ToUtf8(name);
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.size() > 160) {
        // Keep names within NAME_MAX; a hash of the whole keeps them distinct.
        uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ULL;
        static const char kHexLower[] = "0123456789abcdef";
        std::string tail;
        for (int i = 0; i < 16; ++i) tail += kHexLower[(h >> (60 - 4 * i)) & 15];
        out = out.substr(0, 120) + "-" + tail;
    }
    return out;
}

struct NamedState {
    std::string key;
    int fd = -1;
    bool shared = false;  // false: an unnamed, process-local mutex
    std::timed_mutex local;
    std::atomic<std::thread::id> owner{};
    uint32_t depth = 0;

    ~NamedState() {
        // A holder that goes away without releasing leaves the "held" mark: the next owner gets
        // Abandoned, as when a thread ends while owning a Windows mutex.
        if (owner.load() != std::thread::id()) local.unlock();
        if (fd >= 0) ::close(fd);
    }
};

std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<NamedState>> g_registry;

bool FileLock(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

struct NamedMutex::Impl {
    std::shared_ptr<NamedState> state;
};

NamedMutex::NamedMutex(std::u16string_view name) : impl_(std::make_unique<Impl>()) {
    if (name.empty()) {
        impl_->state = std::make_shared<NamedState>();
        return;
    }
    std::string folder = RuntimeFolder();
    if (folder.empty()) return;
    std::string path = folder + "/zarvo-mutex-" + SanitizeName(name) + ".lock";
    std::lock_guard lock(g_registryMutex);
    auto it = g_registry.find(path);
    if (it != g_registry.end()) {
        if (auto s = it->second.lock()) {
            impl_->state = std::move(s);
            return;
        }
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    auto s = std::make_shared<NamedState>();
    s->key = path;
    s->fd = fd;
    s->shared = true;
    g_registry[path] = s;
    // Drop entries whose mutexes are gone.
    for (auto i = g_registry.begin(); i != g_registry.end();) {
        if (i->second.expired())
            i = g_registry.erase(i);
        else
            ++i;
    }
    impl_->state = std::move(s);
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::IsValid() const { return impl_ && impl_->state; }

WaitResult NamedMutex::Lock(uint32_t timeoutMs) {
    if (!IsValid()) return WaitResult::Failed;
    NamedState& s = *impl_->state;
    auto me = std::this_thread::get_id();
    if (s.owner.load() == me) {
        ++s.depth;
        return WaitResult::Signaled;
    }
    bool infinite = timeoutMs == kInfinite;
    auto deadline = Steady::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    if (infinite)
        s.local.lock();
    else if (!s.local.try_lock_until(deadline))
        return WaitResult::Timeout;

    bool abandoned = false;
    if (s.shared) {
        if (infinite) {
            if (!FileLock(s.fd, F_WRLCK, true)) {
                s.local.unlock();
                return WaitResult::Failed;
            }
        } else {
            // No timed form of the lock call exists: poll with a short back-off up to the bound.
            auto pause = std::chrono::milliseconds(1);
            for (;;) {
                if (FileLock(s.fd, F_WRLCK, false)) break;
                if (errno != EAGAIN && errno != EACCES) {
                    s.local.unlock();
                    return WaitResult::Failed;
                }
                auto now = Steady::now();
                if (now >= deadline) {
                    s.local.unlock();
                    return WaitResult::Timeout;
                }
                std::this_thread::sleep_for(std::min<Steady::duration>(pause, deadline - now));
                pause = std::min(pause * 2, std::chrono::milliseconds(16));
            }
        }
        char mark = 0;
        abandoned = ::pread(s.fd, &mark, 1, 0) == 1 && mark == '1';
        const char held = '1';
        if (::pwrite(s.fd, &held, 1, 0) != 1) {
            FileLock(s.fd, F_UNLCK, false);
            s.local.unlock();
            return WaitResult::Failed;
        }
    }
    s.owner.store(me);
    s.depth = 1;
    return abandoned ? WaitResult::Abandoned : WaitResult::Signaled;
}

bool NamedMutex::Unlock() {
    if (!IsValid()) return false;
    NamedState& s = *impl_->state;
    if (s.owner.load() != std::this_thread::get_id()) return false;
    if (--s.depth > 0) return true;
    if (s.shared) {
        const char free = '0';
        (void)!::pwrite(s.fd, &free, 1, 0);
        FileLock(s.fd, F_UNLCK, false);
    }
    s.owner.store(std::thread::id());
    s.local.unlock();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Thread

namespace {

void ApplyPriority(ThreadPriority p) {
    if (p == ThreadPriority::Idle) {
        // The idle class for this thread alone; without it, the lowest nice value.
        sched_param none{};
        if (::sched_setscheduler(0, SCHED_IDLE, &none) == 0) return;
        p = ThreadPriority::Lowest;
    }
    int delta = 0;
    switch (p) {
        case ThreadPriority::Idle:
        case ThreadPriority::Lowest: delta = 10; break;
        case ThreadPriority::BelowNormal: delta = 5; break;
        case ThreadPriority::Normal: return;
        case ThreadPriority::AboveNormal: delta = -5; break;
        case ThreadPriority::Highest: delta = -10; break;
    }
    // Linux keeps a nice value per thread. Raising priority needs privileges; without them the
    // thread simply stays at normal priority.
    errno = 0;
    int base = ::getpriority(PRIO_PROCESS, 0);
    if (base == -1 && errno != 0) base = 0;
    int value = std::max(-20, std::min(19, base + delta));
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value);
}

}  // namespace

Thread::~Thread() {
    if (t_.joinable()) {
        if (t_.get_id() == std::this_thread::get_id())
            t_.detach();
        else
            t_.join();
    }
}

bool Thread::Start(std::function<void()> body, ThreadPriority priority) {
    if (running_.load() || !body) return false;
    if (t_.joinable()) t_.join();
    done_ = std::make_shared<Event>(true);
    running_.store(true);
    auto done = done_;
    try {
        t_ = std::thread([this, body = std::move(body), done, priority] {
            ApplyPriority(priority);
            body();
            running_.store(false);
            done->Set();
        });
    } catch (...) {
        running_.store(false);
        return false;
    }
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (!t_.joinable()) return true;
    if (t_.get_id() == std::this_thread::get_id()) return false;
    if (done_->Wait(timeoutMs) != WaitResult::Signaled) return false;
    t_.join();
    return true;
}

}  // namespace platform
