// The simulation a devicesim process runs: Plindo devices at USB link indexes, Skyvane links on
// pseudo-terminals, the time, and the text commands that change them (from a scenario file, the
// command line or the control socket).
//
// Commands (numbers decimal or 0x hex; a '#' starts a comment):
//   plug <index> [vendor=<n>] [product=<n>] [version=<major>.<minor>:<text>] [ports=<n>]
//   sensor <index> <port> [image=<file>] [size=<bytes>] [period=<ms>] [values=<generator>] [present=0|1]
//          [register=<n>]                (period: the sensor's own, the step of its values (sensor.h) and its
//                                        stream's when the host sets none; values: a signal of the device's
//                                        time that every stream and reading takes up where it is;
//                                        defaults by product: Cordvane 2, Wayvin 3, Voltvane 5, Ostro 6, Portlet 256;
//                                        register: what reads of the sensor's event register answer, under any
//                                        number; without it, register 64 answers the mode; image: the sensor's
//                                        datasheet as its memory holds it, a file of this user's own)
//   file <index> <path> [image=<file>]   a file in the datalogger's file system ("\\__ram\experiments\a")
//   logfile <index> datasheet|data [image=<file>]   (the device then reports that it keeps log files)
//   unplug <index>
//   eject <index> [wait=<ms>]            asks for the device to be taken away (platform/devices/link_watch.h):
//                                        it goes once the clients closed their links, or stays when a link is
//                                        still open after wait (kEjectWaitMs)
//   event <index> <code>                 queue a device event (-128..127)
//   overrun <index> on|off
//   step <ms>                            move stepped time on
//   skyvane <COMn> [version=<n>] [size=<bytes>] [period=<ms>] [values=<generator>] [image=<file>]
//           [set-port=1]                 a link on a new pty, listed under SERIALCOMM (and as SkyvanePort)
//   scsi <port> <path> <target> <product> [vendor=<text>]   a classic box on SCSI (devicesim/classic_box.h)
//   scsi-remove <port> <path> <target>
//   corvix, corvix-plug                  the Corvix box on SCSI (devicesim/classic_box.h)
//   gates <index> <port> <ms> <bits> [<count0> <count1>]   the port's sensor streams gate event records
//                                        (devicesim/serial_instruments.h); from <ms> on the gates read <bits>
//   balance, balance-set, spec20d, spec20d-set   serial instruments on ptys (devicesim/serial_instruments.h)
//   adapter, ardix, brovix, box          serial-line boxes and the USB-serial adapter (devicesim/serial_boxes.h)
//   dorvix, dorvix-dump                  the Dorvix box on its four links (devicesim/dorvix_box.h)
//   firmware <index> [options], firmware-save <index> <memory> <address> <length> <file>
//                                        the firmware side of a device (devicesim/firmware_target.h)
//   status                               the time, what is plugged and the periods its ports were set to (µs)
//   record [clear]                       writes what the devices sent (devicesim/device_record.h) to
//                                        "record.txt" in the link folder and answers its path; clear empties it
//   quit
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/classic_box.h"
#include "devicesim/device_record.h"
#include "devicesim/dorvix_box.h"
#include "devicesim/plindo_device.h"
#include "devicesim/serial_instruments.h"
#include "devicesim/serial_boxes.h"
#include "devicesim/skyvane_link.h"
#include "platform/devices/pty.h"
#include "platform/devices/usb_link_server.h"

namespace devicesim {

class Simulator {
public:
    // server may be null (models only, for tests). Stepped: time moves only with "step".
    Simulator(platform::devices::UsbLinkServer* server, bool stepped);
    ~Simulator();

    // One command; false with *answer the reason. Relative file names are taken from baseFolder.
    bool Execute(std::string_view line, std::string* answer, const std::filesystem::path& baseFolder = {});
    // Every line of a scenario file; on the first bad line false with *error "<file>:<line>: <reason>".
    bool RunScenario(const std::filesystem::path& file, std::string* error);

    // Wall-clock time moves on (ignored when stepped).
    void SetWallTime(uint64_t nowUs);
    // When a model next has something to do on its own (a byte of a serial box falling due); UINT64_MAX
    // when nothing is known: the serving loop then wakes at its usual pace.
    uint64_t NextEventUs() const;
    uint64_t NowUs() const { return nowUs_; }
    bool QuitRequested() const { return quit_; }
    std::shared_ptr<PlindoDevice> Device(int index) const;
    // The pty masters to watch, and the work when they have bytes or time moved.
    std::vector<int> PtyFds() const;
    void ServePtys();
    // Ejections under way: the devices whose links all closed go; those still held at the time limit stay.
    void ServeEjects();
    static constexpr int kEjectWaitMs = 3000;
    // The classic boxes' SCSI targets.
    platform::devices::ScsiSimBackend& ScsiTargets() { return classic_.Targets(); }
    // What the devices sent.
    DeviceRecord& Record() { return record_; }
    static constexpr const char* kRecordFile = "record.txt";

private:
    struct Serial;
    void AdvanceAll();

    platform::devices::UsbLinkServer* server_;
    bool stepped_;
    bool quit_ = false;
    uint64_t nowUs_ = 0;
    DeviceRecord record_;  // before the devices, which write to it
    std::map<int, std::shared_ptr<PlindoDevice>> devices_;
    std::map<int, std::chrono::steady_clock::time_point> ejecting_;  // index, time limit
    std::vector<std::unique_ptr<Serial>> serials_;
    ClassicBoxes classic_;
    SerialInstruments instruments_;
    SerialBoxes serialBoxes_;
    DorvixBoxes dorvix_;
};

}  // namespace devicesim
