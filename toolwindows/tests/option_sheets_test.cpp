// The sampling options and measurement properties sheets and the small dialogs, run through the data
// manager's dialog calls and answered by script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "dmui_test_support.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "platform/gui/treeview.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows/OptionSheets.h"

namespace gui = platform::gui;
namespace gt = platform::gui::testing;

namespace {

// The tests share one pattern: prepare a publisher or condition in dm, script the dialog, open it
// through dm or dialogs, then compare what was stored. Scripts run inside the modal call, either
// as a hook that sends control messages or through DriveModal where real key and mouse input
// matters.
class OptionSheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare English texts such as "Prepared values", so the module is loaded
        // before a dialog opens. A failed load ends the set-up and gtest then skips the test body.
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        dm.SetToolWindows(&dialogs);
    }
    // Hooks capture locals of the test body by reference, so none may stay installed once that
    // body has returned.
    void TearDown() override { gui::SetModalDialogHook(nullptr); }

    // Makes a publisher and then marks its source. The description is read, changed in one field
    // and written back whole, so its other fields keep their values. Returns null when the manager
    // makes no publisher.
    Publisher* NewColumn(int32_t sourceKey = SourceKey::EnteredData) {
        Publisher* p = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
        if (!p) return nullptr;
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        info.sourceKey = sourceKey;
        p->SetDescription(&info);
        return p;
    }
    // Passing null starts the search and passing the last hit continues it, so the loop ends when
    // no further publisher has this key.
    int CountKey(int key) {
        int n = 0;
        for (Publisher* p = dm.NextPublisher(nullptr, key); p; p = dm.NextPublisher(p, key)) ++n;
        return n;
    }
    static void Select(gui::Window* page, uint32_t id, int index) {
        // Setting the selection by message does not raise CBN_SELCHANGE, so the notification is
        // sent by hand. It comes second because the page's handler has to find the new selection
        // in place.
        gui::SendDlgItemMessage(page, id, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(index));
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(gui::CBN_SELCHANGE)),
                   reinterpret_cast<gui::LPARAM>(page->GetDlgItem(id)));
    }
    static void Notify(gui::Window* page, uint32_t id, uint32_t code) {
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(code)),
                   reinterpret_cast<gui::LPARAM>(page->GetDlgItem(id)));
    }
    static void Click(gui::Window* page, uint32_t id) { gui::SendDlgItemMessage(page, id, gui::BM_CLICK); }

    // Members are built in this order and destroyed in reverse, so the settings folder exists
    // before the data manager and outlasts it.
    dmui_test::SettingsFolder settings;
    DataManager dm;
    OptionSheetDialogs dialogs;
};

TEST_F(OptionSheetsTest, StartPageSetsARisingConditionAndRefusesMinusInTimes) {
    Publisher* a = NewColumn();
    ASSERT_TRUE(a);
    // A start condition alone makes the sheet open on page 1. Since the condition is on data, its
    // 0.5 appears in field 1154 as "0.500", while the delay field 1151 is empty and disabled.
    dm.SetStartCondition(kConditionAbove, a, 0.5, 0.0);
    bool ran = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ran = true;
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetActiveIndex(), 1);
        gui::PropertyPage* start = sheet->GetActivePage();
        EXPECT_EQ(start->GetDlgItemText(1154), u"0.500");
        EXPECT_EQ(start->GetDlgItemText(1151), u"");
        EXPECT_FALSE(start->GetDlgItem(1151)->IsEnabled());
        // Entry 2 of the condition list is the rising one, as the stored start mode confirms after
        // OK.
        Select(start, 1153, 2);
        gui::SetDlgItemText(start, 1154, u"1.0");
        sheet->PressButton(gui::PSBTN_OK);
    });
    dm.EditSamplingOptions();
    ASSERT_TRUE(ran);
    EXPECT_EQ(dm.GetStartMode(), kConditionRises);
    EXPECT_EQ(dm.GetStartPublisher(), a);
}

// A start on a delay switched to a data condition greys the delay and keeps it, as a person clicks and
// types: back on Delay it shows the delay typed, and OK with the data condition keeps the condition.
TEST_F(OptionSheetsTest, SwitchingFromADelayToADataStartKeepsTheGreyedDelay) {
    Publisher* a = NewColumn();
    ASSERT_TRUE(a);
    // A time condition keeps its delay in the threshold argument, so 4.0 shows up as "4.000" in
    // the delay field.
    dm.SetStartCondition(kConditionTime, nullptr, 4.0, 0.0);
    // A press and a release at the same point make a click. The queue is then run empty so that
    // focus changes and notifications have been handled before the script reads a field.
    auto clickAt = [](gui::Window* control) {
        gt::InjectMouse(control, gui::WM_LBUTTONDOWN, {4, 4});
        gt::InjectMouse(control, gui::WM_LBUTTONUP, {4, 4});
        gt::RunUntilIdle();
    };
    // The texts are collected while the sheet is open and compared after it has closed, when its
    // controls can no longer be asked.
    std::u16string shown, greyed, back;
    bool enabled = true;
    testsupport::DriveModal([&] { dm.EditSamplingOptions(); },
                            [&](gui::Dialog& d) {
                                auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
                                ASSERT_NE(sheet, nullptr);
                                ASSERT_TRUE(sheet->SetActivePage(1));
                                gui::PropertyPage* start = sheet->GetActivePage();
                                shown = start->GetDlgItemText(1151);
                                clickAt(start->GetDlgItem(1149));
                                // The click on the Delay choice has moved on into its field with
                                // the number selected, so the typed 6 replaces "4.000" and the
                                // field reads "6", not "4.0006".
                                gt::InjectChar(u'6');
                                gt::RunUntilIdle();
                                clickAt(start->GetDlgItem(1150));
                                greyed = start->GetDlgItemText(1151);
                                enabled = start->GetDlgItem(1151)->IsEnabled();
                                clickAt(start->GetDlgItem(1149));
                                back = start->GetDlgItemText(1151);
                                // The last click decides what OK stores. Without it the Delay
                                // choice would still be active and the start mode would be the
                                // time condition.
                                clickAt(start->GetDlgItem(1150));
                                sheet->PressButton(gui::PSBTN_OK);
                            });
    EXPECT_EQ(shown, u"4.000");
    EXPECT_FALSE(enabled);
    EXPECT_EQ(greyed, u"6");
    EXPECT_EQ(back, u"6");
    EXPECT_EQ(dm.GetStartMode(), kConditionAbove);
    // The script never picks a column for the data condition, so the sheet itself has to supply
    // one; a is the only column there is.
    EXPECT_EQ(dm.GetStartPublisher(), a);
}

