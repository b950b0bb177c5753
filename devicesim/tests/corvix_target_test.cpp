// devicesim's Corvix box with command blocks as bytes: the program download, whole records per D1
// with the trailer, the overflow flag when the host falls behind, and its commands from scenario lines.
#include <gtest/gtest.h>

#include <cstring>

#include "devicesim/classic_box.h"
#include "devicesim/corvix_target.h"

namespace {

namespace dev = platform::devices;

struct Box {
    explicit Box(bool running) {
        devicesim::CorvixTarget::Config config;
        config.running = running;
        target = std::make_shared<devicesim::CorvixTarget>(config);
        target->SetClock([this] { return now; });
    }
    uint8_t Run(std::vector<uint8_t> cdb, std::vector<uint8_t>* data = nullptr, bool in = true) {
        dev::ScsiCommand c;
        cdb.resize(10);
        std::memcpy(c.cdb, cdb.data(), 10);
        c.cdbLength = 10;
        c.dataIn = in;
        c.data = data ? data->data() : nullptr;
        c.dataLength = data ? uint32_t(data->size()) : 0;
        return target->Execute(c);
    }
    std::shared_ptr<devicesim::CorvixTarget> target;
    uint64_t now = 0;
};

TEST(CorvixTarget, TheProgramRunsOnlyAfterGoodRecords) {
    Box box(false);
    EXPECT_EQ(box.target->Inquiry()[31], ' ');
    EXPECT_EQ(box.Run({0xE9}), 2);  // nothing but INQUIRY and C7 before the program runs
    std::vector<uint8_t> good = {0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0xF1}, bad = good;
    bad[6] ^= 1;
    EXPECT_EQ(box.Run({0xC7, 1, 7}, &good, false), 0);
    EXPECT_EQ(box.Run({0xC7, 1, 7}, &bad, false), 2);
    EXPECT_EQ(box.Run({0xC7, 1, 6}, &good, false), 2);  // a count that is not the data's
    EXPECT_EQ(box.target->LoadedRecords(), 1);
    EXPECT_EQ(box.Run({0xC7, 2}), 0);
    EXPECT_EQ(box.target->Inquiry()[31], 'R');
}

TEST(CorvixTarget, TransfersHandOutWholeRecordsAndFlagAnOverflowOnce) {
    Box box(true);
    ASSERT_EQ(box.Run({0xE9, 0x01, 0, 0, 0, 0}), 0);
    ASSERT_EQ(box.Run({0xE1, 0, 0, 0, 10, 0, 0, 0, 1, 1}), 0);  // 10 µs
    ASSERT_EQ(box.Run({0xC1, 0}), 0);
    box.now = 19999;  // one block: 1001 records of 3 bytes
    std::vector<uint8_t> area(100 + 5);
    ASSERT_EQ(box.Run({0xD1, 0, 100}, &area), 0);
    EXPECT_EQ(area[0], 0x10);
    EXPECT_EQ(area[100] << 8 | area[101], 99);  // 33 whole records
    EXPECT_EQ(area[102] << 8 | area[103], 3003 - 99);
    EXPECT_EQ(area[104], 0);
    box.now = 200000;  // 60 KB of records: more than the 32 KB buffer
    ASSERT_EQ(box.Run({0xD1, 0, 100}, &area), 0);
    EXPECT_EQ(area[104], 1);
    EXPECT_LE(area[102] << 8 | area[103], int(devicesim::CorvixTarget::kBufferSize));
    ASSERT_EQ(box.Run({0xD1, 0, 100}, &area), 0);
    EXPECT_EQ(area[104], 0);
    std::vector<uint8_t> wrong(100);
    EXPECT_EQ(box.Run({0xD1, 0, 100}, &wrong), 2);  // no room for the trailer
}

// What the record keeps of a run: its start, A's count (3276) as volts and a counter at the records' times, an echo
// time, the output level set, the stop.
TEST(CorvixTarget, TheRecordHoldsWhatTheRecordsCarried) {
    devicesim::CorvixTarget::Config config;
    config.running = true;
    ASSERT_TRUE(devicesim::ValueGenerator::Parse("const:3276", &config.analog[0]));
    config.echoUs = 2000;
    devicesim::CorvixTarget target(config);
    uint64_t now = 7000;
    target.SetClock([&] { return now; });
    devicesim::DeviceRecord record;
    target.SetRecord({&record, "corvix:0:0:3"});
    auto run = [&](std::vector<uint8_t> cdb) {
        dev::ScsiCommand c;
        cdb.resize(10);
        std::memcpy(c.cdb, cdb.data(), 10);
        c.cdbLength = 10;
        return target.Execute(c);
    };
    ASSERT_EQ(run({0xD4, 0x33, 0x33}), 0);                    // the level: 3 V less a step
    ASSERT_EQ(run({0xE9, 0x01, 0x02, 1, 0x04}), 0);           // A, echo on plugs 0 and 1, a counter on 2
    ASSERT_EQ(run({0xE1, 0, 0, 0x27, 0x10, 0, 0, 0, 1}), 0);  // every 10 ms
    ASSERT_EQ(run({0xE7, 0, 0x01, 200, 0}), 0);               // an echo every 50 ms
    ASSERT_EQ(run({0xC1, 0}), 0);
    now += 15000;
    ASSERT_EQ(run({0xC2}), 0);
    EXPECT_EQ(record.Text(),
              "# devicesim record: <time us> <source> <what> [<value> <unit>]\n"
              "7000 corvix:0:0:3/output output 2.98828125 V\n"
              "7000 corvix:0:0:3 start\n"
              "7000 corvix:0:0:3/A sample 0.9997863704 V\n"
              "7000 corvix:0:0:3/plug2 sample 30 count\n"
              "7000 corvix:0:0:3/echo sample 2000 us\n"
              "17000 corvix:0:0:3/A sample 0.9997863704 V\n"
              "17000 corvix:0:0:3/plug2 sample 30 count\n"
              "22000 corvix:0:0:3 stop\n");
}

TEST(CorvixTarget, ScenarioLines) {
    devicesim::ClassicBoxes boxes;
    std::string answer;
    EXPECT_TRUE(
        boxes.Execute({"corvix", "0", "0", "3", "running=1", "a=const:5", "echo=40000", "counts=1,2,3,4"}, &answer))
        << answer;
    EXPECT_TRUE(boxes.Execute({"corvix-plug", "0", "0", "3", "200", "8"}, &answer)) << answer;
    EXPECT_FALSE(boxes.Execute({"corvix-plug", "0", "0", "4", "200", "8"}, &answer));
    EXPECT_EQ(answer, "corvix-plug: no Corvix box at 0:0:4");
    EXPECT_FALSE(boxes.Execute({"corvix", "0", "0", "3", "counts=1,2"}, &answer));
    EXPECT_FALSE(boxes.Execute({"corvix", "0", "0", "3", "colour=red"}, &answer));
    EXPECT_EQ(answer, "corvix: bad option \"colour=red\"");
    EXPECT_NE(boxes.Status().find("corvix 0:0:3 running"), std::string::npos);
    EXPECT_TRUE(boxes.Execute({"scsi-remove", "0", "0", "3"}, &answer));
    EXPECT_EQ(boxes.Status().find("corvix"), std::string::npos);
}

}  // namespace
