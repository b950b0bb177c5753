// A column of fixed rows for the measurement tests, counting what it is asked for, and the fixture that
// deletes the formulas a test leaves.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"

namespace fwtest {

class TableSource : public fw::LoggerDataSource {
public:
    TableSource(const char16_t* name, std::vector<std::pair<float, float>> r, bool time = true,
                const char16_t* units = u"")
        : rows(std::move(r)), timeBased(time) {
        SetName(fw::WString(name));
        SetUnits(fw::WString(units));
    }
    std::vector<std::pair<float, float>> rows;
    bool timeBased;
    std::vector<int> requests;  // row counts asked for, one per ReadPoints call
    bool direct = false;        // answers that its rows may be read by position

    uint16_t GetCurrentRun() override { return 1; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t) override { return true; }
    void SetXRange(float, float, float, int32_t) override {}
    fw::XRange GetXRange() override { return {}; }
    bool ListRuns(fw::GuiStringList&) override { return false; }
    fw::WString GetRunLabel(uint16_t, uint16_t) override { return fw::WString(u"Run 1"); }
    fw::WString GetColumnName(uint16_t c, uint16_t) override { return c ? GetName() : fw::WString(u"Time"); }
    fw::WString GetColumnUnits(uint16_t c, uint16_t) override { return c ? GetUnits() : fw::WString(u"s"); }
    bool ListLinkedSources(uint16_t, fw::GuiStringList&) override { return false; }
    bool IsTimeBased(uint16_t) override { return timeBased; }
    bool ReadPoints(uint32_t& position, uint16_t, float* out, uint16_t count, uint16_t& got) override {
        requests.push_back(count);
        got = 0;
        while (got < count && position < rows.size()) {
            out[2 * got] = rows[position].first;
            out[2 * got + 1] = rows[position].second;
            ++got;
            ++position;
        }
        return got != 0;
    }
    int32_t GetLastIndex(uint16_t) override { return rows.empty() ? 0 : int32_t(rows.size()) - 1; }
    int32_t FindIndex(uint16_t, float) override { return 0; }
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t) override { return int32_t(rows.size()); }
    bool HasDirectRows() override { return direct; }
    bool GetRange(uint16_t, uint16_t, float& min, float& max) override {
        min = 0;
        max = rows.empty() ? 0 : rows.back().first;
        return true;
    }
};

// Rows (i, f(i)) for i = 0 .. n - 1.
template <class F>
std::vector<std::pair<float, float>> Rows(int n, F f) {
    std::vector<std::pair<float, float>> r;
    for (int i = 0; i < n; ++i) r.emplace_back(float(i), float(f(i)));
    return r;
}

// Every point a source gives, read in blocks of `block`.
inline std::vector<std::pair<float, float>> ReadAll(fw::LoggerDataSource& s, uint16_t block = 100) {
    std::vector<std::pair<float, float>> out;
    std::vector<float> buffer(size_t(block) * s.GetColumnCount());
    uint32_t position = 0;
    uint16_t got = 0;
    while (s.ReadPoints(position, 1, buffer.data(), block, got))
        for (uint16_t i = 0; i < got; ++i) out.emplace_back(buffer[2 * i], buffer[2 * i + 1]);
    return out;
}

inline std::u16string Text(const fw::WString& s) { return std::u16string(s.View()); }
// For failure messages: the text with every character above 127 as "?".
inline std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? char(c) : '?');
    return out;
}

class MeasurementTest : public ::testing::Test {
protected:
    void TearDown() override { fw::LoggerCalculation::DeleteAll(); }
};

// The signal outputs as the output functions reach them, each channel frequency recorded as channel * 10000 + Hz.
struct RecordingOutputs : fw::MeasurementOutputs {
    std::vector<float> frequencies;
    int OutputRoute() override { return 1; }
    bool IsAmplifierOutputOn() override { return false; }
    void SetAmplifierOutputOn(bool) override {}
    int AmplifierWaveform() override { return 0; }
    void SetAmplifierAmplitude(float) override {}
    void SetAmplifierFrequency(float) override {}
    bool IsChannelOn(int) override { return false; }
    void SetChannelOn(int, bool) override {}
    void SetChannelFrequency(int channel, float hz) override { frequencies.push_back(channel * 10000 + hz); }
    void ApplyVolume(float) override {}
    void SetDigitalOutput(int, int, bool) override {}
};

}  // namespace fwtest
