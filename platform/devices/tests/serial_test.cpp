// Serial ports on pty pairs: the slave end is the port (listed as COM7 in a private settings folder), the
// master end plays the device.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/pty.h"
#include "platform/devices/serial_port.h"
#include "platform/registry.h"
#include "platform/clock.h"
#include "serial_internal.h"
#include "serial_timeouts.h"
#include "testsupport/Sandbox.h"
#include "testsupport/Waits.h"

namespace dev = platform::devices;
namespace reg = platform::registry;
using dev::CommError;
using dev::kMaxDword;

namespace {

// Fixture for tests of one port on one pty. It keeps its own slave descriptor beside the one a
// CommPort opens by path; both refer to the same terminal, so termios and the input queue can be
// checked directly instead of trusting what the port reports. Because slave_ stays open, closing a
// port does not hang up the line.
class PtyPort : public ::testing::Test {
protected:
    // The sandbox comes first because registering COM7 writes to the settings. A failed assertion
    // here skips the test body but still runs TearDown, which therefore has to cope with
    // descriptors left at -1.
    void SetUp() override {
        settings_ = std::make_unique<testsupport::SettingsSandbox>();
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        slavePath_ = ::ttyname(slave_);
        ASSERT_EQ(dev::RegisterSerialPort(u"COM7", slavePath_), CommError::None);
    }
    void TearDown() override {
        // A test may close the master itself to play a hang-up and then set it to -1, so it is not
        // closed a second time here.
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        // The settings go last, after both descriptors are closed.
        settings_.reset();
    }

