// Serial ports on termios, shaped after the Windows comm calls that the instrument code makes: open by
// "COMn" name, a control block (baud, data bits, parity, stop bits, handshake), the comm time-out rules,
// purge, error word and queue counts, modem lines and break.
//
// Port names. "COM1", "com1", "COM1:", "\\.\COM12" all name the port "COMn" (any case). The host device
// is found in HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, where Windows lists its ports: each text
// value there lists one port; its data is the port name ("COM3") and its value NAME is the host device:
//     "/dev/ttyUSB0" = "COM3"     an absolute path is used as it stands
//     "ttyS0"        = "COM1"     a plain name is a device in /dev
// A value name holding '\' (a Windows kernel name such as "\Device\Serial0") lists the port but names no
// host device, so opening it answers NotFound. When a port name is listed twice the first value in
// enumeration order wins. RegisterSerialPort writes such an entry (set-up, simulators on ptys, tests).
//
// Behaviour that termios cannot give exactly:
// - A write is complete once the kernel has taken the bytes, not once they are on the wire.
// - DTR handshake keeps DTR raised (the kernel buffer is drained by our reads, so the receive side never
//   asks the peer to stop); RTS toggle raises RTS around each write and drops it after tcdrain.
// - RTS handshake and CTS output flow are one kernel switch (CRTSCTS): asking for only one is refused
//   (NotSupported). DSR output flow, DSR sensitivity and 1.5 stop bits are refused (NotSupported).
// - Baud rates without a B-constant are set through termios2/BOTHER; a driver that cannot take the rate
//   (or rounds it by more than 3 %) refuses it (NotSupported) and the previous setting stays.
// - Ports without modem lines (ptys): applying settings ignores the missing lines; SetLine and
//   GetModemStatus answer NotSupported.
// - A pty keeps 8 data bits without parity whatever is set; the port then reports the values asked for.
// - Error word: from the driver's error counters (TIOCGICOUNT) since the last ClearErrors; drivers
//   without counters (ptys) report only the errors a PseudoTerminal of this process injects.
//
// One CommPort is used by one thread at a time (callers serialise, as the drivers do with their mutex).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

// Results carry the Windows error numbers, so that callers can map or show them as the system would.
enum class CommError : uint32_t {
    None = 0,
    InvalidFunction = 1,     // the device is not a serial port
    NotFound = 2,            // no such port, or its device does not exist
    AccessDenied = 5,        // the port is open elsewhere (or may not be opened)
    InvalidHandle = 6,       // the port is not open
    NotSupported = 50,       // the setting is valid but this host/driver cannot give it
    InvalidParameter = 87,   // a setting out of range
    OperationAborted = 995,  // abort-on-error: a line error is pending (ClearErrors first)
    IoError = 1117,          // the device failed or hung up
};
const char* CommErrorText(CommError e);

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : uint8_t { One = 0, OnePointFive = 1, Two = 2 };
enum class DtrControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2 };
enum class RtsControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

// The port's control block.
struct CommSettings {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;  // 5..8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool binary = true;        // always binary here; kept for read-back
    bool checkParity = false;  // report parity errors (INPCK)
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    bool dsrSensitivity = false;
    DtrControl dtrControl = DtrControl::Enable;
    RtsControl rtsControl = RtsControl::Enable;
    bool outX = false;  // XON/XOFF on output
    bool inX = false;   // XON/XOFF on input
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint16_t xonLim = 0;  // kept for read-back; the kernel has its own limits
    uint16_t xoffLim = 0;
    bool abortOnError = false;
};

// Applies a mode text to *settings, changing only what the text names (like BuildCommDCB):
//   "COM1: baud=2400 parity=N data=7 stop=2"   keywords baud, parity (N,E,O,M,S), data, stop (1,1.5,2),
//                                              xon, odsr, octs (on/off), dtr (on/off/hs), rts (on/off/hs/tg),
//                                              idsr (on/off), to (accepted, no effect)
//   "COM1: 9600,e,7,1[,x|p]"                   the old form; x = XON/XOFF, p = hardware handshake
// The port name and colon are optional. Two-digit baud values are the mode command's short forms
// (11, 15, 30, 60, 12, 24, 48, 96, 19 = 110 ... 19200). False (settings untouched) on a malformed text.
bool BuildCommSettings(std::string_view mode, CommSettings* settings);

// Read and write time-outs in milliseconds, with the Windows rules (see CommPort::Read/Write).
struct CommTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

