// The display item tests' plug-in: a display module that records every slot call ("Name" or
// "Name:details"). The tests read the log through the module's exported RecordingDisplayLog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"

// {5C1D7E90-3A2B-4F6C-8D11-27A4B9E0C3F5}
inline constexpr platform::com::CLSID CLSID_RecordingDisplay = {
    0x5C1D7E90, 0x3A2B, 0x4F6C, {0x8D, 0x11, 0x27, 0xA4, 0xB9, 0xE0, 0xC3, 0xF5}};
inline constexpr const char16_t* kRecordingDisplayClsid = u"{5C1D7E90-3A2B-4F6C-8D11-27A4B9E0C3F5}";

struct RecordingDisplayState {
    std::vector<std::string> calls;
    int32_t exportAnswer = 902;
    int32_t wantsRawSignal = 0;
};
using RecordingDisplayLogFn = RecordingDisplayState* (*)();