    // The device sends bytes.
    void Feed(const std::string& bytes) {
        // A short write counts as a failure; the payloads here are a few hundred bytes at most.
        // The assertion returns from this helper only, so the calling test runs on with the
        // failure recorded.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Waits (bounded) until the port's input queue holds n bytes: pty input arrives asynchronously.
    void WaitInput(int n) {
        testsupport::HangBound hang;
        int have = 0;
        // Three things end the loop: an ioctl that fails, enough bytes, or the bound. In the first
        // and last case the assertion below reports how many bytes were there.
        while (::ioctl(slave_, FIONREAD, &have) == 0 && have < n && !hang.Passed()) {
            pollfd p{slave_, POLLIN, 0};
            ::poll(&p, 1, 1);
            // With part of the input queued, poll reports readable at once instead of sleeping its
            // millisecond. Yielding gives the processor away while the rest arrives.
            if (have > 0) std::this_thread::yield();
        }
        ASSERT_GE(have, n);
    }
    // What the device received: exactly n bytes, or fewer when it hangs.
    std::string Receive(size_t n) {
        std::string out;
        testsupport::HangBound hang;
        // Bytes may come in several pieces, so they are gathered until n are there. A short result
        // is not reported here: the caller's comparison with the expected text fails on it.
        while (out.size() < n && !hang.Passed()) {
            pollfd p{master_, POLLIN, 0};
            // A quiet 50 ms, or a failed poll, goes back to the loop condition, so the bound is
            // checked even if nothing ever arrives.
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            // The size is capped at what is still missing, so bytes beyond n stay queued for the
            // next call. With 4096 wanted and 4000 already held, at most 96 are taken.
            ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    termios SlaveTermios() {
        // Read through the fixture's descriptor: line settings belong to the terminal and not to a
        // descriptor, so this shows what the port has set.
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }

    std::unique_ptr<testsupport::SettingsSandbox> settings_;
    // -1 means not open; TearDown closes only what is 0 or above.
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

using Clock = std::chrono::steady_clock;
// Whole milliseconds, cut and not rounded: 29.9 ms gives 29.
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST_F(PtyPort, NamesResolveThroughSerialComm) {
    reg::Key key;
    // The port list is kept in this key: the value name is the device and its text the port name.
    // Writing here directly makes entries that RegisterSerialPort would not have made.
    ASSERT_EQ(reg::Key::Open(reg::Root::LocalMachine, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", &key), reg::Status::Ok);
    ASSERT_EQ(key.SetString(u"\\Device\\Serial0", u"COM2"), reg::Status::Ok);  // a port with no host device
    ASSERT_EQ(key.SetDWord(u"junk", 5), reg::Status::Ok);                      // not a text: ignored
    ASSERT_EQ(dev::RegisterSerialPort(u"COM12", "ttyS9"), CommError::None);

    auto ports = dev::ListSerialPorts();
    // Three ports: COM7 from SetUp, then COM2 and COM12. They are expected in numeric order;
    // sorting by text would put COM12 first.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, u"COM2");
    EXPECT_EQ(ports[0].devicePath, "");
    EXPECT_EQ(ports[1].name, u"COM7");
    EXPECT_EQ(ports[1].devicePath, slavePath_);
    EXPECT_EQ(ports[2].name, u"COM12");
    // A bare device name is taken as a name under /dev, so "ttyS9" becomes "/dev/ttyS9".
    EXPECT_EQ(ports[2].devicePath, "/dev/ttyS9");

    // Case, a trailing colon and the device prefix make no difference to the lookup, alone or
    // together.
    for (std::u16string_view name : {u"COM7", u"com7", u"COM7:", u"\\\\.\\COM7", u"\\\\.\\com7:"}) {
        std::string path;
        EXPECT_EQ(dev::ResolveSerialPort(name, &path), CommError::None);
        EXPECT_EQ(path, slavePath_);
    }
    std::string path;
    // A port that is listed without a host device resolves like one that is not listed at all, and
    // so does the prefix with no name after it.
    EXPECT_EQ(dev::ResolveSerialPort(u"COM2", &path), CommError::NotFound);
    EXPECT_EQ(dev::ResolveSerialPort(u"COM9", &path), CommError::NotFound);
    EXPECT_EQ(dev::ResolveSerialPort(u"\\\\.\\", &path), CommError::NotFound);

    // Registering a port again moves it.
    ASSERT_EQ(dev::RegisterSerialPort(u"\\\\.\\COM12", "/dev/ttyUSB3"), CommError::None);
    ASSERT_EQ(dev::ResolveSerialPort(u"COM12", &path), CommError::None);
    EXPECT_EQ(path, "/dev/ttyUSB3");
    // Still three, so the second registration replaced the old entry of COM12, although it used
    // the prefixed form of the name.
    EXPECT_EQ(dev::ListSerialPorts().size(), 3u);
    // A path must be a bare name or absolute; "a/b" is neither, and an empty path is refused too.
    EXPECT_EQ(dev::RegisterSerialPort(u"COM5", "a/b"), CommError::InvalidParameter);
    EXPECT_EQ(dev::RegisterSerialPort(u"COM5", ""), CommError::InvalidParameter);
}

TEST_F(PtyPort, OpenIsExclusiveAndNeedsAnExistingTty) {
    dev::CommPort a, b;
    ASSERT_EQ(a.Open(u"\\\\.\\COM7"), CommError::None);
    EXPECT_TRUE(a.IsOpen());
    EXPECT_EQ(a.DevicePath(), slavePath_);
    // The fixture has the slave open all along and the first Open still succeeded, so this refusal
    // comes from the claim made by a and not from just any open descriptor. Once a is closed, the
    // same call on b succeeds.
    EXPECT_EQ(b.Open(u"COM7"), CommError::AccessDenied);
    EXPECT_FALSE(b.IsOpen());
    a.Close();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Open(u"COM7"), CommError::None);

    dev::CommPort c;
    EXPECT_EQ(c.Open(u"COM3"), CommError::NotFound);  // not listed
    // Listing does not check that the device exists; Open finds that out, and reports a missing
    // device just like an unlisted name.
    ASSERT_EQ(dev::RegisterSerialPort(u"COM3", (settings_->dir() / "missing").string()), CommError::None);
    EXPECT_EQ(c.Open(u"COM3"), CommError::NotFound);
    // An ordinary file can be opened but is no terminal, which gives a different error from a
    // missing path.
    std::ofstream(settings_->dir() / "plain") << "x";
    ASSERT_EQ(dev::RegisterSerialPort(u"COM3", (settings_->dir() / "plain").string()), CommError::None);
    EXPECT_EQ(c.Open(u"COM3"), CommError::InvalidFunction);
    EXPECT_FALSE(c.IsOpen());
}

TEST_F(PtyPort, OpenMakesTheLineRawAndKeepsItsSpeed) {
    // The line is put into cooked mode first, so that Open has something to undo. 1200 baud
    // differs from the speed a Linux pty starts with, which shows whether Open leaves the speed
    // alone.
    termios t = SlaveTermios();
    cfsetspeed(&t, B1200);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);

    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    t = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    // ONLCR is not checked because it has no effect once OPOST is off.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // Settings read back and written unchanged keep the speed.
    dev::CommSettings s;
    ASSERT_EQ(port.GetSettings(&s), CommError::None);
    EXPECT_EQ(s.baudRate, 1200u);
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    t = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
}

TEST_F(PtyPort, SettingsReachTheLine) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    struct Case {
        uint32_t baud;
        uint8_t size;
        dev::Parity parity;
        dev::StopBits stop;
        speed_t speed;
        tcflag_t csize;
        // The terminal spells mark and space parity with CMSPAR: together with PARODD it is mark,
        // without it space. Hence PARENB | PARODD | CMSPAR in the Mark row and PARENB | CMSPAR in
        // the Space row.
        tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
        bool cstopb;
    } cases[] = {
        {2400, 7, dev::Parity::None, dev::StopBits::Two, B2400, CS7, 0, true},
        {1200, 8, dev::Parity::Even, dev::StopBits::One, B1200, CS8, PARENB, false},
        {19200, 5, dev::Parity::Odd, dev::StopBits::One, B19200, CS5, PARENB | PARODD, false},
        {9600, 6, dev::Parity::Mark, dev::StopBits::Two, B9600, CS6, PARENB | PARODD | CMSPAR, true},
        {115200, 8, dev::Parity::Space, dev::StopBits::One, B115200, CS8, PARENB | CMSPAR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        dev::CommSettings s;
        s.baudRate = c.baud;
        s.byteSize = c.size;
        s.parity = c.parity;
        s.stopBits = c.stop;
        // Input parity checking is asked for in the rows that have a parity, so INPCK is expected
        // on in those and off in the first row.
        s.checkParity = c.parity != dev::Parity::None;
        // The encoding is checked on a plain termios first. The pty overrides the data size and
        // PARENB, so a mistake in those bits could not be seen on the line itself.
        termios line{};
        dev::detail::EncodeLine(s, &line);
        EXPECT_EQ(line.c_cflag & CSIZE, c.csize);
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((line.c_iflag & INPCK) != 0, s.checkParity);

        ASSERT_EQ(port.SetSettings(s), CommError::None);
        termios t = SlaveTermios();  // a pty keeps speed, stop bits and INPCK; it forces CS8 without PARENB
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, s.checkParity);
        // PARENB is left out of the comparison since the pty drops it; the other two parity bits
        // survive.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
        dev::CommSettings back;
        ASSERT_EQ(port.GetSettings(&back), CommError::None);
        EXPECT_EQ(back.baudRate, c.baud);
        // The pty reports CS8 whatever was asked, yet the first row must read back as 7 data bits.
        // The port therefore cannot take this field from the line alone, and the same goes for
        // parity, whose PARENB is lost.
        EXPECT_EQ(back.byteSize, c.size);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.stopBits, c.stop);
    }

    // Flow control.
    dev::CommSettings s;
    // Hardware flow control is one switch, CRTSCTS, that covers both directions. CTS flow and the
    // RTS handshake are thus set together; either one alone is refused, as
    // RefusedSettingsLeaveTheLineAlone shows.
    s.outxCtsFlow = true;
    s.rtsControl = dev::RtsControl::Handshake;
    s.outX = s.inX = true;
    // Printable characters in place of the usual control codes, so a port that left the terminal's
    // default start and stop characters in place would be caught.
    s.xonChar = 0x21;
    s.xoffChar = 0x22;
    s.xonLim = 500;
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    termios t = SlaveTermios();
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 0x21);
    EXPECT_EQ(t.c_cc[VSTOP], 0x22);
    dev::CommSettings back;
    ASSERT_EQ(port.GetSettings(&back), CommError::None);
    EXPECT_TRUE(back.outxCtsFlow);
    EXPECT_EQ(back.rtsControl, dev::RtsControl::Handshake);
    // A termios has no field for this limit, so the value has to come back from what the port
    // remembers.
    EXPECT_EQ(back.xonLim, 500);

    // The handshake the instrument drivers ask for (DTR handshake, RTS toggle) is taken.
    s = {};
    // Neither mode has a termios flag. They are accepted and the line ends up without flow
    // control, which also shows that CRTSCTS, IXON and IXOFF from the settings before are taken
    // off again.
    s.dtrControl = dev::DtrControl::Handshake;
    s.rtsControl = dev::RtsControl::Toggle;
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    t = SlaveTermios();
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(PtyPort, RefusedSettingsLeaveTheLineAlone) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    dev::CommSettings good;
    good.baudRate = 2400;
    ASSERT_EQ(port.SetSettings(good), CommError::None);
    termios before = SlaveTermios();

    // Builds a row from the good settings with one thing changed. The speed also moves from 2400
    // to 9600, so a port that applied part of a refused request would give itself away by the
    // line's speed.
    auto with = [&](auto change) {
        dev::CommSettings s = good;
        s.baudRate = 9600;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        dev::CommSettings s;
        // InvalidParameter marks values that make no sense, such as 9 data bits or equal XON and
        // XOFF characters. NotSupported marks requests that are meaningful but cannot be expressed
        // on this kind of line.
        CommError expected;
    } cases[] = {
        {"1.5 stop bits", with([](auto& s) { s.stopBits = dev::StopBits::OnePointFive; }), CommError::NotSupported},
        {"9 data bits", with([](auto& s) { s.byteSize = 9; }), CommError::InvalidParameter},
        {"4 data bits", with([](auto& s) { s.byteSize = 4; }), CommError::InvalidParameter},
        {"baud 0", with([](auto& s) { s.baudRate = 0; }), CommError::InvalidParameter},
        {"parity 5", with([](auto& s) { s.parity = dev::Parity(5); }), CommError::InvalidParameter},
        {"CTS flow alone", with([](auto& s) { s.outxCtsFlow = true; }), CommError::NotSupported},
        {"RTS handshake alone", with([](auto& s) { s.rtsControl = dev::RtsControl::Handshake; }),
         CommError::NotSupported},
        {"DSR flow", with([](auto& s) { s.outxDsrFlow = true; }), CommError::NotSupported},
        {"XON = XOFF", with([](auto& s) { s.outX = true, s.xonChar = s.xoffChar = 0x11; }),
         CommError::InvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(port.SetSettings(c.s), c.expected);
        termios t = SlaveTermios();
        // Compared after each row and not just at the end, so the trace names the request that
        // disturbed the line.
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
        EXPECT_EQ(t.c_cflag, before.c_cflag);
        EXPECT_EQ(t.c_iflag, before.c_iflag);
    }
    dev::CommSettings back;
    ASSERT_EQ(port.GetSettings(&back), CommError::None);
    // The remembered settings must stay as they were too, not only the line.
    EXPECT_EQ(back.baudRate, 2400u);
}

TEST_F(PtyPort, NonStandardBaudRate) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    dev::CommSettings s;
    // There is no B constant for 250000, so the rate has to be passed to the kernel as a number. A
    // kernel that will not take that skips the test.
    s.baudRate = 250000;
    CommError e = port.SetSettings(s);
    if (e == CommError::NotSupported) GTEST_SKIP() << "this kernel's pty takes no BOTHER rates";
    ASSERT_EQ(e, CommError::None);
    dev::CommSettings back;
    ASSERT_EQ(port.GetSettings(&back), CommError::None);
    EXPECT_EQ(back.baudRate, 250000u);
    // Back to a standard rate: tcgetattr sees the B-constant again.
    s.baudRate = 4800;
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    termios t = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
}

TEST_F(PtyPort, WriteAndReadExactBytesAcrossThePair) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    dev::CommSettings s;
    ASSERT_EQ(port.SetSettings(s), CommError::None);

