// BrovixInterface: the driver of the Brovix box, three analog inputs and two digital plugs on a serial
// line (19200 baud, 8N1) or behind the USB-serial adapter, with a data memory that logs on its own.
// The box starts in a read-only program; at connect time the driver loads a patch (which may change
// the line speed) and the RAM program that measures. Protocol bytes are in BrovixProtocol.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brovix/BrovixProtocol.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "drivers/ChannelTable.h"
#include "drivers/ModelDriver.h"
#include "drivers/SerialLine.h"
#include "platform/com_server.h"

inline constexpr platform::com::CLSID CLSID_BrovixInterface = {
    0x5A0B49A8, 0xC55E, 0x11D0, {0x80, 0x88, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

class BrovixInterface final : public platform::com::server::Object<BrovixInterface, ModelDriver> {
public:
    BrovixInterface();
    ~BrovixInterface();

    VX_MODEL_DRIVER_RUN_SLOTS
    int32_t AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) override;
    VX_MODEL_DRIVER_PLUG_SLOTS
    int32_t SetDigitalChannelShared(int32_t plug, int32_t flag) override;
    int32_t SetTrigger(int32_t source, int32_t channel, double level, int32_t condition) override;
    int32_t WriteRemoteSetup(const void* block, int32_t length) override;
    int32_t ReadRemoteSetup(void* block, int32_t* length) override;
    int32_t GetRemoteDataInfo(int32_t* count, int32_t* flag) override;
    int32_t StartRemoteLogging() override;
    int32_t UploadRemoteData() override;
    int32_t BeginOutputPlacement() override { return brovix::kNoConnector; }
    int32_t GetOutputConnector(platform::Point*, int32_t*) override { return brovix::kNoConnector; }
    int32_t SendModelCommand2(int32_t a, int32_t b) override;

    // The identification: 1 when something answered, 0 otherwise; every output is set on every path.
    int Identify(std::string& model, std::string& version, int* needsRam, int* needsPatch, int* spare);
    // Firmware: 0 / -1 (BrovixFirmware.cpp).
    int DownloadRamProgram();
    int DownloadPatch(uint8_t rateCode);
    // The program text: the file beside the language module, else the built-in text; -1 (with a
    // message naming the file) when neither can be used.
    int FindProgramText(const char16_t* fileName, unsigned resourceId, unsigned progressText, std::string* text);

    // The run state StartSampling and the upload set up (timing, active lists, record length).
    void PrepareRun(bool forUpload);
    const brovix::StreamLayout& Layout() const { return layout_; }
    const brovix::Timing& RunTiming() const { return timing_; }
    uint16_t EchoPeriod() const { return echoPeriod_; }

    // The picture needs the window side: a module built with it installs the drawer (mode, candidate);
    // without one DrawInterface answers -1.
    using PictureDrawer = int32_t (*)(platform::gui::DeviceContext* dc, int mode, int candidate);
    static void SetPictureDrawer(PictureDrawer drawer);
    static const platform::Rect kAnalogRects[3];
    static const platform::Rect kDigitalRects[2];
    static const platform::Point kAnalogPoints[3];
    static const platform::Point kDigitalPoints[2];

    // For tests.
    SerialLine& Line() { return line_; }
    bool RamLoaded() const { return ramLoaded_ != 0; }
    int PlacementMode() const { return placementMode_; }
    int Candidate() const { return candidate_; }
    // The folder that replaces the language module's for the program files (tests); empty: that folder.
    static void SetProgramFolderForTests(const std::u16string& folder);

private:
    int Search();
    int SearchUsb();
    int SearchSerial();
    int ConnectUsbDevice(UsbSerialPort& port);
    void ShowText(const std::u16string& text, int kind, MessageOptions* options = nullptr);
    int ReadAnalog(int channel, int gain, double* value);
    int ReadEcho(double* value);
    int ReadInputState(double* first, double* second);
    int RemoveRecord(int32_t kind, int32_t channel);
    void FillAxes(ChannelRecord& r, unsigned axisName, unsigned axisUnits, double hi, double lo, double res, int flag);
    int FetchBlock(int* fetched);
    int ExchangeSetup(uint8_t* block, int* length, int attempt, bool* retry);

    SerialLine line_;
    int connected_ = 0;
    uint8_t ramLoaded_ = 0;
    uint32_t lastDataTick_ = 0;
    int keepAliveSent_ = 0;

    // Sampling settings.
    int digitalMask_ = 0, timerMask_ = 0;
    uint8_t echoPresent_ = 0;
    uint16_t echoPeriod_ = 0;
    uint8_t dualPlugMode_ = 0;
    int dualPlugValue_ = 0;
    int triggerSource_ = 0, triggerChannel_ = 0, triggerCondition_ = 0;
    double triggerLevel_ = 0;
    int32_t echoId_ = -1, dualId_ = -1, timerId_[2] = {-1, -1};

    // Run state.
    brovix::Timing timing_;
    brovix::StreamLayout layout_;
    brovix::StreamState stream_;
    int triggerPosition_ = 0;
    uint8_t uploadMode_ = 0;
    uint32_t uploadTotal_ = 0, uploadPosition_ = 0;
    std::vector<uint8_t> receive_;  // the carried bytes first, then what a poll brought
    std::vector<uint8_t> carry_;
    int carryCount_ = 0;
    bool sampling_ = false;  // started and not stopped
    bool parsing_ = false;   // samples are being handed to the host
    int readWaitMs_ = 0;     // how long a poll's read waits for the line (0: what has arrived)
    int freshRead_ = 0;      // the bytes the last poll read
};
