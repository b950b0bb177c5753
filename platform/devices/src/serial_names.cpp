// Port names, the SERIALCOMM list and mode texts.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/devices/serial_port.h"
#include "platform/registry.h"
#include "serial_internal.h"

namespace platform::devices {

namespace reg = platform::registry;

namespace {

// Each value under this key maps a device to a port: the value name is the device ("ttyS0" or a
// full path), the data is the port name ("COM1").
constexpr std::u16string_view kSerialComm = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The port number of "COMn", or 0.
uint32_t ComNumber(std::u16string_view name) {
    // One to three digits: "COM12" gives 12, "COM1000" and "LPT1" give 0. "COM0" also gives 0 and
    // so counts as a name without a number.
    if (name.size() < 4 || name.size() > 6 || !EqualNoCase(name.substr(0, 3), u"COM")) return 0;
    uint32_t n = 0;
    for (char16_t c : name.substr(3)) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + uint32_t(c - u'0');
    }
    return n;
}

std::string Narrow(std::u16string_view s) {
    // Device paths are ASCII in practice; anything else is kept as UTF-8.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A surrogate pair becomes one code point, and ++i uses up its second half: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The host device that a SERIALCOMM value name stands for; empty when it names none.
std::string DeviceFromValueName(std::u16string_view name) {
    // A backslash, as in Windows names like "\Device\Serial0", marks a value that has no host
    // device here.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return {};
    std::string path = Narrow(name);
    if (path[0] == '/') return path;
    // Relative paths are refused so that the result stays directly under /dev: "ttyUSB0" becomes
    // "/dev/ttyUSB0", "bus/tty" becomes nothing.
    if (path.find('/') != std::string::npos || path == "." || path == "..") return {};
    return "/dev/" + path;
}

struct Entry {
    std::u16string valueName;
    std::u16string port;
};

// Reads the registry afresh at each call, so a change shows at once; a key that cannot be opened
// counts as an empty list.
std::vector<Entry> ReadEntries() {
    std::vector<Entry> out;
    reg::Key key;
    if (reg::Key::Open(reg::Root::LocalMachine, kSerialComm, &key) != reg::Status::Ok) return out;
    std::u16string name;
    reg::ValueType type = reg::ValueType::None;
    for (uint32_t i = 0; key.EnumValue(i, &name, &type) == reg::Status::Ok; ++i) {
        if (type != reg::ValueType::String) continue;
        std::u16string data;
        // The same 64-character limit that RegisterSerialPort sets for new names.
        if (key.GetString(name, &data) != reg::Status::Ok || data.empty() || data.size() > 64) continue;
        out.push_back({name, data});
    }
    return out;
}

}  // namespace

// Both the prefix and the colon are optional, and only one colon goes. The result is a view into
// the caller's text and lives no longer than that.
std::u16string_view PortNameFromDeviceName(std::u16string_view name) {
    if (name.size() >= 4 && name.substr(0, 4) == u"\\\\.\\") name.remove_prefix(4);
    if (!name.empty() && name.back() == u':') name.remove_suffix(1);
    return name;
}

const char* CommErrorText(CommError e) {
    switch (e) {
        case CommError::None: return "success";
        case CommError::InvalidFunction: return "the device is not a serial port";
        case CommError::NotFound: return "the port does not exist";
        case CommError::AccessDenied: return "access denied (the port is in use)";
        case CommError::InvalidHandle: return "the port is not open";
        case CommError::NotSupported: return "the setting is not supported by this port";
        case CommError::InvalidParameter: return "invalid setting";
        case CommError::OperationAborted: return "aborted after a line error";
        case CommError::IoError: return "device I/O error";
    }
    return "unknown error";
}

std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<SerialPortInfo> out;
    for (const Entry& e : ReadEntries()) {
        // The first entry for a port name wins, as in ResolveSerialPort, so the list shows the
        // device that an open would use.
        bool seen =
            std::any_of(out.begin(), out.end(), [&](const SerialPortInfo& p) { return EqualNoCase(p.name, e.port); });
        // The device path is empty when the value name stands for no host device; the port is
        // listed all the same.
        if (!seen) out.push_back({e.port, DeviceFromValueName(e.valueName)});
    }
    // COM10, LPT1, COM2 come out as COM2, COM10, LPT1: numbered ports first, by value rather than
    // by text.
    std::stable_sort(out.begin(), out.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        uint32_t na = ComNumber(a.name), nb = ComNumber(b.name);
        if ((na == 0) != (nb == 0)) return na != 0;
        return na < nb;  // non-COM names keep their enumeration order
    });
    return out;
}

