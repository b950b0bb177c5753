// CommPort on termios: raw line, poll() for as long as the comm time-out rules (serial_timeouts.h) say.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/devices/serial_port.h"
#include "serial_baud.h"
#include "serial_internal.h"
#include "serial_timeouts.h"

namespace platform::devices {

namespace {

// The line's own time: the monotonic clock in milliseconds. A test clock that stands still must not
// hold up a read that waits for a device; the rules themselves are tested on a test clock.
uint32_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps about every 49.7 days. Callers take unsigned differences such as Now() - start, which
    // stay right across the wrap.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

// Waits up to waitMs (kWaitForever: no limit) for fd to become ready for events. 1 ready, 0 the
// wait ended, -1 error (errno set; POLLHUP/POLLERR give EIO). The caller asks its time-out rules again
// after every 0.
int WaitReady(int fd, short events, uint32_t waitMs) {
    for (;;) {
        // One poll lasts 60 seconds at most, so a longer finite wait returns 0 early: 90000 ms
        // ends after 60000 and the caller asks its rules again.
        const int timeout = waitMs == kWaitForever ? 60000 : int(std::min<uint32_t>(waitMs, 60000));
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) {
            if (waitMs == kWaitForever) continue;
            return 0;
        }
        // Tested before the hang-up flags, so bytes that came in before the line dropped are still
        // read.
        if (p.revents & events) return 1;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            errno = EIO;
            return -1;
        }
    }
}

// EWOULDBLOCK and EAGAIN are one value on Linux, so the read and write loops must deal with EAGAIN
// before they come here, or an empty queue would turn into AccessDenied.
CommError FromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR: return CommError::NotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EWOULDBLOCK: return CommError::AccessDenied;
        case EBADF: return CommError::InvalidHandle;
        case ENOTTY: return CommError::InvalidFunction;
        case EINVAL: return CommError::InvalidParameter;
        default: return CommError::IoError;
    }
}

struct BaudCode {
    uint32_t rate;
    speed_t code;
};
// Used in both directions: SetSettings looks up the code for a rate, GetSettings the rate for a
// code. A rate missing here goes through SetCustomBaud.
constexpr BaudCode kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// ptys and some USB adapters have no modem lines; the kernel answers ENOTTY or EINVAL.
bool IsModemLineError(int err) { return err == ENOTTY || err == EINVAL; }

}  // namespace

void detail::EncodeLine(const CommSettings& s, termios* t) {
    // The control bits this function decides are cleared first, or a former parity or stop bit
    // would survive.
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The clamp guards the index: 5 bits take entry 0, CS5, and 8 bits entry 3, CS8. CLOCAL makes
    // the line ignore carrier, CREAD turns the receiver on, and HUPCL drops the modem lines at the
    // last close.
    t->c_cflag |= kSizes[std::clamp<int>(s.byteSize, 5, 8) - 5] | CLOCAL | CREAD | HUPCL;
    switch (s.parity) {
        case Parity::None: break;
        case Parity::Odd: t->c_cflag |= PARENB | PARODD; break;
        case Parity::Even: t->c_cflag |= PARENB; break;
        // With CMSPAR the parity bit is fixed, and PARODD picks which: set for mark, clear for
        // space.
        case Parity::Mark: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
        case Parity::Space: t->c_cflag |= PARENB | CMSPAR; break;
    }
    if (s.stopBits == StopBits::Two) t->c_cflag |= CSTOPB;
    if (s.outxCtsFlow) t->c_cflag |= CRTSCTS;
    t->c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP);
    if (s.checkParity && s.parity != Parity::None) t->c_iflag |= INPCK;
    // IXON lets a received XOFF stop our output; IXOFF has the driver send XOFF when the input
    // queue fills.
    if (s.outX) t->c_iflag |= IXON;
    if (s.inX) t->c_iflag |= IXOFF;
    t->c_cc[VSTART] = s.xonChar;
    t->c_cc[VSTOP] = s.xoffChar;
}

CommPort::~CommPort() { Close(); }

CommPort::CommPort(CommPort&& other) noexcept { *this = std::move(other); }

