// The Brovix driver's link: the search on the USB-serial adapter and on COM1..COM4, the
// identification, the model's facts and the picture's connectors.
#include <cstring>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "brovix/BrovixInterface.h"
#include "BrovixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/BoxSearch.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace dev = platform::devices;
namespace bt = brovix_texts;

// Finds a Brovix box and brings it to the state in which its RAM program runs. Connect tries the
// USB-serial adapter first and the serial ports second; both paths rest on Identify, whose
// needsRam and needsPatch answers decide which firmware is downloaded. After a download the box is
// identified again, since only a fresh reply shows what it now runs. The connector tables here
// feed the shared picture code through facts_, while the drawing itself is left to an installed
// function.
const platform::Rect BrovixInterface::kAnalogRects[3] = {{102, 33, 130, 64}, {132, 33, 160, 64}, {161, 33, 189, 64}};
const platform::Rect BrovixInterface::kDigitalRects[2] = {{38, 41, 63, 67}, {63, 41, 88, 67}};
const platform::Point BrovixInterface::kAnalogPoints[3] = {{116, 47}, {146, 47}, {175, 45}};
const platform::Point BrovixInterface::kDigitalPoints[2] = {{50, 53}, {75, 53}};

namespace {

// Shared by all driver objects in the process; while it is null, DrawInterface answers -1.
BrovixInterface::PictureDrawer g_brovixDrawer = nullptr;

}  // namespace

// Both areas get their full 20000 bytes once, here.
BrovixInterface::BrovixInterface() : receive_(size_t(brovix::kAreaSize)), carry_(size_t(brovix::kAreaSize)) {
    facts_ = {.analogChannels = 3,
              .digitalChannels = 2,
              .remoteLogging = 1,
              .remoteSetupSize = brovix::kSetupSize,
              .trigger = 1,
              .secondTrigger = 1,
              .longestPeriodUs = 3600000000u,  // an hour
              .texts = {.name = bt::kTextModelName,
                        .description = bt::kTextModelDescription,
                        .channelA = bt::kTextChannelA,
                        .channelADescription = bt::kTextChannelADescription,
                        .time = bt::kTextTime,
                        .seconds = bt::kTextSeconds,
                        .voltage = bt::kTextVoltage,
                        .volts = bt::kTextVolts},
              .picture = {.analogRects = kAnalogRects,
                          .analogPoints = kAnalogPoints,
                          .analogConnectors = 3,
                          .digitalRects = kDigitalRects,
                          .digitalPoints = kDigitalPoints,
                          .digitalConnectors = 2,
                          .redraw = brovix::kRedraw,
                          .noConnector = brovix::kNoConnector}};
}

BrovixInterface::~BrovixInterface() { line_.CloseLink(); }

void BrovixInterface::ShowText(const std::u16string& text, int kind, MessageOptions* options) {
    // Without host services the text is dropped, so a search can run with no host attached.
    if (services_) services_->ShowMessage(text.c_str(), kind, options, nullptr);
}

// ---------------------------------------------------------------- identification

int BrovixInterface::Identify(std::string& model, std::string& version, int* needsRam, int* needsPatch, int* spare) {
    *spare = 0;
    *needsRam = 0;
    *needsPatch = 0;
    model.clear();
    version.clear();
    // A box that is still sampling would mix its records into the identity reply. The stop command
    // ends the stream, the 100 ms let bytes under way arrive, and the flush discards them before
    // the identity is requested.
    line_.SendCommand(brovix::kCmdStop);
    platform::Sleep(100);
    line_.FlushInput();
    if (line_.SendCommand(brovix::kCmdIdentify) != 0) return 0;
    uint8_t reply[255];
    int count = sizeof reply;
    int framing = 0;
    const bool failed = line_.ReadTimed(reply, &count, 100, &framing) != 0;
    // A failed read is still judged, together with the count and the framing errors, because the
    // verdict belongs to JudgeIdentity and not to the read's result.
    const brovix::IdentityReply r = brovix::JudgeIdentity(reply, count, failed, framing != 0);
    *needsRam = r.needsRam;
    *needsPatch = r.needsPatch;
    model = r.model;
    version = r.version;
    return r.answered;
}

// ---------------------------------------------------------------- connection

int32_t BrovixInterface::Connect(int32_t mode, int32_t) {
    // Modes 0 and 1 both search for a box. Mode 2 skips the search and only loads the RAM program
    // over the present line, doing nothing if it was loaded before.
    if (mode < 0 || mode > 2) return -1;
    driver_module::KeepModuleMapped();
    if (mode == 2) {
        if (ramLoaded_) return 0;
        return DownloadRamProgram() == 0 ? 0 : brovix::kFirmwareFailed;
    }
    ShowText(driver_module::Text(bt::kTextSearching).ToU16(), 1);
    return Search();
}

int BrovixInterface::Search() {
    // The USB result is not passed on when it fails; the caller then sees the serial search's
    // code, such as 702 for no box or 709 for a refused port.
    if (SearchUsb() == 0) return 0;
    return SearchSerial();
}

