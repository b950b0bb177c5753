// Measurement's per-firmware state: the lists and counters the Parts keep as globals, in one block of the
// process context so that every test starts a fresh firmware.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/platform/run_file.h"

namespace fw {

// What the raw decoders divide a field's integer by: data type 1 (scaled fields) and data type 0 (Fixed16).
// A trigger level goes the other way into the same integer units.
constexpr float kScaledDivisor = 107374184.0f;
constexpr float kFixedDivisor = 65536.0f;

struct MeasurementState {
    MeasurementState() : unattached(nullptr, 0) {}
    std::vector<LoggerDataSource*> sources;
    uint32_t nextHandle = 1;
    uint16_t noteCounter = 0;
    RunData unattached;
    std::vector<UserDataSource*> users;
    int32_t userCounter = 1;
    std::vector<LoggerCalculation*> formulas;
    std::vector<LoggerCalculation*> outputFormulas;
    MeasurementHooks hooks;
    uint32_t randomSeed = 1;
    int evaluationDepth = 0;
};

MeasurementState& Measurement();

// One point more in a run's statistics.
void UpdateStatistics(RunStatistics& st, float t, float v);

// The value stack a token program needs at most, or -1 when it would pop what is not there.
int ProgramStackDepth(const std::vector<CalcToken>& program);
// Runs a token program over one row (output functions act only when armed).
float EvaluateProgram(LoggerCalculation& calc, std::vector<CalcToken>& program, const float* row, int32_t* error,
                      float* xOut, bool armed);

}  // namespace fw