    std::string all;
    // All 256 byte values, then mixed line ends: 260 bytes. Among them are NUL, the usual
    // interrupt and end-of-file characters, XON and XOFF, and the CR and LF that a cooked line
    // would translate, so any processing left on would lose or change something.
    for (int i = 0; i < 256; ++i) all += char(i);
    all += "\r\n\n\r";
    uint32_t written = 0;
    ASSERT_EQ(port.Write(all.data(), uint32_t(all.size()), &written), CommError::None);
    EXPECT_EQ(written, all.size());
    EXPECT_EQ(Receive(all.size()), all);

    dev::CommTimeouts t;
    // A constant alone gives 5 seconds in total, whatever the request size. A full buffer ends the
    // read earlier, so the limit matters only if bytes go missing.
    t.readTotalConstant = 5000;
    ASSERT_EQ(port.SetTimeouts(t), CommError::None);
    Feed(all);
    std::string got(all.size(), '\0');
    uint32_t n = 0;
    ASSERT_EQ(port.Read(got.data(), uint32_t(got.size()), &n), CommError::None);
    EXPECT_EQ(n, all.size());
    EXPECT_EQ(got, all);

    dev::CommTimeouts back;
    ASSERT_EQ(port.GetTimeouts(&back), CommError::None);
    EXPECT_EQ(back.readTotalConstant, 5000u);

