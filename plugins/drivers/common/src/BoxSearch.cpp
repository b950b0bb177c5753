/*
 * Searches for the box in one place after another and leaves the line open where it answered. The
 * USB search gives the line a fresh adapter port and tries device indexes until the caller's
 * connect accepts one; the serial search opens and sets up named ports until identify returns 0. A
 * place that does not answer is closed before the next is tried. A failed USB search also takes
 * the adapter off the line, so the line's primitives use the serial port again and a serial search
 * can follow.
 */
#include "drivers/BoxSearch.h"

#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/clock.h"

namespace dev = platform::devices;

namespace box_search {

bool OnUsb(SerialLine& line, const std::function<bool(UsbSerialPort&)>& connect) {
    line.SetUsb(nullptr);
    line.SetUsb(std::make_unique<UsbSerialPort>(true));
    SetUsbDeviceMask(0x1000);
    UsbSerialPort& port = *line.Usb();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass > 0) platform::Sleep(kUsbRetryMs);
        for (int index = 0; index < kLinkDeviceIndexes; ++index) {
            if (!QueryUsbDevice(index, true)) continue;
            if (port.Open(index) && connect(port)) return true;
            port.Close();
        }
    }
    line.SetUsb(nullptr);
    return false;
}

int OnSerial(SerialLine& line, const SerialSetup& setup, int noBox, int portRefused,
             const std::function<int(const char16_t* name)>& identify, int fatal) {
    dev::CommPort& serial = line.Serial();
    serial.Close();
    // The answer describes the last port tried, so a later port's open error replaces what
    // identify said of an earlier one.
    int last = noBox;
    for (const char16_t* name : kSerialPorts) {
        const dev::CommError e = serial.Open(name);
        if (e != dev::CommError::None) {
            last = int(e);
            continue;
        }
        dev::CommSettings s;
        serial.GetSettings(&s);
        std::string mode;
        for (const char16_t* c = name; *c; ++c) mode.push_back(char(*c));
        mode = mode + ": " + setup.mode;
        bool applied = dev::BuildCommSettings(mode, &s);
        if (applied) {
            // Set after the mode text is parsed, so that these values win over what the text
            // brought.
            s.outxCtsFlow = false;
            s.outxDsrFlow = false;
            s.dtrControl = setup.dtr;
            s.rtsControl = setup.rts;
            s.abortOnError = setup.abortOnError;
            s.xonChar = 0;
            s.xoffChar = 0;
            // A limit of 0 keeps the value already in the settings.
            if (setup.xonLim) s.xonLim = setup.xonLim;
            if (setup.xoffLim) s.xoffLim = setup.xoffLim;
            applied = serial.SetSettings(s) == dev::CommError::None;
        }
        if (!applied) {
            last = portRefused;
            serial.Close();
            continue;
        }
        dev::CommTimeouts t;
        t.readInterval = dev::kMaxDword;
        serial.SetTimeouts(t);
        const int result = identify(name);
        if (result == 0) return 0;
        last = result;
        serial.Close();
        // With fatal 0, no answer ends the search early.
        if (fatal != 0 && result == fatal) break;
    }
    return last;
}

}  // namespace box_search
