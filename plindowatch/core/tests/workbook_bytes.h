// A workbook's bytes as Veltrix writes them, as far as the sensor workbook map reads them: the header
// item, then the interface item whose field 28 holds the plug-and-play source's sensor records (tag 1,
// id in field 1000) and, optionally, a timer set-up (tag 3).
#pragma once

#include <cstdint>
#include <vector>

#include "testsupport/TaggedBytes.h"

namespace plindowatch_test {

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

}  // namespace plindowatch_test