// Error word bits.
enum : uint32_t { kCommRxOver = 0x1, kCommOverrun = 0x2, kCommRxParity = 0x4, kCommFrame = 0x8, kCommBreak = 0x10 };

// Status that goes with the error word.
struct CommStatus {
    bool ctsHold = false;  // output held: CTS flow on and CTS low
    bool dsrHold = false;
    bool rlsdHold = false;
    bool xoffHold = false;
    bool xoffSent = false;
    bool eof = false;
    bool txim = false;
    uint32_t inQueue = 0;   // bytes received and not yet read
    uint32_t outQueue = 0;  // bytes written and not yet sent
};

// Modem status bits.
enum : uint32_t { kModemCtsOn = 0x10, kModemDsrOn = 0x20, kModemRingOn = 0x40, kModemRlsdOn = 0x80 };

enum class LineFunction { SetDtr, ClearDtr, SetRts, ClearRts, SetBreak, ClearBreak };

// Purge flags.
enum : uint32_t { kPurgeTxAbort = 0x1, kPurgeRxAbort = 0x2, kPurgeTxClear = 0x4, kPurgeRxClear = 0x8 };

struct SerialPortInfo {
    std::u16string name;     // "COM3" as listed
    std::string devicePath;  // host device; empty when the entry names none
};

// The ports listed under SERIALCOMM, ordered by port number (names that are not COMn last, by name).
std::vector<SerialPortInfo> ListSerialPorts();
// The host device of a port name ("COM3", "\\.\COM3", "COM3:").
CommError ResolveSerialPort(std::u16string_view portName, std::string* devicePath);
// Lists a port under SERIALCOMM, replacing other entries of the same port name. devicePath is an
// absolute path or a name in /dev.
CommError RegisterSerialPort(std::u16string_view portName, std::string_view devicePath);

class CommPort {
public:
    CommPort() = default;
    ~CommPort();
    CommPort(CommPort&& other) noexcept;
    CommPort& operator=(CommPort&& other) noexcept;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Opens a port by name, exclusively (a second open anywhere answers AccessDenied) and only when it
    // exists. The line goes into raw mode keeping its speed; time-outs start all zero.
    CommError Open(std::u16string_view portName);
    // Opens a host device directly (the same rules; for tools and tests).
    CommError OpenDevice(const std::string& devicePath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& DevicePath() const { return path_; }

    CommError GetSettings(CommSettings* out) const;
    // Applies the whole block, or nothing when any part is refused.
    CommError SetSettings(const CommSettings& settings);
    CommError GetTimeouts(CommTimeouts* out) const;
    CommError SetTimeouts(const CommTimeouts& t);

    // Reads up to count bytes; *got is the number read. Time-outs end a read with success and fewer
    // bytes. Rules (I interval, M multiplier, C constant, all in ms; total = C + M * count):
    //   I = MAX, M = 0, C = 0            return at once with what is there
    //   I = MAX, M = MAX, 0 < C < MAX    return what is there; when nothing, wait up to C for the first
    //                                    bytes and return as soon as any arrive
    //   I = MAX, C < MAX, other M        as above, waiting up to the total
    //   I = MAX, C = MAX                 wait until count bytes have come
    //   otherwise                        wait until count bytes, or the total has passed (when M or C is
    //                                    set), or I has passed since the last byte (when I is set and a
    //                                    byte has come); all zero waits until count bytes have come
    CommError Read(void* buffer, uint32_t count, uint32_t* got);
    // Writes count bytes; *written may be short when the total write time-out (WC + WM * count, none
    // when both are 0) passes, which is still success.
    CommError Write(const void* data, uint32_t count, uint32_t* written);
    // Waits until written bytes have left (FlushFileBuffers).
    CommError Drain();

    CommError Purge(uint32_t flags);
    // Fetches and clears the error word; status, when given, gets the queue counts and holds.
    CommError ClearErrors(uint32_t* errors, CommStatus* status = nullptr);
    CommError GetModemStatus(uint32_t* status) const;
    CommError SetLine(LineFunction f);

private:
    CommError ApplyModemLines(const CommSettings& s, bool strict);
    void PendingErrors(uint32_t* errors, bool clear);
    CommError ModemBits(int set, int clear);

    int fd_ = -1;
    std::string path_;
    CommSettings settings_;
    CommTimeouts timeouts_;
    bool haveCounters_ = false;
    bool framing_ = true;  // the line keeps the data bits and parity we set (a pty does not)
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } base_;
};

}  // namespace platform::devices
