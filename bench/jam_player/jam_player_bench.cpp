// The JTAG program player on a program shaped like a device's: rows written from a data block and read
// back with COMPARE in FOR loops; beside the same scans handed straight to the vector hook.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/link/JamPlayer.h"

namespace {

constexpr int kRows = 256;
constexpr int kRowBits = 512;

// A TAP that only echoes TDI as TDO: the player's own cost is measured, not a device model's.
class EchoJam : public CJAM {
public:
    int JtagIo(int, int tdi, int) override { return tdi; }
    int JtagVector(int count, const uint8_t*, const uint8_t* tdi, uint8_t* tdo) override {
        if (tdo)
            for (int i = 0; i < (count + 7) / 8; ++i) tdo[i] = tdi[i];
        bits += uint64_t(count);
        return 0;
    }
    void Delay(uint32_t) override {}
    uint64_t bits = 0;
};

std::string RowProgram() {
    std::string data = "$";
    for (int i = 0; i < kRows * kRowBits / 4; ++i) data += "0123456789ABCDEF"[(i * 7 + i / 13) % 16];
    const std::string n = std::to_string(kRowBits), last = std::to_string(kRows - 1);
    return "ACTION PROGRAM = DO_PROGRAM, DO_VERIFY;\n"
           "DATA ROWS;\nBOOLEAN ROW_DATA[" +
           std::to_string(kRows * kRowBits) + "] = " + data +
           ";\nENDDATA;\n"
           "PROCEDURE DO_PROGRAM USES ROWS;\nINTEGER I;\nFOR I = 0 TO " +
           last + ";\nIRSCAN 8, $02;\nDRSCAN 16, I;\nIRSCAN 8, $03;\nDRSCAN " + n + ", ROW_DATA[I * " + n + " + " +
           std::to_string(kRowBits - 1) + " .. I * " + n +
           "];\nNEXT I;\nENDPROC;\n"
           "PROCEDURE DO_VERIFY USES ROWS;\nINTEGER I;\nBOOLEAN OK;\nFOR I = 0 TO " +
           last + ";\nIRSCAN 8, $02;\nDRSCAN 16, I;\nIRSCAN 8, $04;\nDRSCAN " + n + ", ROW_DATA[I * " + n + " + " +
           std::to_string(kRowBits - 1) + " .. I * " + n + "], COMPARE ROW_DATA[I * " + n + " + " +
           std::to_string(kRowBits - 1) + " .. I * " + n + "], $" + std::string(kRowBits / 4, 'F') +
           ", OK;\nIF !OK THEN EXIT 11;\nNEXT I;\nENDPROC;\n";
}

void BM_JamRowProgram(benchmark::State& state) {
    const std::string program = RowProgram();
    for (auto _ : state) {
        EchoJam jam;
        jam.SetVectorMode(true);
        if (jam.RunText(program, "PROGRAM") != 0) state.SkipWithError(jam.LastError().c_str());
        benchmark::DoNotOptimize(jam.bits);
    }
}
BENCHMARK(BM_JamRowProgram)->Unit(benchmark::kMillisecond);

// Reference: the same scans (four a row, both passes) straight into the vector hook.
void BM_ReferenceSameScans(benchmark::State& state) {
    std::vector<uint8_t> tms(kRowBits / 8, 0), tdi(kRowBits / 8, 0x5A), tdo(kRowBits / 8);
    for (auto _ : state) {
        EchoJam jam;
        for (int pass = 0; pass < 2; ++pass)
            for (int row = 0; row < kRows; ++row)
                for (int bits : {8, 16, 8, kRowBits}) jam.JtagVector(bits, tms.data(), tdi.data(), tdo.data());
        benchmark::DoNotOptimize(jam.bits);
    }
}
BENCHMARK(BM_ReferenceSameScans)->Unit(benchmark::kMillisecond);

// A statement-heavy loop: 100000 steps of integer work, what the step itself costs.
void BM_JamIntegerLoop(benchmark::State& state) {
    const std::string program =
        "ACTION RUN = MAIN;\nPROCEDURE MAIN;\nINTEGER I;\nINTEGER S = 0;\nINTEGER MASK = 255;\n"
        "FOR I = 1 TO 50000;\nLET S = (S + I * 3) & MASK;\nNEXT I;\nENDPROC;\n";
    for (auto _ : state) {
        EchoJam jam;
        if (jam.RunText(program, "RUN") != 0) state.SkipWithError(jam.LastError().c_str());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_JamIntegerLoop)->Unit(benchmark::kMillisecond);

}  // namespace
