// CorvixInterface: the driver of the Corvix box on the SCSI bus: three analog inputs, four digital
// plugs (counters, timers, echo and dual-plug sensors) and a voltage output the box also measures
// (channel 3). Commands are the vendor blocks of corvix/CorvixProtocol.h through a ScsiProbe; the box
// runs a RAM program the driver downloads from "CorvixRAM.S28" beside the module or its built-in text.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/link/ScsiProbe.h"
#include "corvix/CorvixProtocol.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "drivers/ChannelTable.h"
#include "drivers/ModelDriver.h"
#include "platform/com_server.h"

inline constexpr platform::com::CLSID CLSID_CorvixInterface = {
    0x5D1651C3, 0x724B, 0x11D1, {0x81, 0x60, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

namespace corvix {
// Driver results of this model.
inline constexpr int32_t kRedraw = 700, kNoConnector = 701, kNoBox = 702, kNoProgram = 703, kNoData = 704,
                         kOverflow = 705, kTooMuchData = 707, kOutputFailed = 708;
inline constexpr uint32_t kLongestPeriodUs = 100000;
inline constexpr int kReceiveSize = 20000;
inline constexpr int kFirstRequest = 256;
inline constexpr int kLargestRequest = 2048;
inline constexpr uint32_t kEchoReadingWaitMs = 350;
// Whether a format from the language module converts exactly the arguments given (one letter each, in
// order; flags and widths allowed, "%%" is no conversion): a module is outside input, and a wrong
// conversion would read an argument that is not there.
bool FormatTakes(const std::u16string& format, std::string_view conversions);
}  // namespace corvix

class CorvixInterface final : public platform::com::server::Object<CorvixInterface, ModelDriver> {
public:
    CorvixInterface();
    ~CorvixInterface();

    VX_MODEL_DRIVER_RUN_SLOTS
    VX_MODEL_DRIVER_PLUG_SLOTS
    int32_t RemoveAnalogChannel(int32_t channel) override;
    int32_t EnableSignalOutput(int32_t voltage, int32_t current) override;
    int32_t SetOutputWaveform(int32_t code, double hz, double volts) override;
    int32_t SetOutputFrequency(double hz) override;
    int32_t SetOutputAmplitude(double volts) override;
    int32_t StopOutput() override;
    int32_t SetOutputLevel(double volts) override;
    int32_t SetOutputScale(double factor) override;
    int32_t BeginOutputPlacement() override;  // placement mode 3, the output's connector
    int32_t GetOutputConnector(platform::Point* point, int32_t* kind) override;
    int32_t SendModelCommand2(int32_t plugMask, int32_t flags) override;

    // One command block through the probe: direction 0 none, 1 in, 2 out. 0, or -1 without a probe or
    // when the command failed.
    int ExecuteCommand(const corvix::Cdb& cdb, int direction, void* data, unsigned length);
    // The run state StartSampling derives from the settings (timing, lists, record length, period),
    // without commands.
    void PrepareRun();
    // Parses records from the start of the area (count bytes): samples to the host. 0, or 704 for an
    // unknown record type (text 20004 shown).
    int32_t ParseRecords(const uint8_t* bytes, int count);
    // The firmware download: 0 or a negative firmware result (corvix::kFirmware...).
    int DownloadFirmware();

    uint32_t RunP() const { return p_; }
    uint32_t RunS() const { return s_; }
    double RunPeriod() const { return period_; }
    int RecordLength() const { return recordLength_; }
    int OutputScale() const { return gains_[3]; }  // the fourth gain; the fourth analog bit is its readback

    // The window side installs these (modules built with it); without them DrawInterface answers -1
    // and the download starts without the beep.
    using PictureDrawer = int32_t (*)(platform::gui::DeviceContext* dc, int mode, int candidate);
    static void SetPictureDrawer(PictureDrawer drawer);
    using Beeper = void (*)();
    static void SetBeeper(Beeper beeper);
    // The folder the firmware file is looked for in (default, empty: the module's own folder).
    static void SetFirmwareFolder(const std::u16string& folder);

    // The picture's rectangles (left, top, right, bottom) and connection points.
    static const platform::Rect kAnalogRects[4];  // A, B, C and the output
    static const platform::Point kAnalogPoints[4];
    static const platform::Rect kDigitalRects[4];
    static const platform::Point kDigitalPoints[4];

private:
    int Search();
    int Identify(bool* running);
    int EchoSetup(int mask, double rate);
    int AnalogReading(int mask, int gain, double* value);
    int InputState(uint8_t* levels);
    int EchoReading(int mask, double* value);
    int OutputResult(int commandResult) const { return commandResult == 0 ? 0 : corvix::kOutputFailed; }
    double Scaled(double volts) const { return volts / gains_[3]; }
    void FillTimeAxis(ChannelRecord& r, int kind);
    void SendSample(int id, double t, double v);

    std::unique_ptr<ScsiProbe> probe_;
    uint8_t connected_ = 0;
    uint8_t programLoaded_ = 0;
    // Settings.
    int stateMask_ = 0, counterMask_ = 0, echoMask_ = 0;
    double echoRate_ = 1;
    int32_t twoPlugValue_[3] = {};
    // Run state.
    uint32_t p_ = 0, s_ = 0;
    struct ActiveAnalog {
        int32_t id;
        int channel;
        int32_t gain;
    };
    ActiveAnalog analog_[4] = {};
    int analogCount_ = 0;
    int32_t digital_[8] = {};  // ids, -1 a marker before a dual-plug id
    int32_t timerIds_[4] = {-1, -1, -1, -1};
    int32_t echoIds_[4] = {-1, -1, -1, -1};
    int digitalCount_ = 0;
    int recordLength_ = 1;
    double currentTime_ = 0;
    double period_ = 0;
    uint8_t echoActive_ = 0;
    uint8_t lastLevels_ = 255;
    bool sampling_ = false;  // started and not stopped
    bool parsing_ = false;   // samples are being handed to the host
    uint32_t lastStamp_ = 0;
    int armedEcho_ = -1;
    std::vector<uint8_t> receive_;
};