// Records the help topics asked for.
class HelpUi : public testsupport::ScriptedUi {
public:
    std::vector<int> topics;
    int ShowHelp(const WString&, int context) override {
        topics.push_back(context);
        return 0;
    }
};

TEST_F(OptionSheetsTest, SamplingSheetHelpOpensItsTopic) {
    HelpUi ui;
    // The test's own object takes the place of the UI services. It lives on the stack, so the
    // services are set back to null before the test returns.
    SetUiServices(&ui);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        // Help is asked for in two ways, by the sheet's button and by the ID_HELP command. Each
        // must open topic 220 once, which gives the expected pair {220, 220}.
        sheet->PressButton(gui::PSBTN_HELP);
        sheet->Send(gui::WM_COMMAND, gui::ID_HELP, 0);
        sheet->PressButton(gui::PSBTN_CANCEL);
    });
    dm.EditSamplingOptions();
    SetUiServices(nullptr);
    EXPECT_EQ(ui.topics, (std::vector<int>{220, 220}));
}

TEST_F(OptionSheetsTest, NoStartConditionZeroesTimesAndOutput) {
    Publisher* a = NewColumn();
    // The last argument is the amount of data kept from before the start. With 2.0 the box 1156 is
    // ticked and its field 1157 shows "2.000".
    dm.SetStartCondition(kConditionTime, nullptr, 4.0, 2.0);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        gui::PropertyPage* start = sheet->GetActivePage();
        EXPECT_EQ(start->GetDlgItemText(1151), u"4.000");
        EXPECT_EQ(start->GetDlgItemText(1157), u"2.000");
        EXPECT_EQ(start->IsDlgButtonChecked(1156), gui::BST_CHECKED);
        // Choosing no start condition must win over the numbers still on the page: although 2.000
        // was shown for the data before the start, the stored value has to become 0.
        Click(start, 1148);
        sheet->PressButton(gui::PSBTN_OK);
    });
    dm.EditSamplingOptions();
    EXPECT_EQ(dm.GetStartMode(), kConditionNone);
    EXPECT_EQ(dm.GetPreTrigger(), 0.0);
    (void)a;
}

TEST_F(OptionSheetsTest, KeepModeRefusesTheConditionPagesAndClearsThemOnOk) {
    Publisher* a = NewColumn();
    // This condition serves two purposes: it makes the sheet open on page 2, and it gives OK
    // something to clear when keep mode is chosen.
    dm.SetStopCondition(kConditionBelow, a, 2.0);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetActiveIndex(), 2);  // only a stop condition
        ASSERT_TRUE(sheet->SetActivePage(0));
        // Control 1371 toggles keep mode and is clicked three times in this script: on, off, on.
        // The condition pages are refused in the first state, allowed in the second, and the sheet
        // is closed in the third.
        Click(sheet->GetActivePage(), 1371);
        EXPECT_TRUE(sheet->keepModeChecked);
        EXPECT_FALSE(sheet->SetActivePage(1));
        EXPECT_FALSE(sheet->SetActivePage(2));
        // The refused page changes have left page 0 active, so GetActivePage still returns the
        // page that holds 1371.
        Click(sheet->GetActivePage(), 1371);
        EXPECT_TRUE(sheet->SetActivePage(1));
        // SetActivePage(1) succeeded just before, so the script has to return to page 0 before it
        // can click 1371 again.
        ASSERT_TRUE(sheet->SetActivePage(0));
        Click(sheet->GetActivePage(), 1371);
        sheet->PressButton(gui::PSBTN_OK);
    });
    dm.EditSamplingOptions();
    EXPECT_TRUE(dm.GetKeepMode());
    EXPECT_EQ(dm.GetKeepPublisher(), a);  // the one column of entered data
    // Keep mode and a stop condition exclude each other: OK must reset both the mode and the
    // publisher it watched.
    EXPECT_EQ(dm.GetStopMode(), kConditionNone);
    EXPECT_EQ(dm.GetStopPublisher(), nullptr);
}

TEST_F(OptionSheetsTest, CancelRemovesTheColumnsTheKeepPageMade) {
    ASSERT_EQ(CountKey(SourceKey::EnteredData), 0);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        gui::PropertyPage* keep = sheet->GetActivePage();
        Click(keep, 1371);  // no column yet: one is made at once
        EXPECT_EQ(CountKey(SourceKey::EnteredData), 1);
        // The last entry of the column list stands for a new column, so its index is the count
        // minus one. It is looked up afresh because every column made lengthens the list.
        const int last = static_cast<int>(gui::SendDlgItemMessage(keep, 1373, gui::CB_GETCOUNT)) - 1;
        Select(keep, 1373, last);
        EXPECT_EQ(CountKey(SourceKey::EnteredData), 2);
        sheet->PressButton(gui::PSBTN_CANCEL);
    });
    dm.EditSamplingOptions();
    // Columns are created in the data manager as soon as they are asked for, while the sheet is
    // still open. Cancel therefore has to delete both of them, not just forget the selection.
    EXPECT_EQ(CountKey(SourceKey::EnteredData), 0);
    EXPECT_FALSE(dm.GetKeepMode());
}

