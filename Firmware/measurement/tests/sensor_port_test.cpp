// The sample FIFO of a sensor port: records across block edges, short queues, an exhausted pool, and the
// simulated motion sensor's pushes; starting and stopping the ports and the sensor commands they send.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "fake_sensor_link.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"

namespace {

// Gives each test a freshly formatted RAM disk as the block pool and checks at the end that every
// block came back. The ports are reached through GetSensorPort and are not members here, so a
// test's FIFOs have to be undone by Close. Data enters a port through Append, the simulation or a
// fake link, and Drain reads it out again. A block that ReadRecords reports as freed is the
// caller's to return to the pool.
class FwSensorPort : public ::testing::Test {
protected:
    // The free count is taken after Format and before the test sets up a FIFO, so it is the figure
    // the pool has to come back to.
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        freeBefore_ = fw::RamDisk()->FreeKB();
    }
    // The order matters: the ports are closed and the held blocks returned before the count is
    // compared, and the disk itself goes last. The stop request lives outside the fixture, so it
    // is cleared here for the next test, which may expect to start from 0.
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
        // Needs a port with a record size: with size 0 and an empty queue the end test below would
        // be 0 < 0 and the loop would never finish.
        std::vector<uint8_t> out;
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint32_t freed = 0;
        for (;;) {
            const bool got = port.ReadRecords(data, length, freed);
            // The freed block is handled before the result is looked at, because a call can return
            // no records and still hand a block back. A freed value of 0 means there is nothing to
            // return.
            if (freed) fw::RamDisk()->FreeSectorData(freed);
            if (!got) {
                // A false result alone does not mean the queue is empty. The loop ends only when
                // less than one record is left, for example 2 bytes at record size 3; otherwise it
                // asks again.
                if (port.QueuedBytes() < port.RecordSize()) break;
                continue;
            }
            if (lengths) lengths->push_back(length);
            out.insert(out.end(), data, data + length);
        }
        return out;
    }
    uint32_t freeBefore_ = 0;
    // Blocks taken by DrainPool to starve the ports. TearDown frees them before it compares the
    // pool.
    std::vector<uint32_t> held_;
};

// Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, and i / 256 shifts
// each following run by one. Byte 0 is 0, byte 256 is 1 and byte 1024 is 4, so a lost or swapped
// block shows up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

// Pool blocks hold 1024 bytes. With 3-byte records the first block takes 341 whole records, 1023
// bytes, and the last byte belongs to a record that ends in the next block. ReadRecords has to
// join such a record before it can hand it out in one piece.
TEST_F(FwSensorPort, RecordsCrossBlockEdgesThroughTheStagingBuffer) {
    struct Case {
        uint16_t recordSize;
        size_t bytes, piece;
    };
    // Sizes 3 and 7 do not divide 1024, while 128 and 2 do and never split a record. The piece
    // sizes cover single bytes as well as 2000 bytes, more than a block in one Append.
    for (const Case k : {Case{3, 3 * 1000, 100}, Case{3, 3 * 700, 1}, Case{128, 128 * 40, 256}, Case{2, 4096, 64},
                         Case{7, 7 * 300, 2000}}) {
        fw::SensorPort& port = *fw::GetSensorPort(1);
        port.SetRecordSize(k.recordSize);
        ASSERT_TRUE(port.ResetFifo());
        const std::vector<uint8_t> in = Pattern(k.bytes);
        // The last piece is cut to what is left: 2100 bytes in pieces of 2000 end with one of 100.
        for (size_t at = 0; at < in.size(); at += k.piece)
            port.Append(in.data() + at, uint16_t(std::min(k.piece, in.size() - at)));
        EXPECT_EQ(port.QueuedBytes(), int32_t(k.bytes)) << k.recordSize;
        std::vector<uint16_t> lengths;
        EXPECT_EQ(Drain(port, &lengths), in) << k.recordSize;
        for (uint16_t l : lengths) EXPECT_EQ(l % k.recordSize, 0) << k.recordSize;
        // A joined record is returned alone, so its length equals the record size. For sizes that
        // divide 1024 there is nothing to join and the check is skipped.
        if (1024 % k.recordSize) {  // one record put together at each block end
            EXPECT_NE(std::count(lengths.begin(), lengths.end(), k.recordSize), 0) << k.recordSize;
        }
        EXPECT_EQ(port.QueuedBytes(), 0);
        port.ReleaseFifo();
    }
}

