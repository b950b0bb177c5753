// The data manager's property sheets, answered by script: title, page order, help, no Apply, the page
// that opens first, and what OK and Cancel do to the data model.
#include <gtest/gtest.h>

#include <string>

#include "datamodel/manager/DataManager.h"
#include "datamodel/DataManagerSheets.h"
#include "datamodel/store/MeasurementProperties.h"
#include "datamodel/UiOptionHost.h"
#include "dmui_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"

using namespace platform::gui;

namespace {

// Drives the modal property sheets without a user. A test installs a hook and calls an Edit
// function, which gets its pages from a page source defined here; the hook then inspects the sheet
// and presses OK or Cancel. Once the call returns, the test compares the data model with its
// earlier state. The hooks capture local variables by reference, so they are removed after each
// test.
constexpr uint32_t kCheckId = 1001;

// A page with one check box; on OK it writes the box into the flag it was given.
class CheckPage : public PropertyPage {
public:
    // The template is built in memory, so the page needs no dialog resource. A null flag makes a
    // page that changes nothing on OK.
    CheckPage(std::u16string caption, uint8_t* flag) : flag_(flag) {
        platform::modules::DialogTemplate tpl;
        tpl.caption = std::move(caption);
        tpl.fontName = u"MS Sans Serif";
        tpl.fontSize = 8;
        tpl.style = WS_CHILD;
        tpl.cx = 200;
        tpl.cy = 80;
        platform::modules::DialogControl box;
        box.className = u"Button";
        box.id = kCheckId;
        box.text = u"Keep values manually";
        box.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
        box.x = 10;
        box.y = 10;
        box.cx = 150;
        box.cy = 12;
        tpl.controls.push_back(box);
        SetTemplate(tpl);
    }
    bool OnApply() override {
        // The box can be read only while the page has a window. Without one the flag keeps its
        // earlier value, and the page still accepts.
        if (flag_ && GetSafeHwnd()) *flag_ = platform::gui::IsDlgButtonChecked(this, kCheckId) == BST_CHECKED;
        return true;
    }
    bool GetSafeHwnd() const { return IsWindow(); }

private:
    // Not owned: the flag must outlive the page.
    uint8_t* flag_;
};

// Hands out pages but keeps ownership, so the hook can compare the sheet's pages with these
// pointers. The object must outlive the sheet, and asking for a page again destroys the previous
// one.
class SamplingPages : public SamplingOptionsPages {
public:
    std::unique_ptr<CheckPage> manual, start, stop;
    unsigned help = 0;
    PropertyPage* ManualPage(SamplingOptions* o, unsigned h) override {
        help = h;
        // The one page tied to the options: its box writes straight into keepMode.
        manual = std::make_unique<CheckPage>(u"Manual", &o->keepMode);
        return manual.get();
    }
    PropertyPage* StartPage(SamplingOptions*, unsigned) override {
        start = std::make_unique<CheckPage>(u"Start", nullptr);
        return start.get();
    }
    PropertyPage* StopPage(SamplingOptions*, unsigned) override {
        stop = std::make_unique<CheckPage>(u"Stop", nullptr);
        return stop.get();
    }
};

// The three pages have no flag, so pressing OK on them leaves the properties as they were.
class PropertiesPages : public MeasurementPropertiesPages {
public:
    std::unique_ptr<CheckPage> general, numeric, visual;
    PropertyPage* GeneralPage(MeasurementProperties*) override {
        general = std::make_unique<CheckPage>(u"General", nullptr);
        return general.get();
    }
    PropertyPage* NumericPage(MeasurementProperties*) override {
        numeric = std::make_unique<CheckPage>(u"Numbers", nullptr);
        return numeric.get();
    }
    PropertyPage* VisualPage(MeasurementProperties*) override {
        visual = std::make_unique<CheckPage>(u"Looks", nullptr);
        return visual.get();
    }
};

class DataManagerSheetsTest : public ::testing::Test {
protected:
    // The settings member is already constructed at this point, which loading needs because it
    // writes the language folder into that store.
    void SetUp() override { ASSERT_TRUE(dmui_test::LoadEnglishModule()); }
    void TearDown() override { SetModalDialogHook(nullptr); }
    dmui_test::SettingsFolder settings;
};

TEST_F(DataManagerSheetsTest, SamplingOptionsAcceptedWithManualKeepingClearsTheConditions) {
    DataManager dm;
    Publisher* a = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    Publisher* b = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    ASSERT_TRUE(a && b);
    dm.SetStartCondition(kConditionAbove, a, 1.0, 0.25);
    dm.SetStopCondition(kConditionBelow, b, 0.0);
    // Keeping starts switched off, so the true value found at the end can only come from the check
    // box.
    dm.SetKeepMode(false, true, a);

    SamplingPages pages;
    bool ran = false;
    SetModalDialogHook([&](Dialog& d) {
        // Set before the first assertion, because a failed assertion leaves only the hook and not
        // the test.
        ran = true;
        auto* sheet = dynamic_cast<PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetText(), u"Sampling Options");
        ASSERT_EQ(sheet->GetPageCount(), 3);
        EXPECT_EQ(sheet->GetPage(0), pages.manual.get());
        EXPECT_EQ(sheet->GetPage(2), pages.stop.get());
        EXPECT_EQ(sheet->GetActiveIndex(), kStartPage);  // a start condition is set
        EXPECT_EQ(sheet->GetDlgItem(ID_APPLY_NOW), nullptr);
        EXPECT_NE(sheet->GetDlgItem(IDHELP), nullptr);
        EXPECT_TRUE(pages.manual->Flags() & PSP_HASHELP);
        // The sheet opened on the start page. The manual page is made active first so that it has
        // a window, which both the check box and OnApply need.
        ASSERT_TRUE(sheet->SetActivePage(0));
        CheckDlgButton(pages.manual.get(), kCheckId, BST_CHECKED);
        platform::gui::testing::RunUntilIdle();
        platform::gui::testing::SaveWindowPng(sheet, VX_DMUI_TEST_OUT "/sampling_options_sheet.png");
        sheet->PressButton(PSBTN_OK);
    });
    // Setting the conditions also touches the model, so the mark is cleared last and then reflects
    // the sheet alone.
    dm.ClearModified();
    // The result is 0 after Cancel as well, so it doesn't tell whether the options were accepted;
    // IsModified does.
    EXPECT_EQ(EditSamplingOptions(dm, pages), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(pages.help, kSamplingHelpNumber);
    EXPECT_TRUE(dm.IsModified());
    EXPECT_EQ(dm.GetStartMode(), 0);
    EXPECT_EQ(dm.GetStopMode(), 0);
    EXPECT_TRUE(dm.GetKeepMode());
    EXPECT_EQ(dm.GetPreTrigger(), 0.0);
    // With the conditions gone, the subscriptions to both publishers must be gone too.
    EXPECT_EQ(dm.FindSubscription(a, nullptr), nullptr);
    EXPECT_EQ(dm.FindSubscription(b, nullptr), nullptr);
}

TEST_F(DataManagerSheetsTest, CancelledSheetsChangeNothing) {
    DataManager dm;
    Publisher* a = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    // Only a stop condition is set, so the sheet has to open on the stop page.
    dm.SetStopCondition(kConditionBelow, a, 2.5);
    SamplingPages pages;
    SetModalDialogHook([&](Dialog& d) {
        auto* sheet = dynamic_cast<PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetActiveIndex(), kStopPage);
        sheet->PressButton(PSBTN_CANCEL);
    });
    dm.ClearModified();
    EXPECT_EQ(EditSamplingOptions(dm, pages), 0);
    EXPECT_FALSE(dm.IsModified());
    EXPECT_EQ(dm.GetStopMode(), kConditionBelow);
    EXPECT_EQ(dm.GetStopThreshold(), 2.5);
    // The stop condition survives, and so must the subscription it relies on.
    EXPECT_NE(dm.FindSubscription(a, nullptr), nullptr);

