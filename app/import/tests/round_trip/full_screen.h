// The full-screen programs' side of the round-trip table: their measurement session on devicesim's sensor,
// the data file (".qd") they save and the hand-off file they give Veltrix, and their File > Open.
#pragma once
#include <string>
#include <vector>

#include "round_trip.h"

namespace roundtrip {

struct FullScreenProgram {
    const char* name;
    int32_t kind;    // the program kind its files carry
    int32_t filter;  // the sensor it keeps to (-1: any)
    const char* sheet;
    int size;  // the sensor's sample bytes
    const char* values;
};

inline constexpr FullScreenProgram kQuickdeck{"Quickdeck", 9000001, -1, "Temperature.sds", 2, "ramp:97"};
inline constexpr FullScreenProgram kQdTemperature{"QdTemperature", 1130001, 136, "Temperature.sds", 2, "ramp:53"};
inline constexpr FullScreenProgram kQdHeartRate{"QdHeartRate", 148001, 148, "HeartRate.sds", 2, "pulse:72"};
inline constexpr FullScreenProgram kQdMotion{"QdMotion", 1130001, 1130, "MotionSensor.sds", 4, "list:5831,6997"};

struct FullScreenWritten {
    fs::path file;     // File > Save
    fs::path handOff;  // the file a hand-off to Veltrix writes ("_QDT_" in its name)
    std::vector<Expected> expected;
    std::string failure;
};

// Two runs of the program's sensor recorded by its session (the measurements devicesim's record gives as sent,
// the others as the session computed them), saved into `folder` and written as a hand-off file.
FullScreenWritten WriteInFullScreen(const fs::path& folder, const FullScreenProgram& program);

// The program's File > Open of `file`: the runs of every measurement it then shows, or its message.
Reading OpenInFullScreen(const fs::path& file, const FullScreenProgram& program);

}  // namespace roundtrip