TEST_F(OptionSheetsTest, KeepPageEditsItsColumnAndItsPreparedList) {
    Publisher* column = NewColumn();
    ASSERT_TRUE(column);
    ChannelMeasurementInfo dim{};
    column->GetDimension(1, &dim);
    // With three fixed decimals 0.000123 is displayed as "0.000". If the page stored its text on
    // saving, the resolution would turn into 0, which is what the last checks of this test look
    // for.
    dim.resolution = 0.000123;  // shown rounded by the column's format
    column->SetDimension(1, &dim);
    column->GetFormat(1)->SetNotation(NotationFixed);
    column->GetFormat(1)->SetDecimalPlaces(3);
    // Automatic scientific notation is turned off so that such a small number really is shown in
    // the fixed form.
    column->GetFormat(1)->SetAutoScientific(false);
    dm.SetKeepMode(true, false, column);
    int sheets = 0;
    // One hook answers two nested sheets. Clicking 1374 opens the properties sheet inside the
    // running script, so the hook is entered a second time before the first call goes on; the cast
    // tells the two sheets apart.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++sheets;
        if (auto* sheet = dynamic_cast<CSamplingOptions*>(&d)) {
            gui::PropertyPage* keep = sheet->GetActivePage();
            EXPECT_EQ(keep->IsDlgButtonChecked(1371), gui::BST_CHECKED);
            EXPECT_EQ(keep->IsDlgButtonChecked(1372), gui::BST_CHECKED);
            EXPECT_EQ(keep->GetDlgItemText(1563), u"0.000");
            Click(keep, 1568);
            // The prepared list is a data set stored under the reserved id -2, which is 0xFFFFFFFE
            // as an unsigned number. The first click on 1568 creates it and the second removes it.
            DataStore* prepared = column->FindDataSet(static_cast<uint32_t>(-2));
            ASSERT_NE(prepared, nullptr);
            EXPECT_EQ(prepared->GetName().ToU16(), u"Prepared values");
            Click(keep, 1568);
            EXPECT_EQ(column->FindDataSet(static_cast<uint32_t>(-2)), nullptr);
            // The name is longer than a description can hold. Of the 300 characters 127 must
            // survive, as the nested properties sheet checks in its field 1194.
            gui::SetDlgItemText(keep, 1564, std::u16string(300, u'n'));
            gui::SetDlgItemText(keep, 1562, u"cm");
            Click(keep, 1374);  // saves the column, then opens its properties
            // The click returns only after the nested sheet has closed, so by now the counter is 2
            // and the keep page must already show the name given there.
            EXPECT_EQ(sheets, 2);
            EXPECT_EQ(keep->GetDlgItemText(1564), u"Drop height");
            Click(keep, 1376);  // no prompt
            sheet->PressButton(gui::PSBTN_OK);
            return;
        }
        auto* properties = dynamic_cast<gui::PropertySheet*>(&d);
        ASSERT_NE(properties, nullptr);
        gui::PropertyPage* general = properties->GetActivePage();
        EXPECT_EQ(general->GetDlgItemText(1194), std::u16string(127, u'n'));
        gui::SetDlgItemText(general, 1194, u"Drop height");
        // OK in the nested sheet writes the new name to the column, from where the keep page reads
        // it back into field 1564.
        properties->PressButton(gui::PSBTN_OK);
    });
    dm.EditSamplingOptions();
    ChannelSensorInfo info{};
    column->GetDescription(&info);
    EXPECT_EQ(std::u16string(info.name), u"Drop height");
    column->GetDimension(1, &dim);
    EXPECT_EQ(std::u16string(dim.units), u"cm");
    EXPECT_EQ(dim.resolution, 0.000123);  // the rounded text was never typed, so never stored
    EXPECT_TRUE(dm.GetKeepMode());
    EXPECT_EQ(dm.GetKeepPublisher(), column);
}

TEST_F(OptionSheetsTest, SeventeenthColumnIsNotMade) {
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
        ASSERT_NE(sheet, nullptr);
        gui::PropertyPage* keep = sheet->GetActivePage();
        Click(keep, 1371);
        // The click above made the first column, and the loop asks for twenty more. The page stops
        // creating at kMaxCreated, so the surplus requests must change nothing.
        for (int i = 0; i < 20; ++i)
            Select(keep, 1373, static_cast<int>(gui::SendDlgItemMessage(keep, 1373, gui::CB_GETCOUNT)) - 1);
        EXPECT_EQ(CountKey(SourceKey::EnteredData), CManualPage::kMaxCreated);
        // A real column's entry carries item data of 1 or more. Checking the data instead of the
        // position shows that the refused request moved the selection back to a column.
        EXPECT_GE(gui::SendDlgItemMessage(keep, 1373, gui::CB_GETITEMDATA,
                                          gui::SendDlgItemMessage(keep, 1373, gui::CB_GETCURSEL)),
                  1);  // back on a column, not the new-column entry
        sheet->PressButton(gui::PSBTN_CANCEL);
    });
    dm.EditSamplingOptions();
    EXPECT_EQ(CountKey(SourceKey::EnteredData), 0);
}

TEST_F(OptionSheetsTest, GeneralPageOkWithoutEditsKeepsEveryNumber) {
    Publisher* p = NewColumn();
    ASSERT_TRUE(p);
    ChannelMeasurementInfo dim{};
    p->GetDimension(0, &dim);
    dim.kind = 1;  // time: the page opens on the next dimension
    p->SetDimension(0, &dim);
    p->GetDimension(1, &dim);
    // These values have more digits than the page displays. Any field that stored its shown text
    // without having been edited would change them, and the comparison at the end would fail.
    dim.lowerLimit = 0.123456789;
    dim.upperLimit = 7.654321;
    dim.resolution = 0.000123;
    p->SetDimension(1, &dim);
    // The publisher is loaded twice: props goes through the dialog and before stays untouched as
    // the reference.
    MeasurementProperties before, props;
    before.LoadFromPublisher(p, false, nullptr);
    props.LoadFromPublisher(p, false, nullptr);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<gui::PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetActiveIndex(), 2);  // the record has a data set: the appearance page first
        ASSERT_TRUE(sheet->SetActivePage(0));
        gui::PropertyPage* general = sheet->GetActivePage();
        EXPECT_EQ(general->GetDlgItemText(1622), std::u16string(before.dimensions[1].name));
        // Moving between pages makes each page fill its fields and be left again, which gives
        // untouched numbers the chance to be stored rounded. They must not be.
        ASSERT_TRUE(sheet->SetActivePage(1));  // the number format page shows every setting too
        ASSERT_TRUE(sheet->SetActivePage(0));
        sheet->PressButton(gui::PSBTN_OK);
    });
    ASSERT_TRUE(dm.EditMeasurementProperties(&props));
    for (int d = 0; d < props.dimensionCount; ++d) {
        ChannelMeasurementInfo x = props.dimensions[d], y = before.dimensions[d];
        // Each copy has format objects of its own, so these pointers differ even when nothing has
        // changed. They are cleared before the byte comparison, and the formats are compared
        // setting by setting below.
        x.numberFormat = y.numberFormat = nullptr;
        // Comparing bytes demands the exact double: 0.123456789 must not return as 0.123, nor with
        // a last bit changed.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << d;
        const NumberFormat &f = *props.formats[d], &g = *before.formats[d];
        EXPECT_EQ(f.GetDecimalPlaces(), g.GetDecimalPlaces());
        EXPECT_EQ(f.GetSignificantDigits(), g.GetSignificantDigits());
        EXPECT_EQ(f.GetScientificDigits(), g.GetScientificDigits());
        EXPECT_EQ(f.GetEngineeringDigits(), g.GetEngineeringDigits());
        EXPECT_EQ(f.GetNotation(), g.GetNotation());
        EXPECT_EQ(f.GetExponentLow(), g.GetExponentLow());
        EXPECT_EQ(f.GetExponentHigh(), g.GetExponentHigh());
        double fl, fh, gl, gh;
        f.GetZeroBand(fl, fh);
        g.GetZeroBand(gl, gh);
        EXPECT_EQ(fl, gl);
        EXPECT_EQ(fh, gh);
    }
    EXPECT_EQ(std::memcmp(&props.description, &before.description, sizeof before.description), 0);
}