CommError ResolveSerialPort(std::u16string_view portName, std::string* devicePath) {
    std::u16string_view name = PortNameFromDeviceName(portName);
    if (name.empty()) return CommError::NotFound;
    for (const Entry& e : ReadEntries()) {
        if (!EqualNoCase(e.port, name)) continue;
        std::string path = DeviceFromValueName(e.valueName);
        // The first match decides: when it names no device, later entries are not tried, and
        // *devicePath stays as it was.
        if (path.empty()) return CommError::NotFound;
        *devicePath = path;
        return CommError::None;
    }
    return CommError::NotFound;
}

CommError RegisterSerialPort(std::u16string_view portName, std::string_view devicePath) {
    std::u16string_view name = PortNameFromDeviceName(portName);
    if (name.empty() || name.size() > 64 || devicePath.empty()) return CommError::InvalidParameter;
    std::u16string valueName;
    for (unsigned char c : devicePath) {
        if (c < 0x20 || c >= 0x7F || c == '\\') return CommError::InvalidParameter;  // ASCII paths only
        valueName += char16_t(c);
    }
    // The reading side's own rule is applied before storing, so "bus/tty" or "." is refused here
    // instead of failing at open.
    if (DeviceFromValueName(valueName).empty()) return CommError::InvalidParameter;
    reg::Key key;
    if (reg::Key::Create(reg::Root::LocalMachine, kSerialComm, &key) != reg::Status::Ok) return CommError::AccessDenied;
    // Old entries for this port go first, or ResolveSerialPort could still find the former device.
    // ReadEntries returns a copy, so deleting does not disturb the loop.
    for (const Entry& e : ReadEntries()) {
        if (EqualNoCase(e.port, name) && key.DeleteValue(e.valueName) != reg::Status::Ok)
            return CommError::AccessDenied;
    }
    if (key.SetString(valueName, name) != reg::Status::Ok) return CommError::AccessDenied;
    return CommError::None;
}

// ---- mode texts ----

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ParseNumber(std::string_view s, uint32_t* out) {
    // Nine digits at most, so the largest value, 999999999, fits 32 bits. *out is written only on
    // success.
    if (s.empty() || s.size() > 9) return false;
    uint32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint32_t(c - '0');
    }
    *out = n;
    return true;
}

