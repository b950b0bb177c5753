// UsbSerialPort against a devicesim adapter (a process on the wall clock) and against in-process
// device models that answer exact block sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "devicesim_process.h"
#include "usb_block_device.h"
#include "drivers/UsbSerialPort.h"
#include "platform/devices/usb_link.h"
#include "testsupport/Waits.h"

namespace dev = platform::devices;

namespace {

// Polls a condition on the wall clock (the peer runs on it) until it holds or the limit passes.
bool Eventually(const std::function<bool()>& condition, uint32_t limitMs = testsupport::kHangBoundMs) {
    testsupport::HangBound hang(limitMs);
    while (!condition()) {
        if (hang.Passed()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class UsbSerialPortSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.Start(VX_DEVICESIM)); }
    // An echo box behind adapter `index` at `baud` (the divisor of the adapter's 748800 clock), the port
    // opened and set to it.
    void OpenEcho(UsbSerialPort& port, int index, int baud) {
        sim_.Send("adapter " + std::to_string(index) + " box=echo baud=" + std::to_string(baud));
        ASSERT_EQ(port.Open(index), 1);
        ASSERT_EQ(port.SetBrgDivisor(748800 / baud), 1);
        ASSERT_EQ(port.ResetPort(), 1);
    }
    driver_test::DevicesimProcess sim_;
};

TEST_F(UsbSerialPortSim, SetUpRequestsReachTheAdapter) {
    sim_.Send("adapter 0 box=ardix");
    UsbSerialPort port(true);
    ASSERT_EQ(port.Open(0), 1);
    EXPECT_EQ(port.SetFlowControl(0, 0), 1);
    EXPECT_EQ(port.SetRtsState(1), 1);
    EXPECT_EQ(port.SetBrgDivisor(78), 1);
    EXPECT_EQ(port.ResetPort(), 1);
    EXPECT_NE(sim_.Send("status").find("adapter 0 rate 9600 requests 22/0 19/1 18/78 16/0"), std::string::npos)
        << sim_.Send("status");
    int rts = -1, cts = -1;
    ASSERT_EQ(port.GetRtsCtsState(&rts, &cts), 1);
    EXPECT_EQ(rts, 1);
    EXPECT_EQ(cts, 2);  // a box is attached

    // The box answers its identity, paced at 9600 baud.
    const uint8_t identify = 0x01;
    ASSERT_EQ(port.Write(&identify, 1), 1);
    uint8_t reply[255];
    int count = -1;
    // A read with time-out 0 takes what is there (TimeOutZeroNeverWaits times it); the rest follows.
    EXPECT_EQ(port.Read(reply, 255, &count, 0), 1);
    int got = count;
    EXPECT_EQ(port.Read(reply + got, 12 - got, &count, 1000), 1);
    got += count;
    ASSERT_EQ(got, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 12), "QX-1190 1.00");
    EXPECT_EQ(port.Read(reply, 0, &count, 1000), 1);  // nothing wanted: no wait
    EXPECT_EQ(count, 0);
}

// Time-out 0 never waits: at 1200 baud the echo of 40 bytes takes a third of a second on the line, and a
// read with time-out 0 made at once comes back long before it, with what arrived so far.
TEST_F(UsbSerialPortSim, TimeOutZeroNeverWaits) {
    UsbSerialPort port(true);
    ASSERT_NO_FATAL_FAILURE(OpenEcho(port, 2, 1200));
    uint8_t bytes[40] = {};
    ASSERT_EQ(port.Write(bytes, 40), 1);
    uint8_t back[40];
    int count = -1;
    // Timed in the program's own time: a machine that keeps the read from running does not make it wait.
    testsupport::ProcessorChance chance;
    EXPECT_EQ(port.Read(back, 40, &count, 0), 1);
    const uint64_t took = chance.Sample();
    EXPECT_LT(count, 40);
    EXPECT_LT(took, 150u) << "the read waited for the line: " << chance.Said();
}

TEST_F(UsbSerialPortSim, AnIdleReaderWakesForAWrite) {
    UsbSerialPort port(true);
    ASSERT_NO_FATAL_FAILURE(OpenEcho(port, 1, 124800));
    // After more than 10 empty reads the reader polls every 100 ms only ...
    ASSERT_TRUE(Eventually([&] { return port.EmptyReads() > UsbSerialPort::kIdleAfterEmptyReads; }));
    // ... but a write wakes it: the echo comes within a read time-out shorter than one idle wait.
    const uint8_t ping[4] = {1, 2, 3, 4};
    ASSERT_EQ(port.Write(ping, 4), 1);
    uint8_t back[4] = {};
    int count = 0;
    ASSERT_EQ(port.Read(back, 4, &count, 50), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(back, ping, 4), 0);
}