    MeasurementProperties properties{};
    PropertiesPages propertyPages;
    // Replaces the first hook, which expects the stop page of the other sheet.
    SetModalDialogHook([&](Dialog& d) {
        auto* sheet = dynamic_cast<PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        sheet->PressButton(PSBTN_CANCEL);
    });
    // Unlike the sampling sheet, this one reports Cancel in its result. The modified mark is still
    // clear from before the first sheet.
    EXPECT_FALSE(EditMeasurementProperties(dm, propertyPages, &properties));
    EXPECT_FALSE(dm.IsModified());
}

TEST_F(DataManagerSheetsTest, MeasurementPropertiesOpenOnTheLooksPageForDataSets) {
    DataManager dm;
    for (int sets : {0, 2}) {
        MeasurementProperties properties{};
        properties.dataSetCount = sets;
        PropertiesPages pages;
        // No page has index −1, so the comparison below fails if the hook never ran.
        int active = -1;
        std::u16string title;
        SetModalDialogHook([&](Dialog& d) {
            auto* sheet = dynamic_cast<PropertySheet*>(&d);
            ASSERT_NE(sheet, nullptr);
            active = sheet->GetActiveIndex();
            title = sheet->GetText();
            EXPECT_EQ(sheet->GetDlgItem(ID_APPLY_NOW), nullptr);
            sheet->PressButton(PSBTN_OK);
        });
        dm.ClearModified();
        EXPECT_TRUE(EditMeasurementProperties(dm, pages, &properties));
        // OK marks the model as modified even though no page changed a value.
        EXPECT_TRUE(dm.IsModified());
        // With 0 data sets the sheet opens on page 0, with 2 on page 2, the last one.
        EXPECT_EQ(active, sets ? 2 : 0);
        EXPECT_EQ(title, u"Measurement Properties");
    }
}

TEST_F(DataManagerSheetsTest, TheOptionFileSwitchesTheUiServicesMessageKinds) {
    UiServicesImpl ui;
    UiOptionHost host(&ui);
    host.SetMessageSwitch(kMessageQuestion, false);
    host.SetMessageSwitch(kMessageTip, false);
    EXPECT_FALSE(ui.QuestionsOn());
    EXPECT_FALSE(ui.TipsOn());
    // Switching one kind back on must leave the other off, which shows that the two are stored
    // separately.
    host.SetMessageSwitch(kMessageTip, true);
    EXPECT_TRUE(host.GetMessageSwitch(kMessageTip));
    EXPECT_FALSE(host.GetMessageSwitch(kMessageQuestion));
}

}  // namespace
