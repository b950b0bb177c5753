// The classic sensor database read from bytes: offsets count from behind the file's mark, whatever
// mark the file has, and bytes that hold no database or no record at an offset give nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"

namespace {

// A database of one analog sensor record: header (total length, kind 0), field header (length, type
// 18, tag 1), then the record (length 5, kind 1); with marks, the file and the record each start with one.
std::vector<uint8_t> OneSensorDatabase(bool marks) {
    if (marks) return {0xFF, 0xFE, 0x14, 0, 0, 0, 0, 7, 0, 0, 0, 18, 0, 1, 0, 0xFF, 0xFE, 5, 0, 0, 0, 1};
    return {0x12, 0, 0, 0, 0, 5, 0, 0, 0, 18, 0, 1, 0, 5, 0, 0, 0, 1};
}

TEST(QXSensorDatabaseBytes, OffsetsCountFromBehindTheFilesMark) {
    for (bool marks : {true, false}) {
        const std::vector<uint8_t> file = OneSensorDatabase(marks);
        QXSensorIndex index;
        ASSERT_EQ(BuildQXSensorIndex(file.data(), file.size(), u"memory.qkr", index), 0) << marks;
        ASSERT_EQ(index.size(), 1u);
        EXPECT_EQ(index[0]->recordOffset, 13);
        EXPECT_EQ(index[0]->kind, kQXAnalog);
        EXPECT_EQ(index[0]->databasePath.ToU16(), u"memory.qkr");
        std::unique_ptr<QXSensor> sensor = LoadQXSensor(file.data(), file.size(), index[0]->recordOffset);
        ASSERT_TRUE(sensor);
        EXPECT_EQ(sensor->kind, kQXAnalog);
        for (int offset : {-1, 0, 12, int(file.size())})
            EXPECT_EQ(LoadQXSensor(file.data(), file.size(), offset), nullptr) << offset;
    }
}

TEST(QXSensorDatabaseBytes, BytesThatHoldNoDatabase) {
    const std::vector<uint8_t> file = OneSensorDatabase(true);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + 4);
    QXSensorIndex index;
    EXPECT_EQ(BuildQXSensorIndex(cut.data(), cut.size(), u"cut.qkr", index), -1);
    EXPECT_EQ(BuildQXSensorIndex(nullptr, 0, u"none.qkr", index), -1);
    EXPECT_TRUE(index.empty());
    // A record cut short is no sensor: the index holds what could be read.
    const std::vector<uint8_t> shortRecord(file.begin(), file.end() - 1);
    EXPECT_EQ(LoadQXSensor(shortRecord.data(), shortRecord.size(), 13), nullptr);
}

}  // namespace