    // The handshake an interface probe asks for (DTR handshake, RTS toggle, abort on error) still carries
    // bytes on a line without modem lines.
    ASSERT_TRUE(dev::BuildCommSettings("COM7: baud=19200 parity=N data=8 stop=1", &s));
    s.dtrControl = dev::DtrControl::Handshake;
    s.rtsControl = dev::RtsControl::Toggle;
    s.abortOnError = true;
    // Equal characters pass here, where XON/XOFF flow is not asked for; with outX on, the same
    // equality is an InvalidParameter.
    s.xonChar = s.xoffChar = 0;
    s.xonLim = s.xoffLim = 500;
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    ASSERT_EQ(port.Write("\x01", 1, &written), CommError::None);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(Receive(1), std::string("\x01"));
    Feed("ready!");
    // Exactly the six bytes sent are requested, so the read ends by being full and not by the 5
    // second limit set above.
    ASSERT_EQ(port.Read(got.data(), 6, &n), CommError::None);
    EXPECT_EQ(got.substr(0, n), "ready!");
}

// The comm time-out rules as a table on a test clock (started just before the 32-bit tick wraps):
// a read of `count` bytes, `got` of them so far, the last `sinceByte` ms ago, `elapsed` ms after the
// read began, with the queue empty.
TEST(SerialTimeouts, ReadRulesTable) {
    constexpr uint32_t F = dev::kWaitForever;
    // Rows worth tracing: the total uses the requested count, not what is left, so 20 + 10 * 3
    // stays 50 with one byte already there. For the nearer of two limits, 100 - 90 leaves 10 and
    // 30 - 5 leaves 25, so the wait is 10. In the row near 2^32 the product no longer fits 32
    // bits; the wait is held one below the value for "for ever", so a finite limit cannot turn
    // into an endless one.
    struct Case {
        const char* rule;
        // The order is read interval, read multiplier, read constant, write multiplier, write
        // constant.
        dev::CommTimeouts t;
        uint32_t count, got, elapsed, sinceByte;
        bool returnNow;
        uint32_t waitMs;
    } cases[] = {
        {"MAX/0/0: at once, empty", {kMaxDword, 0, 0, 0, 0}, 10, 0, 0, 0, true, 0},
        {"MAX/0/0: at once with what is there", {kMaxDword, 0, 0, 0, 0}, 10, 3, 0, 0, true, 0},
        {"MAX/MAX/C: nothing yet waits C", {kMaxDword, kMaxDword, 30, 0, 0}, 10, 0, 0, 0, false, 30},
        {"MAX/MAX/C: the rest of C", {kMaxDword, kMaxDword, 30, 0, 0}, 10, 0, 12, 0, false, 18},
        {"MAX/MAX/C: C has passed", {kMaxDword, kMaxDword, 30, 0, 0}, 10, 0, 30, 0, true, 0},
        {"MAX/MAX/C: the first bytes end it", {kMaxDword, kMaxDword, 5000, 0, 0}, 10, 2, 40, 0, true, 0},
        {"MAX/M/C: waits C + M*n", {kMaxDword, 10, 20, 0, 0}, 3, 0, 0, 0, false, 50},
        {"MAX/M/C: the first bytes end it", {kMaxDword, 1000, 5000, 0, 0}, 3, 1, 40, 0, true, 0},
        {"MAX/x/MAX: until full", {kMaxDword, 0, kMaxDword, 0, 0}, 5, 2, 100000, 0, false, F},
        {"MAX/x/MAX: full", {kMaxDword, 0, kMaxDword, 0, 0}, 5, 5, 0, 0, true, 0},
        {"total C + M*n", {0, 10, 20, 0, 0}, 3, 1, 0, 0, false, 50},
        {"total C + M*n has passed", {0, 10, 20, 0, 0}, 3, 1, 50, 0, true, 0},
        {"total: a full buffer returns at once", {0, 0, 5000, 0, 0}, 5, 5, 0, 0, true, 0},
        {"total near 2^32 ms", {0, kMaxDword - 1, 0, 0, 0}, 3, 0, 0, 0, false, F - 1},
        {"interval: nothing yet waits for ever", {30, 0, 0, 0, 0}, 10, 0, 5000, 0, false, F},
        {"interval after the last byte", {30, 0, 0, 0, 0}, 10, 3, 100, 10, false, 20},
        {"interval has passed", {30, 0, 0, 0, 0}, 10, 3, 100, 30, true, 0},
        {"total ends an interval read", {1000, 0, 40, 0, 0}, 10, 0, 40, 0, true, 0},
        {"the nearer of total and interval", {30, 0, 100, 0, 0}, 10, 2, 90, 5, false, 10},
        {"all zero: until full", {0, 0, 0, 0, 0}, 5, 2, 100000, 100000, false, F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // 256 ms before the tick wraps, so the rows with a long elapsed time cross it: 5000 ms
        // after 0xFFFFFF00 the tick reads 0x1288. Only an unsigned difference of ticks gives the
        // right elapsed time there.
        platform::ManualClock clock(0xFFFFFF00u);
        const uint32_t start = clock.TickCount();
        // The time is advanced in two steps to place the last byte. With 100 elapsed and 10 since
        // the byte, it lands 90 ms after the start; an interval of 30 then has 20 left.
        clock.Advance(c.elapsed - c.sinceByte);
        const uint32_t lastByte = clock.TickCount();
        clock.Advance(c.sinceByte);
        const dev::SerialWait w = dev::NextReadWait(c.t, c.count, c.got, start, lastByte, clock.TickCount());
        EXPECT_EQ(w.returnNow, c.returnNow);
        // The wait is meaningful only when the read has to go on, so it is not compared otherwise.
        if (!c.returnNow) {
            EXPECT_EQ(w.waitMs, c.waitMs);
        }
    }
}

TEST(SerialTimeouts, WriteRulesTable) {
    struct Case {
        dev::CommTimeouts t;
        uint32_t count, elapsed;
        bool returnNow;
        uint32_t waitMs;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 100, 100000, false, dev::kWaitForever},
        {{0, 0, 0, 2, 30}, 10, 0, false, 50},
        {{0, 0, 0, 2, 30}, 10, 49, false, 1},
        {{0, 0, 0, 2, 30}, 10, 50, true, 0},
    };
    for (const Case& c : cases) {
        // Only 16 ms before the wrap, so the rows at 49 and 50 ms have start and now on opposite
        // sides of it.
        platform::ManualClock clock(0xFFFFFFF0u);
        const uint32_t start = clock.TickCount();
        clock.Advance(c.elapsed);
        const dev::SerialWait w = dev::NextWriteWait(c.t, c.count, start, clock.TickCount());
        EXPECT_EQ(w.returnNow, c.returnNow) << c.elapsed;
        if (!c.returnNow) {
            EXPECT_EQ(w.waitMs, c.waitMs);
        }
    }
}

// The port follows its rules on a pty: what is queued comes at once, a short total ends an empty read.
TEST_F(PtyPort, ReadsFollowTheTimeoutRules) {
    // The long values of 60000 belong to rows that must end for another reason, so a rule that is
    // missed shows up as a minute's stall. The short ones of 5 are the limits that really end a
    // read.
    struct Case {
        const char* rule;
        dev::CommTimeouts t;
        std::string before;  // in the queue when the read starts
        uint32_t request;
        uint32_t expected;
    } cases[] = {
        {"MAX/0/0, empty: at once", {kMaxDword, 0, 0, 0, 0}, "", 10, 0},
        {"MAX/0/0: what is there", {kMaxDword, 0, 0, 0, 0}, "abc", 10, 3},
        {"MAX/MAX/C: bytes there return at once", {kMaxDword, kMaxDword, 60000, 0, 0}, "abc", 10, 3},
        {"MAX/MAX/C: nothing ends after C", {kMaxDword, kMaxDword, 5, 0, 0}, "", 10, 0},
        {"total: a full buffer returns at once", {0, 0, 60000, 0, 0}, "abcde", 5, 5},
        {"interval after the last byte", {5, 0, 0, 0, 0}, "abc", 10, 3},
        {"total ends an interval read", {60000, 0, 5, 0, 0}, "", 10, 0},
    };
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each row starts with an empty queue, so bytes that a failed row left behind do not upset
        // the next one.
        ASSERT_EQ(port.Purge(dev::kPurgeRxClear), CommError::None);
        ASSERT_EQ(port.SetTimeouts(c.t), CommError::None);
        if (!c.before.empty()) {
            Feed(c.before);
            // Without this a MAX/0/0 read could run before the bytes have crossed the pty and
            // rightly return nothing.
            WaitInput(int(c.before.size()));
        }
        char buf[64] = {};
        // Starts at a count that no row expects, so a Read that leaves it unset is noticed even
        // where 0 is right.
        uint32_t n = 99;
        EXPECT_EQ(port.Read(buf, c.request, &n), CommError::None);
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(std::string(buf, n), c.before.substr(0, n));
    }
}

