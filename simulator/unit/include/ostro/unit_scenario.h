// What a scenario file plugs into the unit's SIE 2, in the device simulator's syntax: one command a line,
// "#" comments. "usb storage <image> [sector size]" plugs a bulk-only stick on a disk image, which takes the
// host's writes at once; "usb printer <output> [device id]" a printer that appends what it is sent to the
// output file and answers the class requests A1 00 (its device id) and A1 01 (port status); "usb gps <nmea file>" a
// 0x067B:0x2303 serial bridge that streams the file's bytes once; "usb spectrometer <product> [c0 c1 c2 c3]" a
// spectrometer (0x1002, 0x1012 or 0x1022) with those calibration coefficients in slots 1..4 and a ramp for a spectrum;
// "usb hub <ports>" a hub (1..7 ports), "usb keyboard <report>..." a boot keyboard giving its 8-byte reports
// (in hex) one a read, "usb mouse <report>..." a boot mouse giving its 3-byte reports (buttons, x and y
// moves) likewise, "usb unit" another datalogger unit. A device line ending in "port=<n>" goes on port n of the hub
// plugged before. A bad line gives "<file>:<line>: <reason>". The devices answer the unit's USB host through a
// transport for its SIE 2, down the route through the hub.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicesim/usb_device_model.h"
#include "devicesim/usb_hid_model.h"
#include "devicesim/usb_hub_model.h"
#include "devicesim/usb_storage_disk.h"
#include "fw/platform/usb_host.h"

namespace ostro {

// Another datalogger unit (0x0945:0x0006): the firmware takes it as a remote unit, whose file requests
// go over the computer's link as the unit's own (its pipes carry nothing).
class UsbUnitModel : public devicesim::UsbDeviceModel {
public:
    UsbUnitModel();
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
};

// A printer on two bulk pipes (in 0x81, out 0x02) whose print data is appended to a file.
class UsbPrinterModel : public devicesim::UsbDeviceModel {
public:
    static constexpr uint8_t kPortStatus = 0x18;  // selected, no error
    UsbPrinterModel(std::filesystem::path output, std::string deviceId);
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;

protected:
    int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;

private:
    std::filesystem::path output_;
    std::string deviceId_;
};

// A USB-serial bridge: its vendor and line requests are taken, its bulk-in pipe (0x83) gives a script.
class UsbSerialBridgeModel : public devicesim::UsbDeviceModel {
public:
    explicit UsbSerialBridgeModel(std::string script);
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
    std::vector<uint8_t> lineCoding;

protected:
    int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;

private:
    std::string script_;
    size_t at_ = 0;
};

// A spectrometer of the command protocol: commands on its command pipe, slot answers on its reply pipe,
// a spectrum (a ramp, in the product's pixel format) and its end byte on 0x82.
class UsbSpectrometerModel : public devicesim::UsbDeviceModel {
public:
    UsbSpectrometerModel(uint16_t product, const std::vector<std::string>& coefficients);
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
    static uint16_t RampValue(int pixel) { return static_cast<uint16_t>(pixel * 3); }

private:
    uint16_t product_;
    uint8_t commandPipe_, replyPipe_;
    std::vector<std::string> slots_;
    std::deque<std::vector<uint8_t>> replies_;
    std::vector<uint8_t> spectrum_;
    size_t spectrumAt_ = 0;
};

class UnitScenario : public fw::UsbTransport {
public:
    bool Run(const std::filesystem::path& file, std::string* error);
    // A device is plugged into SIE 2.
    bool HasDevice() const { return model_ != nullptr; }
    // That device is a hub.
    bool HasHub() const { return hub_ != nullptr; }
    // The devices of the hub's ports are plugged in, once the hub has started (its start takes back the
    // connection changes of its ports).
    void PlugBehindHub();

    int Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                 uint32_t length, uint32_t* count) override;

private:
    std::vector<std::unique_ptr<devicesim::UsbStorageDisk>> disks_;
    std::unique_ptr<devicesim::UsbDeviceModel> model_;                    // on SIE 2
    devicesim::UsbHubModel* hub_ = nullptr;                               // model_ when it is a hub
    std::vector<std::unique_ptr<devicesim::UsbDeviceModel>> downstream_;  // for the hub's ports
    std::vector<std::pair<int, devicesim::UsbDeviceModel*>> behindHub_;   // port (0-based), device
};

}  // namespace ostro