// A read's time-out runs once the simulated adapter has carried the answer: at 1200 baud the echo of 40
// bytes is about 0.7 s on the line, and a read with a 50 ms time-out still gets all of it (a real line
// would give what came within the 50 ms), however long devicesim and the reader wait for a processor.
TEST_F(UsbSerialPortSim, AReadTimesOutOnlyOnceTheSimulatedLineHasCarriedTheAnswer) {
    UsbSerialPort port(true);
    ASSERT_NO_FATAL_FAILURE(OpenEcho(port, 3, 1200));
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = uint8_t(i + 1);
    ASSERT_EQ(port.Write(bytes, 40), 1);
    uint8_t back[40] = {};
    int count = -1;
    ASSERT_EQ(port.Read(back, 40, &count, 50), 1);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(std::memcmp(back, bytes, 40), 0);
    // Nothing owed: a read for more waits its time-out and comes back empty.
    EXPECT_EQ(port.Read(back, 1, &count, 20), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(UsbSerialPortSim, PullingTheAdapterClosesThePort) {
    sim_.Send("adapter 2 box=ardix");
    UsbSerialPort port(true);
    ASSERT_EQ(port.Open(2), 1);
    port.ResetPort();
    sim_.Send("unplug 2");
    // The reader's next read fails with error 31 and the gone status: the port closes itself.
    EXPECT_TRUE(Eventually([&] { return !port.IsConnected(); }));
    const uint8_t b = 0x01;
    EXPECT_EQ(port.Write(&b, 1), 0);
}

// ---------------------------------------------------------------- in-process models

using driver_test::BlockDevice;

class UsbSerialPortModel : public ::testing::Test {
protected:
    void SetUp() override { dev::SetUsbLinkBackend(&backend_); }
    void TearDown() override { dev::SetUsbLinkBackend(nullptr); }
    dev::UsbLinkModelBackend backend_;
};

TEST_F(UsbSerialPortModel, ABlockReachingTheMarginIsDroppedWholeAndReported) {
    // 31 full blocks hold 63488 bytes; 2038 more would bring the queue to 65526: dropped whole. A block
    // of 2037 still fits.
    std::deque<uint32_t> blocks(31, 2048);
    blocks.push_back(2038);
    blocks.push_back(2037);
    auto device = std::make_shared<BlockDevice>(blocks);
    backend_.Plug(0, device);
    UsbSerialPort port(true);
    ASSERT_EQ(port.Open(0), 1);
    ASSERT_TRUE(Eventually([&] { return device->Drained() && port.QueuedBytes() == 63488 + 2037; }));
    EXPECT_EQ(port.ReadError(), UsbSerialPort::kReadErrorDropped);
    // The drop is reported once, by the next read, even one that does not wait.
    uint8_t buffer[100];
    int count = -1;
    EXPECT_EQ(port.Read(buffer, 100, &count, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(port.LastReadFailure(), UsbSerialPort::kReadErrorDropped);
    EXPECT_EQ(port.ReadError(), 0);
    EXPECT_EQ(port.Read(buffer, 100, &count, 0), 1);
    EXPECT_EQ(port.LastReadFailure(), 0);
    EXPECT_EQ(count, 100);
}

TEST_F(UsbSerialPortModel, StatusRepliesOfTheWrongSizeFailAndStartReaderRunsOnce) {
    backend_.Plug(0, std::make_shared<BlockDevice>(std::deque<uint32_t>{}));
    UsbSerialPort port(false);
    EXPECT_EQ(port.StartReader(), 1);
    EXPECT_EQ(port.StartReader(), 1);
    ASSERT_EQ(port.Open(0), 1);
    int rts = 7, cts = 8;
    EXPECT_EQ(port.GetRtsCtsState(&rts, &cts), 0);  // two bytes came
    EXPECT_EQ(rts, 7);
    EXPECT_EQ(cts, 8);
    int first = 5, pending = 6;
    EXPECT_EQ(port.GetTransmitStatus(&first, &pending), 0);
    EXPECT_EQ(pending, 6);
}

}  // namespace
