// The sampling options in real runs against devicesim: a keep run whose values are typed at each keep,
// and a run that waits for its start condition on a sensor's stepping values.
#include <chrono>
#include <thread>

#include "base/NumberFormat.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "dmui_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/propsheet.h"
#include "plindo_manager_fixture.h"
#include "toolwindows/OptionSheets.h"
#include "testsupport/Waits.h"

namespace {

namespace gui = platform::gui;

class SamplingRuns : public plindomanagertest::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        LanguageResources::Instance().SetSource(nullptr);
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        dm_.SetObjects(&objects_);
        dm_.SetToolWindows(&dialogs_);
        StartSimulator();
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        if (dm_.GetRunState() != 0) dm_.StopRun();
        ManagerFixture::TearDown();
    }
    // A Voltvane with one sensor giving those raw values, found by the manager; its first measurement's
    // publisher.
    Publisher* PlugSensor(const std::string& values) {
        Control("plug 0 product=5 ports=1");
        Control("sensor 0 0 image=" + Staged("Voltage.sds") + " size=2 values=" + values);
        MakeManager(true);
        Service();
        Service();
        return manager_->InterfaceCount() == 1 ? dm_.NextPublisher(nullptr, 1000) : nullptr;
    }
    // Polls the acquisition until `done` says so (the link's reader threads work in real time); bounded only
    // against a hang.
    template <typename Done>
    ::testing::AssertionResult PollUntil(Done done) {
        return testsupport::WaitForStepping("the state the check waits for", done, [&] {
            dm_.PollAcquisition();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    static void Click(gui::Window* page, uint32_t id) { gui::SendDlgItemMessage(page, id, gui::BM_CLICK); }

    DataModelObjects objects_;
    OptionSheetDialogs dialogs_;
};

TEST_F(SamplingRuns, TypedValuesOfAKeepRunLandInTheKeepColumnAndSetItsFormat) {
    Publisher* sensor = PlugSensor("ramp:100");
    ASSERT_NE(sensor, nullptr);
    // Keep mode with the prompt on, through the sheet: a new column of entered data.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->SetActivePage(0));
        gui::PropertyPage* keep = sheet->GetActivePage();
        Click(keep, 1371);
        if (keep->IsDlgButtonChecked(1376) != gui::BST_CHECKED) Click(keep, 1376);
        sheet->PressButton(gui::PSBTN_OK);
    });
    dm_.EditSamplingOptions();
    ASSERT_TRUE(dm_.GetKeepMode());
    ASSERT_TRUE(dm_.GetKeepPrompt());
    Publisher* column = dm_.GetKeepPublisher();
    ASSERT_NE(column, nullptr);
    NumberFormat& format = *column->GetFormat(1);
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(2);

    ASSERT_EQ(dm_.StartRun(false), 0);
    Control("step 1000");
    ASSERT_TRUE(PollUntil([&] { return dm_.GetRunState() == kRunRecording; }));
    const char16_t* typed = nullptr;
    int prompts = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++prompts;
        gui::SetDlgItemText(&d, 1566, typed);
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
    });
    typed = u"1.2345";
    dm_.KeepSample();
    EXPECT_EQ(format.GetDecimalPlaces(), 4);
    EXPECT_EQ(format.GetNotation(), NotationFixed);
    Control("step 500");
    dm_.PollAcquisition();
    typed = u"1.2E3";
    dm_.KeepSample();
    EXPECT_EQ(format.GetNotation(), NotationScientific);
    EXPECT_EQ(prompts, 2);
    dm_.StopRun();

    DataStore* kept = column->GetCurrentDataSet();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->GetCount(), 2u);
    SampleRecord first{}, second{};
    ASSERT_EQ(kept->GetSample(0, &first), 0);
    ASSERT_EQ(kept->GetSample(1, &second), 0);
    EXPECT_EQ(first.values[1], 1.2345);
    EXPECT_EQ(second.values[1], 1200.0);
}

// Start mode 3 at 1.0 set in the start page: the run waits through the sensor's samples below 1.0 and
// starts on the first one that reaches it.
TEST_F(SamplingRuns, ARisingStartConditionStartsOnTheFirstSampleThatReachesIt) {
    // Raw steps of 500 a sample (the ramp steps at the stream's 50 ms) at 20 V / 65536 a unit: 0.153 V apart,
    // from where the signal is when the stream starts, well below 1.0.
    constexpr double kStep = 500 * 20.0 / 65536;
    Publisher* sensor = PlugSensor("ramp:500 period=50");
    ASSERT_NE(sensor, nullptr);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->SetActivePage(1));
        gui::PropertyPage* start = sheet->GetActivePage();
        gui::SendDlgItemMessage(start, 1150, gui::BM_CLICK);
        gui::SendDlgItemMessage(start, 1153, gui::CB_SETCURSEL, 2);
        start->Send(gui::WM_COMMAND, gui::MAKEWPARAM(1153, int(gui::CBN_SELCHANGE)),
                    reinterpret_cast<gui::LPARAM>(start->GetDlgItem(1153)));
        gui::SetDlgItemText(start, 1154, u"1.0");
        sheet->PressButton(gui::PSBTN_OK);
    });
    dm_.EditSamplingOptions();
    ASSERT_EQ(dm_.GetStartMode(), kConditionRises);
    ASSERT_EQ(dm_.GetStartPublisher(), sensor);

    ASSERT_EQ(dm_.StartRun(false), 0);
    EXPECT_EQ(dm_.GetRunState(), kRunWaiting);
    Control("step 2000");
    ASSERT_TRUE(PollUntil([&] {
        DataStore* ds = sensor->GetCurrentDataSet();
        return dm_.GetRunState() == kRunRecording && ds && ds->GetCount() >= 3;
    }));
    dm_.StopRun();
    DataStore* ds = sensor->GetCurrentDataSet();
    ASSERT_NE(ds, nullptr);
    SampleRecord first{}, second{};
    ASSERT_EQ(ds->GetSample(0, &first), 0);
    ASSERT_EQ(ds->GetSample(1, &second), 0);
    EXPECT_GE(first.values[1], 1.0);
    EXPECT_LT(first.values[1] - kStep, 1.0) << "the sample before it was below the level";
    EXPECT_NEAR(second.values[1] - first.values[1], kStep, 1e-3);
}

}  // namespace