TEST_F(PtyPort, WriteTimeoutEndsAWriteThatCannotFinish) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    dev::CommTimeouts t;
    // With the multiplier at 0 the limit is 30 ms in total, however many bytes are to be written.
    t.writeTotalConstant = 30;
    ASSERT_EQ(port.SetTimeouts(t), CommError::None);
    std::vector<char> big(4 << 20, 'w');  // far more than a pty buffers; nobody reads the other end
    uint32_t written = 0;
    testsupport::ProcessorChance chance;
    auto start = Clock::now();
    // Running out of time is not an error: the call returns None and only the written count, above
    // 0 but short of 4194304, tells the caller that bytes are left over.
    ASSERT_EQ(port.Write(big.data(), uint32_t(big.size()), &written), CommError::None);
    int64_t ms = MsSince(start);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    // Slightly under 30, since the port's clock and this one need not round alike.
    EXPECT_GE(ms, 28);
    // Ended by its time-out: the program's own time counts, however long a loaded machine kept it waiting.
    EXPECT_LE(chance.Sample(), 300u) << chance.Said();
    // (A pty hands written bytes straight to the other end, so there is no transmit queue to look at.)
    EXPECT_EQ(port.Purge(dev::kPurgeTxClear | dev::kPurgeTxAbort), CommError::None);
}