// The byte counts are one short of a record, or none at all. Such a rest must stay queued, since
// the bytes that complete the record may still arrive.
TEST_F(FwSensorPort, LessThanARecordGivesNothingAndFreesNothing) {
    for (auto [size, bytes] : {std::pair{3, 2}, {4, 0}, {128, 127}}) {
        fw::SensorPort& port = *fw::GetSensorPort(2);
        port.SetRecordSize(uint16_t(size));
        ASSERT_TRUE(port.ResetFifo());
        const std::vector<uint8_t> in = Pattern(size_t(bytes));
        port.Append(in.data(), uint16_t(in.size()));
        const uint8_t* data = nullptr;
        // Length and freed start at 1 so that the zeros expected below prove that ReadRecords
        // writes them even when it returns false.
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
    // The last case left this port at 128, so 0 shows that a refused size also clears the earlier
    // one.
    EXPECT_EQ(port.RecordSize(), 0);
}

// ResetFifo takes its first block before the pool is drained to one, so the port can hold two
// blocks, 2048 bytes. Draining first would leave room for a single block.
TEST_F(FwSensorPort, AnExhaustedPoolStopsSamplingAndQueuedDataStaysReadable) {
    fw::SensorPort& port = *fw::GetSensorPort(3);
    port.SetRecordSize(4);
    ASSERT_TRUE(port.ResetFifo());
    DrainPool(1);  // room for one block more
    const std::vector<uint8_t> in = Pattern(3000);
    EXPECT_EQ(fw::Sampling().stopSamplingRequest.load(), 0);
    // Four pieces make 2000 bytes. The fifth fits only 48 more before a third block would be
    // needed, and that raises the stop request. What fitted is kept and the rest is dropped, so
    // the queue stops at 2048.
    for (size_t at = 0; at < in.size(); at += 500) port.Append(in.data() + at, 500);
    EXPECT_EQ(fw::Sampling().stopSamplingRequest.load(), 1);
    EXPECT_EQ(port.QueuedBytes(), 2048);
    const std::vector<uint8_t> out = Drain(port);
    // The kept data is an unbroken prefix of the input: nothing was overwritten and no later piece
    // slipped in behind the gap.
    EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + 2048));
}

TEST_F(FwSensorPort, TheSimulatedMotionSensorPushesOneRecordPerPeriod) {
    const uint8_t* table = fw::SensorPort::SimulationTable();
    std::vector<uint16_t> echoes(256);
    // The table holds 256 echo times as two bytes each, low byte first: 9001 is 0x2329, stored as
    // 0x29, 0x23.
    for (size_t i = 0; i < 256; ++i) echoes[i] = uint16_t(table[2 * i] | table[2 * i + 1] << 8);
    EXPECT_EQ(std::vector<uint16_t>(echoes.begin(), echoes.begin() + 5),
              (std::vector<uint16_t>{9001, 10151, 11027, 11424, 11248}));
    EXPECT_EQ(*std::min_element(echoes.begin(), echoes.end()), 6631);
    EXPECT_EQ(*std::max_element(echoes.begin(), echoes.end()), 11424);

    fw::SensorPort& motion = *fw::GetSensorPort(0);
    fw::SensorPort& other = *fw::GetSensorPort(1);
    motion.SetRecordSize(2);
    other.SetRecordSize(2);
    // The period is counted in ticks, so the port pushes one 2-byte record every 100 calls of
    // ServiceSensorPorts.
    motion.StartSimulation(100);
    ASSERT_TRUE(motion.ResetFifo());
    ASSERT_TRUE(other.ResetFifo());
    EXPECT_EQ(fw::Sampling().simulationActive.load(), 1);
    const uint8_t own[2] = {1, 2};
    // 30000 ticks at 100 per push give 300 records. That is 44 more than the table has, so record
    // 256 is entry 0 again and record 299 is entry 43.
    for (int tick = 1; tick <= 30000; ++tick) {  // 300 pushes: the table comes round again
        fw::ServiceSensorPorts();
        // The first record comes when a full period has passed, not at the start: nothing at tick
        // 99, two bytes at tick 100.
        if (tick == 99) {
            EXPECT_EQ(motion.QueuedBytes(), 0);
        }
        if (tick == 100) {
            EXPECT_EQ(motion.QueuedBytes(), 2);
        }
        // The second port is fed by hand 30 times, 60 bytes in all. A simulated record landing in
        // the wrong queue would change that count.
        if (tick % 1000 == 0) other.Append(own, 2);
    }
    EXPECT_EQ(other.QueuedBytes(), 60);
    const std::vector<uint8_t> pushed = Drain(motion);
    ASSERT_EQ(pushed.size(), 600u);
    for (size_t i = 0; i < 300; ++i) EXPECT_EQ(pushed[2 * i] | pushed[2 * i + 1] << 8, echoes[i % 256]) << i;
    // Closing the port also ends the simulation and clears the shared flag, which StartSimulation
    // had set.
    motion.Close();
    EXPECT_EQ(fw::Sampling().simulationActive.load(), 0);
}

