// The Corvix driver against devicesim's Corvix box on its SCSI socket ports (the box runs on the wall
// clock), and the staged CorvixInterface.so as Veltrix creates it: by class identifier, through the
// classic data source, with the built-in program it carries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "acquisition/sources/SignalInterface.h"
#include "corvix_test_support.h"
#include "datamodel/manager/UiServices.h"
#include "devicesim_process.h"
#include "platform/com.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace com = platform::com;

namespace {

class CorvixDevicesim : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(platform::devices::kScsiDirVariable, (scsiFolder.path() / "scsi").c_str(), 1);
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        corvix_test::UseLanguageFolder(VX_CORVIX_TESTLANG);
        driver = std::make_unique<CorvixInterface>();
        driver->SetDataServices(&services);
    }
    void TearDown() override {
        driver.reset();
        driver_module::FreeLanguage();
        ::unsetenv(platform::devices::kScsiDirVariable);
    }
    // A command; the box's port socket appears on devicesim's next loop, which is waited for.
    void Send(const std::string& command) {
        bool ok = false;
        std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        const std::filesystem::path port = scsiFolder.path() / "scsi" / "zvscsi-0";
        EXPECT_TRUE(testsupport::WaitFor("the box's port socket", [&] { return std::filesystem::exists(port); }));
        ASSERT_TRUE(std::filesystem::exists(port));
    }
    // Calls ProcessData every 10 ms until done() or a non-zero result; that result, or 0.
    int Run(const std::function<bool()>& done, uint32_t limitMs = testsupport::kHangBoundMs) {
        testsupport::HangBound hang(limitMs);
        while (!done() && !hang.Passed()) {
            if (int r = driver->ProcessData()) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return driver->ProcessData();
    }
    std::u16string ConnectionName() {
        char16_t name[33] = {};
        driver->GetConnectionName(33, name);
        return name;
    }

    testsupport::TempFolder scsiFolder{"zcorvix"};
    driver_test::DevicesimProcess sim;  // before the fixture's settings: its store is the one written to
    driver_test::RecordingServices services;
    std::unique_ptr<CorvixInterface> driver;
};

TEST_F(CorvixDevicesim, ABoxIsLoadedAndSamplesTwoChannelsForASecond) {
    Send("corvix 0 0 3 a=ramp:3 b=const:8000 revision=3.01");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(ConnectionName(), u"SCSI 0s");
    const std::string status = sim.Send("status");
    EXPECT_NE(status.find("corvix 0:0:3 running records 16"), std::string::npos) << status;

    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(1, 1, nullptr);
    driver->SetSampleRate(1000);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Run([&] { return services.Of(101).size() >= 1000; }), 0);
    driver->StopSampling();
    const auto a = services.Of(100), b = services.Of(101);
    ASSERT_GE(a.size(), 1000u);
    ASSERT_GE(b.size(), 1000u);
    // A's ramp (3 counts every 100 ms of the box's time) as the box sent it.
    const auto sent = sim.Record().LatestStream("corvix:0:0:3/A");
    ASSERT_GE(sent.size(), 1000u);
    for (size_t n = 0; n < 1000; ++n) {
        ASSERT_NEAR(a[n].t, 0.001 * double(n), 1e-9);
        ASSERT_NEAR(a[n].v, sent[n].value, 1e-9) << n;
        ASSERT_NEAR(double(sent[n].timeUs - sent[0].timeUs), 1000.0 * double(n), 1e-6) << n;
        ASSERT_DOUBLE_EQ(b[n].v, 8000 * 10.0 / 32767) << n;
    }
    EXPECT_NE(sent.front().value, sent[999].value) << "the ramp moves within the second";
}