TEST_F(PtyPort, PurgeAndQueueCounts) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    Feed("hello");
    // The count is exact only once all five bytes have arrived, so the status must not be asked
    // for earlier.
    WaitInput(5);
    uint32_t errors = 99;
    dev::CommStatus st;
    ASSERT_EQ(port.ClearErrors(&errors, &st), CommError::None);
    EXPECT_EQ(errors, 0u);  // ptys count no line errors
    EXPECT_EQ(st.inQueue, 5u);
    EXPECT_FALSE(st.ctsHold);

    ASSERT_EQ(port.Purge(dev::kPurgeRxClear | dev::kPurgeRxAbort), CommError::None);
    ASSERT_EQ(port.ClearErrors(&errors, &st), CommError::None);
    EXPECT_EQ(st.inQueue, 0u);
    // These time-outs make a read return at once with whatever is queued. Getting nothing shows
    // that the purge removed the bytes and did not merely reset a count.
    ASSERT_EQ(port.SetTimeouts({kMaxDword, 0, 0, 0, 0}), CommError::None);
    char buf[8];
    uint32_t n = 99;
    ASSERT_EQ(port.Read(buf, sizeof buf, &n), CommError::None);
    EXPECT_EQ(n, 0u);
    // A bit outside the known purge flags is refused.
    EXPECT_EQ(port.Purge(0x10), CommError::InvalidParameter);
}