TEST_F(FwSensorPort, ThePlatformTickServesThePortsWhileSamplingRuns) {
    // From here on SystemTick reaches the ports through the kernel's hooks, but they are served
    // only while samplingActive is set. The two runs of 200 ticks differ in that flag alone.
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
    // 200 ticks at a period of 100 make two records of 2 bytes.
    EXPECT_EQ(motion.QueuedBytes(), 4);
    // The fixture does not take the hooks out, so the test does it itself; otherwise a later tick
    // would still serve the ports.
    fw::Kernel().hooks = {};
}

// Adds a fake host whose channels stand for the external ports 0 to 3. A test puts incoming bytes
// into a channel's stream or replies and compares the commands the ports sent with links_.sent.
class FwSensorPortLink : public FwSensorPort {
protected:
    void SetUp() override {
        FwSensorPort::SetUp();
        fw::SetHost(&links_);
        ASSERT_EQ(fw::PortLinks().BindLink(0, 4), 4);
    }
    // Undoes the set-up in reverse. The host pointer must be cleared while links_ still exists,
    // and the base class closes the ports last, when no host is set any more.
    void TearDown() override {
        fw::PortLinks().UnbindLink(0);
        fw::SetHost(nullptr);
        FwSensorPort::TearDown();
    }
    fwtest::FakeSensorLinks links_;
};

TEST_F(FwSensorPortLink, TheTickTakesWhatTheLinkDeliveredAtMost64BytesATick) {
    fw::SensorPort& port = *fw::GetSensorPort(2);
    port.SetRecordSize(3);
    ASSERT_TRUE(port.ResetFifo());
    const std::vector<uint8_t> in = Pattern(3 * 500);
    links_.channels[2].stream = in;
    links_.channels[1].stream = Pattern(10);  // port 1 has no FIFO: its bytes wait in the link
    int ticks = 0;
    for (; !links_.channels[2].stream.empty(); ++ticks) fw::ServiceSensorPorts();
    // Rounded up: 23 ticks take 1472 bytes and the 24th takes the remaining 28.
    EXPECT_EQ(ticks, (1500 + 63) / 64);
    EXPECT_EQ(links_.channels[1].stream.size(), 10u);
    EXPECT_EQ(Drain(port), in);
}

