// The XY graph's inputs through Plotcast.so in the test host, as the display item drives them.
#include <cmath>
#include <filesystem>

#include "platform/com.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"
#include "plotcast_test_support.h"

namespace com = platform::com;

namespace plotcast_test {
namespace {

class XyInputsHosted : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_PLOTCAST_MODULE, VX_STAGE_LANG));
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 550, 300});
        ASSERT_EQ(host->Create(CLSID_Plotcast), com::S_OK);
        host->log().clear();
    }
    void TearDown() override {
        if (host) host->Destroy();
        host.reset();
        DisplayModuleFixture::TearDown();
    }
    int Add(Source& s) {
        int32_t id = -1;
        const int r = host->display()->AddInput(&s.handle, &id, 0);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    int Count(const std::string& prefix) const { return display_test::CountLogged(host->log(), prefix); }
    std::unique_ptr<display_test::DisplayHost> host;
};

TEST_F(XyInputsHosted, ToolBarKeysAndDoubleClicksThroughTheModule) {
    // The bar as the module describes it.
    ASSERT_EQ(host->services().buttons.size(), 15u);
    EXPECT_EQ(host->services().buttons.front().record.key, 1);
    EXPECT_EQ(host->services().buttons.back().record.key, 13);
    // z typed into the window shifts entered data in place.
    Source s(u"Entered", kTime, kTemperature, {{2, 3}, {4, 7}, {6, 1}});
    ChannelSensorInfo info{};
    s.publisher.GetDescription(&info);
    info.editable = 1;
    s.publisher.SetDescription(&info);
    ASSERT_EQ(Add(s), 0);
    host->window()->SetFocus();
    platform::gui::testing::InjectChar(u'z');
    platform::gui::testing::RunUntilIdle();
    SampleRecord r{};
    s.store->GetSample(2, &r);
    EXPECT_DOUBLE_EQ(r.values[0], 4);
    EXPECT_DOUBLE_EQ(r.values[1], -2);
    // A double click outside layout mode opens the settings (answered by Cancel); with 0x40 nothing.
    int dialogs = 0;
    platform::gui::SetModalDialogHook([&](platform::gui::Dialog& d) {
        ++dialogs;
        d.EndDialog(platform::gui::IDCANCEL);
    });
    host->DoubleClick(0x40, 200, 150);
    EXPECT_EQ(dialogs, 0);
    host->DoubleClick(0, 200, 150);
    EXPECT_EQ(dialogs, 1);
    platform::gui::SetModalDialogHook(nullptr);
}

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

// Live samples through a data source, the store and the subscription, as the display item passes them.
using XyLive = XyInputsHosted;

TEST_F(XyLive, SamplesInsideTheRangesDrawWithoutRepaintingAndOneBeyondRepaints) {
    display_test::LiveSource live(u"Microphone", u"Time", u"s", u"Sound", u"V");
    live.SetDisplay(host->display());
    int32_t id = -1;
    ASSERT_EQ(host->display()->AddInput(live.handle(), &id, 0), 0);
    ASSERT_EQ(live.handle()->inputId, id);
    ASSERT_EQ(host->display()->SetRunState(1), 0);
    platform::Rect all = host->displayRect();
    host->Paint(all);
    platform::gui::testing::RunUntilIdle();
    host->log().clear();
    // One second at 48 kHz inside the ranges, in polls of 480 samples.
    for (int poll = 0; poll < 100; ++poll) {
        for (int k = 0; k < 480; ++k) {
            const int i = poll * 480 + k;
            ASSERT_EQ(live.AddSample(i / 48000.0, 0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0)), 0);
        }
        platform::gui::testing::RunUntilIdle();
    }
    EXPECT_EQ(live.delivered, 48000u);
    EXPECT_EQ(live.store()->GetSampleCount(), 48000u);
    EXPECT_EQ(Count("host:Draw"), 0);
    EXPECT_EQ(Count("svc:ResendRange"), 0);
    EXPECT_TRUE(
        platform::gui::testing::SaveWindowPng(host->window(), std::string(VX_PLOTCAST_TEST_OUT) + "/xy_live.png"));
    // A sample beyond X max widens the range: the plot repaints through the host.
    ASSERT_EQ(live.AddSample(1000, 0), 0);
    platform::gui::testing::RunUntilIdle();
    EXPECT_GT(Count("host:Draw"), 0);
    EXPECT_GT(Count("svc:ResendRange"), 0);
    EXPECT_GT(host->services().resentSamples, 0u);
    host->display()->SetRunState(0);
    host->Destroy();
}

}  // namespace
}  // namespace plotcast_test