// The stop between two polls: what the box holds when it stops is read, and every value of A it sent is
// delivered.
TEST_F(CorvixDevicesim, TheStopDeliversEverySampleTheBoxSent) {
    Send("corvix 0 0 3 a=ramp:3 revision=3.01");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->SetSampleRate(1000);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Run([&] { return services.Of(100).size() >= 100; }), 0);
    // The box (on the wall clock) makes records on after the last poll: two blocks of them.
    const auto polledAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::WaitFor("the box's clock two blocks past the last poll", [&] {
        return std::chrono::steady_clock::now() - polledAt >=
               std::chrono::microseconds(2 * devicesim::CorvixTarget::kBlockUs);
    }));
    driver->StopSampling();
    const auto a = services.Of(100);
    const auto sent = sim.Record().LatestStream("corvix:0:0:3/A");
    ASSERT_EQ(a.size(), sent.size());
    for (size_t n = 0; n < a.size(); ++n) ASSERT_NEAR(a[n].v, sent[n].value, 1e-9) << n;
}

TEST_F(CorvixDevicesim, TimerEdgesAndEchoesComeAtTheirScriptedTimes) {
    Send("corvix 0 0 3 running=1 echo=25000");
    Send("corvix-plug 0 0 3 200 8");  // plug 4 high 200 ms into the run, low at 450 ms
    Send("corvix-plug 0 0 3 450 0");
    ASSERT_EQ(driver->Connect(1, 0), 0);
    driver->AddTimerSensor(3, nullptr);     // host index 100
    driver->AddRateSensor(0, 20, nullptr);  // 101: an echo pulse every 50 ms
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Run([&] { return services.Of(100).size() >= 2 && services.Of(101).size() >= 10; }), 0);
    driver->StopSampling();
    const auto edges = services.Of(100), echoes = services.Of(101);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_DOUBLE_EQ(edges[0].t, 0.2);
    EXPECT_DOUBLE_EQ(edges[0].v, 5.0);
    EXPECT_DOUBLE_EQ(edges[1].t, 0.45);
    EXPECT_DOUBLE_EQ(edges[1].v, 0.0);
    ASSERT_GE(echoes.size(), 10u);
    for (size_t n = 0; n < 10; ++n) {
        EXPECT_NEAR(echoes[n].t, 0.05 * double(n), 1e-9);
        EXPECT_DOUBLE_EQ(echoes[n].v, 0.025);
    }
}

class QuietUi : public UiServices {
public:
    int ShowMessage(const WString&, int, MessageOptions*, const void*) override { return 1; }
    int ShowMessageById(unsigned, int, MessageOptions*, const void*) override { return 1; }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

TEST_F(CorvixDevicesim, TheStagedModuleConnectsThroughTheClassicSource) {
    Send("corvix 0 0 3");  // waiting for the program the module carries
    corvix_test::UseLanguageFolder(VX_STAGE_LANG);
    const std::filesystem::path module = std::filesystem::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so";
    ASSERT_EQ(com::CallModuleRegistration(module, false), com::S_OK);
    SignalInterface::ResetProcessState();
    QuietUi ui;
    testsupport::TextTable texts;
    SetUiServices(&ui);
    testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
    {
        SignalInterface source;
        source.SetSourceActive(true);
        source.Connect(SignalInterface::kCorvix);
        ASSERT_TRUE(source.HasDriver());
        EXPECT_TRUE(source.HardwareAnswered());
        IZarvoInterfaceDriver* d = source.GetDriver();
        char16_t text[kDriverDescriptionChars] = {};
        ASSERT_EQ(d->GetDescription(text), 0);
        EXPECT_EQ(std::u16string(text), u"Corvix");
        d->GetConnectionName(33, text);
        EXPECT_EQ(std::u16string(text), u"SCSI 0s");
        int32_t n = 0;
        d->GetDigitalChannelCount(&n);
        EXPECT_EQ(n, 4);
    }
    const std::string status = sim.Send("status");
    EXPECT_NE(status.find("corvix 0:0:3 running records 16"), std::string::npos) << status;
    com::CoFreeUnusedLibraries();
    LanguageResources::Instance().SetSource(nullptr);
    SetUiServices(nullptr);
    EXPECT_EQ(com::CallModuleRegistration(module, true), com::S_OK);
}

}  // namespace