TEST_F(FwSensorPortLink, SendModeSendsTwoOrThreeBytes) {
    fw::SensorPort& port = *fw::GetSensorPort(3);
    // A negative second argument means that there is none, and the command then ends after the
    // mode byte.
    EXPECT_TRUE(port.SendMode(5, -1));
    EXPECT_TRUE(port.SendMode(6, 3));
    EXPECT_FALSE(fw::GetSensorPort(4)->SendMode(5, -1));  // internal ports have no link
    // The frame is 198, the port number and 0, followed by command 9 with its one or two values.
    // The refused call on port 4 left no entry.
    EXPECT_EQ(links_.sent, (std::vector<std::vector<uint8_t>>{{198, 3, 0, 9, 5}, {198, 3, 0, 9, 6, 3}}));
}

// The port set-up block of request 129: period, count, flag, enable 0, unit flag, 0.
std::vector<uint8_t> PortSetup(uint8_t channel, uint16_t period, uint16_t count, uint8_t flag, uint8_t unit) {
    // Period and count go low byte first: 500 is 0x01F4, sent as 0xF4, 0x01. In the cases below
    // the unit flag is 1 where the period is given in milliseconds and 0 where it is in
    // microseconds.
    return {129, channel, 0, uint8_t(period), uint8_t(period >> 8), uint8_t(count), uint8_t(count >> 8), flag,
            0,   unit,    0};
}

// The divider is one less than the number of steps in a period: 10000 / 2000 and 500 / 100 both
// give steps of 5 microseconds, 20000 / 20 gives steps of 1000. In trigger mode the set period
// does not count: the link is told period 1 and count 1, whatever SetPeriod said. The event flag
// adds 0x80 to the code, except on a restart.
TEST_F(FwSensorPortLink, StartWritesTheControlCodeAndDividerAndConfiguresTheLink) {
    struct Case {
        uint32_t period;
        bool trigger, event, restart;
        uint32_t code, divider, word3;
        std::vector<uint8_t> setup;
    };
    const Case cases[] = {
        {20000, false, false, false, 0x5D, 19, 3, PortSetup(1, 20, 3, 0, 1)},
        {10000, false, false, false, 0x7D, 1999, 3, PortSetup(1, 10, 3, 0, 1)},
        {500, false, true, false, 0x7D + 0x80, 99, 3, PortSetup(1, 500, 3, 1, 0)},
        {500, false, true, true, 0x7D, 99, 0, PortSetup(1, 500, 3, 1, 0)},  // a restart keeps words 0 and 3 alone
        {20000, true, true, false, 0xFD + 0x80, 199, 1, PortSetup(1, 1, 1, 1, 1)},
        {20000, true, false, true, 0xFD, 199, 1, PortSetup(1, 1, 1, 1, 1)},
    };
    for (const Case& k : cases) {
        // Init puts the register words back. The restart case expects 0 in word 3 although the
        // case before it left 3 there.
        fw::GetSensorPort(1)->Init(1);
        fw::SensorPort& port = *fw::GetSensorPort(1);
        port.SetRecordSize(3);
        port.SetPeriod(k.period);
        port.SetTriggerMode(k.trigger);
        port.SetEventFlag(k.event);
        // Three old bytes are queued so that the zero count after Start shows that they were
        // thrown away.
        const uint8_t old[3] = {1, 2, 3};
        ASSERT_TRUE(port.ResetFifo());
        port.Append(old, 3);
        links_.sent.clear();
        port.Start(k.restart);
        EXPECT_EQ(port.QueuedBytes(), 0) << k.period;  // a fresh FIFO
        EXPECT_TRUE(port.HasFifo());
        EXPECT_EQ(port.Registers()[0], k.code) << k.period << k.trigger << k.event << k.restart;
        EXPECT_EQ(port.Registers()[4], k.divider) << k.period;
        EXPECT_EQ(port.Registers()[3], k.word3) << k.period << k.restart;
        EXPECT_EQ(links_.sent, std::vector<std::vector<uint8_t>>{k.setup}) << k.period;

        // Stop(false) halts the port but keeps the FIFO, so queued data can still be read;
        // Stop(true) gives its blocks back as well.
        port.Stop(false);
        EXPECT_EQ(port.Registers()[0], 10u);
        EXPECT_TRUE(port.HasFifo());
        port.Stop(true);
        EXPECT_FALSE(port.HasFifo());
    }
    fw::SensorPort& idle = *fw::GetSensorPort(2);  // no record size: Start does nothing
    links_.sent.clear();
    idle.Start(false);
    EXPECT_FALSE(idle.HasFifo());
    EXPECT_EQ(idle.Registers()[0], 0u);
    EXPECT_TRUE(links_.sent.empty());
}

