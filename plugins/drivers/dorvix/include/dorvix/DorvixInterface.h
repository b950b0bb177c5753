// DorvixInterface: the driver of the Dorvix box. One command language (6-byte blocks, DorvixProtocol.h)
// over four links: the box's own USB port (DorvixUsbDevice), the SCSI bus (ScsiProbe), the USB-serial
// adapter and COM1..COM4 at 19200 baud (both with the serial rules). Connecting finds the box, checks
// its identification and loads or updates its program, FPGA images and waveform tables when needed.
//
// The channel table and its constant slots live in DorvixChannels.cpp, the sampling set-up, stream and
// single readings in DorvixRun.cpp, the signal output, trigger and model commands in DorvixOutput.cpp,
// the picture and placement in DorvixPlacement.cpp (drawing in DorvixPicture.cpp, with the window side).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "dorvix/DorvixProtocol.h"
#include "dorvix/DorvixSampling.h"
#include "dorvix/DorvixUsbDevice.h"
#include "drivers/ChannelTable.h"
#include "drivers/SerialLine.h"
#include "platform/com_server.h"

class ScsiProbe;

namespace dorvix {

// Hands parsed samples to the host's data services as two-value records (time, value); samples of a
// negative target (a channel nobody placed) are dropped.
class HostSampleSink final : public SampleSink {
public:
    explicit HostSampleSink(IZarvoDataServices* services) : services_(services) {}
    void Sample(int32_t target, double time, double value) override;

private:
    IZarvoDataServices* services_;
};

}  // namespace dorvix

inline constexpr platform::com::CLSID CLSID_DorvixInterface = {
    0x24CC4F9D, 0x934A, 0x11D1, {0x91, 0x4A, 0x00, 0x60, 0x08, 0xC6, 0x08, 0x81}};

class DorvixInterface final : public platform::com::server::Object<DorvixInterface, IZarvoInterfaceDriver> {
public:
    DorvixInterface();
    ~DorvixInterface();
    bool Supports(platform::com::REFIID) const { return false; }

    static constexpr int32_t kNotSupported = DriverResult::NotSupported;
    int32_t SetDataServices(IZarvoDataServices* services) override;
    int32_t DrawInterface(platform::gui::DeviceContext*) override;
    int32_t GetDescription(char16_t*) override;
    int32_t StartSampling() override;
    int32_t StopSampling() override;
    int32_t ProcessData() override;
    int32_t ReadValue(int32_t, SampleRecord*) override;
    int32_t GetMeasurementInfo(int32_t, ChannelSensorInfo*) override;
    int32_t GetMeasurementAxes(int32_t, ChannelMeasurementInfo*, ChannelMeasurementInfo*) override;
    int32_t Connect(int32_t mode, int32_t argument) override;
    int32_t AddAnalogSensor(int32_t, int32_t, const ChannelSensorInfo*) override;
    int32_t AddDigitalSensor(int32_t, const ChannelSensorInfo*) override;
    int32_t AddTimerSensor(int32_t, const ChannelSensorInfo*) override;
    int32_t AddRateSensor(int32_t, double, const ChannelSensorInfo*) override;
    int32_t AddDualPlugSensor(int32_t, int32_t, const ChannelSensorInfo*) override;
    int32_t RemoveAnalogChannel(int32_t) override;
    int32_t RemoveDigitalChannel(int32_t) override;
    int32_t SetDigitalChannelShared(int32_t, int32_t) override;
    int32_t SetSampleRate(double) override;
    int32_t GetDeviceName(int32_t size, char16_t* out) override;
    int32_t GetRevision(int32_t size, char16_t* out) override;
    int32_t GetConnectionName(int32_t size, char16_t* out) override;
    int32_t GetAnalogChannelCount(int32_t*) override;
    int32_t GetDigitalChannelCount(int32_t*) override;
    int32_t GetMinSamplePeriod(uint32_t*) override;
    int32_t GetMaxSamplePeriod(uint32_t*) override;
    int32_t GetCapabilityFlag(int32_t*) override;
    int32_t SupportsRemoteLogging(int32_t*) override;
    int32_t GetRemoteSetupSize(int32_t*) override;
    int32_t GetMaxGain(int32_t, int32_t*) override;
    int32_t SetGain(int32_t, int32_t) override;
    int32_t GetOutputCapabilities(int32_t*, int32_t*) override;
    int32_t EnableSignalOutput(int32_t, int32_t) override;
    int32_t SetOutputWaveform(int32_t, double, double) override;
    int32_t SetOutputFrequency(double) override;
    int32_t SetOutputAmplitude(double) override;
    int32_t StopOutput() override;
    int32_t SetOutputLevel(double) override;
    int32_t SetOutputScale(double) override;
    int32_t GetTriggerSupport(int32_t*, int32_t*) override;
    int32_t SetTrigger(int32_t, int32_t, double, int32_t) override;
    int32_t WriteRemoteSetup(const void*, int32_t) override;
    int32_t ReadRemoteSetup(void*, int32_t*) override;
    int32_t GetRemoteDataInfo(int32_t*, int32_t*) override;
    int32_t StartRemoteLogging() override;
    int32_t UploadRemoteData() override;
    int32_t BeginAnalogPlacement() override;
    int32_t BeginDigitalPlacement() override;
    int32_t BeginOutputPlacement() override;
    int32_t TrackPlacement(int32_t, int32_t) override;
    int32_t EndPlacement() override;
    int32_t HitTestAnalogChannel(platform::Point*, int32_t*) override;
    int32_t HitTestDigitalChannel(platform::Point*, platform::Point*, int32_t*) override;
    int32_t GetOutputConnector(platform::Point*, int32_t*) override;
    int32_t GetAnalogChannelPosition(int32_t, platform::Point*) override;
    int32_t GetDigitalChannelPosition(int32_t, platform::Point*) override;
    int32_t SendModelCommand2(int32_t, int32_t) override;
    int32_t SendModelCommand1(int32_t) override;
    int32_t SendModelCommand0() override;

