// The classic interface source: detecting boxes on USB and SCSI, choosing and creating the model's
// driver plug-in, and the sampling-rate steps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/Registry.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/manager/UiServices.h"
#include "devicesim/plindo_device.h"
#include "platform/com.h"
#include "platform/devices/scsi.h"
#include "platform/devices/usb_link.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
namespace dev = platform::devices;

namespace {

constexpr const char16_t* kScriptKey = u"Software\\ClassicTestDriver";
constexpr const char16_t* kLastInterfaceKey = u"Software\\Zarvo Scientific\\Veltrix\\LastInterface";

class ScsiBox : public dev::ScsiTargetModel {
public:
    explicit ScsiBox(const char* product) : inquiry_(36, ' ') {
        std::memcpy(&inquiry_[8], "VEDOVoza", 8);
        std::memcpy(&inquiry_[16], product, std::strlen(product));
    }
    std::vector<uint8_t> Inquiry() override { return inquiry_; }

private:
    std::vector<uint8_t> inquiry_;
};

// Records the messages shown and gives a preset answer.
class AnsweringUi : public UiServices {
public:
    int answer = 2;
    std::vector<std::u16string> texts;
    std::vector<MessageOptions> options;
    int ShowMessage(const WString& text, int, MessageOptions* o, const void*) override {
        texts.push_back(text.ToU16());
        if (o) options.push_back(*o);
        return answer;
    }
    int ShowMessageById(unsigned, int, MessageOptions*, const void*) override { return answer; }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

class ClassicSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::registry::SetStoreFolder(dir_);
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_CLASSIC_TEST_DRIVER, false), platform::com::S_OK);
        SignalInterface::ResetProcessState();
        dev::SetUsbLinkBackend(&usb_);
        dev::SetScsiBackend(&scsi_);
        ResetUsbDeviceTable();
        SetUiServices(&ui_);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
    }
    void TearDown() override {
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        source_.reset();
        platform::com::CoFreeUnusedLibraries();
        dev::SetUsbLinkBackend(nullptr);
        dev::SetScsiBackend(nullptr);
        ResetUsbDeviceTable();
        platform::registry::SetStoreFolder({});
    }
    void PlugUsb(int index, uint16_t product) {
        devicesim::DeviceConfig config;
        config.vendor = SignalInterface::kUsbVendor;
        config.product = product;
        usb_.Plug(index, std::make_shared<devicesim::PlindoDevice>(config));
    }
    SignalInterface& Source() {
        if (!source_) {
            source_ = std::make_unique<SignalInterface>();
            source_->SetSourceActive(true);
        }
        return *source_;
    }
    std::u16string DriverName() {
        char16_t buffer[kDriverDescriptionChars];
        if (!Source().GetDriver() || Source().GetDriver()->GetDescription(buffer) != 0) return u"";
        return buffer;
    }
    std::u16string Calls() {
        WString calls;
        if (RegistryReadString(kScriptKey, calls, 4096, u"Calls", HKEY_CURRENT_USER) != 0) return u"";
        return calls.ToU16();
    }

    testsupport::TempFolder scratch_{"classic"};
    fs::path dir_ = scratch_.path();
    dev::UsbLinkModelBackend usb_;
    dev::ScsiSimBackend scsi_;
    std::unique_ptr<SignalInterface> source_;
    AnsweringUi ui_;
    testsupport::TextTable texts_{{{10238, u"%d samples wait in the interface."}, {10495, u"Read them?"}}};
};

}  // namespace

TEST_F(ClassicSourceTest, DetectFindsUsbAndScsiBoxes) {
    PlugUsb(2, SignalInterface::kUsbDorvixProduct);
    scsi_.Attach(1, 0, 3, std::make_shared<ScsiBox>("QX-1180"));
    const uint32_t mask = GetUsbDeviceMask();
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(GetUsbDeviceMask(), mask);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 1);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 1);
}

TEST_F(ClassicSourceTest, DetectSerialLinkPrefersTheLastModel) {
    RegistryWriteString(kLastInterfaceKey, kBrovixDriverClsid, nullptr, HKEY_CURRENT_USER);
    PlugUsb(0, SignalInterface::kUsbSerialLinkProduct);
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 2);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 2);
}

TEST_F(ClassicSourceTest, NoBoxesDetectsNothing) {
    PlugUsb(1, 6);  // another product of the vendor
    EXPECT_FALSE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 0);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 0);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 1);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 1);
}