// A trigger goes out as two frames: command 10 alone, then its data with the 16-bit values low
// byte first. The flag byte carries the channel, here 0x17, in bits 0 to 4.
TEST_F(FwSensorPortLink, TriggerCommandsGoByteForByte) {
    fw::SensorPort& port = *fw::GetSensorPort(2);
    struct Case {
        int32_t kind;
        uint8_t flags;
    };
    // Kinds 1 to 5 set bit 5, so 0x17 becomes 0x37. Kind 3 adds bit 6, kind 4 bit 7 and kind 5
    // both; kinds 1 and 2 send the same byte. Kind 0 sends 0 and drops the channel too.
    for (const Case k : {Case{0, 0}, Case{1, 0x37}, Case{2, 0x37}, Case{3, 0x77}, Case{4, 0xB7}, Case{5, 0xF7}}) {
        links_.sent.clear();
        EXPECT_TRUE(port.SetTrigger(0x17, k.kind, 0x1234, 20, 0x0105));
        EXPECT_EQ(links_.sent,
                  (std::vector<std::vector<uint8_t>>{
                      {198, 2, 0, 10}, {198, 2, 0, 0x34, 0x12, 20, 0, 0x05, 0x01, 0xFF, 0xFF, k.flags, 0}}))
            << k.kind;
    }

    // Command 11: position from bytes 6..9, count 4..5, fired bit 5 and channel bits 0..4 of byte 10.
    links_.channels[2].replies = {{0, 0, 0, 0, 0x10, 0x00, 0x78, 0x56, 0x34, 0x12, 0x23, 0},
                                  {0, 0, 0, 0, 0x10, 0x00, 0x78, 0x56, 0x34, 0x12, 0x1F, 0}};
    links_.sent.clear();
    uint32_t position = 0;
    // Both start at 9, a value neither reply yields, so a field left unwritten would be noticed.
    // Byte 0x23 gives fired 1 and channel 3, 0x1F gives fired 0 and channel 31.
    uint8_t fired = 9, channel = 9;
    uint16_t count = 0;
    ASSERT_TRUE(port.ReadTriggerInfo(&position, &fired, &count, &channel));
    EXPECT_EQ(position, 0x12345678u);
    EXPECT_EQ(count, 0x10);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(channel, 3);
    // Answers the caller does not want may be passed as null.
    ASSERT_TRUE(port.ReadTriggerInfo(nullptr, &fired, nullptr, &channel));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(channel, 0x1F);
    EXPECT_EQ(links_.sent, (std::vector<std::vector<uint8_t>>{{198, 2, 0, 11}, {198, 2, 0, 11}}));
    EXPECT_FALSE(port.ReadTriggerInfo(&position, &fired, &count, &channel));  // no answer
    EXPECT_FALSE(fw::GetSensorPort(5)->SetTrigger(0, 1, 0, 0, 0));            // no link above port 3
}

// The 2500 bytes of history are more than two blocks, so the appended data crosses two block edges
// and has to come out whole. The link holds a single reply, which leaves the second call without
// an answer.
TEST_F(FwSensorPortLink, ReadBackAppendsWhatTheSensorSentInPiecesOfABlock) {
    fw::SensorPort& port = *fw::GetSensorPort(1);
    port.SetRecordSize(2);
    ASSERT_TRUE(port.ResetFifo());
    const std::vector<uint8_t> history = Pattern(2500);
    links_.channels[1].replies = {history};
    EXPECT_TRUE(port.ReadBack(-22, 2500));
    // -22 and 2500 as two little-endian words behind the command.
    EXPECT_EQ(links_.sent, (std::vector<std::vector<uint8_t>>{{198, 1, 0, 12, 0xEA, 0xFF, 0xC4, 0x09}}));
    EXPECT_EQ(Drain(port), history);
    EXPECT_FALSE(port.ReadBack(0, 4));  // no answer: nothing appended
    EXPECT_EQ(port.QueuedBytes(), 0);
}