int BrovixInterface::ConnectUsbDevice(UsbSerialPort& port) {
    std::string model, version;
    int needsRam = 0, needsPatch = 0, spare = 0;
    port.SetFlowControl(1, 0);
    port.SetRtsState(1);
    port.SetBrgDivisor(6);
    port.ResetPort();
    bool answered = false;
    // Two tries at the fast rate, 200 ms apart, for a box that has already been patched.
    for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
        if (attempt > 0) platform::Sleep(200);
        port.FlushLocalQueue();
        answered = Identify(model, version, &needsRam, &needsPatch, &spare) != 0;
    }
    if (!answered) {
        // A cold box speaks at 19200 until its patch moves it to the fast rate.
        port.SetBaudRate(19200);
        for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
            if (attempt > 0) platform::Sleep(200);
            port.FlushLocalQueue();
            answered = Identify(model, version, &needsRam, &needsPatch, &spare) != 0;
        }
        if (!answered) return -1;
        // The download's own result is not used: the identification below, made at the fast rate,
        // decides whether the patch took effect. The divisor is set again because
        // SetBaudRate(19200) had replaced it.
        DownloadPatch(3);
        port.SetBrgDivisor(6);
        port.FlushLocalQueue();
        if (!Identify(model, version, &needsRam, &needsPatch, &spare)) return -1;
    }
    // needsRam comes from the latest successful identification, so after a patch it describes the
    // patched box. Once the program is loaded, the box must answer and no longer ask for it.
    if (needsRam) {
        if (DownloadRamProgram() != 0) return -1;
        if (!Identify(model, version, &needsRam, &needsPatch, &spare) || needsRam) return -1;
    }
    line_.SendCommand(brovix::kCmdConnected);
    line_.FlushInput();
    CopyDriverText(connectionName_, 33, u"USB");
    connected_ = 1;
    return 0;
}

int BrovixInterface::SearchUsb() {
    connected_ = 0;
    // Only a fully prepared box ends the USB search with success; a port that fails at any step
    // leaves connected_ at 0.
    const bool found = box_search::OnUsb(line_, [this](UsbSerialPort& port) {
        if (ConnectUsbDevice(port) == 0) return true;
        connected_ = 0;
        return false;
    });
    return found ? 0 : brovix::kNoBox;
}

int BrovixInterface::SearchSerial() {
    const box_search::SerialSetup setup{
        "baud=19200 parity=N data=8 stop=1", dev::DtrControl::Handshake, dev::RtsControl::Toggle, true, 500, 500};
    const int r = box_search::OnSerial(
        line_, setup, brovix::kNoBox, brovix::kPortRefused,
        [this](const char16_t* name) {
            std::string model, version;
            int needsRam = 0, needsPatch = 0, spare = 0;
            // Silence gives 702, while a box that answers but cannot be brought to its RAM program
            // gives 703, so the two cases stay distinct.
            if (!Identify(model, version, &needsRam, &needsPatch, &spare)) return int(brovix::kNoBox);
            if (needsRam || needsPatch) {
                // The patch is sent with code 0 here, against 3 on USB. The extra second is spent
                // only if the download fails or the box does not answer afterwards; the RAM
                // program is tried in either case.
                if (needsPatch && (DownloadPatch(0) != 0 || !Identify(model, version, &needsRam, &needsPatch, &spare)))
                    platform::Sleep(1000);
                if (DownloadRamProgram() != 0 || !Identify(model, version, &needsRam, &needsPatch, &spare) || needsRam)
                    return int(brovix::kFirmwareFailed);
            }
            CopyDriverText(connectionName_, 33, name);
            return 0;
        },
        brovix::kFirmwareFailed);
    if (r != 0) return r;
    // Reached only when a port was accepted, so the connected command goes to the box just
    // identified, and the flush drops whatever has arrived by then.
    connected_ = 1;
    line_.SendCommand(brovix::kCmdConnected);
    line_.FlushInput();
    return 0;
}

// ---------------------------------------------------------------- model facts

int32_t BrovixInterface::SendModelCommand2(int32_t a, int32_t b) {
    // Both arguments are packed into a single byte after the command byte, so the box receives two
    // bytes in one write.
    const uint8_t bytes[2] = {brovix::kCmdModel, brovix::ModelCommandByte(a, b)};
    return line_.WriteBlock(bytes, 2);
}

// ---------------------------------------------------------------- picture

void BrovixInterface::SetPictureDrawer(PictureDrawer drawer) { g_brovixDrawer = drawer; }

int32_t BrovixInterface::DrawInterface(platform::gui::DeviceContext* dc) {
    return g_brovixDrawer ? g_brovixDrawer(dc, placementMode_, candidate_) : -1;
}

int32_t BrovixInterface::SetDigitalChannelShared(int32_t plug, int32_t flag) {
    if (plug < 0 || plug > 1) return -1;  // this model answers a wrong plug with -1
    return ModelDriver::SetDigitalChannelShared(plug, flag);
}