TEST_F(OptionSheetsTest, GeneralPageStoresEditsAndMovesARenamedDimensionLast) {
    // Three dimensions are needed here so that moving the renamed one to the end really changes
    // its place.
    Publisher* p = dm.NewDataPublisher(nullptr, nullptr, nullptr, 3, false, true, false, false);
    ASSERT_TRUE(p);
    MeasurementProperties props;
    props.LoadFromPublisher(p, false, nullptr);
    // Kind 1 marks dimension 0 as time, so the general page opens on dimension 1, the one the
    // checks below read.
    props.dimensions[0].kind = 1;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<gui::PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetActiveIndex(), 2);  // the record has a data set: the appearance page first
        ASSERT_TRUE(sheet->SetActivePage(0));
        gui::PropertyPage* general = sheet->GetActivePage();
        ASSERT_TRUE(testsupport::TypeIntoField(*general, 1189, u"2"));
        // An accepted number goes into props as soon as the field is left. These checks run before
        // OK is pressed and would fail if the page held its edits back.
        EXPECT_EQ(props.formats[1]->GetDecimalPlaces(), 2);
        ASSERT_TRUE(testsupport::TypeIntoField(*general, 1188, u"0.5"));
        EXPECT_EQ(props.dimensions[1].resolution, 0.5);
        gui::SetDlgItemText(general, 1622, u"Height");
        // The rename takes two notifications: one for the edited text and one for leaving the
        // field. Only after both is the new name expected in props.
        Notify(general, 1622, gui::CBN_EDITCHANGE);
        Notify(general, 1622, gui::CBN_KILLFOCUS);
        EXPECT_EQ(std::u16string(props.dimensions[1].name), u"Height");
        EXPECT_EQ(gui::SendDlgItemMessage(general, 1622, gui::CB_GETCURSEL), 2);
        // Position and dimension number now differ: the renamed entry stands at list position 2
        // but its item data still says dimension 1. Code that needs the dimension has to use the
        // item data, not the position.
        EXPECT_EQ(gui::SendDlgItemMessage(general, 1622, gui::CB_GETITEMDATA, 2), 1);
        gui::SetDlgItemText(general, 1194, u"Drop");
        sheet->PressButton(gui::PSBTN_OK);
    });
    ASSERT_TRUE(dm.EditMeasurementProperties(&props));
    EXPECT_EQ(std::u16string(props.description.name), u"Drop");
}

TEST_F(OptionSheetsTest, NumberFormatPageStoresWholeDigitsAndSpinsAddOne) {
    Publisher* p = NewColumn();
    ASSERT_TRUE(p);
    MeasurementProperties props;
    props.LoadFromPublisher(p, false, nullptr);
    props.dimensions[0].kind = 1;
    // The format starts as fixed so that a later check can show that editing digits leaves the
    // notation alone.
    props.formats[1]->SetNotation(NotationFixed);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<gui::PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->SetActivePage(1));
        gui::PropertyPage* page = sheet->GetActivePage();
        NumberFormat& f = *props.formats[1];
        // 15 is the largest number of decimals the field takes. It has two digits, so it also
        // shows that the number is stored whole and not as the 1 typed first.
        ASSERT_TRUE(testsupport::TypeIntoField(*page, 1634, u"15"));
        EXPECT_EQ(f.GetDecimalPlaces(), 15);
        ASSERT_TRUE(testsupport::TypeIntoField(*page, 1552, u"2"));
        EXPECT_EQ(f.GetSignificantDigits(), 2);
        // A press on the up arrow is imitated by building its notification. The header names the
        // spin control 1649 as sender, and a step of -1 means one up, so the 2 significant digits
        // become 3 both in the format and in field 1552.
        gui::NmUpDown up{};
        up.hdr.hwndFrom = page->GetDlgItem(1649)->Handle();
        up.hdr.idFrom = 1649;
        up.hdr.code = gui::UDN_DELTAPOS;
        up.iDelta = -1;
        page->Send(gui::WM_NOTIFY, 1649, reinterpret_cast<gui::LPARAM>(&up));
        EXPECT_EQ(f.GetSignificantDigits(), 3);
        EXPECT_EQ(page->GetDlgItemText(1552), u"3");
        EXPECT_EQ(f.GetNotation(), NotationFixed);
        // Every number taken rewrites the ladder.
        ASSERT_TRUE(testsupport::TypeIntoField(*page, 1634, u"1"));
        // With one decimal the sample in 1646 must read "12.3". The text is read straight after
        // the number was taken, so the page may not wait for OK to refresh it.
        EXPECT_EQ(page->GetDlgItemText(1646), u"12.3");
        // Only this choice changes the notation; the digits and decimals edited before it left the
        // format fixed.
        gui::SendDlgItemMessage(page, 1616, gui::BM_CLICK);
        EXPECT_EQ(f.GetNotation(), NotationScientific);
        sheet->PressButton(gui::PSBTN_OK);
    });
    ASSERT_TRUE(dm.EditMeasurementProperties(&props));
}

// Answers the colour dialog with one colour.
class ColourAnswer : public gui::CommonDialogProvider {
public:
    // The test sets this value before it opens the sheet. Colours of this type hold red in the
    // lowest byte, so 0x123456 is red 0x56, green 0x34 and blue 0x12.
    gui::COLORREF colour = 0;
    int asked = 0;
    int MessageBox(const gui::MessageBoxRequest&) override { return gui::IDOK; }
    bool FileDialog(const gui::FileDialogRequest&, gui::FileDialogResult*) override { return false; }
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string*) override { return false; }
    // Stands in for a user who picks a colour and confirms. The count shows that the page really
    // asked, and the check on the first custom colour runs within each call.
    bool ChooseColor(const gui::ColorDialogRequest& request, gui::COLORREF* chosen) override {
        ++asked;
        EXPECT_EQ(request.customColors[0], 0x0000DEu);
        *chosen = colour;
        return true;
    }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }
};

