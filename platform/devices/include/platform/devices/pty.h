// A pseudo-terminal pair for simulated serial devices: the simulator keeps the master side, programs
// open the slave as a serial port (listed under SERIALCOMM with RegisterSerialPort).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::devices {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A raw pair; the slave stays open here too, so the line never hangs up between programs.
    bool Open(std::string* error);
    void Close();
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    // What the program wrote, without waiting; 0 when nothing is there.
    size_t Read(uint8_t* buffer, size_t size);
    // Writes every byte (waits while the line is full); false when the line failed.
    bool Write(const uint8_t* bytes, size_t size);
    // The speed and stop bits the program set on its side (a simulated device hears only its own rate).
    bool LineSettings(uint32_t* baud, bool* twoStopBits) const;
    // Line errors (CommPort error word bits, kCommFrame ...) that a CommPort of this process open on the
    // slave reports as if the bytes sent next had arrived damaged: at its first error check after a read
    // took bytes (a pty has no error counters of its own). A check between the port's write and the
    // answer's arrival sees nothing, however fast the model answers.
    void InjectLineErrors(uint32_t errors);
    // From now on a CommPort reading the slave (in any process of this user that opens it after this
    // call) counts no time while this side owes an answer: bytes the port wrote that Read has not taken
    // yet, or bytes Read returned before the next Read. A device model that serves its line as "read,
    // answer, read again until nothing is there" then answers before the reader's time-out runs, however
    // long it waits for a processor. Close (or this process ending) ends the hold.
    void HoldReadersWhileAnswering();
    // With the hold on: whether a port on the slave has sent bytes this side has not read yet, or this
    // side is answering what it read last. False once it has heard everything and read again.
    bool AnswerOwed() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    bool holding_ = false;
};

}  // namespace platform::devices