CommPort& CommPort::operator=(CommPort&& other) noexcept {
    if (this != &other) {
        // Our own port is let go before its descriptor and path are overwritten. The hold's user
        // count passes over with path_, so other is emptied without a release.
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        settings_ = other.settings_;
        timeouts_ = other.timeouts_;
        haveCounters_ = other.haveCounters_;
        framing_ = other.framing_;
        base_ = other.base_;
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

CommError CommPort::Open(std::u16string_view portName) {
    Close();
    std::string path;
    CommError e = ResolveSerialPort(portName, &path);
    if (e != CommError::None) return e;
    return OpenDevice(path);
}

// Opens the tty, takes it exclusively, makes the line raw and only then fills in the object, so
// each earlier return leaves the port closed.
CommError CommPort::OpenDevice(const std::string& devicePath) {
    Close();
    // O_NONBLOCK keeps the open from waiting for carrier and makes reads and writes return EAGAIN,
    // which the poll loops need; O_NOCTTY keeps the tty from becoming the controlling terminal.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return CommError::InvalidFunction;
    }
    // Exclusive like a comm port opened without sharing: flock holds between our own opens (also for
    // root, whom TIOCEXCL does not stop); TIOCEXCL keeps other programs' plain opens out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? CommError::AccessDenied : FromErrno(err);
    }
    ::ioctl(fd, TIOCEXCL);

    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        // TIOCEXCL marks the tty, not the descriptor, so it is lifted before the close; otherwise
        // others could stay locked out while some other descriptor keeps the tty open.
        int err = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return FromErrno(err);
    }
    // Raw line, speed kept; reads are driven by poll(), so VMIN/VTIME are 0.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | IUCLC);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        int err = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return FromErrno(err);
    }
    fd_ = fd;
    path_ = devicePath;
    detail::AttachAnswerHold(path_);
    timeouts_ = {};
    settings_ = {};
    framing_ = true;
    settings_.dtrControl = DtrControl::Enable;
    settings_.rtsControl = RtsControl::Enable;
    int lines = 0;
    // A port without modem lines fails here and keeps the Enable defaults.
    if (::ioctl(fd, TIOCMGET, &lines) == 0) {
        settings_.dtrControl = (lines & TIOCM_DTR) ? DtrControl::Enable : DtrControl::Disable;
        settings_.rtsControl = (lines & TIOCM_RTS) ? RtsControl::Enable : RtsControl::Disable;
    }
    settings_.outxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    // SetSettings demands that CTS flow and RTS handshake go together, so settings read here can
    // be written back.
    if (settings_.outxCtsFlow) settings_.rtsControl = RtsControl::Handshake;
    uint32_t ignored = 0;
    PendingErrors(&ignored, true);  // start the error word from now
    return CommError::None;
}

void CommPort::Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    // Needs path_, so it comes before the clear. The fd_ test above makes a second Close do
    // nothing.
    detail::ReleaseAnswerHold(path_);
    path_.clear();
}

CommError CommPort::GetSettings(CommSettings* out) const {
    if (fd_ < 0) return CommError::InvalidHandle;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return FromErrno(errno);
    // Starts from what was last set, for the parts a termios cannot tell, such as dtrControl and
    // abortOnError; the line's own state is then laid over it.
    CommSettings s = settings_;
    uint32_t rate = 0;
    // termios2 gives the exact number, also for a custom rate; the table is the fallback. An
    // unknown code keeps the stored rate.
    if (detail::GetBaud(fd_, &rate) == 0 && rate != 0) {
        s.baudRate = rate;
    } else {
        speed_t code = cfgetospeed(&t);
        for (const BaudCode& b : kBauds)
            if (b.code == code) s.baudRate = b.rate;
    }
    // A line that forces its own framing (a pty keeps 8 bits, no parity) reports what was asked, so that
    // settings read, changed and written back keep it.
    if (framing_) {
        switch (t.c_cflag & CSIZE) {
            case CS5: s.byteSize = 5; break;
            case CS6: s.byteSize = 6; break;
            case CS7: s.byteSize = 7; break;
            default: s.byteSize = 8; break;
        }
        if (!(t.c_cflag & PARENB))
            s.parity = Parity::None;
        else if (t.c_cflag & CMSPAR)
            s.parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
        else
            s.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    }
    s.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    s.checkParity = (t.c_iflag & INPCK) != 0;
    s.outX = (t.c_iflag & IXON) != 0;
    s.inX = (t.c_iflag & IXOFF) != 0;
    s.xonChar = t.c_cc[VSTART];
    s.xoffChar = t.c_cc[VSTOP];
    s.outxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    *out = s;
    return CommError::None;
}