// With a record size of 1 any byte taken as a sample would count as a record, so an empty queue
// shows that the status bytes were consumed elsewhere. Of the two streams only the one with 0x03
// reports the trigger.
TEST_F(FwSensorPortLink, TriggerModeTakesStatusBytesNotSamples) {
    fw::SensorPort& port = *fw::GetSensorPort(0);
    port.SetRecordSize(1);
    port.SetTriggerMode(true);
    ASSERT_TRUE(port.ResetFifo());
    links_.channels[0].stream = {0x02, 0x04, 0x80};
    fw::ServiceSensorPorts();
    EXPECT_FALSE(port.TriggerSeen());
    links_.channels[0].stream = {0x02, 0x03, 0x80};
    fw::ServiceSensorPorts();
    EXPECT_TRUE(port.TriggerSeen());
    EXPECT_EQ(port.QueuedBytes(), 0);
    EXPECT_TRUE(links_.channels[0].stream.empty());
}

TEST_F(FwSensorPortLink, SensorRequestsOfTheExternalPorts) {
    fw::SensorPort& port = *fw::GetSensorPort(3);
    links_.channels[3].memory = {0x6A, 0x04, 0, 8, 1, 2, 3, 4};
    uint8_t head[4] = {};
    ASSERT_TRUE(port.ReadDataSheetBlock(head, 4));
    EXPECT_EQ(std::vector<uint8_t>(head, head + 4), (std::vector<uint8_t>{0x6A, 0x04, 0, 8}));
    EXPECT_TRUE(port.WriteDataSheetBlock(head, 2));
    EXPECT_EQ(links_.channels[3].memory, (std::vector<uint8_t>{0x6A, 0x04}));
    links_.channels[3].calibration = {1, 2, 3};
    uint8_t block[16] = {};
    // The buffer has room for 16 bytes but the sensor holds 3, and the count tells the caller how
    // much of the block is valid.
    uint32_t got = 0;
    EXPECT_TRUE(port.ReadDeviceBlock(block, 16, &got));
    EXPECT_EQ(got, 3u);
    links_.channels[3].replies = {{0x21, 0, 0, 0}};
    uint8_t state = 0;
    EXPECT_TRUE(port.ReadDigitalState(&state, 1));
    EXPECT_EQ(state, 0x21);
    links_.sent.clear();
    // The parameter goes out low byte first, so 0x01020304 is sent as 4, 3, 2, 1.
    EXPECT_TRUE(port.SendParameter(0x01020304));
    EXPECT_EQ(links_.sent, (std::vector<std::vector<uint8_t>>{{198, 3, 65, 4, 3, 2, 1}}));
    EXPECT_EQ(links_.ins.back(), (std::vector<uint8_t>{198, 3, 64, 1, 0}));

    EXPECT_TRUE(port.IsSensorPresent());
    links_.channels[3].present = false;
    EXPECT_FALSE(port.IsSensorPresent());
}

