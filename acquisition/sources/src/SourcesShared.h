// Constants and small helpers that several of the data sources' files use: one definition each, so the
// files can be compiled together.
#pragma once
#include <string>

#include "acquisition/sources/SignalInterface.h"
#include "datamodel/manager/DataManager.h"

namespace sources_shared {

inline constexpr unsigned kEnglish = 9;          // the language id of the English texts
inline constexpr int kMaxDefinitionText = 128;   // 127 characters and the NUL
inline constexpr int kMaxText = 128;             // names and units of a measurement
inline constexpr int kRotarySensor = 1131;       // the rotary motion sensor's id
inline constexpr int kCalibratedConversion = 7;  // the two-point calibrated measurement
inline constexpr int kRunStateChanged = 8;       // data-manager change flags
inline constexpr int kSampleRateChanged = 4;

inline void ChangeFlags(int flags) {
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(flags);
}

// The classic interface of the data manager, if it is one.
inline SignalInterface* Classic() {
    DataManager* dm = DataManager::Get();
    return dm ? dynamic_cast<SignalInterface*>(dm->GetSignalInterface()) : nullptr;
}

// Why an instrument's run stopped: one text for a recorded run (what came before is kept), one for a
// monitoring (nothing is kept), naming the instrument's port.
inline WString InstrumentStoppedText(unsigned runText, unsigned monitoringText, const std::string& port) {
    const DataManager* dm = DataManager::Get();
    const bool monitored = dm && dm->InSamplingDisplayMode();
    WString text;
    text.FormatId(monitored ? monitoringText : runText, WString(port.c_str()).c_str());
    return text;
}

}  // namespace sources_shared