// Two-digit codes stand for full rates: "96" gives 9600 and "12" gives 1200. A pair missing from
// the table, such as "50", is taken as written.
bool ParseBaud(std::string_view s, uint32_t* out) {
    uint32_t n = 0;
    if (!ParseNumber(s, &n) || n == 0) return false;
    if (s.size() == 2) {
        static const uint32_t kShort[][2] = {{11, 110},  {15, 150},  {30, 300},  {60, 600},  {12, 1200},
                                             {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
        for (const auto& p : kShort)
            if (p[0] == n) n = p[1];
    }
    *out = n;
    return true;
}

bool ParseParity(std::string_view s, Parity* out) {
    if (s.size() != 1) return false;
    switch (s[0]) {
        case 'n': *out = Parity::None; return true;
        case 'e': *out = Parity::Even; return true;
        case 'o': *out = Parity::Odd; return true;
        case 'm': *out = Parity::Mark; return true;
        case 's': *out = Parity::Space; return true;
    }
    return false;
}

bool ParseData(std::string_view s, uint8_t* out) {
    uint32_t n = 0;
    if (!ParseNumber(s, &n) || n < 5 || n > 8) return false;
    *out = uint8_t(n);
    return true;
}

// "1.5" parses here, but CommPort::SetSettings answers NotSupported for it.
bool ParseStop(std::string_view s, StopBits* out) {
    if (s == "1")
        *out = StopBits::One;
    else if (s == "1.5")
        *out = StopBits::OnePointFive;
    else if (s == "2")
        *out = StopBits::Two;
    else
        return false;
    return true;
}

bool ParseOnOff(std::string_view s, bool* out) {
    if (s == "on")
        *out = true;
    else if (s == "off")
        *out = false;
    else
        return false;
    return true;
}

}  // namespace

// Parses a mode text in either of two forms, "9600,n,8,1,x" or "baud=9600 parity=n data=8 stop=1",
// with an optional port name in front. Work goes on in a copy, so a bad text leaves *settings
// untouched.
bool BuildCommSettings(std::string_view mode, CommSettings* settings) {
    std::string text = Lower(mode);
    // Drop an optional leading port name ("com1:" or "com1").
    size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos) return false;
    text.erase(0, pos);
    if (text.rfind("com", 0) == 0) {
        size_t end = 3;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // "com" needs a number; "com1:9600,n,8,1" leaves "9600,n,8,1".
        if (end == 3) return false;
        if (end < text.size() && text[end] == ':') ++end;
        text.erase(0, end);
    } else if (text[0] == ':') {
        return false;
    }

    // Starting from the caller's settings lets a rate, parity or size left out of the text keep
    // its value.
    CommSettings s = *settings;
    std::vector<std::string> words;
    {
        std::string w;
        for (char c : text) {
            if (c == ' ' || c == '\t') {
                if (!w.empty()) words.push_back(w), w.clear();
            } else {
                w += c;
            }
        }
        if (!w.empty()) words.push_back(w);
    }
    // Reached when the text held just a port name.
    if (words.empty()) return false;

    // A lone word with "=" is the key form, so "baud=9600" by itself works.
    if (words.size() == 1 && words[0].find('=') == std::string::npos) {
        // Old form: baud[,parity[,data[,stop[,x|p]]]].
        std::vector<std::string> f;
        size_t start = 0;
        const std::string& w = words[0];
        while (true) {
            size_t comma = w.find(',', start);
            // Empty fields are kept so that positions hold: "9600,,8" gives "9600", "", "8" and
            // leaves the parity as it was.
            f.push_back(w.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (f.size() > 5 || !ParseBaud(f[0], &s.baudRate)) return false;
        if (f.size() > 1 && !f[1].empty() && !ParseParity(f[1], &s.parity)) return false;
        if (f.size() > 2 && !f[2].empty() && !ParseData(f[2], &s.byteSize)) return false;
        if (f.size() > 3 && !f[3].empty() && !ParseStop(f[3], &s.stopBits)) return false;
        // This form resets flow control even when the fifth field is absent; the key form changes
        // just the keys given.
        s.outX = s.inX = false;
        s.outxCtsFlow = s.outxDsrFlow = false;
        s.dtrControl = DtrControl::Enable;
        s.rtsControl = RtsControl::Enable;
        if (f.size() > 4) {
            if (f[4] == "x") {
                s.outX = s.inX = true;
            } else if (f[4] == "p") {
                // CTS and DSR handshaking together. CommPort::SetSettings refuses outxDsrFlow with
                // NotSupported.
                s.outxCtsFlow = s.outxDsrFlow = true;
                s.dtrControl = DtrControl::Handshake;
                s.rtsControl = RtsControl::Handshake;
            } else if (!f[4].empty()) {
                return false;
            }
        }
    } else {
        for (const std::string& w : words) {
            size_t eq = w.find('=');
            // A word without "=", or with nothing before it, fails the whole text.
            if (eq == std::string::npos || eq == 0) return false;
            std::string_view k(w.data(), eq), v(w.data() + eq + 1, w.size() - eq - 1);
            // Stays false for an unknown key, which then fails the whole text.
            bool ok = false;
            if (k == "baud")
                ok = ParseBaud(v, &s.baudRate);
            else if (k == "parity")
                ok = ParseParity(v, &s.parity);
            else if (k == "data")
                ok = ParseData(v, &s.byteSize);
            else if (k == "stop")
                ok = ParseStop(v, &s.stopBits);
            else if (k == "xon") {
                bool on = false;
                ok = ParseOnOff(v, &on);
                s.outX = s.inX = on;
            } else if (k == "odsr")
                ok = ParseOnOff(v, &s.outxDsrFlow);
            else if (k == "octs")
                ok = ParseOnOff(v, &s.outxCtsFlow);
            else if (k == "idsr")
                ok = ParseOnOff(v, &s.dsrSensitivity);
            else if (k == "to") {
                // Checked for a valid value and then dropped, since time-outs belong to
                // CommTimeouts and not to CommSettings.
                bool on = false;
                ok = ParseOnOff(v, &on);
            } else if (k == "dtr") {
                ok = true;
                if (v == "on")
                    s.dtrControl = DtrControl::Enable;
                else if (v == "off")
                    s.dtrControl = DtrControl::Disable;
                else if (v == "hs")
                    s.dtrControl = DtrControl::Handshake;
                else
                    ok = false;
            } else if (k == "rts") {
                // Besides the DTR values, RTS takes "tg", under which CommPort::Write raises the
                // line just for sending.
                ok = true;
                if (v == "on")
                    s.rtsControl = RtsControl::Enable;
                else if (v == "off")
                    s.rtsControl = RtsControl::Disable;
                else if (v == "hs")
                    s.rtsControl = RtsControl::Handshake;
                else if (v == "tg")
                    s.rtsControl = RtsControl::Toggle;
                else
                    ok = false;
            }
            if (!ok) return false;
        }
    }
    // Derived from the parity, since no key sets it by itself.
    s.checkParity = s.parity != Parity::None;
    *settings = s;
    return true;
}

}  // namespace platform::devices