TEST_F(FwSensorPort, InternalPortsStartTheirGeneratorsAndKeepTheirOwnPresence) {
    // Static, so that the generator callbacks, which capture nothing, can still write to it.
    static std::vector<std::string> calls;
    calls.clear();
    fw::PortGenerators& g = fw::Generators();
    g.startMeasurement = [](uint32_t ticks) { calls.push_back("measure " + std::to_string(ticks)); };
    g.startPulseStream = [](float rate) { calls.push_back("pulses " + std::to_string(int(rate))); };
    g.stopMeasurement = [] { calls.push_back("stop 7"); };
    g.rateAmplifier = [](uint32_t micros) { calls.push_back("rate " + std::to_string(micros)); };
    g.armPeriodicCommand = [](uint32_t ms) { calls.push_back("arm " + std::to_string(ms)); };
    g.disarmPeriodicCommand = [] { calls.push_back("disarm"); };
    g.tick = [] { calls.push_back("tick"); };
    g.periodicCommandWord = [](uint32_t* w) {
        *w = 0x000A8000;
        return true;
    };
    // All internal ports get a period of 2000 microseconds, which the callbacks see in their own
    // units: 2000 for the rate, 2 milliseconds for the periodic command and 500 pulses a second.
    for (int p = 4; p <= 10; ++p) {
        fw::SensorPort& port = *fw::GetSensorPort(p);
        port.SetRecordSize(4);
        port.SetPeriod(2000);
    }
    fw::GetSensorPort(7)->SetPresence(true, 2001);
    for (int p = 4; p <= 10; ++p) fw::GetSensorPort(p)->Start(false);
    // The id given with the presence decides what port 7 starts. With 2003 the second start begins
    // the pulse stream, the last start in the list below.
    fw::GetSensorPort(7)->SetPresence(true, 2003);
    fw::GetSensorPort(7)->Start(false);
    for (int p = 4; p <= 10; ++p) fw::GetSensorPort(p)->Stop(true);
    fw::ServiceSensorPorts();  // the generators' share of the tick follows the ports'
    EXPECT_EQ(calls, (std::vector<std::string>{"measure 500", "rate 2000", "arm 2", "pulses 500", "stop 7", "disarm",
                                               "tick"}));
    int32_t word = 0;
    EXPECT_TRUE(fw::GetSensorPort(9)->ReadValue(&word, 4));
    EXPECT_EQ(word, 0x000A8000);
    EXPECT_FALSE(fw::GetSensorPort(8)->ReadValue(&word, 4));  // no amplifier in this test
    EXPECT_FALSE(fw::GetSensorPort(5)->ReadValue(&word, 4));

    // The output monitor follows port 6's period; with port 10 present also port 10's and the output's.
    EXPECT_EQ(fw::PortOutputMonitor().step, 50u);
    // Port 6's period of 2000 holds 40 steps of 50, and the decimation is kept as a negative
    // number.
    EXPECT_EQ(fw::PortOutputMonitor().decimation, -40);
    EXPECT_EQ(fw::PortOutputMonitor().count, 0u);
    g.outputPeriod = [] { return uint32_t(1000); };
    fw::GetSensorPort(10)->SetPresence(true, 2007);
    fw::GetSensorPort(6)->Start(false);
    EXPECT_EQ(fw::PortOutputMonitor().count, 40u);
    EXPECT_EQ(fw::PortOutputMonitor().outputPeriod, 1000u);
    fw::GetSensorPort(6)->Stop(true);

    // A slow run on ports 4 and 5 starts with one zero word, kept only while sampling is active.
    fw::SensorPort& slow = *fw::GetSensorPort(4);
    slow.SetPeriod(1000000);
    slow.Start(false);
    EXPECT_EQ(slow.QueuedBytes(), 0);
    // Start empties the queue, so the 4 bytes seen after the second start are the zero word and
    // nothing older. PutWord answers with the bytes it stored, 0 when sampling is off.
    fw::Sampling().samplingActive = 1;
    slow.Start(false);
    EXPECT_EQ(slow.QueuedBytes(), 4);
    EXPECT_EQ(slow.PutWord(7), 4);
    fw::Sampling().samplingActive = 0;
    EXPECT_EQ(slow.PutWord(7), 0);
    slow.Stop(true);

    fw::SensorPort& internal = *fw::GetSensorPort(6);
    internal.SetPresence(true, 2004);
    EXPECT_TRUE(internal.IsSensorPresent());
    EXPECT_EQ(internal.SensorId(), 2004);
    // Clearing the presence also clears the id, whatever id is passed along.
    internal.SetPresence(false, 2004);
    EXPECT_FALSE(internal.IsSensorPresent());
    EXPECT_EQ(internal.SensorId(), 0);
    // The generators outlive the test, so the recording callbacks are removed before another test
    // ticks the ports.
    g = {};
}

