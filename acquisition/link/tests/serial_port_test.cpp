#include "acquisition/link/SerialPort.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

TEST(SerialPortTest, ModeTextAndPortList) {
    struct Case {
        int port, baud, parity, data, stop;
        const char* text;
    } cases[] = {
        {1, 2400, 0, 7, 2, "COM1: baud=2400 parity=N data=7 stop=2"},
        {2, 9600, 1, 8, 1, "COM2: baud=9600 parity=E data=8 stop=1"},
        {3, 4800, 2, 7, 1, "COM3: baud=4800 parity=O data=7 stop=1"},
        {4, 1200, 7, 8, 1, "COM4: baud=1200 parity=N data=8 stop=1"},  // unknown parity: none
    };
    for (const Case& c : cases) EXPECT_EQ(SerialPort::ModeText(c.port, c.baud, c.parity, c.data, c.stop), c.text);
    std::vector<int> ports{9};
    SerialPort::ListPorts(ports);
    EXPECT_EQ(ports, (std::vector<int>{9, 1, 2, 3, 4, 5}));
}

// One search of this program at a time tries a port; another waits for its turn there, up to its bound or
// until it quits, and other ports are free meanwhile.
TEST(SerialPortTest, ASearchWaitsForItsTurnAtAPortAnotherSearchIsTrying) {
    const std::atomic<bool> going{false}, quitting{true};
    auto first = std::make_unique<SerialPort::ProbeTurn>(4, 0, going);
    ASSERT_TRUE(first->Held());
    EXPECT_FALSE(SerialPort::ProbeTurn(4, 0, going).Held());                             // not waited for
    EXPECT_FALSE(SerialPort::ProbeTurn(4, testsupport::kHangBoundMs, quitting).Held());  // quit
    EXPECT_TRUE(SerialPort::ProbeTurn(5, 0, going).Held());                              // another port

    bool second = false;
    std::thread other([&] { second = SerialPort::ProbeTurn(4, testsupport::kHangBoundMs, going).Held(); });
    first.reset();  // its search closed the port: the waiting one's turn
    other.join();
    EXPECT_TRUE(second);
    EXPECT_TRUE(SerialPort::ProbeTurn(4, 0, going).Held());  // each turn ends with its search
}

class SerialPortPty : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testsupport::TempFolder>("zsp");
        dir_ = folder_->path();
        platform::registry::SetStoreFolder(dir_);
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(platform::devices::RegisterSerialPort(u"COM3", ::ttyname(slave_)),
                  platform::devices::CommError::None);
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
        platform::registry::SetStoreFolder({});
        folder_.reset();
    }
    std::unique_ptr<testsupport::TempFolder> folder_;
    std::filesystem::path dir_;
    int master_ = -1, slave_ = -1;
    // Writes bytes on the device's side and waits until they are on the port's side.
    void Arrive(const std::string& bytes) {
        int before = 0;
        ASSERT_EQ(::ioctl(slave_, FIONREAD, &before), 0);
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        EXPECT_TRUE(testsupport::WaitFor("the bytes on the port's side", [&] {
            int queued = 0;
            return ::ioctl(slave_, FIONREAD, &queued) == 0 && queued >= before + int(bytes.size());
        }));
    }
    // What the port has left to read.
    std::string Rest(SerialPort& port) {
        char buf[64];
        unsigned count = sizeof buf;
        EXPECT_TRUE(port.Read(buf, &count, 0));
        return std::string(buf, count);
    }
};

TEST_F(SerialPortPty, OpensWithTheLineSettingReadsAndCloses) {
    SerialPort port;
    EXPECT_FALSE(port.Open(4, 2400, 0, 7, 2));  // not listed
    ASSERT_TRUE(port.Open(3, 2400, 7, 7, 2));
    EXPECT_TRUE(port.IsOpen());
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);

    // Time-out 0 on an empty queue: success with nothing.
    char buf[8];
    unsigned count = sizeof buf;
    EXPECT_TRUE(port.Read(buf, &count, 0));
    EXPECT_EQ(count, 0u);

    EXPECT_TRUE(port.Write("W\r\n", 3));
    char echo[3] = {};
    ASSERT_EQ(::read(master_, echo, 3), 3);
    EXPECT_EQ(std::string(echo, 3), "W\r\n");

    ASSERT_EQ(::write(master_, "12.5 g", 6), 6);
    count = 6;
    EXPECT_TRUE(port.Read(buf, &count, 2000));  // waits for the bytes, not for the time-out
    EXPECT_EQ(std::string(buf, count), "12.5 g");

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Close();  // nothing on a closed port
    EXPECT_FALSE(port.IsOpen());
    count = 4;
    EXPECT_FALSE(port.Read(buf, &count, 0));
}

// A line is read up to its end; the limit bounds the waiting only. A limit of 0 stands for a reader kept from
// running until its limit had passed: what was already there is still the line, but no more is waited for.
TEST_F(SerialPortPty, ALineAlreadyThereIsReadWhateverTheLimit) {
    const struct {
        const char* there;
        size_t keep;
        uint32_t limitMs;
        bool ended;
        const char* line;
        const char* rest;
    } cases[] = {
        {"ES\r\n", 64, 0, true, "ES\r\n", ""},
        {"ES\r\n", 64, 60000, true, "ES\r\n", ""},  // returns at the line's end, not at the limit
        {"A\nB\n", 64, 0, true, "A\n", "B\n"},      // one line; the next stays for the next read
        {"E", 64, 0, false, "E", ""},               // a part line is not waited for past the limit
        {"", 64, 0, false, "", ""},
        {"123456789\n", 4, 60000, true, "1234", ""},      // read to its end, only its start kept
        {"123456789\n", 4, 0, false, "1234", "56789\n"},  // past the limit no more than it keeps
    };
    const std::atomic<bool> quit{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.there);
        SerialPort port;
        ASSERT_TRUE(port.Open(3, 2400, 0, 7, 2));
        Arrive(c.there);
        std::string line = "old";
        EXPECT_EQ(port.ReadLine(&line, c.keep, c.limitMs, 10, quit), c.ended);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(Rest(port), c.rest);
    }
}

TEST_F(SerialPortPty, ReadLineWaitsForALineStillOnItsWayAndStopsOnQuit) {
    SerialPort port;
    ASSERT_TRUE(port.Open(3, 2400, 0, 7, 2));
    const std::atomic<bool> quit{false};
    std::string line;
    std::thread device([&] { EXPECT_EQ(::write(master_, "  12.34 g\r\n", 11), 11); });
    EXPECT_TRUE(port.ReadLine(&line, 64, testsupport::kHangBoundMs, 10, quit));
    device.join();
    EXPECT_EQ(line, "  12.34 g\r\n");

    const std::atomic<bool> quitting{true};
    Arrive("ES\r\n");
    EXPECT_FALSE(port.ReadLine(&line, 64, testsupport::kHangBoundMs, 10, quitting));
    EXPECT_EQ(line, "");
    EXPECT_EQ(Rest(port), "ES\r\n");
}

}  // namespace
