// The XY graph's inputs through Plotcast.so in the test host, as the display item drives them.
#include <filesystem>

#include "platform/com.h"
#include "platform/gui/testing.h"
#include "plotcast_test_support.h"
#include "testsupport/Sandbox.h"

namespace com = platform::com;

namespace plotcast_test {
namespace {

class XyInputsHosted : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        display_test::SetUserLanguage(u"enu");
        display_test::SetLanguageFolder(VX_STAGE_LANG);
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_PLOTCAST_MODULE, false, &error), com::S_OK) << error;
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 550, 300});
        ASSERT_EQ(host->Create(CLSID_Plotcast), com::S_OK);
        host->log().clear();
    }
    void TearDown() override {
        host->Destroy();
        host.reset();
        com::CoFreeUnusedLibraries();
        sandbox.reset();
    }
    int Add(Source& s) {
        int32_t id = -1;
        const int r = host->display()->AddInput(&s.handle, &id, 0);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : host->log()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
    std::unique_ptr<display_test::DisplayHost> host;
};

TEST_F(XyInputsHosted, TheTwentyFirstInputIsRefusedWithAMessage) {
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 21; ++i) sources.push_back(std::make_unique<Source>(u"Probe", kTime, kTemperature));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Add(*sources[i]), i);
    int32_t id = 55;
    EXPECT_EQ(host->display()->AddInput(&sources[20]->handle, &id, 0), -1);
    EXPECT_EQ(id, 55);
    EXPECT_EQ(Count("svc:ShowMessage(4,This graph already shows 20 data sets."), 1);
    // Twenty inputs kept: the last id is still valid, one more is not.
    EXPECT_EQ(host->display()->DataHasChanged(19, 2), 0);
    EXPECT_EQ(host->display()->DataHasChanged(20, 2), -1);
}

TEST_F(XyInputsHosted, RemovingRenumbersAndTheLastRemovalLeavesSlotZero) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kTemperature), c(u"C", kTime, kPressure);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    host->log().clear();
    EXPECT_EQ(host->display()->RemoveInput(1), 0);
    EXPECT_EQ(Count("svc:SetInputID(1)"), 1);
    EXPECT_EQ(c.handle.inputId, 1);
    EXPECT_EQ(host->display()->DataHasChanged(2, 2), -1);

    EXPECT_EQ(host->display()->RemoveInput(1), 0);
    EXPECT_EQ(host->display()->RemoveInput(0), 0);
    EXPECT_EQ(host->display()->ExportData(u"x.txt"), 0);  // the empty slot 0 has nothing to export
    Source d(u"D", kTime, kTemperature, {{0, 1}, {1, 2}});
    EXPECT_EQ(Add(d), 0);
    EXPECT_EQ(host->display()->ExportData(u"x.txt"), kExportByHost);
}

TEST_F(XyInputsHosted, RunStatesAndDescriptionChangesAreAccepted) {
    Source a(u"A", kTime, kTemperature, {{0, 1}, {4, 3}});
    ASSERT_EQ(Add(a), 0);
    EXPECT_EQ(host->display()->SetRunState(1), 0);
    EXPECT_EQ(host->display()->SetRunState(0), 0);
    EXPECT_EQ(host->display()->DataHasChanged(0, 7), 0);
    EXPECT_EQ(host->display()->SetActive(0), 0);
    platform::Rect all = host->displayRect();
    host->Paint(all);
    platform::gui::testing::RunUntilIdle();
    EXPECT_GT(Count("host:Draw"), 0);
}

}  // namespace
}  // namespace plotcast_test
