// The sample FIFO of a sensor port: records across block edges, short queues, an exhausted pool, and the
// simulated motion sensor's pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"

namespace {

class FwSensorPort : public ::testing::Test {
protected:
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        freeBefore_ = fw::RamDisk()->FreeKB();
    }
    void TearDown() override {
        for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->Close();
        for (uint32_t b : held_) fw::RamDisk()->FreeSectorData(b);
        EXPECT_EQ(fw::RamDisk()->FreeKB(), freeBefore_);  // every block went back to the pool
        fw::Sampling().stopSamplingRequest = 0;
        fw::FreeDisks();
    }
    // Takes blocks from the pool until `leave` are free.
    void DrainPool(uint32_t leave) {
        while (fw::RamDisk()->FreeKB() > leave) held_.push_back(fw::RamDisk()->AllocSectorData());
    }
    // Every record queued on the port, the blocks it empties given back.
    static std::vector<uint8_t> Drain(fw::SensorPort& port, std::vector<uint16_t>* lengths = nullptr) {
        std::vector<uint8_t> out;
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint32_t freed = 0;
        for (;;) {
            const bool got = port.ReadRecords(data, length, freed);
            if (freed) fw::RamDisk()->FreeSectorData(freed);
            if (!got) {
                if (port.QueuedBytes() < port.RecordSize()) break;
                continue;
            }
            if (lengths) lengths->push_back(length);
            out.insert(out.end(), data, data + length);
        }
        return out;
    }
    uint32_t freeBefore_ = 0;
    std::vector<uint32_t> held_;
};

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

TEST_F(FwSensorPort, RecordsCrossBlockEdgesThroughTheStagingBuffer) {
    struct Case {
        uint16_t recordSize;
        size_t bytes, piece;
    };
    for (const Case k : {Case{3, 3 * 1000, 100}, Case{3, 3 * 700, 1}, Case{128, 128 * 40, 256}, Case{2, 4096, 64},
                         Case{7, 7 * 300, 2000}}) {
        fw::SensorPort& port = *fw::GetSensorPort(1);
        port.SetRecordSize(k.recordSize);
        ASSERT_TRUE(port.ResetFifo());
        const std::vector<uint8_t> in = Pattern(k.bytes);
        for (size_t at = 0; at < in.size(); at += k.piece)
            port.Append(in.data() + at, uint16_t(std::min(k.piece, in.size() - at)));
        EXPECT_EQ(port.QueuedBytes(), int32_t(k.bytes)) << k.recordSize;
        std::vector<uint16_t> lengths;
        EXPECT_EQ(Drain(port, &lengths), in) << k.recordSize;
        for (uint16_t l : lengths) EXPECT_EQ(l % k.recordSize, 0) << k.recordSize;
        if (1024 % k.recordSize)  // one record put together at each block end
            EXPECT_NE(std::count(lengths.begin(), lengths.end(), k.recordSize), 0) << k.recordSize;
        EXPECT_EQ(port.QueuedBytes(), 0);
        port.ReleaseFifo();
    }
}

TEST_F(FwSensorPort, LessThanARecordGivesNothingAndFreesNothing) {
    for (auto [size, bytes] : {std::pair{3, 2}, {4, 0}, {128, 127}}) {
        fw::SensorPort& port = *fw::GetSensorPort(2);
        port.SetRecordSize(uint16_t(size));
        ASSERT_TRUE(port.ResetFifo());
        const std::vector<uint8_t> in = Pattern(size_t(bytes));
        port.Append(in.data(), uint16_t(in.size()));
        const uint8_t* data = nullptr;
        uint16_t length = 1;
        uint32_t freed = 1;
        EXPECT_FALSE(port.ReadRecords(data, length, freed)) << size;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(freed, 0u);
        EXPECT_EQ(port.QueuedBytes(), bytes);
        port.ReleaseFifo();
    }
    fw::SensorPort& port = *fw::GetSensorPort(2);
    port.SetRecordSize(fw::kMaxRecordBytes + 1);  // no staging room: the port stays unconfigured
    EXPECT_EQ(port.RecordSize(), 0);
}

TEST_F(FwSensorPort, AnExhaustedPoolStopsSamplingAndQueuedDataStaysReadable) {
    fw::SensorPort& port = *fw::GetSensorPort(3);
    port.SetRecordSize(4);
    ASSERT_TRUE(port.ResetFifo());
    DrainPool(1);  // room for one block more
    const std::vector<uint8_t> in = Pattern(3000);
    EXPECT_EQ(fw::Sampling().stopSamplingRequest.load(), 0);
    for (size_t at = 0; at < in.size(); at += 500) port.Append(in.data() + at, 500);
    EXPECT_EQ(fw::Sampling().stopSamplingRequest.load(), 1);
    EXPECT_EQ(port.QueuedBytes(), 2048);
    const std::vector<uint8_t> out = Drain(port);
    EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + 2048));
}

