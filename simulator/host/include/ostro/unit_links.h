// The shell's link slots: each timer firing polls the ten slots of the computer's USB link. A unit
// (product 6) that arrives is opened and becomes the real unit that the simulated firmware's
// pass-through requests (device commands, its USB host, the printer) go to, its versions or boot mode
// go to the status line, and a running unit is due for the installation's datasheets (loaded by the
// caller, off the thread that polls, since the upload waits on the unit). Every admitted link that
// arrives (a running unit too) is a sensor link: its channels back the firmware's free sensor ports
// until it goes. The firmware thread reaches the unit through this object only, under its lock, so a
// unit that goes away mid-request is never used after it was closed.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/platform/usb_host.h"
#include "platform/sync.h"

class PlindoDriver;
class PlindoProgrammer;

namespace ostro {

class RealUnit;
class SensorLinks;
struct DatasheetUploadResult;
class UnitMirror;

class RealUnitLinks : public fw::UsbTransport {
public:
    static constexpr uint32_t kDeviceMask = 0x6300;
    static constexpr uint16_t kUnitProduct = 6;
    static constexpr uint16_t kCordvaneProduct = 2;
    // A Cordvane whose version block starts with this byte runs its loader and gets its firmware in RAM.
    static constexpr int8_t kCordvaneLoaderMajor = 1;
    static constexpr uint32_t kCordvaneImageCapacity = 0x30000;
    static constexpr int kSlots = 10;
    static constexpr int kRestartPolls = 20;
    static constexpr uint32_t kRestartPollMs = 500;

    // Sets the link code's accepted devices.
    RealUnitLinks();
    ~RealUnitLinks() override;

    // One poll of the slots. Status lines go to `status` (text, progress 0..100 or -1 to keep it).
    void Poll();
    // Whether a running unit arrived since the last call and is due for the datasheets it lacks
    // (LoadDatasheets(false)); the answer clears it.
    bool TakeDatasheetsDue() { return datasheetsDue_.exchange(false); }
    // Restarts the unit (into its boot loader with `bootMode`) and polls for it again, `sleep` between
    // polls; false (after "Failed to restart Ostro") when it did not come back.
    bool Restart(bool bootMode);
    // Loads the installation's datasheets into a running unit (`force`: even when it has them), shows the
    // outcome and restarts the unit after a clean upload. False without a unit. `result` (when given) gets
    // what the upload did.
    bool LoadDatasheets(bool force, DatasheetUploadResult* result = nullptr);

    // One firing of the mirror: the next piece of the unit's frame (and, after the last, its overlay
    // block), read under the links' lock; false without a unit or when a read failed.
    bool ReadMirror(UnitMirror& mirror, bool* complete);

    // The upgrades of a real unit: its main firmware, its core logic or its power manager, from the images
    // in the installation's datasheet folder. Asks first (`ask`), brings the unit into its boot loader and
    // its extended loader, writes the image and restarts the unit; a failure is told through `message`.
    enum UpgradeKind : int { kUpgradeFirmware = 0, kUpgradeCore = 1, kUpgradePowerManager = 2 };
    bool Upgrade(int kind, bool verify);

    // Ctrl+F9's link switch: request 138 with the flag on the open link; false without one.
    bool SendLinkSwitch(bool on);

    bool HasUnit() const { return unit_ != nullptr; }
    int slot() const { return slot_; }
    bool inBootMode() const { return bootMode_; }
    PlindoDriver* link() const { return link_.get(); }
    // Runs fn on the unit's link under the links' lock (the firmware's pass-through waits meanwhile);
    // false without a unit.
    bool WithLink(const std::function<void(PlindoDriver&)>& fn);

    std::filesystem::path installation;
    std::function<void(const std::u16string& text, int progress)> status;
    std::function<void(const std::u16string& text)> message;
    std::function<void(uint32_t ms)> sleep;
    // A Yes/No question; true for Yes.
    std::function<bool(const std::u16string& text)> ask;
    // The links whose channels back the firmware's sensor ports (the caller keeps them); none: links
    // are not bound.
    SensorLinks* sensorLinks = nullptr;
    // A real unit was found (true) or forgotten, gone from its slot or not back after a restart (false).
    std::function<void(bool present)> unitChanged;
    // A sensor link came (true: its channels are bound) or a link went: whether a sensor link is still
    // attached after it.
    std::function<void(bool connected)> sensorLinkChanged;

    // The simulated firmware's pass-through requests: false (or -1 for vendor requests) without a unit.
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got);
    int ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                             uint16_t* received);
    bool PrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup);
    bool PrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup);
    int Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                 uint32_t length, uint32_t* count) override;

private:
    void Arrived(int slot);
    // The device in the slot went: the unit is forgotten when it was there, and the link's ports emptied.
    void Went(int slot);
    // Any admitted link that arrived: binds its channels to free sensor ports.
    void SensorLinkArrived(int slot, uint16_t product);
    // A Cordvane in its loader gets the installation's "Cordvane.hex" in RAM; false when none was sent.
    bool LoadCordvaneFirmware(int slot);
    void Forget();
    // The upgrade images, in the order of the kinds, then the extended loader.
    enum UpgradeImage : int { kImageExtendedLoader = 3 };
    bool ReadUpgradeImage(UpgradeImage image, PlindoProgrammer& programmer);
    void Sleep(uint32_t ms) {
        if (sleep) sleep(ms);
    }
    bool Tell(const std::u16string& text) {
        if (message) message(text);
        return false;
    }
    void Show(const std::u16string& text, int progress = -1) {
        if (status) status(text, progress);
    }

    mutable platform::Mutex lock_;
    std::unique_ptr<PlindoDriver> link_;
    std::unique_ptr<RealUnit> unit_;
    int slot_ = -1;
    bool bootMode_ = false;
    std::atomic<bool> datasheetsDue_{false};
};

}  // namespace ostro
