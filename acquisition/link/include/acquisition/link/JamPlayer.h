// CJAM: the player of CPLD programs in the text form of the JEDEC JESD71 JTAG programming language.
// It reads the whole program and refuses anything outside the statements it knows (naming the line)
// and a program whose CRC statement does not match, before the first clock. It then runs the chosen
// action's procedures against a TAP state machine: every state move goes through JtagIo, every scan
// (in vector mode) through JtagVector. The statements taken are listed in acquisition/README.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CJAM {
public:
    enum : int {
        kJamOk = 0,
        kJamBadArguments = 1,
        kJamSyntax = 2,
        kJamCrc = 3,
        kJamRuntime = 4,
        kJamNoAction = 5,
    };
    CJAM();
    virtual ~CJAM();
    CJAM(const CJAM&) = delete;
    CJAM& operator=(const CJAM&) = delete;

    // One clock with TMS and TDI; the TDO level seen.
    virtual int JtagIo(int tms, int tdi, int readTdo) = 0;
    // count clocks with the TMS and TDI bits given (bit 0 of byte 0 first); TDO bits into tdo unless null.
    virtual int JtagVector(int count, const uint8_t* tms, const uint8_t* tdi, uint8_t* tdo) = 0;
    // PRINT output and the player's error texts; nothing here.
    virtual void Message(const char* text);
    // WAIT's microseconds; sleeps on the platform clock.
    virtual void Delay(uint32_t microseconds);

    // The entry: argc 3, {"exe", "-a<ACTION>", path of the program (any length the host opens)}; 0 when the
    // action succeeded. A program that cannot be read fails with "cannot read <path>".
    int Run(int argc, const char* const* argv);
    // Runs the program text's action (what Run does once the file is read).
    int RunText(std::string_view text, std::string_view action);
    void SetVectorMode(bool on) { vectorMode_ = on; }
    // The most work a run may do: statements, expression terms, array elements and bits moved, clocks.
    // Statements alone do not bound it (one may take a long expression or a whole array); a program past
    // it ends with "program runs too long". The default is far beyond what a device's program needs.
    static constexpr uint64_t kDefaultWorkLimit = uint64_t(1) << 28;
    void SetWorkLimit(uint64_t units) { workLimit_ = units; }
    bool VectorMode() const { return vectorMode_; }
    // "line <n>: <reason>" of the last failure; empty after success.
    const std::string& LastError() const { return lastError_; }
    // Clocks the last run gave (JtagIo calls plus vector bits).
    uint64_t Clocks() const { return clocks_; }

    // The check value of a CRC statement: CRC-16/X.25 of the program's bytes before the statement.
    static uint16_t Crc(const uint8_t* bytes, size_t length);

    // Compressed array data ("@"), once its characters are packed six bits each, lowest bit first: a
    // 32-bit byte count, then items, each a 0 bit and three literal bytes (fewer at the end) or a 1 bit, an
    // offset back into what was written and an 8-bit count of bytes to copy from there. The offset takes
    // as many bits as the bytes written so far need, reaching back at most kArrayWindow bytes. Every value
    // is read lowest bit first. Null and the bytes in *out, or the fault.
    static constexpr size_t kArrayWindow = 8191;
    static const char* UncompressArray(const uint8_t* packed, size_t size, size_t maxBytes, std::vector<uint8_t>* out);
    // The width of the offset field once `written` bytes are out.
    static int OffsetBits(size_t written);

    struct Program;

protected:
    friend struct JamMachine;
    bool vectorMode_ = false;
    std::string lastError_;
    uint64_t clocks_ = 0;
    uint64_t workLimit_ = kDefaultWorkLimit;
};
