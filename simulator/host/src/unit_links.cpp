// The link poll for a real unit and sensor links, and the locked pass-through to the unit.
#include "ostro/unit_links.h"

#include <optional>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/PlindoProgrammer.h"
#include "base/WString.h"
#include "ostro/real_unit.h"
#include "ostro/sensor_links.h"
#include "ostro/unit_tools.h"
#include "platform/search.h"

namespace ostro {

namespace {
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
}

void RealUnitLinks::Poll() {
    for (int k = 0; k < kSlots; ++k) {
        uint16_t vendor = 0, product = 0;
        const int r = PollUsbDevice(k, &vendor, &product);
        if (r == -2) {
            if (k == slot_) Forget();
            if (sensorLinks) sensorLinks->Detach(k);
            if (sensorLinkChanged) sensorLinkChanged(false);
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
    UnitArrival arrival;
    if (!ReadUnitArrival(*link_, &arrival)) return;
    bootMode_ = !arrival.running;
    Show(arrival.status);
    if (arrival.running) LoadDatasheets(false);
}

bool RealUnitLinks::LoadDatasheets(bool force) {
    if (!link_ || bootMode_) return false;
    const DatasheetUploadResult upload = UploadDatasheets(
        *link_, installation, force, [this](const std::u16string& text, int percent) { Show(text, percent); });
    if (!upload.ran) return true;
    Show(upload.Summary(), 0);
    if (upload.errors == 0) Restart(false);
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
    return false;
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