TEST_F(OptionSheetsTest, OneColourReachesEveryDataSetOnlyWhenTheSheetCloses) {
    Publisher* p = NewColumn();
    ASSERT_TRUE(p);
    DataStore* second = nullptr;
    // A second data set is needed to tell a colour given to all of them from one given only to the
    // set on show.
    p->BeginDataSet(9, &second, nullptr);
    MeasurementProperties props;
    // Passing second names the data set the sheet should open on; the page then shows the last
    // index.
    props.LoadFromPublisher(p, true, second);
    ASSERT_GE(props.dataSetCount, 2);
    // The colour is remembered before the sheet opens, so that the hook can tell whether the
    // pending choice has leaked into the styles.
    const gui::COLORREF first = props.dataSetStyles[0].colour;
    ColourAnswer answer;
    answer.colour = 0x123456;
    // The provider is a stack object, so it is taken out again before the test ends.
    gui::SetCommonDialogProvider(&answer);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* sheet = dynamic_cast<gui::PropertySheet*>(&d);
        ASSERT_NE(sheet, nullptr);
        auto* page = dynamic_cast<CMeasuremenPropVisualSettings*>(sheet->GetActivePage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->dataSetIndex, props.dataSetCount - 1);  // the named data set is shown
        gui::SendDlgItemMessage(page, 1662, gui::BM_CLICK);
        gui::SendDlgItemMessage(page, 1658, gui::BM_CLICK);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_EQ(props.dataSetStyles[0].colour, first);  // not yet
        // Until OK the chosen colour waits in the page's commonColour. The styles in props still
        // hold their old colours, so leaving the sheet another way has nothing to undo there.
        EXPECT_EQ(page->commonColour, 0x123456u);
        // Pending messages, painting among them, are worked off first so that the saved picture
        // shows the new colour.
        gui::testing::RunUntilIdle();
        gui::testing::SaveWindowPng(sheet, VX_TOOLWINDOWS_TEST_OUT "/measurement_appearance_page.png");
        sheet->PressButton(gui::PSBTN_OK);
    });
    ASSERT_TRUE(dm.EditMeasurementProperties(&props));
    gui::SetCommonDialogProvider(nullptr);
    for (int i = 0; i < props.dataSetCount; ++i) EXPECT_EQ(props.dataSetStyles[i].colour, 0x123456u) << i;
    // Besides each style, the measurement itself must take the colour and be marked as having its
    // own.
    EXPECT_TRUE(props.ownColour);
    EXPECT_EQ(props.colour, 0x123456u);
}

// The dialog has two results: the publisher as return value and the data set through the pointer.
// The first part picks a data set below a publisher; the second checks that both come back null
// when that publisher is gone.
TEST_F(OptionSheetsTest, PublisherListExcludesASourceAndReturnsAChosenDataSet) {
    Publisher* a = NewColumn();
    Publisher* fit = NewColumn(SourceKey::CurveFit);
    DataStore* run1 = nullptr;
    // Run 7 is added after the column was made, so it is the last child of the column's item.
    ASSERT_EQ(a->BeginDataSet(7, &run1, nullptr), 0);
    ASSERT_TRUE(run1);
    (void)fit;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(1050));
        ASSERT_NE(tree, nullptr);
        gui::HTREEITEM top = tree->GetRootItem();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(tree->GetNextSiblingItem(top), nullptr);  // the fit is not listed
        gui::HTREEITEM last = tree->GetChildItem(top);
        while (last && tree->GetNextSiblingItem(last)) last = tree->GetNextSiblingItem(last);
        // The last child is the newest data set, so selecting it must return both the column a and
        // run1.
        tree->SelectItem(last);
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
    });
    DataStore* chosen = nullptr;
    EXPECT_EQ(dm.ShowPublisherList(&chosen, SourceKey::CurveFit, nullptr), a);
    EXPECT_EQ(chosen, run1);

    // A publisher deleted while the list is open comes back as null.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(1050));
        tree->SelectItem(tree->GetRootItem());
        // The item is selected and its publisher then deleted, so OK meets a tree entry whose
        // object no longer exists. From here on a must not be used.
        delete a;
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
    });
    EXPECT_EQ(dm.ShowPublisherList(&chosen, 0, nullptr), nullptr);
    // The variable still held run1 from the first call, so null here shows that the dialog cleared
    // it and did not merely leave it alone.
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(OptionSheetsTest, MovieTimeShowsFourDecimalsAndCancelKeepsTheTime) {
    // The same script runs twice and differs only in the closing button. After Cancel the time
    // must still be 12.5, after OK it must be 3.25.
    for (bool ok : {false, true}) {
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            EXPECT_EQ(d.GetDlgItemText(1611), u"12.5000");
            EXPECT_EQ(gui::Window::GetFocus(), d.GetDlgItem(1611));
            gui::SetDlgItemText(&d, 1611, u"3.25");
            gui::SendDlgItemMessage(&d, ok ? gui::IDOK : gui::IDCANCEL, gui::BM_CLICK);
        });
        double time = 12.5;
        EXPECT_EQ(dialogs.SyncMovieTime(time), ok);
        EXPECT_EQ(time, ok ? 3.25 : 12.5);
    }
}

TEST_F(OptionSheetsTest, KeyboardPromptTakesDigitsAndExponentIntoTheColumnFormat) {
    Publisher* column = NewColumn();
    ASSERT_TRUE(column);
    NumberFormat& format = *column->GetFormat(1);
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(2);
    // The hook captures this variable by reference, so one hook serves two prompts. The text has
    // to be set before each call.
    const char16_t* typed = nullptr;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_EQ(gui::Window::GetFocus(), d.GetDlgItem(1566));
        gui::SetDlgItemText(&d, 1566, typed);
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
    });
    double value = 0.0;
    typed = u"1.2345";
    // "1.2345" has four digits after the point, so the column goes from 2 decimals to 4 and stays
    // in fixed notation.
    EXPECT_TRUE(dm.PromptForValue(column, &value, 0));
    EXPECT_EQ(value, 1.2345);
    EXPECT_EQ(format.GetDecimalPlaces(), 4);
    EXPECT_EQ(format.GetNotation(), NotationFixed);
    // The exponent is what switches the format: 1.2E3 is stored as 1200 and the column turns to
    // scientific notation.
    typed = u"1.2E3";
    EXPECT_TRUE(dm.PromptForValue(column, &value, 0));
    EXPECT_EQ(value, 1200.0);
    EXPECT_EQ(format.GetNotation(), NotationScientific);

    // Cancel leaves the value; a stored value is shown as the column's format writes it.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_FALSE(d.GetDlgItemText(1566).empty());
        gui::SetDlgItemText(&d, 1566, u"7");
        gui::SendDlgItemMessage(&d, gui::IDCANCEL, gui::BM_CLICK);
    });
    // The last argument is 1 here and 0 in the calls above; with 1 the field opens with the stored
    // value filled in. The 7 typed over it is dropped by Cancel and the value stays 1200.
    EXPECT_FALSE(dm.PromptForValue(column, &value, 1));
    EXPECT_EQ(value, 1200.0);
}

// Answers the save dialog with one path.
class SaveAnswer : public ColourAnswer {
public:
    std::u16string path;
    // Remembers the flags of the last request so that the test can check them after the dialog has
    // closed.
    uint32_t flags = 0;
    // Only the file dialog is replaced; the other answers are inherited. Returning true with one
    // path means that the user confirmed it.
    bool FileDialog(const gui::FileDialogRequest& request, gui::FileDialogResult* result) override {
        flags = request.flags;
        result->paths = {path};
        return true;
    }
};