CommError CommPort::SetSettings(const CommSettings& s) {
    if (fd_ < 0) return CommError::InvalidHandle;
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || uint8_t(s.parity) > 4 || uint8_t(s.stopBits) > 2 ||
        uint8_t(s.dtrControl) > 2 || uint8_t(s.rtsControl) > 3)
        return CommError::InvalidParameter;
    if ((s.outX || s.inX) && s.xonChar == s.xoffChar) return CommError::InvalidParameter;
    if (s.stopBits == StopBits::OnePointFive) return CommError::NotSupported;
    if (s.outxDsrFlow || s.dsrSensitivity) return CommError::NotSupported;
    // termios has one flag, CRTSCTS, for both halves, so neither can be had alone.
    if (s.outxCtsFlow != (s.rtsControl == RtsControl::Handshake)) return CommError::NotSupported;

    termios before{};
    if (::tcgetattr(fd_, &before) != 0) return FromErrno(errno);
    termios t = before;
    const BaudCode* code = nullptr;
    for (const BaudCode& b : kBauds)
        if (b.rate == s.baudRate) code = &b;
    if (code && cfsetspeed(&t, code->code) != 0) return CommError::InvalidParameter;
    detail::EncodeLine(s, &t);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return FromErrno(errno);
    termios after{};
    const tcflag_t frame = CSIZE | PARENB;
    // tcsetattr reports success when it could carry out just part of the request, so the result is
    // read back. A pty asked for 7 bits stays at 8; framing_ turns false and GetSettings reports
    // the 7 that were asked.
    framing_ = ::tcgetattr(fd_, &after) == 0 && (after.c_cflag & frame) == (t.c_cflag & frame);

    // Comes after tcsetattr, which would otherwise overwrite the custom rate.
    if (!code) {
        // No B-constant: ask the driver for the exact rate and check what it took.
        uint32_t got = 0;
        int err = detail::SetCustomBaud(fd_, s.baudRate);
        if (err == 0) err = detail::GetBaud(fd_, &got);
        // Up to 3 percent off is accepted: for 250000 the driver may differ by 7500 at most. The
        // 64-bit diff keeps the multiplication from overflowing.
        uint64_t diff = got > s.baudRate ? got - s.baudRate : s.baudRate - got;
        if (err != 0 || got == 0 || diff * 100 > uint64_t(s.baudRate) * 3) {
            ::tcsetattr(fd_, TCSANOW, &before);
            return CommError::NotSupported;
        }
    }
    CommError e = ApplyModemLines(s, false);
    if (e != CommError::None) {
        ::tcsetattr(fd_, TCSANOW, &before);
        return e;
    }
    // Stored last, so a refused request leaves the former settings in force.
    settings_ = s;
    return CommError::None;
}

// Changes just the named lines through TIOCMBIS and TIOCMBIC; an empty mask makes no call. Reports
// NotSupported for a port without modem lines, and the caller decides whether that matters.
CommError CommPort::ModemBits(int set, int clear) {
    if (set && ::ioctl(fd_, TIOCMBIS, &set) != 0)
        return IsModemLineError(errno) ? CommError::NotSupported : FromErrno(errno);
    if (clear && ::ioctl(fd_, TIOCMBIC, &clear) != 0)
        return IsModemLineError(errno) ? CommError::NotSupported : FromErrno(errno);
    return CommError::None;
}

CommError CommPort::ApplyModemLines(const CommSettings& s, bool strict) {
    // DTR counts as on for Handshake as well as Enable. RTS under Handshake is in neither mask,
    // because the driver moves it under CRTSCTS.
    int set = 0, clear = 0;
    (s.dtrControl == DtrControl::Disable ? clear : set) |= TIOCM_DTR;
    if (s.rtsControl == RtsControl::Enable)
        set |= TIOCM_RTS;
    else if (s.rtsControl != RtsControl::Handshake)
        clear |= TIOCM_RTS;  // disabled, or toggle between writes
    CommError e = ModemBits(set, clear);
    if (e == CommError::NotSupported && !strict) return CommError::None;  // a port without modem lines
    return e;
}

