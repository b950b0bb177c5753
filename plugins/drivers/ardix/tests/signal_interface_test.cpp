// Veltrix's classic data source meets the staged ArdixInterface.so: created by class identifier,
// connected to a devicesim box on COM3 and to one behind the USB-serial adapter.
#include <gtest/gtest.h>

#include <filesystem>

#include "acquisition/sources/SignalInterface.h"
#include "ardix_test_support.h"
#include "datamodel/manager/UiServices.h"
#include "devicesim_process.h"
#include "platform/com.h"
#include "testsupport/LanguageModule.h"

namespace com = platform::com;

namespace {

// Connects the application's classic data source to the staged driver with simulated boxes in
// place of hardware. The fixture starts the simulator, registers the module and installs a silent
// user interface; a test then describes a box to the simulator, connects, and reads back the
// connection name. Message boxes are answered at once, so no test waits for a person.
class QuietUi : public UiServices {
public:
    std::vector<std::u16string> texts;
    int ShowMessage(const WString& text, int, MessageOptions*, const void*) override {
        texts.push_back(text.ToU16());
        return 1;
    }
    int ShowMessageById(unsigned, int, MessageOptions*, const void*) override { return 1; }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

class ArdixThroughSignalInterface : public ::testing::Test {
protected:
    // The simulator and the registration must both be in place before ConnectArdix, which creates
    // the driver by class and searches for a box.
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        ardix_test::UseLanguageFolder(VX_STAGE_LANG);
        const std::filesystem::path module = std::filesystem::path(VX_DRIVER_PLUGINS) / "ArdixInterface.so";
        ASSERT_EQ(com::CallModuleRegistration(module, false), com::S_OK);
        SignalInterface::ResetProcessState();
        SetUiServices(&ui);
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
    }
    // The source goes first because it holds the driver object, which would keep the module
    // loaded. The global user interface pointer is cleared before the ui member it refers to is
    // destroyed.
    void TearDown() override {
        source.reset();
        com::CoFreeUnusedLibraries();
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
    }
    std::u16string ConnectionName() {
        char16_t name[32] = {};
        source->GetDriver()->GetConnectionName(32, name);
        return name;
    }
    void ConnectArdix() {
        source = std::make_unique<SignalInterface>();
        source->SetSourceActive(true);
        source->Connect(SignalInterface::kArdix);
        // This proves only that a driver object exists; whether a box replied is checked
        // separately through HardwareAnswered.
        ASSERT_TRUE(source->HasDriver());
    }

    driver_test::DevicesimProcess sim;
    testsupport::InstalledClock clock;
    QuietUi ui;
    testsupport::TextTable texts;
    std::unique_ptr<SignalInterface> source;
};

TEST_F(ArdixThroughSignalInterface, BoxesOnComThreeAndBehindTheAdapterConnect) {
    sim.Send("ardix COM3");
    ConnectArdix();
    EXPECT_TRUE(source->HardwareAnswered());
    EXPECT_EQ(ConnectionName(), u"COM3");
    EXPECT_EQ(source->GetAnalogCount(), 3);
    // Ends the first connection before the simulator is changed, so the second search starts with
    // a new source and driver.
    source.reset();

    sim.Send("adapter 0 box=ardix");
    ConnectArdix();
    EXPECT_TRUE(source->HardwareAnswered());
    EXPECT_EQ(ConnectionName(), u"USB");
}

}  // namespace