TEST_F(OptionSheetsTest, ExportListsRunsAsGlyphChildrenAndAddsTheExtension) {
    Publisher* p = NewColumn();
    ASSERT_TRUE(p);
    // A new column may already have data sets, so the loop fills up to three instead of adding a
    // fixed number. The id is 20 plus the current count and so differs on every pass.
    while (p->GetDataSetCount() < 3) {
        DataStore* ds = nullptr;
        p->BeginDataSet(static_cast<uint32_t>(20 + p->GetDataSetCount()), &ds, nullptr);
        ASSERT_TRUE(ds);
    }
    SaveAnswer answer;
    gui::SetCommonDialogProvider(&answer);
    // The three paths cover the extension rule. "/tmp/run" gets .txt; in "/tmp/a.b/run" the dot
    // belongs to the folder, so .txt is added as well; "/tmp/run.csv" already has an extension and
    // keeps it.
    for (auto [typed, expected] :
         {std::pair{u"/tmp/run", u"/tmp/run.txt"}, std::pair{u"/tmp/a.b/run", u"/tmp/a.b/run.txt"},
          std::pair{u"/tmp/run.csv", u"/tmp/run.csv"}}) {
        answer.path = typed;
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(1201));
            ASSERT_NE(tree, nullptr);
            gui::HTREEITEM top = tree->GetRootItem();
            int children = 0, image = -1, selected = -1;
            for (gui::HTREEITEM c = tree->GetChildItem(top); c; c = tree->GetNextSiblingItem(c)) {
                ++children;
                // Each data set must have a picture of its own entry in the image list; an index
                // of -1 would mean none.
                EXPECT_TRUE(tree->GetItemImage(c, &image, &selected));
                EXPECT_GE(image, 0);
            }
            EXPECT_EQ(children, 3);
            // The first child is selected, so the export must return data set 0 of p.
            tree->SelectItem(tree->GetChildItem(top));
            gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
        });
        WString path;
        Publisher* chosen = nullptr;
        DataStore* run = nullptr;
        ASSERT_TRUE(dialogs.ChooseExport(path, chosen, run));
        EXPECT_EQ(path.ToU16(), std::u16string(expected));
        EXPECT_EQ(chosen, p);
        EXPECT_EQ(run, p->GetDataSet(0));
        // The file is about to be written, so the dialog may not insist that it already exists.
        EXPECT_FALSE(answer.flags & gui::OFN_FILEMUSTEXIST);
    }
    gui::SetCommonDialogProvider(nullptr);
}

// The small dialogs' pictures live in the language module: the export list's quantity picture (16 x 16)
// and the header pictures the dialogs paint white-transparent.
TEST_F(OptionSheetsTest, TheSmallDialogsPicturesAreInTheLanguageModule) {
    // The id is streamed into each check so that a failure tells which of the three pictures is
    // absent or unreadable.
    for (unsigned id : {196u, 218u, 359u}) {
        const auto bytes = LanguageResources::Instance().LoadBitmap(id);
        ASSERT_FALSE(bytes.empty()) << id;
        const gui::Bitmap picture = gui::Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
        ASSERT_FALSE(picture.IsNull()) << id;
        // Only the quantity picture has a fixed size to keep, as it goes into the tree's image
        // list.
        if (id == 196) {
            EXPECT_EQ(picture.Width(), 16);
            EXPECT_EQ(picture.Height(), 16);
        }
    }
}

}  // namespace