// A simulated device reports a line error on its pty with the bytes it sends next: the port open on that
// slave sees it in its error word once a read has taken those bytes, and once (abort-on-error reads
// refuse until it is cleared); a check before the bytes came, and a port on another pty, see nothing.
TEST(PtyLineErrors, AnInjectedFramingErrorComesWithTheNextBytesToThatPortOnly) {
    // Two separate pairs: one gets the error, the other shows that it does not spread.
    dev::PseudoTerminal line, other;
    ASSERT_TRUE(line.Open(nullptr));
    ASSERT_TRUE(other.Open(nullptr));
    dev::CommPort port, bystander;
    // OpenDevice takes the device path itself, so this test needs no port list and no settings
    // sandbox.
    ASSERT_EQ(port.OpenDevice(line.SlavePath()), CommError::None);
    ASSERT_EQ(bystander.OpenDevice(other.SlavePath()), CommError::None);
    dev::CommSettings s;
    ASSERT_EQ(port.GetSettings(&s), CommError::None);
    // With this on, an error that is still pending makes reads fail, which lets the test see from
    // outside when the error is set and when it is cleared.
    s.abortOnError = true;
    ASSERT_EQ(port.SetSettings(s), CommError::None);
    ASSERT_EQ(port.SetTimeouts({kMaxDword, 0, 0, 0, 0}), CommError::None);

    line.InjectLineErrors(dev::kCommFrame);
    uint32_t errors = 99;
    ASSERT_EQ(port.ClearErrors(&errors), CommError::None);
    EXPECT_EQ(errors, 0u);  // the damaged bytes have not come yet
    const uint8_t answer[2] = {'o', 'k'};
    ASSERT_TRUE(line.Write(answer, sizeof answer));
    char buf[4];
    uint32_t n = 0;
    // The read that takes the damaged bytes still succeeds and hands them over; the error it picks
    // up stops the next one.
    ASSERT_EQ(port.Read(buf, sizeof buf, &n), CommError::None);
    EXPECT_EQ(std::string(buf, n), "ok");
    EXPECT_EQ(port.Read(buf, sizeof buf, &n), CommError::OperationAborted);
    // The other port is asked while the error is still pending on the first, before anything has
    // cleared it.
    ASSERT_EQ(bystander.ClearErrors(&errors), CommError::None);
    EXPECT_EQ(errors, 0u);
    // Asking for the errors also clears them: the first call gives the framing error, the second
    // 0, and after that reads are accepted again.
    ASSERT_EQ(port.ClearErrors(&errors), CommError::None);
    EXPECT_EQ(errors, uint32_t(dev::kCommFrame));
    ASSERT_EQ(port.ClearErrors(&errors), CommError::None);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(port.Read(buf, sizeof buf, &n), CommError::None);
}

