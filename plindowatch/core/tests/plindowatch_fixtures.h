// What Plindowatch's tests set up: workbooks, programs registered under App Paths, devicesim sensors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "plindowatch/SensorWorkbookMap.h"
#include "testsupport/TaggedBytes.h"
#include "testsupport/TempFolder.h"

namespace plindowatch_test {

// A workbook's bytes as Veltrix writes them, as far as the sensor workbook map reads them: the header
// item, then the interface item whose field 28 holds the plug-and-play source's sensor records (tag 1,
// id in field 1000) and, optionally, a timer set-up (tag 3).
inline testsupport::tagged::Bytes Workbook(const std::vector<int32_t>& sensors, bool timers, bool wide = true) {
    namespace tb = testsupport::tagged;
    tb::Bytes state;
    for (int32_t id : sensors)
        state += tb::Field(
            18, 1, tb::Record(0, tb::Field(3, 1000, tb::U32(uint32_t(id))) + tb::Field(3, 1001, tb::U32(7)), wide));
    if (timers) state += tb::Field(18, 3, tb::Record(0, tb::Field(2, 2000, tb::U32(9)), wide));
    const tb::Bytes header = tb::Record(13, tb::Field(2, 1, tb::U32(1)), wide);
    const tb::Bytes item =
        tb::Record(14, tb::Field(2, 27, tb::U32(1)) + tb::Field(18, 28, tb::Record(0, state, wide)), wide);
    return (wide ? tb::Bytes("\xFF\xFEQ\0K\0003\0000\0", 10) : tb::Bytes("QK30")) + header + item;
}

// A program under App Paths (HKEY_LOCAL_MACHINE), with its "SensorID" unless that is 0.
inline void RegisterProgram(const std::u16string& name, const std::u16string& path, uint32_t sensorId) {
    using platform::registry::Key;
    using platform::registry::Root;
    using platform::registry::Status;
    Key key;
    ASSERT_EQ(Key::Create(Root::LocalMachine, std::u16string(kAppPathsKey) + u"\\" + name, &key), Status::Ok);
    ASSERT_EQ(key.SetString(u"", path), Status::Ok);
    if (sensorId) {
        ASSERT_EQ(key.SetDWord(u"SensorID", sensorId), Status::Ok);
    }
}

// devicesim's command attaching (or removing) a sensor whose memory, written into `folder`, begins with
// its id: a datasheet of 64 bytes (as large as it may be), zeros, and its checksum (the complement of the
// sum of the bytes before it).
inline std::string SensorCommand(const std::filesystem::path& folder, int device, int port, int id,
                                 bool present = true) {
    const std::filesystem::path image = folder / ("sensor" + std::to_string(id) + ".bin");
    std::string bytes(64, '\0');
    bytes[0] = char(id & 0xFF);
    bytes[1] = char(id >> 8);
    bytes[2] = bytes[4] = char(64);
    uint32_t sum = 0;
    for (size_t i = 0; i < 60; ++i) sum += uint8_t(bytes[i]);
    for (int i = 0; i < 4; ++i) bytes[size_t(60 + i)] = char((~sum >> (8 * i)) & 0xFF);
    testsupport::WriteFile(image, bytes);
    return "sensor " + std::to_string(device) + " " + std::to_string(port) + " image=" + image.string() +
           " present=" + (present ? "1" : "0");
}

}  // namespace plindowatch_test