// The hardware words do not follow the port order: port 2 uses word 10, port 7 word 13 and port 9
// word 12. Port 7's tick is written one lower, 300 as 299.
TEST_F(FwSensorPort, StartTicksGoToTheirHardwareWords) {
    fw::SamplingHardwareBlock& hw = fw::SamplingHardware();
    fw::GetSensorPort(2)->SetStartTick(300);
    fw::GetSensorPort(7)->SetStartTick(300);
    fw::GetSensorPort(9)->SetStartTick(400);
    EXPECT_EQ(hw.words[10], 300u);
    EXPECT_EQ(hw.words[13], 299u);
    EXPECT_EQ(hw.words[12], 400u);
    EXPECT_TRUE(fw::GetSensorPort(2)->OutputActive());
    // This value takes the start tick back, and the port no longer counts as an active output.
    fw::GetSensorPort(2)->SetStartTick(fw::kNoStartTick);
    EXPECT_FALSE(fw::GetSensorPort(2)->OutputActive());
    hw.StartHardware();
    EXPECT_EQ(hw.words[0], 9u);
    EXPECT_EQ(hw.words[2], 1000u);
    hw.StopHardware();
    // Starting and stopping differ in bit 0 of word 0: 9 while running, 8 after.
    EXPECT_EQ(hw.words[0], 8u);
}

TEST_F(FwSensorPort, TheSimulatedSensorHasAMotionSheetWhoseFirstMeasurementReadsTwoBytes) {
    SensorDataSheet sheet;
    ASSERT_TRUE(sheet.Parse(fw::kSimulatedMotionDataSheet, fw::kSimulatedMotionDataSheetBytes));
    EXPECT_EQ(sheet.sensorId, fw::kSimulatedMotionSensorId);
    EXPECT_EQ(sheet.maximumSize, 2048);
    EXPECT_EQ(std::u16string(sheet.name.c_str()), u"Motion Sensor");
    ASSERT_EQ(sheet.measurementCount, 4);
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"Echo Time", u"us"}, {u"Position", u"m"}, {u"Velocity", u"m/s"}, {u"Acceleration", u"m/s/s"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::u16string(sheet.MeasurementAt(i)->name.c_str()), texts[i].first);
        EXPECT_EQ(std::u16string(sheet.MeasurementAt(i)->units.c_str()), texts[i].second);
    }
    const DataSheetMeasurement& echo = *sheet.MeasurementAt(0);
    EXPECT_EQ(echo.type, 2);
    // These two bytes are the record size that the simulation tests set on port 0.
    EXPECT_EQ(echo.parameters.rawSize, 2u);
    const DataSheetParams& position = sheet.MeasurementAt(1)->parameters;
    EXPECT_EQ(position.subtype, 3u);  // time of flight: 343 m/s over half the echo
    EXPECT_EQ(position.sourceIds[0], 0);
    EXPECT_EQ(position.constants[0], 343.0);
    EXPECT_EQ(sheet.MeasurementAt(2)->parameters.subtype, 5u);
    // The measurements form a chain through their source ids: position comes from measurement 0
    // and acceleration from measurement 2, the velocity.
    EXPECT_EQ(sheet.MeasurementAt(3)->parameters.sourceIds[0], 2);

    // Port 0 answers with it while the simulation runs.
    fw::SensorPort& port = *fw::GetSensorPort(0);
    EXPECT_FALSE(port.IsSensorPresent());
    port.StartSimulation(100);
    EXPECT_TRUE(port.IsSensorPresent());
    // The buffer is 10 bytes longer than the sheet and filled with 0xEE, so the 0 found at its end
    // shows that the port clears the part behind the sheet.
    std::vector<uint8_t> head(fw::kSimulatedMotionDataSheetBytes + 10, 0xEE);
    ASSERT_TRUE(port.ReadDataSheetBlock(head.data(), uint16_t(head.size())));
    EXPECT_TRUE(std::equal(fw::kSimulatedMotionDataSheet,
                           fw::kSimulatedMotionDataSheet + fw::kSimulatedMotionDataSheetBytes, head.begin()));
    EXPECT_EQ(head.back(), 0);
}

}  // namespace
