// The Skyvane serial link against a simulated link on a pty.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "acquisition/link/SkyvaneSerialLink.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "base/Registry.h"
#include "base/WString.h"
#include "devicesim/skyvane_link.h"
#include "platform/clock.h"
#include "platform/devices/serial_port.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Names the port the link opens. SetUp writes COM9; tests that want another port rewrite it before
// they open the link.
constexpr const char16_t* kPortKey = u"Software\\Zarvo Scientific\\Veltrix\\SkyvanePort";

// Runs the link over a pty pair: the code under test opens the slave side as COM9, while a peer
// thread feeds what arrives on the master side to the simulated link and writes its answers back.
// The test thread and the peer thread share the model, so both take mutex_ to use it.
class SkyvaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testsupport::TempFolder>("zsky");
        dir_ = folder_->path();
        platform::registry::SetStoreFolder(dir_);
        // With a manual clock the pause and time-out checks can name exact ticks instead of
        // tolerances.
        platform::SetClock(&clock_);
        // Raw mode passes bytes through unchanged. The default line setting would echo, translate
        // line ends and act on control bytes such as 3, which occur in the binary commands.
        termios raw{};
        cfmakeraw(&raw);
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, &raw, nullptr), 0);
        ASSERT_EQ(platform::devices::RegisterSerialPort(u"COM9", ::ttyname(slave_)),
                  platform::devices::CommError::None);
        ASSERT_EQ(RegistryWriteString(kPortKey, u"COM9", nullptr, HKEY_CURRENT_USER), 0);
        // The link is one object for the whole process, so connection and error state from an
        // earlier test has to go before this one starts.
        ResetLinkStateForTests();
    }
    void TearDown() override {
        // The link is reset while the peer still runs and the descriptors are open. The thread
        // must be joined before they are closed, since it polls master_.
        ResetLinkStateForTests();
        stop_ = true;
        // A test that never started a peer has no thread to join, and joining it anyway would
        // throw.
        if (peer_.joinable()) peer_.join();
        ::close(master_);
        ::close(slave_);
        platform::SetClock(nullptr);
        platform::registry::SetStoreFolder({});
        folder_.reset();
    }

    // The simulated link answers on the pty's other side.
    void StartPeer(uint8_t version, uint16_t sampleSize = 3) {
        devicesim::SensorModel sensor;
        sensor.sampleSize = sampleSize;
        // The model must exist before the thread starts, because the thread uses it without
        // checking.
        model_ = std::make_unique<devicesim::SkyvaneLink>(version, sensor);
        peer_ = std::thread([this] {
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                // The 5 ms limit lets the loop notice stop_ when no bytes come.
                if (::poll(&p, 1, 5) <= 0) continue;
                uint8_t buf[256];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) continue;
                Bytes answer;
                {
                    // Held for the model call only, so that a write that blocks cannot keep the
                    // test thread from the model.
                    std::lock_guard lock(mutex_);
                    answer = model_->Receive(std::span<const uint8_t>(buf, size_t(n)));
                }
                if (!answer.empty()) {
                    ASSERT_EQ(::write(master_, answer.data(), answer.size()), ssize_t(answer.size()));
                }
            }
        });
    }
    // Bytes the link received since the last call (waits, bounded, for at least `atLeast` of them).
    Bytes Sent(size_t atLeast = 0) {
        // Commands reach the model on the peer thread, so a test cannot expect them at once. When
        // the bound passes, whatever came is returned and the caller's comparison fails instead of
        // the test hanging.
        testsupport::HangBound hang;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                const Bytes& all = model_->Received();
                if (all.size() - seen_ >= atLeast || hang.Passed()) {
                    // Returns all the new bytes, not just atLeast of them, so a command too many
                    // shows up in the comparison as well.
                    Bytes out(all.begin() + ptrdiff_t(seen_), all.end());
                    seen_ = all.size();
                    return out;
                }
            }
            std::this_thread::yield();
        }
    }
    // The link streams bytes; returns once the port can read them all.
    void Stream(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        testsupport::HangBound hang;
        int have = 0;
        // FIONREAD counts the whole queue, so the wait is right only if earlier bytes have been
        // read already.
        while (::ioctl(slave_, FIONREAD, &have) == 0 && size_t(have) < bytes.size() && !hang.Passed()) {
            pollfd p{slave_, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
    }
    // A silent link still records what it receives, so Sent keeps working; it just stops
    // answering.
    void Silence(bool on) {
        std::lock_guard lock(mutex_);
        model_->SetSilent(on);
    }
    Bytes StreamRead(ZarvoUSBDriver& d) {
        Bytes buf(4096);
        uint32_t got = 0;
        EXPECT_TRUE(d.ReadStream(1, buf.data(), uint32_t(buf.size()), &got));
        buf.resize(got);
        return buf;
    }
    ZarvoUSBDriver& Connected(uint8_t version) {
        StartPeer(version);
        EXPECT_TRUE(driver_.Open(kSerialLinkIndex));
        // Takes the nine bytes of the connect sequence out of the way, so that a test's first Sent
        // starts with its own commands.
        Sent(9);
        return driver_;
    }

    std::unique_ptr<testsupport::TempFolder> folder_;
    std::filesystem::path dir_;
    platform::ManualClock clock_{5000};
    int master_ = -1, slave_ = -1;
    std::unique_ptr<devicesim::SkyvaneLink> model_;
    std::mutex mutex_;
    std::thread peer_;
    std::atomic<bool> stop_{false};
    // How much of the model's record Sent has already handed out.
    size_t seen_ = 0;
    ZarvoUSBDriver driver_;
};

TEST_F(SkyvaneTest, ConnectAsksVersionAndSwitchesTheLinkOn) {
    StartPeer(42);
    LinkHandle h = OpenSerialLink(false);
    ASSERT_NE(h, kInvalidLinkHandle);
    // Three commands of three bytes each: 132 checks that the link answers, 242 asks its version,
    // 250 with 255 switches it on.
    EXPECT_EQ(Sent(9), (Bytes{132, 0, 0, 242, 0, 0, 250, 255, 0}));
    EXPECT_EQ(TheSkyvaneSerialLink().LinkVersion(), 42);
    EXPECT_EQ(OpenSerialLink(false), h);  // connected: the same handle, nothing sent
    EXPECT_EQ(std::u16string(TheSkyvaneSerialLink().PortPath()), u"\\\\.\\COM9");

    // Index 9 is the link, with the USB link's I/O controls.
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(kSerialLinkIndex));
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(d.GetVendorProduct(&vendor, &product));
    EXPECT_EQ(vendor, 0x0945);
    EXPECT_EQ(product, 7);
    uint8_t version[20];
    // The fill differs from every expected byte, so a byte left unwritten cannot pass for a zero.
    std::memset(version, 0xEE, sizeof version);
    uint32_t moved = 0;
    ASSERT_TRUE(d.VendorRequestIn(242, 0, 0, version, sizeof version, &moved));
    EXPECT_EQ(moved, 12u);
    // The version as two bytes, low byte first, then the name padded with zeros to ten: 12 in all,
    // though 20 were offered.
    EXPECT_EQ(Bytes(version, version + 12), (Bytes{42, 0, 'S', 'k', 'y', 'v', 'a', 'n', 'e', 0, 0, 0}));
    EXPECT_EQ(d.GetFrameNumber(), 0);
    EXPECT_EQ(d.PipeQuery(1, 2, 2), -1);  // taken, output untouched
    EXPECT_FALSE(d.IoControl(0x222099, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(LinkErrorText().ToU16(), u"Unimplemented io control: 0x222099");
    EXPECT_FALSE(d.VendorRequestIn(144, 0, 0, version, 4));
    EXPECT_EQ(LinkErrorText().ToU16(), u"Unimplemented vendor request: 0x90");
    d.Close();
    EXPECT_TRUE(TheSkyvaneSerialLink().IsConnected());  // closing a driver never closes the link

    EXPECT_TRUE(CloseSerialLink());
    // Nothing but the switch-off has arrived since connecting, so the second open and the version
    // request above were answered without using the port.
    EXPECT_EQ(Sent(3), (Bytes{250, 0, 0}));
}

TEST_F(SkyvaneTest, FailedOpenLatchesUntilForced) {
    StartPeer(10);
    ASSERT_EQ(RegistryWriteString(kPortKey, u"COM8", nullptr, HKEY_CURRENT_USER), 0);  // not listed
    EXPECT_EQ(OpenSerialLink(false), kInvalidLinkHandle);
    EXPECT_TRUE(LinkErrorText().ToU16().starts_with(u"Failed to open \\\\.\\COM8: ")) << LinkErrorText().ToU16().size();
    EXPECT_TRUE(LinkErrorText().ToU16().ends_with(u"(2)"));
    // This state outlasts the failed attempt and is what makes the next unforced open give up at
    // once.
    EXPECT_TRUE(TheSkyvaneSerialLink().IsOpening());

    ASSERT_EQ(RegistryWriteString(kPortKey, u"COM9", nullptr, HKEY_CURRENT_USER), 0);
    EXPECT_EQ(OpenSerialLink(false), kInvalidLinkHandle);  // latched: the port is not touched
    EXPECT_FALSE(TheSkyvaneSerialLink().IsPortOpen());
    ZarvoUSBDriver d;
    EXPECT_FALSE(d.Open(kSerialLinkIndex));
    EXPECT_EQ(PollUsbDevice(kSerialLinkIndex), 0);

    EXPECT_TRUE(ReconnectSerialLink());
    EXPECT_EQ(Sent(9), (Bytes{132, 0, 0, 242, 0, 0, 250, 255, 0}));
    EXPECT_EQ(PollUsbDevice(kSerialLinkIndex), 1);  // marked present by the reconnection
}

TEST_F(SkyvaneTest, ALinkThatDoesNotAnswerIsNotConnected) {
    StartPeer(10);
    Silence(true);
    EXPECT_EQ(OpenSerialLink(false), kInvalidLinkHandle);
    EXPECT_FALSE(TheSkyvaneSerialLink().IsPortOpen());  // 132 got no 0x84: the port is closed again
    // The first command went unanswered, so the version query and the switch-on were not sent.
    EXPECT_EQ(Sent(3), (Bytes{132, 0, 0}));
    Silence(false);
    EXPECT_TRUE(ReconnectSerialLink());
}

TEST_F(SkyvaneTest, PortNameMustBeAComPort) {
    StartPeer(10);
    // Refused in turn: a path that climbs out of the device folder, no number, a number of four
    // digits, and another kind of device.
    for (const char16_t* name : {u"../../dev/tty", u"COM", u"COM1234", u"PIPE\\x"}) {
        // Without the reset the failure for one name would latch, and the next name would be
        // refused without being looked at.
        ResetLinkStateForTests();
        ASSERT_EQ(RegistryWriteString(kPortKey, name, nullptr, HKEY_CURRENT_USER), 0);
        EXPECT_EQ(OpenSerialLink(false), kInvalidLinkHandle) << std::string(name, name + 3);
        EXPECT_TRUE(LinkErrorText().ToU16().starts_with(u"Failed to open \\\\.\\"));
        EXPECT_TRUE(LinkErrorText().ToU16().ends_with(u"(123)"));
        EXPECT_FALSE(TheSkyvaneSerialLink().IsPortOpen());
    }
    ResetLinkStateForTests();
    ASSERT_EQ(RegistryWriteString(kPortKey, u"com9", nullptr, HKEY_CURRENT_USER), 0);
    EXPECT_NE(OpenSerialLink(false), kInvalidLinkHandle);
}

TEST_F(SkyvaneTest, IndexNineNeedsItsMaskBit) {
    StartPeer(10);
    // All bits but bit 15. The link has index 9 but answers to bit 15 of the mask, as the 0x8000
    // below shows.
    SetUsbDeviceMask(0x7FFF);
    ZarvoUSBDriver d;
    EXPECT_FALSE(d.Open(kSerialLinkIndex));
    EXPECT_EQ(PollUsbDevice(kSerialLinkIndex), 0);
    EXPECT_FALSE(TheSkyvaneSerialLink().IsPortOpen());
    SetUsbDeviceMask(0x8000);
    uint16_t vendor = 0, product = 0;
    EXPECT_EQ(PollUsbDevice(kSerialLinkIndex, &vendor, &product), -1);
    EXPECT_EQ(product, 7);
}

TEST_F(SkyvaneTest, PortConfigurationCommand) {
    ZarvoUSBDriver& d = Connected(64);
    struct Case {
        uint16_t period;
        Bytes wire;
    } cases[] = {{1000, {129, 0x28, 0x23}}, {8000, {129, 0x40, 0x19}}};
    for (const Case& c : cases) {
        // Bytes 0 and 1 are the period, low byte first: 8000 is 0x1F40, so 0x40, 0x1F. Byte 2 is
        // the sample size, which the link object keeps for cutting the stream.
        uint8_t config[8] = {uint8_t(c.period), uint8_t(c.period >> 8), 3, 0, 0, 1, 1, 0};
        EXPECT_TRUE(d.VendorRequestOut(129, 0, 0, config, 8));
        EXPECT_EQ(Sent(3), c.wire);
    }
    EXPECT_EQ(TheSkyvaneSerialLink().SampleSize(), 3);
    // A link that does not answer did not take the setting.
    Silence(true);
    uint8_t config[8] = {0xE8, 0x03, 3, 0, 0, 0, 1, 0};
    EXPECT_FALSE(d.VendorRequestOut(129, 0, 0, config, 8));
}

TEST_F(SkyvaneTest, SensorCommandBytes) {
    ZarvoUSBDriver& d = Connected(64);
    // The bytes for the sensor are the high byte of index, then value, without leading zeros. A
    // single byte goes by 198 with a 0 behind it, a pair by 199: 0x0502 with 0x1234 gives 05, then
    // 12 34. The low byte of index is not sent.
    struct Case {
        uint16_t value, index;
        Bytes wire;
    } cases[] = {
        {0x0007, 0x0002, {198, 0x07, 0}},
        {0x1234, 0x0502, {198, 0x05, 0, 199, 0x12, 0x34}},
        {0x0107, 0x0000, {199, 0x01, 0x07}},
        {0x0000, 0x0001, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(d.VendorRequestOut(198, c.value, c.index, nullptr, 0));
        // For the empty case Sent does not wait, but a stray command would still turn up in the
        // next comparison.
        EXPECT_EQ(Sent(c.wire.size()), c.wire) << c.value;
    }
    // With data: the command, a pause, then the data through the read command.
    uint32_t before = platform::TickCount();
    uint8_t reply[4] = {};
    uint32_t moved = 0;
    EXPECT_TRUE(d.VendorRequestIn(198, 64, 0, reply, 4, &moved));
    EXPECT_EQ(moved, 4u);
    // The pause runs on the manual clock, so it is exactly 50 ticks.
    EXPECT_EQ(platform::TickCount() - before, 50u);
    EXPECT_EQ(Sent(6), (Bytes{198, 64, 0, 200, 4, 0}));
}

TEST_F(SkyvaneTest, SendDataInPairsBeforeVersion64) {
    Connected(10);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(TheSkyvaneSerialLink().SendData(bytes, 5));
    // Two pairs go by 199; the odd fifth byte goes alone by 198, filled up with a 0.
    EXPECT_EQ(Sent(9), (Bytes{199, 1, 2, 199, 3, 4, 198, 5, 0}));
}

TEST_F(SkyvaneTest, SendDataInBlocksFromVersion64) {
    Connected(64);
    Bytes bytes(45);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
    EXPECT_TRUE(TheSkyvaneSerialLink().SendData(bytes.data(), 45));
    Bytes expected;
    // 45 bytes make blocks of 20, 20 and 5, each behind its own three-byte header with the block's
    // length.
    for (auto [from, n] : {std::pair{0, 20}, {20, 20}, {40, 5}}) {
        expected.insert(expected.end(), {201, uint8_t(n), 0});
        expected.insert(expected.end(), bytes.begin() + from, bytes.begin() + from + n);
    }
    EXPECT_EQ(Sent(expected.size()), expected);
    {
        std::lock_guard lock(mutex_);
        // The sensor gets the data alone, without the block headers.
        EXPECT_EQ(model_->SensorBytes(), bytes);
        model_->SetRefuseBlocks(true);
    }
    // A refused block ends the transfer; the link still answers the next command.
    EXPECT_FALSE(TheSkyvaneSerialLink().SendData(bytes.data(), 45));
    // 3 header bytes and 20 of data.
    EXPECT_EQ(Sent(23).size(), 23u);  // the first block only
    uint8_t status = 0;
    EXPECT_TRUE(TheSkyvaneSerialLink().GetStatus(&status));
    EXPECT_EQ(status, 1);
}

TEST_F(SkyvaneTest, StreamReadDropsHeadersAndKeepsIncompleteSamples) {
    ZarvoUSBDriver& d = Connected(64);
    uint8_t config[8] = {100, 0, 3, 0, 0, 0, 1, 0};
    ASSERT_TRUE(d.VendorRequestOut(129, 0, 0, config, 8));
    ASSERT_TRUE(d.VendorRequestOut(130, 0, 0, nullptr, 0));
    EXPECT_EQ(Sent(6), (Bytes{129, 0x84, 0x03, 130, 3, 0}));

    // With samples of 3 bytes a packet is 5 bytes, the mark 0xA5 0x5A included. These 8 bytes are
    // one packet and the first 3 bytes of the next.
    Stream({0xA5, 0x5A, 'a', 'b', 'c', 0xA5, 0x5A, 'd'});
    EXPECT_EQ(StreamRead(d), (Bytes{'a', 'b', 'c'}));
    // The mark is held back together with the 'd', so the rest of the packet can complete it on
    // the next read.
    EXPECT_EQ(TheSkyvaneSerialLink().Pending(), 3);
    Stream({'e', 'f'});
    EXPECT_EQ(StreamRead(d), (Bytes{'d', 'e', 'f'}));
    EXPECT_EQ(TheSkyvaneSerialLink().Pending(), 0);

    ASSERT_TRUE(d.VendorRequestIn(131, 0, 0, nullptr, 0));
    EXPECT_EQ(Sent(3), (Bytes{131, 0, 0}));
}

TEST_F(SkyvaneTest, SilentStreamFailsAfterTwoSeconds) {
    ZarvoUSBDriver& d = Connected(64);
    // A sample size of 1, so the three bytes streamed below are one whole packet.
    uint8_t config[8] = {100, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(d.VendorRequestOut(129, 0, 0, config, 8));
    ASSERT_TRUE(d.VendorRequestOut(130, 0, 0, nullptr, 0));
    Bytes buf(16);
    uint32_t got = 0;
    clock_.Advance(1500);
    EXPECT_TRUE(d.ReadStream(1, buf.data(), 16, &got));
    Stream({0xA5, 0x5A, 7});  // data, however slow, restarts the window
    EXPECT_TRUE(d.ReadStream(1, buf.data(), 16, &got));
    EXPECT_EQ(got, 1u);
    // 3500 ms after the start but only 2000 after the last data, which is still within the window.
    // The read succeeds with nothing; one more millisecond makes it fail.
    clock_.Advance(2000);
    EXPECT_TRUE(d.ReadStream(1, buf.data(), 16, &got));
    EXPECT_EQ(got, 0u);
    clock_.Advance(1);
    EXPECT_FALSE(d.ReadStream(1, buf.data(), 16, &got));
}

TEST_F(SkyvaneTest, StatusAndAFailedStatusDropsTheLink) {
    ZarvoUSBDriver& d = Connected(64);
    uint8_t status[16];
    std::memset(status, 0xEE, sizeof status);
    ASSERT_TRUE(d.VendorRequestIn(241, 0, 0, status, 16));
    Bytes expected(16, 0);
    expected[10] = 1;
    EXPECT_EQ(Bytes(status, status + 16), expected);
    {
        std::lock_guard lock(mutex_);
        model_->SetOverrun(true);
    }
    ASSERT_TRUE(d.VendorRequestIn(241, 0, 0, status, 16));
    EXPECT_EQ(status[0], 2);

    Silence(true);
    // One unanswered status query is enough to drop the connection and close the port.
    EXPECT_FALSE(TheSkyvaneSerialLink().GetStatus());
    EXPECT_TRUE(LinkErrorText().ToU16().starts_with(u"Read Error: timeout ")) << LinkErrorText().GetLength();
    EXPECT_FALSE(TheSkyvaneSerialLink().IsConnected());
    EXPECT_FALSE(TheSkyvaneSerialLink().IsPortOpen());
    EXPECT_FALSE(d.VendorRequestIn(241, 0, 0, status, 16));  // every code fails until reconnected
    EXPECT_EQ(PollUsbDevice(kSerialLinkIndex), 0);
}

}  // namespace