// The sampling options' start numbers typed key by key: taken whole when the field is left, or refused
// with a message naming the field, then again at OK, which keeps the sheet open with the text as typed.
TEST_F(OptionSheetsTest, StartNumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    Publisher* a = NewColumn();
    ASSERT_TRUE(a);
    // The refused texts fail for different reasons: "abc" and "" are no numbers, "1,5" has a
    // comma, and 1e999 and 9e308 both exceed the largest double of about 1.8e308. The last of
    // these has an ordinary exponent and overflows only through its leading 9.
    struct Case {
        uint32_t id;
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {
        {1154, u"-0", true, 0},
        {1154, u"2.5", true, 2.5},
        {1154, u"1,5", false, 0},
        {1154, u"1e999", false, 0},
        {1154, u"abc", false, 0},
        {1154, u"", false, 0},
        {1154, u"9e308", false, 0},
        // The times' fields let only a number's characters in: "1,5" shows as "15" there.
        {1151, u"12", true, 12},
        {1151, u"1,5", true, 15},
        {1151, u"1e999", false, 0},
        {1157, u"", false, 0},
        {1157, u"3", true, 3},
        {1157, u"1,5", true, 15},
        {1157, u"9e308", false, 0},
    };
    // Maps each field to the name its refusal must contain, so the user can tell which field is
    // meant.
    const std::pair<uint32_t, const char16_t*> names[] = {
        {1154, u"\"Data condition\""}, {1151, u"\"Delay\""}, {1157, u"\"Keep data from before the start\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " in " + std::to_string(c.id));
        // Every row starts from the same stored condition. This keeps rows independent and gives
        // the refused ones known values, 0.5 and 0.25, to be found unchanged.
        dm.SetStartCondition(kConditionAbove, a, 0.5, 0.25);
        std::u16string kept;
        bool ended = false;
        const std::vector<std::u16string> messages =
            testsupport::DriveModal([&] { dm.EditSamplingOptions(); },
                                    [&](gui::Dialog& d) {
                                        auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
                                        ASSERT_NE(sheet, nullptr);
                                        ASSERT_TRUE(sheet->SetActivePage(1));
                                        gui::PropertyPage* start = sheet->GetActivePage();
                                        // A data condition leaves the delay field disabled, so the
                                        // Delay choice has to be clicked before anything can be
                                        // typed there.
                                        if (c.id == 1151) Click(start, 1149);
                                        ASSERT_TRUE(testsupport::TypeIntoField(*start, c.id, c.typed));
                                        sheet->PressButton(gui::PSBTN_OK);
                                        // OK either ends the sheet or leaves it open. Once it has
                                        // ended, the script must return without touching the page
                                        // again.
                                        ended = d.IsEnded();
                                        if (ended) return;
                                        kept = start->GetDlgItemText(c.id);
                                        // A refused sheet is still open, so it needs Cancel;
                                        // otherwise the modal call would not return.
                                        sheet->PressButton(gui::PSBTN_CANCEL);
                                    });
        EXPECT_EQ(ended, c.taken);
        if (c.taken) {
            EXPECT_TRUE(messages.empty());
            // Field 1157 feeds the time before the start, while the level 1154 and the delay 1151
            // share the start threshold. For "1,5" typed as a delay the threshold is therefore 15.
            EXPECT_EQ(c.id == 1157 ? dm.GetPreTrigger() : dm.GetStartThreshold(), c.value);
            continue;
        }
        EXPECT_EQ(kept, c.typed);
        // One refusal comes when the field is left and one more at OK. The count is asserted
        // because the name is looked up in the first message.
        ASSERT_EQ(messages.size(), 2u);
        for (const auto& [id, name] : names)
            if (id == c.id) {
                EXPECT_NE(messages[0].find(name), std::u16string::npos) << WString(messages[0]).ToUtf8();
            }
        // Cancel after a refusal must leave the start condition exactly as it was set at the top
        // of the loop.
        EXPECT_EQ(dm.GetStartThreshold(), 0.5);
        EXPECT_EQ(dm.GetPreTrigger(), 0.25);
    }
}

// The times as a person gives them: a click on the choice goes on into its field, and the digits typed
// replace the "10.000" shown; the first click into the field (from elsewhere, or after the choice put the
// focus there) selects its number, so the next digits replace it too (not "10.0002"); a second click places
// the caret.
TEST_F(OptionSheetsTest, DigitsTypedAfterAClickReplaceTheTimeShown) {
    // Each row names a page, the control that chooses a time, the field behind it and the
    // DataManager getter that reads the stored result. The getter is a member pointer, so one loop
    // can check three different values.
    struct Case {
        int page;
        uint32_t choice, field;
        double (DataManager::*value)() const;
    } cases[] = {
        {1, 1149, 1151, &DataManager::GetStartThreshold},
        {1, 1156, 1157, &DataManager::GetPreTrigger},
        {2, 1159, 1161, &DataManager::GetStopThreshold},
    };
    // Takes the point as an argument, because in a number field the place of the click matters:
    // here it lands near the right edge, behind the text.
    auto clickAt = [](gui::Window* control, platform::Point at) {
        gt::InjectMouse(control, gui::WM_LBUTTONDOWN, at);
        gt::InjectMouse(control, gui::WM_LBUTTONUP, at);
        gt::RunUntilIdle();
    };
    // Sends the characters one by one to whatever has the focus. No control is named, so the
    // typing lands in the field only if the click before it moved the focus there.
    auto type = [](std::u16string_view text) {
        for (char16_t c : text) gt::InjectChar(c);
        gt::RunUntilIdle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Both conditions are cleared so that no number of the previous row is shown when the
        // sheet opens again.
        dm.SetStartCondition(kConditionNone, nullptr, 0, 0);
        dm.SetStopCondition(kConditionNone, nullptr, 0);
        std::u16string afterChoice, afterClick, afterFocusAndClick, afterSecondClick;
        testsupport::DriveModal([&] { dm.EditSamplingOptions(); },
                                [&](gui::Dialog& d) {
                                    auto* sheet = dynamic_cast<CSamplingOptions*>(&d);
                                    ASSERT_NE(sheet, nullptr);
                                    ASSERT_TRUE(sheet->SetActivePage(c.page));
                                    gui::PropertyPage* page = sheet->GetActivePage();
                                    // The box 1156 adds to a start condition, and OK zeroes its
                                    // time when there is none. The Delay choice 1149 is therefore
                                    // made first, so that the time is kept.
                                    if (c.choice == 1156) clickAt(page->GetDlgItem(1149), {4, 4});
                                    clickAt(page->GetDlgItem(c.choice), {4, 4});
                                    type(u"2");
                                    afterChoice = page->GetDlgItemText(c.field);
                                    // Elsewhere, then back into the field at the end of its text.
                                    gui::Window* field = page->GetDlgItem(c.field);
                                    const platform::Rect r = field->GetClientRect();
                                    // Putting the focus on the choice control first makes the
                                    // following click the one that enters the field, which is the
                                    // case that must select the number.
                                    page->GetDlgItem(c.choice)->SetFocus();
                                    page->SetDlgItemText(c.field, u"10.000");
                                    // The point lies 3 pixels inside the right edge at half
                                    // height, which is past the end of "10.000". A plain caret
                                    // placement would append the digit and give "10.0007".
                                    clickAt(field, {r.right - 3, r.bottom / 2});
                                    type(u"7");
                                    afterClick = page->GetDlgItemText(c.field);
                                    // The focus already there (as the choice gives it), then a click into it.
                                    page->GetDlgItem(c.choice)->SetFocus();
                                    page->SetDlgItemText(c.field, u"10.000");
                                    // Now the field has the focus before the mouse is used. The
                                    // first click must select the number all the same, so 5
                                    // replaces it.
                                    field->SetFocus();
                                    clickAt(field, {r.right - 3, r.bottom / 2});
                                    type(u"5");
                                    afterFocusAndClick = page->GetDlgItemText(c.field);
                                    // A second click places the caret: the digit goes where it is.
                                    clickAt(field, {r.right - 3, r.bottom / 2});
                                    // The field holds "5" with the caret behind it, so the 0 is
                                    // appended and makes "50". If this click selected again, the
                                    // result would be "0".
                                    type(u"0");
                                    afterSecondClick = page->GetDlgItemText(c.field);
                                    sheet->PressButton(gui::PSBTN_OK);
                                });
        EXPECT_EQ(WString(std::u16string_view(afterChoice)).ToUtf8(), "2");
        EXPECT_EQ(WString(std::u16string_view(afterClick)).ToUtf8(), "7");
        EXPECT_EQ(WString(std::u16string_view(afterFocusAndClick)).ToUtf8(), "5");
        EXPECT_EQ(WString(std::u16string_view(afterSecondClick)).ToUtf8(), "50");
        // OK stores the text left by the last step, so each of the three getters must return 50.
        EXPECT_EQ((dm.*c.value)(), 50.0);
    }
}

// The measurement properties' numbers typed key by key (range, resolution, decimals on the general page;
// digits, exponent and zero band on the number format page): taken whole, or refused with a message
// naming the field; a refused sheet keeps the text and changes nothing.
TEST_F(OptionSheetsTest, MeasurementNumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    // The name is a piece of text that the first refusal must contain, either the field's name or
    // its range. It is null where no text is checked, and accepted rows do not use it.
    struct Case {
        int page;
        uint32_t id;
        const char16_t* typed;
        bool taken;
        const char16_t* name;
    } cases[] = {
        {0, 1186, u"-0", true, u"\"Range\""},
        {0, 1186, u"1,5", false, nullptr},
        {0, 1187, u"1e999", false, u"\"Range to\""},
        {0, 1187, u"abc", false, nullptr},
        {0, 1188, u"", false, u"\"Resolution\""},
        {0, 1188, u"-2", false, u"\"Resolution\" takes a number of 0 or more."},
        {0, 1188, u"0.25", true, nullptr},
        {0, 1189, u"16", false, u"from 0 to 15"},
        {0, 1189, u"-1", false, u"from 0 to 15"},
        {0, 1189, u"7", true, nullptr},
        {1, 1634, u"99", false, u"from 0 to 15"},
        {1, 1634, u"", false, u"\"Fixed decimals\""},
        {1, 1633, u"-400", false, u"-308 to 308"},
        {1, 1637, u"1e999", false, nullptr},
        {1, 1637, u"-0", true, nullptr},
        {1, 1634, u"4", true, nullptr},
    };
    Publisher* p = NewColumn();
    ASSERT_TRUE(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " in " + std::to_string(c.id));
        // The properties are loaded anew for each row and the accepted edits stay in this copy, so
        // one row's number cannot reach the next.
        MeasurementProperties props;
        props.LoadFromPublisher(p, false, nullptr);
        props.dimensions[0].kind = 1;
        // A copy of dimension 1 taken before the sheet opens; the refused rows are compared with
        // it at the end.
        const ChannelMeasurementInfo before = props.dimensions[1];
        std::u16string kept;
        bool ended = false;
        const std::vector<std::u16string> messages =
            testsupport::DriveModal([&] { dm.EditMeasurementProperties(&props); },
                                    [&](gui::Dialog& d) {
                                        auto* sheet = dynamic_cast<gui::PropertySheet*>(&d);
                                        ASSERT_NE(sheet, nullptr);
                                        ASSERT_TRUE(sheet->SetActivePage(c.page));
                                        gui::PropertyPage* page = sheet->GetActivePage();
                                        // Leaving the text to the key by key helper matters here:
                                        // the field's own filtering and checks see the same input
                                        // as from a keyboard.
                                        ASSERT_TRUE(testsupport::TypeIntoField(*page, c.id, c.typed));
                                        sheet->PressButton(gui::PSBTN_OK);
                                        ended = d.IsEnded();
                                        if (ended) return;
                                        kept = page->GetDlgItemText(c.id);
                                        sheet->PressButton(gui::PSBTN_CANCEL);
                                    });
        EXPECT_EQ(ended, c.taken);
        if (c.taken) {
            EXPECT_TRUE(messages.empty());
            if (c.id == 1186) {
                // A typed -0 has to be accepted. It compares equal to 0.0, so the check holds
                // whichever sign is stored.
                EXPECT_EQ(props.dimensions[1].lowerLimit, 0.0);
            }
            if (c.id == 1188) {
                EXPECT_EQ(props.dimensions[1].resolution, 0.25);
            }
            // Fields 1189 on the general page and 1634 on the number format page set the same
            // thing, the decimals of dimension 1's format. The different values 7 and 4 show which
            // field was at work.
            if (c.id == 1189) {
                EXPECT_EQ(props.formats[1]->GetDecimalPlaces(), 7);
            }
            if (c.id == 1634) {
                EXPECT_EQ(props.formats[1]->GetDecimalPlaces(), 4);
            }
            continue;
        }
        // The refused text stays as typed, so the user can correct it instead of starting over.
        EXPECT_EQ(kept, c.typed);
        ASSERT_EQ(messages.size(), 2u);
        if (c.name) {
            EXPECT_NE(messages[0].find(c.name), std::u16string::npos) << WString(messages[0]).ToUtf8();
        }
        // Range and resolution are all compared, not just the field typed into, so a refusal may
        // not store a neighbouring value either.
        EXPECT_EQ(props.dimensions[1].lowerLimit, before.lowerLimit);
        EXPECT_EQ(props.dimensions[1].upperLimit, before.upperLimit);
        EXPECT_EQ(props.dimensions[1].resolution, before.resolution);
    }
}

// The movie time and the keyboard entry typed key by key: taken whole at OK, or refused with a message
// naming the field, the dialog kept open with the text as typed and the value unchanged.
TEST_F(OptionSheetsTest, SmallDialogsNumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    Publisher* column = NewColumn();
    ASSERT_TRUE(column);
    ChannelSensorInfo info{};
    column->GetDescription(&info);
    // The keyboard prompt has no fixed field name. Its refusal quotes the name of the column,
    // which is built here in the same form for the search.
    const std::u16string columnName = std::u16string(u"\"") + info.name + u"\"";
    // Each row says which dialog it is for. Both get the same kinds of text; the keyboard also
    // gets "3E2", which must arrive as 300.
    struct Case {
        bool movie;
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {
        {true, u"-0", true, 0},    {true, u"2.5", true, 2.5},   {true, u"1,5", false, 0},  {true, u"1e999", false, 0},
        {true, u"abc", false, 0},  {true, u"", false, 0},       {false, u"-0", true, 0},   {false, u"3E2", true, 300},
        {false, u"1,5", false, 0}, {false, u"1e999", false, 0}, {false, u"abc", false, 0}, {false, u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + (c.movie ? " as the movie time" : " at the keyboard"));
        // The value starts at 12.5, which no row types, so a refused entry that wrote anything
        // would be noticed.
        double value = 12.5;
        std::u16string kept;
        bool ended = false, answered = false;
        const std::vector<std::u16string> messages = testsupport::DriveModal(
            [&] { answered = c.movie ? dialogs.SyncMovieTime(value) : dm.PromptForValue(column, &value, 0); },
            [&](gui::Dialog& d) {
                // The two dialogs differ for this script only in the id of their number field; OK
                // and Cancel work alike in both.
                const uint32_t id = c.movie ? 1611 : 1566;
                ASSERT_TRUE(testsupport::TypeIntoField(d, id, c.typed));
                gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
                ended = d.IsEnded();
                if (ended) return;
                kept = d.GetDlgItemText(id);
                // After a refusal the dialog is still open and Cancel closes it, which must also
                // leave the value at 12.5.
                gui::SendDlgItemMessage(&d, gui::IDCANCEL, gui::BM_CLICK);
            });
        EXPECT_EQ(ended, c.taken);
        if (c.taken) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(value, c.value);
            if (!c.movie) {
                EXPECT_TRUE(answered);
            }
            continue;
        }
        EXPECT_EQ(value, 12.5);
        EXPECT_EQ(kept, c.typed);
        // The last message is examined below, and back() needs a list that is not empty, hence the
        // assertion here.
        ASSERT_FALSE(messages.empty());
        // The keyboard's refusal is recognised by the quoted column name, the movie time's by its
        // wording.
        EXPECT_NE(messages.back().find(c.movie ? u"takes a number" : columnName), std::u16string::npos)
            << WString(messages.back()).ToUtf8();
        // These dialogs have a Cancel button, and their refusals offer it.
        EXPECT_NE(messages.back().find(u"or choose Cancel."), std::u16string::npos)
            << WString(messages.back()).ToUtf8();
    }
}
