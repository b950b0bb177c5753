// The sampling side of the simulated Dorvix box: it takes the 32-byte set-up block (refused unless its
// checksum makes the byte sum 0xFF), and once started produces sample frames at the programmed timing
// (base period x period count) on the real clock: the analog words in the order of the signal sequence
// (channels A..C a 1 Hz sine of 1 V times the channel's gain, the output-voltage readback the level
// the box was told to hold, the current readback 0), then one word per counting plug (its pulse count,
// one pulse per frame). A change of the scripted plug levels on a watched plug is a level frame with
// the time in 100 us units. It answers the current readings (status 1 with the plug levels, or 5 with an
// echo time of 1000 us when echo timing is set up) and logs every output command.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace devicesim {

class DorvixSampler {
public:
    // False (nothing changed) for a block that is not 32 bytes or whose checksum is wrong.
    bool TakeSetup(std::span<const uint8_t> block);
    void Start();
    void Stop();
    bool Running() const { return running_; }
    // The frames due since the last call, at most maxBytes (whole frames; the rest stay due).
    std::vector<uint8_t> Frames(size_t maxBytes);
    // The 32-byte answer to op 08 / 0x20.
    std::vector<uint8_t> Reading() const;
    // Output commands (op 0D, 0E, 0F, 10, 11, 13, 15, 16): logged; op 11 sets the level held.
    void Output(const uint8_t block[6]);
    const std::vector<std::string>& OutputLog() const { return outputLog_; }
    double LevelVolts() const { return level_; }
    int Setups() const { return setups_; }
    int BadSetups() const { return badSetups_; }
    // The plug levels (bits 0..3) the readings report; while sampling, a change on a watched plug is sent.
    void SetPlugLevels(uint8_t levels);

private:
    std::vector<int> Signals() const;  // analog codes in conversion order
    double Volts(int code, double t) const;
    std::chrono::steady_clock::time_point start_;
    bool running_ = false;
    uint64_t framesSent_ = 0;
    std::vector<uint8_t> setup_ = std::vector<uint8_t>(32, 0);
    int setups_ = 0, badSetups_ = 0;
    double level_ = 0;
    uint8_t plugLevels_ = 0;
    std::vector<uint8_t> levelFrames_;
    std::vector<std::string> outputLog_;
};

}  // namespace devicesim
