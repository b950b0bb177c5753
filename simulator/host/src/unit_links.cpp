// The link poll for a real unit and sensor links, and the locked pass-through to the unit.
#include "ostro/unit_links.h"

#include <cstdio>
#include <optional>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/PlindoProgrammer.h"
#include "base/WString.h"
#include "ostro/board_model.h"
#include "ostro/real_unit.h"
#include "ostro/sensor_links.h"
#include "ostro/unit_mirror.h"
#include "ostro/unit_tools.h"
#include "platform/search.h"
#include "platform/text.h"

namespace ostro {

namespace {
constexpr uint32_t kLoaderSettleMs = 1000;

// The mode letter of the unit's version block (byte 2): 'G' its firmware, 'B' or 'X' a loader.
bool ReadMode(PlindoDriver& link, char* mode) {
    uint8_t raw[64] = {};
    uint32_t got = 0;
    if (!link.VendorRequestIn(242, 0, 0, raw, sizeof raw, &got) || got < 3) return false;
    *mode = char(raw[2]);
    return true;
}

// The programmer of an upgrade: its percentages go to the status line, rising ones only.
class UpgradeProgrammer : public PlindoProgrammer {
public:
    std::function<void(int)> shown;
    int last = -1;
    void Progress(int percent) override {
        if (percent <= last) return;
        last = percent;
        if (shown) shown(percent);
    }
};

// Holds the links' lock for one request.
class Hold {
public:
    explicit Hold(platform::Mutex& m) : m_(m) { m_.Lock(); }
    ~Hold() { m_.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    platform::Mutex& m_;
};
}  // namespace

RealUnitLinks::RealUnitLinks() { SetUsbDeviceMask(kDeviceMask); }

RealUnitLinks::~RealUnitLinks() { Forget(); }

void RealUnitLinks::Forget() {
    Hold hold(lock_);
    unit_.reset();
    if (link_) link_->Close();
    link_.reset();
    slot_ = -1;
    datasheetsDue_ = false;
}

void RealUnitLinks::Poll() {
    for (int k = 0; k < kSlots; ++k) {
        uint16_t vendor = 0, product = 0;
        const int r = PollUsbDevice(k, &vendor, &product);
        if (r == -2) {
            Went(k);
        } else if (r == 1 && sensorLinks && sensorLinks->Gone(k)) {
            // Pulled and plugged in again between two polls: the link's handle reaches nothing, so it goes
            // as a pulled one and the next poll finds the device arrived.
            Went(k);
            MarkUsbDeviceAbsent(k);
        } else if (r == -1) {
            if (product == kUnitProduct && slot_ < 0) {
                Arrived(k);
                // A unit in its boot loader is no sensor link.
                if (slot_ != k || bootMode_) continue;
            }
            SensorLinkArrived(k, product);
        }
    }
}

void RealUnitLinks::Went(int k) {
    if (k == slot_) {
        Forget();
        if (unitChanged) unitChanged(false);
    }
    if (sensorLinks) sensorLinks->Detach(k);
    // The links still attached keep their ports: the sensor status (and whether the simulated motion
    // sensor may take a port) follows what is left, not the slot that went.
    if (sensorLinkChanged) sensorLinkChanged(sensorLinks && sensorLinks->AnyAttached());
}

void RealUnitLinks::SensorLinkArrived(int k, uint16_t product) {
    if (!sensorLinks) return;
    if (product == kCordvaneProduct) LoadCordvaneFirmware(k);
    // A link whose interface information cannot be read stays closed until it arrives again.
    if (sensorLinks->Attach(k) < 0) return;
    if (sensorLinkChanged) sensorLinkChanged(true);
}

bool RealUnitLinks::LoadCordvaneFirmware(int k) {
    PlindoDriver link(false);
    int8_t major = 0, minor = 0;
    if (!link.Open(k) || !link.GetVersionBlock(&major, &minor, nullptr, 0) || major != kCordvaneLoaderMajor)
        return false;
    // The image comes from the installation's datasheet folder only; its records' checksums are checked
    // before anything is sent.
    const auto sheets = platform::ResolveNoCase(installation, u"datasheets");
    const auto file = sheets ? platform::ResolveNoCase(*sheets, u"Cordvane.hex") : std::nullopt;
    if (!file) return false;
    PlindoProgrammer programmer;
    programmer.device = &link;
    return programmer.ReadImage(WString(file->u16string().c_str()), 0, kCordvaneImageCapacity) && programmer.LoadRam();
}

void RealUnitLinks::Arrived(int k) {
    auto link = std::make_unique<PlindoDriver>(false);
    if (!link->Open(k)) return;
    {
        Hold hold(lock_);
        link_ = std::move(link);
        unit_ = std::make_unique<RealUnit>(*link_);
        slot_ = k;
        bootMode_ = true;
    }
    // A unit whose version block cannot be read stays in boot mode: it is there, but runs no firmware.
    UnitArrival arrival;
    bool read = false;
    {
        // The firmware's own requests to the unit (its device commands, its USB host) wait meanwhile.
        Hold hold(lock_);
        read = ReadUnitArrival(*link_, &arrival);
    }
    if (read) {
        bootMode_ = !arrival.running;
        Show(arrival.status);
    }
    if (unitChanged) unitChanged(true);
    if (read && arrival.running) datasheetsDue_ = true;
}

bool RealUnitLinks::LoadDatasheets(bool force, DatasheetUploadResult* result) {
    if (!link_ || bootMode_) return false;
    DatasheetUploadResult upload;
    {
        // No request of the firmware comes between the upload's own: they open, write and close in turn.
        Hold hold(lock_);
        upload = UploadDatasheets(*link_, installation, force,
                                  [this](const std::u16string& text, int percent) { Show(text, percent); });
    }
    if (result) *result = upload;
    if (!upload.ran) return true;
    Show(upload.Summary(), 0);
    // The unit back from this restart has just been loaded: it is not due again.
    if (upload.errors == 0 && Restart(false)) datasheetsDue_ = false;
    return true;
}

bool RealUnitLinks::Restart(bool bootMode) {
    const uint8_t command[4] = {1, uint8_t(bootMode ? 1 : 0), uint8_t(bootMode ? 3 : 0), 0};
    const int old = slot_;
    ForwardDeviceCommand(0, 256, command, sizeof command, nullptr, 0, nullptr);
    Forget();
    // Its channels go with it: the poll that finds it again binds them anew.
    if (sensorLinks && old >= 0) sensorLinks->Detach(old);
    // The unit leaves the link while it restarts; a poll that still finds the slot present sees it anew.
    MarkUsbDeviceAbsent(old);
    for (int i = 0; i < kRestartPolls; ++i) {
        Poll();
        if (HasUnit()) return true;
        if (sleep) sleep(kRestartPollMs);
    }
    if (message) message(u"Failed to restart Ostro");
    if (unitChanged) unitChanged(false);
    return false;
}

bool RealUnitLinks::ReadMirror(UnitMirror& mirror, bool* complete) {
    Hold hold(lock_);
    *complete = false;
    return link_ && mirror.Step(*link_, complete);
}

bool RealUnitLinks::WithLink(const std::function<void(PlindoDriver&)>& fn) {
    Hold hold(lock_);
    if (!link_) return false;
    fn(*link_);
    return true;
}

bool RealUnitLinks::ReadUpgradeImage(UpgradeImage image, PlindoProgrammer& programmer) {
    static const struct {
        const char16_t* name;
        uint32_t base, capacity;  // capacity 0: a raw image
    } kImages[] = {{u"ostro.srec", 0x10000000, 0x800000},
                   {u"ostrofpga.rbf", 0, 0},
                   {u"ostromsp430.srec", 0x8000, 0x6000},
                   {u"ostrobootx.srec", PlindoProgrammer::kRamStart, 0x20000}};
    const auto& [name, base, capacity] = kImages[image];
    // From the installation's datasheet folder only (names without regard to case).
    const auto sheets = platform::ResolveNoCase(installation, u"datasheets");
    const auto file = sheets ? platform::ResolveNoCase(*sheets, name) : std::nullopt;
    const std::u16string path = file ? file->u16string() : ((sheets ? *sheets : installation) / name).u16string();
    const bool ok = capacity ? programmer.ReadImage(WString(path.c_str()), base, capacity)
                             : programmer.ReadRawImage(WString(path.c_str()));
    if (ok) return true;
    return Tell((programmer.error == PlindoProgrammer::kErrorRecord ? u"Invalid data in firmware file: "
                                                                    : u"Could not read firmware file: ") +
                path);
}

bool RealUnitLinks::Upgrade(int kind, bool verify) {
    static const char* const kNames[] = {"Firmware", "Core", "Power Manager"};
    if (!link_ || kind < kUpgradeFirmware || kind > kUpgradePowerManager) return false;
    if (ask && !ask(u"Are you sure you want to upgrade the Ostro firmware?")) return false;
    UpgradeProgrammer programmer, loader;
    programmer.shown = [&](int percent) {
        char text[96];
        std::snprintf(text, sizeof text, "Upgrading %s to version %d.%02d ... %d%%", kNames[kind],
                      programmer.version >> 16, programmer.version & 0xFFFF, percent);
        Show(platform::Utf8ToUtf16(text), percent);
    };
    // The images are read, their records' checksums checked, before anything is sent to the unit.
    if (!ReadUpgradeImage(UpgradeImage(kind), programmer)) return false;
    char mode = 0;
    if (!ReadMode(*link_, &mode)) return Tell(u"Could not get the current Ostro firmware version");
    if (mode != 'X' && !ReadUpgradeImage(kImageExtendedLoader, loader)) return false;
    if (mode == 'G') {
        Show(u"Restarting Ostro in boot mode...");
        if (!Restart(true)) return false;
    }
    if (!link_) return false;
    PlindoDriver& link = *link_;
    programmer.device = loader.device = &link;

    if (!ReadMode(link, &mode)) return Tell(u"Could not get the current bootloader firmware version");
    if (mode == 'B' && !loader.LoadAndRun())
        return Tell(u"Could not write and execute the Ostro extended boot loader file");
    Sleep(kLoaderSettleMs);
    if (!ReadMode(link, &mode)) return Tell(u"Could not get extended boot loader firmware version.");
    if (mode != 'X') return Tell(u"Extended boot loader is not running");

    if (kind == kUpgradeCore) {
        if (!programmer.ProgramFpga()) return Tell(u"Could not write the Ostro FPGA config to flash.");
    } else if (kind == kUpgradePowerManager) {
        link.LoaderWrite(kProgramStart, 0, nullptr, 0);
        Sleep(kLoaderSettleMs);
        if (!link.LoaderWrite(kPowerManagerVersion, 1, nullptr, 0))
            return Tell(u"Could not request the MSP430 version.");
        uint8_t reply[3] = {};
        uint16_t status = 0;
        uint32_t got = 0;
        if (!link.LoaderQuery(&status, reply, sizeof reply, &got) || got < sizeof reply)
            return Tell(u"Could not get MSP430 version response.");
        if (reply[2] != 'B') return Tell(u"Ostro is not in MSP430 boot mode.");
        if (!programmer.ProgramPowerManager()) return Tell(u"Could not write the Ostro MSP430 firmware.");
        link.LoaderWrite(kProgramDone, 0, nullptr, 0);
    } else if (!programmer.ProgramMainFirmware(verify)) {
        return Tell(u"Could not write the Ostro firmware to flash");
    }
    Show(u"Firmware upgrade complete. Restarting Ostro...");
    Restart(false);
    return true;
}

bool RealUnitLinks::SendLinkSwitch(bool on) {
    Hold hold(lock_);
    return link_ && link_->SetHostConnected(on);
}

bool RealUnitLinks::ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                                         uint16_t replyLength, uint16_t* got) {
    Hold hold(lock_);
    return unit_ && unit_->ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
}

int RealUnitLinks::ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                        uint16_t length, uint16_t* received) {
    Hold hold(lock_);
    if (!unit_) return -1;
    return unit_->VendorRequest(in, request, value, index, data, length, received) ? 1 : 0;
}

bool RealUnitLinks::PrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) {
    Hold hold(lock_);
    return unit_ && unit_->PrinterWrite(data, length, setup);
}

bool RealUnitLinks::PrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) {
    Hold hold(lock_);
    return unit_ && unit_->PrinterRead(buffer, length, received, setup);
}

int RealUnitLinks::Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                            uint32_t length, uint32_t* count) {
    Hold hold(lock_);
    *count = 0;
    if (!unit_) return -1;
    return RealUnitTransport(*unit_).Transfer(sie, route, endpoint, setup, in, data, length, count);
}

}  // namespace ostro