    // ---- commands on whichever link is open
    int ExecuteCommand(const uint8_t block[6], int direction, uint8_t* data, unsigned length);
    int SendCommand(uint8_t op, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0, uint8_t b5 = 0);
    // 0 with the three identification texts, or 702.
    int Inquire(dorvix::Identification* out);

    // ---- serial primitives (COM port, or the USB-serial adapter when one is attached)
    int WriteByte(uint8_t b);
    int WriteBytes(const uint8_t* data, int n);
    int ReadAvailable(uint8_t* buffer, int* count);
    int ReadTimed(uint32_t timeoutMs, uint8_t* buffer, int* count);
    int ReadByteTimed(uint32_t timeoutMs, uint8_t* out);
    int FlushInput(bool hardwareToo);
    int PurgeOutput();
    int ClosePort();

    // ---- connection
    int ConnectDevice();
    int ConnectUsb(int extraPasses, char expectedRevisionChar);
    int ConnectScsi();
    int ConnectUsbSerial(int extraPasses, char expectedRevisionChar);
    int ConnectSerial();
    int OpenSerialConnection();
    int IdentifyAndLoad(int force);

    // ---- loading
    // The text of image 202..209: the file of its name in the image folder, else the module's RCDATA.
    bool OpenImage(unsigned resourceId, std::string* text);
    int DownloadFirmware(unsigned resourceId);
    int LoadFpgaImage(unsigned resourceId);
    int WriteMemoryBlock(const uint8_t* data, uint32_t length, uint32_t address, uint8_t mode);
    int ProgramWaveformTables();
    int RecoverFirmware(int force);
    int BootLoaderDownload(unsigned resourceId);

    // The folder image files are looked for in (default: the driver module's own folder).
    void SetImageFolder(std::u16string folder) { imageFolder_ = std::move(folder); }
    // For tests: the links in use.
    DorvixUsbDevice* Usb() { return usb_.get(); }
    ScsiProbe* Scsi() { return scsi_.get(); }
    SerialLine& Line() { return line_; }
    bool SecondVariant() const { return secondVariant_ != 0; }

    static constexpr int kIoSize = 8192;

    // ---- channel table and sampling
    // Frees the record of (kind, channel) and tells the host; -1 when there is none.
    int FreeChannel(int32_t kind, int32_t channel);
    int SendSamplingSetup(const dorvix::SamplingSetup& setup);
    // 1 without the USB-serial adapter; with it, only while its CTS line is high.
    int IsInterfaceReady();
    // Parses the block in the I/O buffer and hands the samples to the host.
    int ParseStream(int partialAllowed);
    const dorvix::SamplingSetup& Setup() const { return setup_; }
    const ChannelTable& Table() const { return table_; }
    bool Sampling() const { return sampling_ != 0; }
    int PlacementMode() const { return placementMode_; }
    int Candidate() const { return candidate_; }

    // The picture's connectors: analog A..C, the signal output twice; digital plugs 0..3.
    static const platform::Rect kAnalogRects[5];
    static const platform::Point kAnalogPoints[5];
    static const platform::Rect kPlugRects[4];
    static const platform::Point kPlugPoints[4];
    // Draws the picture (installed by the window side of the module): mode and candidate.
    using PictureDrawer = int32_t (*)(platform::gui::DeviceContext* dc, int mode, int candidate);
    static void SetPictureDrawer(PictureDrawer drawer);

private:
    bool OnSerialLink() { return line_.Usb() != nullptr || line_.Serial().IsOpen(); }
    // Reads what the serial link holds (waiting up to timeoutMs for it) and parses it; *count: bytes read.
    int ParseSerialStream(uint32_t timeoutMs, int* count);
    // After the box took the stop: what it sent before, still on the link, is read and delivered.
    void TakeRest();
    void Message(const char16_t* text, int kind = 1);
    void MessageId(unsigned id);
    // Sets the COM port up as the connection does; 709 when the settings do not apply.
    int SetUpComPort(const char16_t* name, bool explicitTimeouts);
    // The load sequence of a current box (update false) or the update sequence; non-zero when done.
    bool Load(bool update);
    void ReportImageError(unsigned resourceId, const dorvix::ImageError& error);

    IZarvoDataServices* services_ = nullptr;  // not reference-counted
    SerialLine line_;                         // COM port and USB-serial adapter
    std::unique_ptr<DorvixUsbDevice> usb_;
    std::unique_ptr<ScsiProbe> scsi_;
    uint8_t sampling_ = 0;
    bool parsing_ = false;  // samples are being handed to the host
    uint8_t connected_ = 0;
    uint8_t secondVariant_ = 0;
    std::u16string deviceName_, revision_, connectionName_;
    std::u16string imageFolder_;
    uint8_t io_[kIoSize] = {};

    // Channel table, sampling set-up and stream (set-up fields also hold the per-channel settings).
    void FillTimeAxis(ChannelRecord& r);
    int AddRecord(int id);
    int TakeReading(const dorvix::SamplingSetup& setup, int expectedNibble);
    int ReadValueOf(int32_t id, SampleRecord* out);
    ChannelTable table_;
    dorvix::SamplingSetup setup_;
    dorvix::StreamParser parser_;
    int32_t stateRecord_[4] = {-1, -1, -1, -1};
    int32_t echoRecord_[3] = {-1, -1, -1};
    int32_t plugShared_[4] = {};
    uint32_t lastDataTime_ = 0;
    int placementMode_ = 0;
    int candidate_ = -1;
};