CommError CommPort::GetTimeouts(CommTimeouts* out) const {
    if (fd_ < 0) return CommError::InvalidHandle;
    *out = timeouts_;
    return CommError::None;
}

CommError CommPort::SetTimeouts(const CommTimeouts& t) {
    if (fd_ < 0) return CommError::InvalidHandle;
    timeouts_ = t;
    return CommError::None;
}

namespace detail {
namespace {
// Injected errors wait for the bytes they came with: a port reports them once a read has taken bytes
// after the injection, not at an error check that runs before the damaged answer reached it.
struct InjectedErrors {
    uint32_t waiting = 0;  // until the port takes bytes
    uint32_t arrived = 0;
};
std::mutex injectedMutex;
// Follows the size of the map so that NoteBytesArrived, which runs on each successful read, can
// leave without taking the lock when nothing was injected.
std::atomic<int> injectedPaths{0};
std::map<std::string, InjectedErrors>& Injected() {
    static std::map<std::string, InjectedErrors> errors;
    return errors;
}
}  // namespace

void InjectLineErrors(const std::string& devicePath, uint32_t errors) {
    std::lock_guard lock(injectedMutex);
    auto [it, added] = Injected().try_emplace(devicePath);
    if (added) ++injectedPaths;
    it->second.waiting |= errors;
}

void NoteBytesArrived(const std::string& devicePath) {
    if (injectedPaths.load() == 0) return;
    std::lock_guard lock(injectedMutex);
    auto it = Injected().find(devicePath);
    if (it == Injected().end()) return;
    it->second.arrived |= it->second.waiting;
    it->second.waiting = 0;
}

uint32_t TakeInjectedLineErrors(const std::string& devicePath, bool clear) {
    std::lock_guard lock(injectedMutex);
    auto it = Injected().find(devicePath);
    if (it == Injected().end()) return 0;
    const uint32_t errors = it->second.arrived;
    // Without clear the bits stay and are reported again. The entry goes only when both words are
    // empty, so errors still waiting for bytes survive a clear.
    if (clear) it->second.arrived = 0;
    if (it->second.arrived == 0 && it->second.waiting == 0) {
        Injected().erase(it);
        --injectedPaths;
    }
    return errors;
}
namespace {
// An answer hold lives in a shared memory object named after the pty, so that the device model may run
// in another process (devicesim) or in this one; the pty's side creates it, ports on the slave attach.
struct HoldState {
    // sent and heard are running totals, not queue lengths: bytes ports have written and bytes the
    // device has taken. An answer is owed while sent is ahead or answering is set. Each process
    // maps the same struct, so its layout must agree between them.
    std::atomic<uint64_t> sent;
    std::atomic<uint64_t> heard;
    std::atomic<uint32_t> answering;
    std::atomic<int32_t> owner;  // the process of the pty's side
};
// An atomic that needed a lock would keep it in each process's own memory and would not work
// across the mapping.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Shared memory names hold no slash but the first: "/dev/pts/4" gives "/vx-answer-hold-dev-pts-4".
// Both processes have to arrive at the same name.
std::string HoldName(const std::string& devicePath) {
    std::string name = "/vx-answer-hold";
    for (char c : devicePath) name.push_back(c == '/' ? '-' : c);
    return name;
}

struct HoldMapping {
    HoldState* state = nullptr;
    std::string name;
    bool created = false;
    // The creator also removes the name; processes that still have the object mapped keep their
    // memory.
    ~HoldMapping() {
        if (state) ::munmap(state, sizeof(HoldState));
        if (created) ::shm_unlink(name.c_str());
    }
    bool OwnerAlive() const {
        // Signal 0 sends nothing and just tests for the process; EPERM means it exists under
        // another user.
        const pid_t owner = state->owner.load();
        return owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM);
    }
    bool Owed() const { return state->sent.load() > state->heard.load() || state->answering.load() != 0; }
};

std::shared_ptr<HoldMapping> MapHold(const std::string& devicePath, bool create) {
    auto m = std::make_shared<HoldMapping>();
    m->name = HoldName(devicePath);
    if (create) ::shm_unlink(m->name.c_str());  // a stale one of a pty number used before
    const int fd =
        ::shm_open(m->name.c_str(), create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // Set as soon as the object exists, so that a failure further down makes the destructor remove
    // the name.
    m->created = create;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    // The new length reads as zeros, so the counters start at 0.
    if (ok && create) ok = ::ftruncate(fd, sizeof(HoldState)) == 0;
    // An attaching port may come between creation and ftruncate; touching a mapping past the
    // object's end would raise SIGBUS.
    if (ok && !create) ok = st.st_size >= off_t(sizeof(HoldState));
    void* at = ok ? ::mmap(nullptr, sizeof(HoldState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    m->state = static_cast<HoldState*>(at);
    if (create) m->state->owner = int32_t(::getpid());
    if (!m->OwnerAlive()) return nullptr;
    return m;
}

// users counts the creator and the open ports of this process on one path; the entry goes when it
// reaches 0.
struct HoldUse {
    std::shared_ptr<HoldMapping> mapping;
    int users = 0;
};
std::mutex holdMutex;
std::map<std::string, HoldUse>& Holds() {
    static std::map<std::string, HoldUse> holds;
    return holds;
}
// Returns a shared owner, so the mapping outlives a release that happens while the caller waits on
// it. The lock covers the lookup alone.
std::shared_ptr<HoldMapping> FindHold(const std::string& devicePath) {
    std::lock_guard lock(holdMutex);
    auto it = Holds().find(devicePath);
    return it == Holds().end() ? nullptr : it->second.mapping;
}
// Only a hung device model is waited for this long; the read then goes on with its own time-out.
constexpr uint32_t kAnswerHoldLimitMs = 30000;
}  // namespace

void CreateAnswerHold(const std::string& devicePath) {
    std::lock_guard lock(holdMutex);
    HoldUse& use = Holds()[devicePath];
    // A mapping made here is shared by a further creator; one that was only attached is replaced
    // by a fresh object.
    if (!use.mapping || !use.mapping->created) use.mapping = MapHold(devicePath, true);
    ++use.users;
    if (!use.mapping) Holds().erase(devicePath);
}

void AttachAnswerHold(const std::string& devicePath) {
    std::lock_guard lock(holdMutex);
    auto it = Holds().find(devicePath);
    if (it != Holds().end()) {
        ++it->second.users;
        return;
    }
    if (auto m = MapHold(devicePath, false)) Holds()[devicePath] = {m, 1};
}

void ReleaseAnswerHold(const std::string& devicePath) {
    std::lock_guard lock(holdMutex);
    auto it = Holds().find(devicePath);
    if (it != Holds().end() && --it->second.users <= 0) Holds().erase(it);
}

void NoteSentToHeldDevice(const std::string& devicePath, uint64_t bytes) {
    if (auto m = FindHold(devicePath)) m->state->sent += bytes;
}

// A port sends 8: sent 8, heard 0, owed. The device hears 8: the totals match but answering is 1,
// still owed. It reports 0: answering falls to 0 and readers go on.
void NoteHeardByHeldDevice(const std::string& devicePath, uint64_t bytes) {
    if (auto m = FindHold(devicePath)) {
        m->state->heard += bytes;
        m->state->answering = bytes > 0 ? 1 : 0;
    }
}

void SetAnswerOwed(const std::string& devicePath, bool owed) {
    if (auto m = FindHold(devicePath)) m->state->answering = owed ? 1 : 0;
}

// Runs after the output queue was flushed. Bytes thrown away there would never be heard, so the
// answer would stay owed: with sent 20 and heard 12, sent goes back to 12.
void ForgetUnheardBytes(const std::string& devicePath) {
    if (auto m = FindHold(devicePath)) {
        uint64_t sent = m->state->sent.load();
        const uint64_t heard = m->state->heard.load();
        while (sent > heard && !m->state->sent.compare_exchange_weak(sent, heard)) {
        }
    }
}

bool AnswerOwed(const std::string& devicePath) {
    const std::shared_ptr<HoldMapping> m = FindHold(devicePath);
    return m && m->Owed();
}

bool WaitWhileAnswerOwed(const std::string& devicePath, uint32_t* heldMs) {
    const std::shared_ptr<HoldMapping> m = FindHold(devicePath);
    if (!m || !m->Owed()) return false;
    const uint32_t start = Now();
    while (m->Owed() && m->OwnerAlive() && Now() - start < kAnswerHoldLimitMs) {
        // Half a millisecond. The state is plain shared memory with nothing to block on, so it is
        // looked at again in short sleeps.
        const timespec step{0, 500000};
        ::nanosleep(&step, nullptr);
    }
    *heldMs = Now() - start;
    return true;
}
}  // namespace detail

// Compares the driver's running counters with the copy in base_ and sets one bit per kind that
// moved: parity at 5 in base_ and 7 now gives kCommRxParity once. Without clear, base_ stays and
// the same bits come again.
void CommPort::PendingErrors(uint32_t* errors, bool clear) {
    *errors = 0;
    serial_icounter_struct c{};
    if (::ioctl(fd_, TIOCGICOUNT, &c) != 0) {
        haveCounters_ = false;
        *errors = detail::TakeInjectedLineErrors(path_, clear);  // no counters: only simulated errors
        return;
    }
    if (haveCounters_) {
        if (c.buf_overrun != base_.bufOverrun) *errors |= kCommRxOver;
        if (c.overrun != base_.overrun) *errors |= kCommOverrun;
        if (c.parity != base_.parity) *errors |= kCommRxParity;
        if (c.frame != base_.frame) *errors |= kCommFrame;
        if (c.brk != base_.brk) *errors |= kCommBreak;
    }
    if (clear || !haveCounters_) {
        // The order has to follow base_'s fields.
        base_ = {c.frame, c.overrun, c.parity, c.brk, c.buf_overrun};
        haveCounters_ = true;
    }
}

CommError CommPort::Read(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (fd_ < 0) return CommError::InvalidHandle;
    if (count == 0) return CommError::None;
    if (settings_.abortOnError) {
        uint32_t errors = 0;
        // Asked without clear, so reads keep failing until ClearErrors is called.
        PendingErrors(&errors, false);
        if (errors) return CommError::OperationAborted;
    }
    const CommTimeouts t = timeouts_;
    uint32_t start = Now();
    uint32_t lastByte = start;
    auto* out = static_cast<uint8_t*>(buffer);
    bool wasReady = false;
    for (;;) {
        ssize_t n = ::read(fd_, out + *got, count - *got);
        if (n == 0 && wasReady) return CommError::IoError;  // readable yet empty: the line hung up
        wasReady = false;
        if (n > 0) {
            *got += uint32_t(n);
            // Has to come before the return below, so that errors injected with these bytes are
            // due by the time the caller checks.
            detail::NoteBytesArrived(path_);
            lastByte = Now();
            if (*got == count) return CommError::None;
            continue;  // take what else is queued before the rules decide
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return FromErrno(errno);
        // n == 0 on a raw tty with VMIN 0 means nothing there, like EAGAIN. While a simulated device of
        // this process owes its answer, the read's time stands still.
        if (uint32_t held = 0; detail::WaitWhileAnswerOwed(path_, &held)) {
            // Both marks move by the time held: with start 1000 and 300 ms held, at 1350 the rules
            // see 50 ms gone, not 350.
            start += held;
            lastByte += held;
            continue;
        }
        const SerialWait w = NextReadWait(t, count, *got, start, lastByte, Now());
        if (w.returnNow) return CommError::None;
        int r = WaitReady(fd_, POLLIN, w.waitMs);
        if (r < 0) return FromErrno(errno);
        wasReady = r > 0;
    }
}

CommError CommPort::Write(const void* data, uint32_t count, uint32_t* written) {
    *written = 0;
    if (fd_ < 0) return CommError::InvalidHandle;
    if (count == 0) return CommError::None;
    if (settings_.abortOnError) {
        uint32_t errors = 0;
        PendingErrors(&errors, false);
        if (errors) return CommError::OperationAborted;
    }
    const CommTimeouts t = timeouts_;
    const uint32_t start = Now();
    const bool toggle = settings_.rtsControl == RtsControl::Toggle;
    // RTS toggling is best effort: a line without RTS (a pseudo-terminal) still sends.
    if (toggle) static_cast<void>(ModemBits(TIOCM_RTS, 0));

    const auto* in = static_cast<const uint8_t*>(data);
    CommError result = CommError::None;
    while (*written < count) {
        ssize_t n = ::write(fd_, in + *written, count - *written);
        if (n > 0) {
            *written += uint32_t(n);
            detail::NoteSentToHeldDevice(path_, uint64_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            result = FromErrno(errno);
            break;
        }
        const SerialWait w = NextWriteWait(t, count, start, Now());
        if (w.returnNow) break;  // time-out: success with what was written
        int r = WaitReady(fd_, POLLOUT, w.waitMs);
        if (r == 0) continue;
        if (r < 0) {
            result = FromErrno(errno);
            break;
        }
    }
    // Runs after an error or time-out as well. tcdrain waits for the last byte to leave; dropping
    // RTS sooner would cut off the end of the message.
    if (toggle) {
        ::tcdrain(fd_);
        static_cast<void>(ModemBits(0, TIOCM_RTS));
    }
    return result;
}

CommError CommPort::Drain() {
    if (fd_ < 0) return CommError::InvalidHandle;
    // Blocks until the output is sent; the port's time-outs do not apply.
    if (::tcdrain(fd_) != 0) return FromErrno(errno);
    return CommError::None;
}

CommError CommPort::Purge(uint32_t flags) {
    if (fd_ < 0) return CommError::InvalidHandle;
    if (flags & ~uint32_t(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear))
        return CommError::InvalidParameter;
    // There are no overlapped operations to abort; the clear flags discard the queues.
    int which = -1;
    // tcflush takes one selector, so both queues need TCIOFLUSH. With only abort flags, which
    // stays -1 and nothing is flushed.
    if ((flags & kPurgeRxClear) && (flags & kPurgeTxClear))
        which = TCIOFLUSH;
    else if (flags & kPurgeRxClear)
        which = TCIFLUSH;
    else if (flags & kPurgeTxClear)
        which = TCOFLUSH;
    if (which >= 0 && ::tcflush(fd_, which) != 0) return FromErrno(errno);
    if (flags & kPurgeTxClear) detail::ForgetUnheardBytes(path_);
    return CommError::None;
}

CommError CommPort::ClearErrors(uint32_t* errors, CommStatus* status) {
    if (fd_ < 0) return CommError::InvalidHandle;
    uint32_t word = 0;
    // Read with clear, so the errors are gone afterwards even when the caller passed no errors
    // pointer.
    PendingErrors(&word, true);
    if (errors) *errors = word;
    if (status) {
        CommStatus st;
        int n = 0;
        if (::ioctl(fd_, FIONREAD, &n) == 0 && n > 0) st.inQueue = uint32_t(n);
        n = 0;
        if (::ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0) st.outQueue = uint32_t(n);
        int lines = 0;
        // Output is held while CTS is off, which matters only under CTS flow control.
        if (settings_.outxCtsFlow && ::ioctl(fd_, TIOCMGET, &lines) == 0) st.ctsHold = !(lines & TIOCM_CTS);
        *status = st;
    }
    return CommError::None;
}

CommError CommPort::GetModemStatus(uint32_t* status) const {
    *status = 0;
    if (fd_ < 0) return CommError::InvalidHandle;
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0)
        return IsModemLineError(errno) ? CommError::NotSupported : FromErrno(errno);
    if (lines & TIOCM_CTS) *status |= kModemCtsOn;
    if (lines & TIOCM_DSR) *status |= kModemDsrOn;
    if (lines & TIOCM_RNG) *status |= kModemRingOn;
    if (lines & TIOCM_CAR) *status |= kModemRlsdOn;
    return CommError::None;
}

// Acts on the line alone and leaves settings_ as it is, so GetSettings still reports the
// configured DTR and RTS control.
CommError CommPort::SetLine(LineFunction f) {
    if (fd_ < 0) return CommError::InvalidHandle;
    switch (f) {
        case LineFunction::SetDtr: return ModemBits(TIOCM_DTR, 0);
        case LineFunction::ClearDtr: return ModemBits(0, TIOCM_DTR);
        case LineFunction::SetRts: return ModemBits(TIOCM_RTS, 0);
        case LineFunction::ClearRts: return ModemBits(0, TIOCM_RTS);
        case LineFunction::SetBreak:
            if (::ioctl(fd_, TIOCSBRK) != 0)
                return IsModemLineError(errno) ? CommError::NotSupported : FromErrno(errno);
            return CommError::None;
        case LineFunction::ClearBreak:
            if (::ioctl(fd_, TIOCCBRK) != 0)
                return IsModemLineError(errno) ? CommError::NotSupported : FromErrno(errno);
            return CommError::None;
    }
    return CommError::InvalidParameter;
}

}  // namespace platform::devices