TEST_F(ClassicSourceTest, ConnectChoosesTheModel) {
    // Automatic: the first model at 3.
    SignalInterface::SetPresence(SignalInterface::kBrovix, 3);
    SignalInterface::SetPresence(SignalInterface::kArdix, 3);
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(Source().GetModel(), SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Brovix");
    EXPECT_EQ(Source().GetDigitalCount(), 2);
    EXPECT_TRUE(Source().HardwareAnswered());
    WString last;
    RegistryReadString(kLastInterfaceKey, last, 64, nullptr, HKEY_CURRENT_USER);
    EXPECT_EQ(last.View(), kBrovixDriverClsid);

    // A model asked for automatically is kept while it is not absent.
    SignalInterface::SetPresence(SignalInterface::kBrovix, 1);
    Source().Connect(SignalInterface::kAutomatic | SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Brovix");
    SignalInterface::SetPresence(SignalInterface::kBrovix, 0);
    Source().Connect(SignalInterface::kAutomatic | SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Ardix");

    // Nothing at 3: the last interface, else the Dorvix.
    SignalInterface::ResetProcessState();
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(DriverName(), u"Ardix");  // written as the last interface just now
    RegistryWriteString(kLastInterfaceKey, u"", nullptr, HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(DriverName(), u"Dorvix");
}

TEST_F(ClassicSourceTest, ConnectWhileInactiveOrRefusedKeepsNoDriver) {
    Source().SetSourceActive(false);
    Source().Connect(SignalInterface::kDorvix);
    EXPECT_FALSE(Source().HasDriver());
    Source().SetSourceActive(true);
    RegistryWriteDword(kScriptKey, 5, u"ServicesResult", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kCorvix);
    EXPECT_FALSE(Source().HasDriver());
    RegistryWriteDword(kScriptKey, 0, u"ServicesResult", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 700, u"ConnectResult", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kCorvix);
    EXPECT_TRUE(Source().HasDriver());
    EXPECT_FALSE(Source().HardwareAnswered());
    EXPECT_EQ(Source().FindInterfaceType(kCorvixDriverClsid), 2);
    EXPECT_EQ(Source().FindInterfaceType(u"{00000000-0000-0000-0000-000000000000}"), 4096);
    EXPECT_EQ(Source().FindInterfaceType(nullptr), 2);
}

TEST_F(ClassicSourceTest, SampleRateSteps) {
    EXPECT_EQ(Source().NextSampleRateUp(0.5), 2.0);
    EXPECT_EQ(Source().NextSampleRateDown(2.0), 1.0);
    EXPECT_EQ(Source().NextSampleRateUp(5.0), 10.0);
    EXPECT_EQ(Source().NextSampleRateDown(250.0), 200.0);
    EXPECT_EQ(Source().NextSampleRateDown(2500.0), 1000.0);  // 2000, lowered to 1000 Hz without a driver
    EXPECT_EQ(Source().NextSampleRateUp(1e6), 1000.0);  // no driver: 1000 Hz at most
    Source().Connect(SignalInterface::kDorvix);
    ASSERT_TRUE(Source().HasDriver());
    EXPECT_EQ(Source().NextSampleRateUp(1e6), 100000.0);  // 10 us shortest period
    EXPECT_EQ(Source().NextSampleRateDown(1e6), 100000.0);
    double hz = 500000.0;
    EXPECT_EQ(Source().LimitSampleRate(&hz), 0);
    EXPECT_EQ(hz, 100000.0);
}

TEST_F(ClassicSourceTest, OutputRaisesTheRate) {
    Source().Connect(SignalInterface::kDorvix);
    Source().SetSampleRate(20.0);
    EXPECT_EQ(Source().EnableOutput(1, 0, false), 0);
    EXPECT_TRUE(Source().SignalOutputEnabled());
    EXPECT_EQ(Source().GetSampleRate(), 100.0);
    EXPECT_EQ(Source().DisableOutput(), 0);
    EXPECT_FALSE(Source().SignalOutputEnabled());
    RegistryWriteDword(kScriptKey, 0, u"Voltage", HKEY_CURRENT_USER);
    EXPECT_EQ(Source().EnableOutput(1, 0, false), -1);
    // Closing a connected source sets the output to 0 V and stops sampling.
    source_.reset();
    const std::u16string calls = Calls();
    EXPECT_NE(calls.find(u"SetOutputLevel;StopSampling;"), std::u16string::npos) << std::string(calls.begin(), calls.end());
}

TEST_F(ClassicSourceTest, LoggedDataIsOfferedAfterConnecting) {
    RegistryWriteDword(kScriptKey, 1, u"Remote", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 250, u"RemoteAmount", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 0, u"RemoteRuns", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kBrovix);
    EXPECT_TRUE(ui_.options.empty());  // no runs: nothing offered

    RegistryWriteDword(kScriptKey, 2, u"RemoteRuns", HKEY_CURRENT_USER);
    Source().SetTimeOrigin(5.0, 0.0);
    ui_.answer = 1;
    Source().Connect(SignalInterface::kBrovix);
    ASSERT_EQ(ui_.options.size(), 1u);
    EXPECT_NE(ui_.texts.back().find(u"250"), std::u16string::npos);
    EXPECT_EQ(Source().GetTimeOrigin(), 0.0);

    // Starting remote logging leaves the box on its own.
    EXPECT_EQ(Source().StartRemoteLogging(), 0);
    EXPECT_FALSE(Source().HardwareAnswered());
}
