// Texts of the language module that the data sources load, by name (one place for their numbers).
#pragma once

namespace acquisition_texts {
inline constexpr unsigned kTextTime = 1028;          // x-axis name of a measured value
inline constexpr unsigned kTextSeconds = 1035;       // x-axis units
inline constexpr unsigned kTextYes = 1025;           // caption button of a device message
inline constexpr unsigned kTextNo = 1026;
inline constexpr unsigned kTextRemoteDataWaiting = 10238;   // logged samples waiting in a classic box (%d)
inline constexpr unsigned kTextRemoteDataQuestion = 10495;  // detail of that question
inline constexpr unsigned kTextRemoteLoggingFailed = 10362;
inline constexpr unsigned kTextSensorMeasurement = 4000;  // description of a sensor's measurement
}  // namespace acquisition_texts