// A device model served from a thread that is slow to answer (here on purpose, on a busy machine for
// want of a processor): with the hold on, the port's read time-out starts only once the answer is given,
// so a short protocol time-out still gets it; a request the model leaves unanswered still times out.
TEST(PtyAnswerHold, AReadWaitsForTheAnswerOwedThenKeepsItsTimeOut) {
    dev::PseudoTerminal line;
    ASSERT_TRUE(line.Open(nullptr));
    // Set before the first request is written, so the hold already covers the first answer.
    line.HoldReadersWhileAnswering();
    dev::CommPort port;
    ASSERT_EQ(port.OpenDevice(line.SlavePath()), CommError::None);
    // 20 ms in total, far below the 300 ms the model takes. Without the hold, the read after '?'
    // would end empty.
    ASSERT_EQ(port.SetTimeouts({0, 0, 20, 0, 0}), CommError::None);
    // Written by the test and read by the model's thread, hence atomic.
    std::atomic<bool> quit{false};
    std::thread model([&] {
        while (!quit) {
            uint8_t request[8];
            const size_t n = line.Read(request, sizeof request);
            // Nothing to read comes back as 0, so the loop sleeps a millisecond and looks at quit
            // again; that is also how it notices the end of the test.
            if (n == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (request[0] != '?') continue;                              // heard, not answered
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // far past the read's 20 ms
            const uint8_t answer = '!';
            line.Write(&answer, 1);
        }
    });
    uint32_t n = 0;
    for (const char request : {'?', 'x'}) {
        SCOPED_TRACE(request);
        ASSERT_EQ(port.Write(&request, 1, &n), CommError::None);
        // Room for two bytes while the model sends at most one, so the buffer does not fill and
        // both reads end by the 20 ms limit: after '?' with the answer in hand, after 'x' with
        // nothing.
        char reply[2] = {};
        ASSERT_EQ(port.Read(reply, sizeof reply, &n), CommError::None);
        EXPECT_EQ(std::string(reply, n), request == '?' ? "!" : "");
    }
    quit = true;
    // The thread uses line and quit by reference, so it has to finish before they go out of scope.
    model.join();
}

TEST_F(PtyPort, ModemLinesAndBreak) {
    dev::CommPort port;
    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    // Break is accepted on a pty (no line to drive).
    EXPECT_EQ(port.SetLine(dev::LineFunction::SetBreak), CommError::None);
    EXPECT_EQ(port.SetLine(dev::LineFunction::ClearBreak), CommError::None);
    // Settings apply on a port without modem lines; direct line changes say they cannot.
    dev::CommSettings s;
    s.dtrControl = dev::DtrControl::Enable;
    s.rtsControl = dev::RtsControl::Enable;
    EXPECT_EQ(port.SetSettings(s), CommError::None);
    // This call doubles as the probe for modem lines. If it is not supported, the status query has
    // to say the same, and the rest is skipped.
    CommError e = port.SetLine(dev::LineFunction::SetDtr);
    if (e == CommError::NotSupported) {
        uint32_t status = 0;
        EXPECT_EQ(port.GetModemStatus(&status), CommError::NotSupported);
        GTEST_SKIP() << "this pty has no modem lines";
    }
    ASSERT_EQ(e, CommError::None);
    int lines = 0;
    // Asked of the kernel through the fixture's descriptor, so the check does not rest on the
    // port's own answer.
    ASSERT_EQ(::ioctl(slave_, TIOCMGET, &lines), 0);
    EXPECT_NE(lines & TIOCM_DTR, 0);
    ASSERT_EQ(port.SetLine(dev::LineFunction::ClearDtr), CommError::None);
    ASSERT_EQ(port.SetLine(dev::LineFunction::SetRts), CommError::None);
    // One look after two changes: DTR is off and RTS on, so switching one leaves the other alone.
    ASSERT_EQ(::ioctl(slave_, TIOCMGET, &lines), 0);
    EXPECT_EQ(lines & TIOCM_DTR, 0);
    EXPECT_NE(lines & TIOCM_RTS, 0);
    ASSERT_EQ(port.SetLine(dev::LineFunction::ClearRts), CommError::None);
    uint32_t status = 0;
    EXPECT_EQ(port.GetModemStatus(&status), CommError::None);
}

TEST_F(PtyPort, HangUpIsAnErrorAndClosedPortsRefuse) {
    dev::CommPort port;
    char buf[4];
    uint32_t n = 0;
    // A port that was never opened answers InvalidHandle from each call, before any time-out or
    // argument matters.
    EXPECT_EQ(port.Read(buf, 4, &n), CommError::InvalidHandle);
    EXPECT_EQ(port.Write(buf, 4, &n), CommError::InvalidHandle);
    EXPECT_EQ(port.Purge(dev::kPurgeRxClear), CommError::InvalidHandle);
    dev::CommSettings s;
    EXPECT_EQ(port.SetSettings(s), CommError::InvalidHandle);

    ASSERT_EQ(port.Open(u"COM7"), CommError::None);
    // All zero means reading until the buffer is full, so only the hang-up can end the read below.
    ASSERT_EQ(port.SetTimeouts({0, 0, 0, 0, 0}), CommError::None);  // would wait for ever
    ::close(master_);
    // Tells TearDown that this descriptor is already closed.
    master_ = -1;
    // A lost device must not look like a time-out, which returns None with 0 bytes.
    EXPECT_EQ(port.Read(buf, 4, &n), CommError::IoError);
    EXPECT_EQ(n, 0u);
}

TEST(CommSettingsText, ModeTexts) {
    dev::CommSettings s;
    ASSERT_TRUE(dev::BuildCommSettings("COM1: baud=2400 parity=N data=7 stop=2", &s));
    EXPECT_EQ(s.baudRate, 2400u);
    EXPECT_EQ(s.parity, dev::Parity::None);
    EXPECT_EQ(s.byteSize, 7);
    EXPECT_EQ(s.stopBits, dev::StopBits::Two);

    s = {};
    s.dtrControl = dev::DtrControl::Handshake;
    // The colon after the port may be missing and case does not matter. The short rate 19 stands
    // for 19200, and naming a parity also turns parity checking on. 1.5 stop bits are valid as
    // text, although SetSettings refuses them on a pty.
    ASSERT_TRUE(dev::BuildCommSettings("com12 baud=19 parity=e data=8 stop=1.5 rts=tg octs=off", &s));
    EXPECT_EQ(s.baudRate, 19200u);
    EXPECT_EQ(s.parity, dev::Parity::Even);
    EXPECT_TRUE(s.checkParity);
    EXPECT_EQ(s.stopBits, dev::StopBits::OnePointFive);
    EXPECT_EQ(s.rtsControl, dev::RtsControl::Toggle);
    EXPECT_EQ(s.dtrControl, dev::DtrControl::Handshake);  // not named: kept

    s = {};
    // The short form goes by position: rate, parity, data bits, stop bits, then an optional flow
    // letter. The x turns on XON/XOFF in both directions.
    ASSERT_TRUE(dev::BuildCommSettings("COM2: 9600,m,5,2,x", &s));
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.parity, dev::Parity::Mark);
    EXPECT_EQ(s.byteSize, 5);
    EXPECT_TRUE(s.outX && s.inX);
    // The port name may be left out altogether, and a rate outside the standard ones is taken as
    // it stands.
    ASSERT_TRUE(dev::BuildCommSettings("baud=250000", &s));
    EXPECT_EQ(s.baudRate, 250000u);

    // Each text breaks one rule: nothing set, a missing or unreadable value, a value out of range,
    // an unknown keyword, a port without a number, or an unknown or surplus field at the end.
    for (const char* bad :
         {"", "COM1:", "COM1: baud=", "COM1: baud=x", "COM1: parity=Q", "COM1: data=9", "COM1: stop=3",
          "COM1: speed=9600", "COM1: dtr=maybe", "COM: baud=9600", "COM1: 9600,n,8,1,z", "COM1: 9600,n,8,1,x,y"}) {
        SCOPED_TRACE(bad);
        dev::CommSettings before;
        // 1234 appears in none of the texts, so it marks an untouched structure. In "9600,n,8,1,z"
        // the rate is readable and only the last field is bad, yet the target must keep 1234: a
        // refused text changes nothing.
        before.baudRate = 1234;
        dev::CommSettings t = before;
        EXPECT_FALSE(dev::BuildCommSettings(bad, &t));
        EXPECT_EQ(t.baudRate, 1234u);
    }
}

}  // namespace