TEST_F(FwSensorPort, TheSimulatedMotionSensorPushesOneRecordPerPeriod) {
    const uint8_t* table = fw::SensorPort::SimulationTable();
    std::vector<uint16_t> echoes(256);
    for (size_t i = 0; i < 256; ++i) echoes[i] = uint16_t(table[2 * i] | table[2 * i + 1] << 8);
    EXPECT_EQ(std::vector<uint16_t>(echoes.begin(), echoes.begin() + 5),
              (std::vector<uint16_t>{9001, 10151, 11027, 11424, 11248}));
    EXPECT_EQ(*std::min_element(echoes.begin(), echoes.end()), 6631);
    EXPECT_EQ(*std::max_element(echoes.begin(), echoes.end()), 11424);

    fw::SensorPort& motion = *fw::GetSensorPort(0);
    fw::SensorPort& other = *fw::GetSensorPort(1);
    motion.SetRecordSize(2);
    other.SetRecordSize(2);
    motion.StartSimulation(100);
    ASSERT_TRUE(motion.ResetFifo());
    ASSERT_TRUE(other.ResetFifo());
    EXPECT_EQ(fw::Sampling().simulationActive.load(), 1);
    const uint8_t own[2] = {1, 2};
    for (int tick = 1; tick <= 30000; ++tick) {  // 300 pushes: the table comes round again
        fw::ServiceSensorPorts();
        if (tick == 99) EXPECT_EQ(motion.QueuedBytes(), 0);
        if (tick == 100) EXPECT_EQ(motion.QueuedBytes(), 2);
        if (tick % 1000 == 0) other.Append(own, 2);
    }
    EXPECT_EQ(other.QueuedBytes(), 60);
    const std::vector<uint8_t> pushed = Drain(motion);
    ASSERT_EQ(pushed.size(), 600u);
    for (size_t i = 0; i < 300; ++i) EXPECT_EQ(pushed[2 * i] | pushed[2 * i + 1] << 8, echoes[i % 256]) << i;
    motion.Close();
    EXPECT_EQ(fw::Sampling().simulationActive.load(), 0);
}

TEST_F(FwSensorPort, ThePlatformTickServesThePortsWhileSamplingRuns) {
    fw::InstallSensorPortHooks();
    fw::SensorPort& motion = *fw::GetSensorPort(0);
    motion.SetRecordSize(2);
    motion.StartSimulation(100);
    ASSERT_TRUE(motion.ResetFifo());
    for (int i = 0; i < 200; ++i) fw::SystemTick();
    EXPECT_EQ(motion.QueuedBytes(), 0);  // not sampling
    fw::Sampling().samplingActive = 1;
    for (int i = 0; i < 200; ++i) fw::SystemTick();
    fw::Sampling().samplingActive = 0;
    EXPECT_EQ(motion.QueuedBytes(), 4);
    fw::Kernel().hooks = {};
}

// One open sensor link of four channels: what each channel streams, and the commands sent to it.
class FakeLinks : public fw::SensorLinkTransport, public fw::FirmwareHost {
public:
    bool IsOpen(int) override { return true; }
    uint16_t ProductId(int) override { return 1; }
    bool VendorIn(int, uint8_t, uint16_t, uint16_t, uint8_t*, uint32_t, uint32_t*) override { return false; }
    bool VendorOut(int, uint8_t request, uint16_t, uint16_t channel, const uint8_t* data, uint32_t length) override {
        sent.push_back({request, uint8_t(channel)});
        sent.back().insert(sent.back().end(), data, data + length);
        return true;
    }
    int32_t FrameNumber(int) override { return 0; }
    bool StartStreaming(int, const uint16_t*, int) override { return true; }
    bool StopStreaming(int, int, uint16_t) override { return true; }
    bool ReadChannelData(int, int channel, uint8_t* buffer, uint32_t length, uint32_t* received) override {
        std::vector<uint8_t>& q = stream[size_t(channel)];
        const uint32_t n = std::min<uint32_t>(length, uint32_t(q.size()));
        std::copy(q.begin(), q.begin() + n, buffer);
        q.erase(q.begin(), q.begin() + n);
        *received = n;
        return n != 0;
    }
    fw::SensorLinkTransport* SensorLinks() override { return this; }

    std::vector<uint8_t> stream[4];
    std::vector<std::vector<uint8_t>> sent;  // request, channel, bytes
};

class FwSensorPortLink : public FwSensorPort {
protected:
    void SetUp() override {
        FwSensorPort::SetUp();
        fw::SetHost(&links_);
        ASSERT_EQ(fw::PortLinks().BindLink(0, 4), 4);
    }
    void TearDown() override {
        fw::PortLinks().UnbindLink(0);
        fw::SetHost(nullptr);
        FwSensorPort::TearDown();
    }
    FakeLinks links_;
};

TEST_F(FwSensorPortLink, TheTickTakesWhatTheLinkDeliveredAtMost64BytesATick) {
    fw::SensorPort& port = *fw::GetSensorPort(2);
    port.SetRecordSize(3);
    ASSERT_TRUE(port.ResetFifo());
    const std::vector<uint8_t> in = Pattern(3 * 500);
    links_.stream[2] = in;
    links_.stream[1] = Pattern(10);  // port 1 has no FIFO: its bytes wait in the link
    int ticks = 0;
    for (; !links_.stream[2].empty(); ++ticks) fw::ServiceSensorPorts();
    EXPECT_EQ(ticks, (1500 + 63) / 64);
    EXPECT_EQ(links_.stream[1].size(), 10u);
    EXPECT_EQ(Drain(port), in);
}

TEST_F(FwSensorPortLink, SendModeSendsTwoOrThreeBytes) {
    fw::SensorPort& port = *fw::GetSensorPort(3);
    EXPECT_TRUE(port.SendMode(5, -1));
    EXPECT_TRUE(port.SendMode(6, 3));
    EXPECT_FALSE(fw::GetSensorPort(4)->SendMode(5, -1));  // internal ports have no link
    EXPECT_EQ(links_.sent, (std::vector<std::vector<uint8_t>>{{198, 3, 9, 5}, {198, 3, 9, 6, 3}}));
}

}  // namespace
