// Veltrix's classic data source meets the staged BrovixInterface.so: created by class identifier, it
// finds a cold box behind the USB-serial adapter with the patch and RAM program it carries, and a run of
// channel A with a timer plug gives the box's samples and edges, on through a trigger restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "acquisition/sources/SignalInterface.h"
#include "brovix_test_support.h"
#include "datamodel/manager/UiServices.h"
#include "devicesim_process.h"
#include "platform/com.h"
#include "testsupport/LanguageModule.h"

namespace com = platform::com;

namespace {

class QuietBrovixUi : public UiServices {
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

class BrovixThroughSignalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        brovix_test::UseLanguageFolder(VX_STAGE_LANG);
        const std::filesystem::path module = std::filesystem::path(VX_DRIVER_PLUGINS) / "BrovixInterface.so";
        ASSERT_EQ(com::CallModuleRegistration(module, false), com::S_OK);
        SignalInterface::ResetProcessState();
        SetUiServices(&ui);
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
    }
    void TearDown() override {
        source.reset();
        com::CoFreeUnusedLibraries();
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
    }

    driver_test::DevicesimProcess sim;
    QuietBrovixUi ui;
    testsupport::TextTable texts;
    std::unique_ptr<SignalInterface> source;
    driver_test::RecordingServices services;
};

TEST_F(BrovixThroughSignalInterface, AColdBoxConnectsAndRunsATimerPlugBesideChannelA) {
    ASSERT_EQ(sim.Send("adapter 0 box=brovix a=ramp:8 toggle=250").rfind("adapter 0", 0), 0u);
    source = std::make_unique<SignalInterface>();
    source->SetSourceActive(true);
    source->Connect(SignalInterface::kBrovix);
    ASSERT_TRUE(source->HasDriver());
    EXPECT_TRUE(source->HardwareAnswered());
    IZarvoInterfaceDriver* d = source->GetDriver();
    char16_t name[32] = {};
    d->GetConnectionName(32, name);
    EXPECT_EQ(std::u16string(name), u"USB");
    EXPECT_EQ(source->GetAnalogCount(), 3);

    // The run itself goes to recording services in place of the data source's.
    d->SetDataServices(&services);
    ASSERT_EQ(d->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(d->AddTimerSensor(0, nullptr), 0);
    ASSERT_EQ(d->SetSampleRate(100), 0);
    ASSERT_EQ(d->StartSampling(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (services.Of(100).size() < 200 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(d->ProcessData(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto a = services.Of(100);
    ASSERT_GE(a.size(), 200u);
    for (size_t n = 0; n < 200; ++n) {
        EXPECT_NEAR(a[n].t, 0.01 * double(n), 1e-9);
        EXPECT_DOUBLE_EQ(a[n].v, int16_t(8 * n) * 10.0 / 32767.0) << n;
    }
    auto edges = services.Of(101);
    ASSERT_GE(edges.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_NEAR(edges[k].t, 0.25 * double(k + 1), 1e-9);
        EXPECT_DOUBLE_EQ(edges[k].v, k % 2 == 0 ? 5.0 : 0.0);
    }

    sim.Send("box usb0 trigger");
    const size_t before = services.Of(100).size();
    while (services.Of(100).size() < before + 30 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(d->ProcessData(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    a = services.Of(100);
    ASSERT_GE(a.size(), before + 30);
    EXPECT_NEAR(a.back().t,
                0.01 * double(a.size() - 1 -
                              [&] {
                                  size_t z = before;
                                  while (z < a.size() && a[z].t != 0.0) ++z;
                                  return z;
                              }()),
                1e-9);
    EXPECT_EQ(d->StopSampling(), 0);
}

}  // namespace
