// The older text experiment (".qks") as text: 8-bit lines ended by a carriage return, records of a
// four-digit hexadecimal tag and a value, the value formats, and the hexadecimal data block of a
// recorded run with its packets. Nothing here touches the experiment: the importer
// (ImportLegacyTextExperiment) gives the pieces their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class DiskFile;

namespace legacytext {

inline constexpr size_t kMaxLine = 299;
inline constexpr size_t kMaxHexLine = 127;
inline constexpr size_t kMaxHexBytes = 64;

// Reads lines through a 4096-byte buffer. A line ends at a carriage return; a line feed right behind
// one belongs to the same line end, so files with CR LF read as the others. A longer line is read as
// several of kMaxLine characters.
class LineReader {
public:
    explicit LineReader(DiskFile& file) : file_(file) {}
    // False at the end of the file (line empty) or after a read error (Failed()). A line that holds a byte no
    // text of an experiment has (a control character other than tab, line feed and the end-of-file mark: the
    // file is damaged there) is a read error too: Damaged() then says so and DamagedAt() where.
    bool Next(std::string& line);
    // The next `count` bytes as they stand (a text block); false when the file ends first.
    bool ReadBytes(size_t count, std::string& out);
    // Steps over `count` bytes.
    bool Skip(uint64_t count);
    bool Failed() const { return failed_; }
    bool Damaged() const { return damaged_; }
    // The offset of the first byte that is not text, once Damaged().
    uint64_t DamagedAt() const { return damagedAt_; }
    // Bytes consumed so far.
    uint64_t Position() const { return position_; }
    // Called after each refill of the buffer with the file position.
    std::function<void(uint64_t)> onRefill;

private:
    bool Fill();
    int Get();  // -1 at the end
    DiskFile& file_;
    char buffer_[4096];
    size_t at_ = 0, size_ = 0;
    uint64_t position_ = 0;
    uint64_t damagedAt_ = 0;
    bool failed_ = false, ended_ = false, afterCr_ = false, damaged_ = false;
};

// A record line: its tag and value. False for a group end (a line of fewer than 4 characters).
bool ParseRecord(std::string_view line, uint16_t* tag, std::string_view* value);

// The value formats; a value that does not parse leaves the target unchanged (false).
bool ParseShort(std::string_view v, int16_t* out);         // "%hd"
bool ParseLong(std::string_view v, int32_t* out);          // "%ld"
bool ParseULong(std::string_view v, uint32_t* out);        // "%lu"
bool ParseDouble(std::string_view v, double* out);         // "%Lf"
bool ParsePair(std::string_view v, double* a, double* b);  // "%Lf %Lf"
bool ParseFlag(std::string_view v, bool* out);             // "%c": true unless "0"
bool ParseHexByte(std::string_view v, uint8_t* out);       // "%02hX"
bool ParseVersion(std::string_view v, int* major, int* minor, int* patch);
// The number formed by the text's trailing digits ("Run #12" is 12); -1 without any.
int64_t TrailingNumber(std::string_view v);

// Turns one line of the data block into bytes, two hexadecimal digits at a time (at most 127
// characters, 64 bytes; other characters count as 0). The number of bytes.
size_t DecodeHexLine(std::string_view line, uint8_t* out);

// The packets of a recorded run's data block, decoded into samples of value slots. The caller sets
// the slot counts and factors from the run's settings and the placed sensors.
class RunDecoder {
public:
    struct Settings {
        double period = 0.0;              // seconds per analog frame (0806 × 0807 × 1e-6)
        double tickPeriod = 0.0;          // seconds per timer tick (0806 × 1e-6)
        int analogSlots = 0;              // bits of 0808
        int digitalSlots = 0;             // bits of 080F
        double analogFactor[8] = {};      // per analog slot
        bool afterRotationalGap[8] = {};  // digital slot i follows a rotational sensor's empty slot
        uint8_t stateMask = 0;            // 080E
        bool motionSensor = false;        // a motion sensor on some channel
    };
    // Where the samples go: analog slot, digital slot, state input (0..3), motion slot (0..2).
    enum class Target { Analog, Digital, State, Motion };
    using Sink = std::function<void(Target target, int slot, double time, double value)>;

    RunDecoder(const Settings& settings, Sink sink) : s_(settings), sink_(std::move(sink)) {}
    // Decodes one line's bytes; false when a packet type is unknown (the block ends there).
    bool Feed(const uint8_t* bytes, size_t count);

private:
    Settings s_;
    Sink sink_;
    int frames_ = 0;
    uint8_t state_ = 0x0F;
    double lastStateTime_ = 0.0;
    int motionSlot_ = -1;
    uint32_t previousCount_[8] = {};
};

}  // namespace legacytext
