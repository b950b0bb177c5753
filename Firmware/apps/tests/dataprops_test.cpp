// The Data Properties dialog on a column: which rows it shows, what the style, digits and zero rows do to
// the edited format, and which closing keys apply it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "graph_fixture.h"
#include "home_fixture.h"

namespace fwtest {
namespace {

using fw::DataPropertiesDialog;

// Each test drives the real modal dialog through scripted steps. Test and dialog meet in
// SharedDataProperties(), the values being edited, while the outcome is read back from the column
// itself.
class FwDataProperties : public AppsTest {
protected:
    // The base window has to be up before any dialog opens: it is what should be current again
    // when no dialog is left.
    void SetUp() override {
        AppsTest::SetUp();
        fw::RegisterSensorsApps();
        ShowBase();
    }
    // Runs the dialog with `edit` acting on it at its first idle wait, then `close` posted; its answer.
    int16_t Run(fw::LoggerDataSource* source, bool extraKeys, const std::function<void(DataPropertiesDialog&)>& edit,
                uint16_t close) {
        // EditDataProperties does not return until the dialog closes, so the edit and the closing
        // key have to run as steps inside its wait, in list order.
        int16_t answer = 0;
        RunModal([&] { answer = fw::EditDataProperties(source, extraKeys); },
                 {[&] {
                      // A failed ASSERT leaves only this step's lambda. The closing key is posted
                      // by a step of its own.
                      auto* d = dynamic_cast<DataPropertiesDialog*>(fw::CurrentWindow());
                      ASSERT_NE(d, nullptr);
                      // An empty std::function throws when called, so a run without edits may pass
                      // nullptr.
                      if (edit) edit(*d);
                  },
                  [close] { Post(fw::kEventMenuCommand, close); }});
        return answer;
    }
    static std::vector<uint16_t> RowIds(DataPropertiesDialog& d) {
        std::vector<uint16_t> out;
        // Starts at 1 because row 0 of the root is not reported; a result of {1, 2} therefore
        // means GetRowCount() was 3.
        for (int i = 1; i < d.list->root->GetRowCount(); ++i) out.push_back(d.list->root->RowAt(i)->id);
        return out;
    }
    // Sets a row's bound value as the form list does, then tells the dialog.
    static void SetInt(DataPropertiesDialog& d, uint16_t id, int32_t value) {
        *static_cast<int32_t*>(d.list->FindItem(id)->target) = value;
        // Writing through the target changes only the bound value. This call lets the dialog
        // react, as when a new style brings new digits. The target is untyped, so the row must
        // really hold an int32_t.
        d.OnFormItemChanged(id);
    }
    // Fills the shared values directly and does not notify the dialog. Nothing checks lengths
    // here: each text must fit its array with one more place for the terminating zero.
    static void SetName(const char16_t* name, const char16_t* units) {
        fw::DataPropertiesValues& v = fw::SharedDataProperties();
        std::u16string n = name, u = units;
        std::copy(n.begin(), n.end(), v.name);
        v.name[n.size()] = 0;
        std::copy(u.begin(), u.end(), v.units);
        v.units[u.size()] = 0;
    }

    FilledSource source{u"Angle", u"°"};
};

TEST_F(FwDataProperties, WithoutAColumnTheAnswerIsCancelAtOnce) {
    // Called without Run, because with no column there is no dialog for the steps to act on.
    EXPECT_EQ(fw::EditDataProperties(nullptr, false), fw::kButtonCancel);
    EXPECT_EQ(fw::CurrentWindow(), &base);
}

TEST_F(FwDataProperties, ATextColumnEditsOnlyNameAndUnits) {
    fw::UserDataSource typed;
    ASSERT_TRUE(typed.SetText(0, u"red"));
    ASSERT_TRUE(typed.IsText(1));
    ::NumberFormat before = typed.GetNumberFormat(1);
    std::vector<uint16_t> rows;
    EXPECT_EQ(Run(
                  &typed, false,
                  [&](DataPropertiesDialog& d) {
                      rows = RowIds(d);
                      SetName(u"Colour", u"name");
                      // No row offers the style for a text column, so the format is changed behind
                      // the dialog's back. The unchanged notation below shows that OK leaves a
                      // text column's format alone.
                      fw::SharedDataProperties().format.SetNotation(NotationScientific);
                  },
                  fw::kButtonOk),
              fw::kButtonOk);
    EXPECT_EQ(rows, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(typed.GetName().View(), u"Colour");
    EXPECT_EQ(typed.GetUnits().View(), u"name");
    EXPECT_EQ(typed.GetNumberFormat(1).GetNotation(), before.GetNotation());
}

TEST_F(FwDataProperties, GeographicStyleTakesTheRangeAndThreeDecimalsLeavingItSixDigits) {
    // These two values are the column's whole range, and the geographic limits are expected to
    // equal them: -12.5 to 47.
    source.Add(0, 0, -12.5f);
    source.Add(0, 1, 47.0f);
    ::NumberFormat f;
    f.SetNotation(NotationFixed);
    // Two digits to begin with, so that neither the 3 nor the 6 expected later can be a leftover.
    f.SetDigits(2);
    source.SetNumberFormat(f, 1);
    int32_t geographicDigits = 0, laterDigits = 0;
    std::vector<uint16_t> rows;
    Run(
        &source, false,
        [&](DataPropertiesDialog& d) {
            rows = RowIds(d);
            SetInt(d, DataPropertiesDialog::kRowStyle, fw::kNotationGeographic);
            // Has to be read between the two style changes, since the second one overwrites the 3
            // with 6.
            geographicDigits = fw::SharedDataProperties().digits;
            const ::NumberFormat& g = fw::SharedDataProperties().format;
            EXPECT_EQ(g.GetDecimalPlaces(), 3);
            double lower = 0, upper = 0;
            g.GetLimits(lower, upper);
            EXPECT_DOUBLE_EQ(lower, -12.5);
            EXPECT_DOUBLE_EQ(upper, 47.0);
            SetInt(d, DataPropertiesDialog::kRowStyle, NotationSignificant);
            laterDigits = fw::SharedDataProperties().digits;
        },
        fw::kButtonOk);
    EXPECT_EQ(rows, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(geographicDigits, 3);
    EXPECT_EQ(laterDigits, 6);
    const ::NumberFormat applied = source.GetNumberFormat(1);
    EXPECT_EQ(applied.GetNotation(), NotationSignificant);
    EXPECT_EQ(applied.GetSignificantDigits(), 6);
}

TEST_F(FwDataProperties, ZeroRowSetsTheBandWithoutSwitchingTheSnapOn) {
    ::NumberFormat f;
    f.SetZeroSnap(false);
    // A band other than zero is stored while the snap is off, so the 0 shown must come from the
    // switch and not from the band.
    f.SetZeroBand(0.5);
    source.SetNumberFormat(f, 1);
    float shown = -1;
    Run(
        &source, false,
        [&](DataPropertiesDialog& d) {
            shown = fw::SharedDataProperties().zeroBand;
            *static_cast<float*>(d.list->FindItem(DataPropertiesDialog::kRowZero)->target) = -0.25f;
            // The negative entry loses its sign: -0.25 becomes a band from -0.25 to 0.25. Both are
            // exact in binary, so going from float to double adds no error.
            d.OnFormItemChanged(DataPropertiesDialog::kRowZero);
        },
        fw::kButtonOk);
    EXPECT_EQ(shown, 0.0f) << "snap off shows no band";
    const ::NumberFormat applied = source.GetNumberFormat(1);
    EXPECT_FALSE(applied.GetZeroSnap());
    double low = 0, high = 0;
    applied.GetZeroBand(low, high);
    EXPECT_DOUBLE_EQ(low, -0.25);
    EXPECT_DOUBLE_EQ(high, 0.25);
}

TEST_F(FwDataProperties, ClosingKeysThatApplyAndThoseThatDoNot) {
    // The graph key is tried only with extraKeys, as the menu lacks it otherwise.
    const struct {
        bool extraKeys;
        uint16_t key;
        bool applies;
    } cases[] = {{false, fw::kButtonOk, true},
                 {false, fw::kButtonCancel, false},
                 {true, uint16_t(fw::kDataPropertiesGraph), true},
                 {true, fw::kButtonCancel, false}};
    for (const auto& c : cases) {
        // The column outlives each pass, so an applied "Tilt" and a set modified flag would carry
        // over into the next case.
        source.SetName(fw::WString(u"Angle"));
        fw::App().experimentModified = false;
        std::u16string cancelText;
        bool hasGraph = false;
        const int16_t answer = Run(
            &source, c.extraKeys,
            [&](DataPropertiesDialog& d) {
                // Copied now because the dialog and its menu belong to the run and are not
                // available to the checks after it.
                cancelText = d.menu->FindItem(fw::kButtonCancel)->text;
                hasGraph = d.menu->FindItem(uint16_t(fw::kDataPropertiesGraph)) != nullptr;
                SetName(u"Tilt", u"°");
                // This notice is what should mark the experiment, so the flag is expected even in
                // the cases that end in Cancel.
                d.OnFormItemChanged(DataPropertiesDialog::kRowName);
            },
            c.key);
        EXPECT_EQ(answer, int16_t(c.key));
        EXPECT_EQ(source.GetName().View(), c.applies ? u"Tilt" : u"Angle") << c.key;
        EXPECT_TRUE(fw::App().experimentModified) << "an edited row marks the experiment at once";
        EXPECT_EQ(hasGraph, c.extraKeys);
        EXPECT_EQ(cancelText,
                  c.extraKeys ? fw::GetUiText(fw::texts::kTextNoData) : fw::GetUiText(fw::texts::kTextCancel));
    }
}

TEST_F(FwDataProperties, TheChoosersRowRunsTheDialog) {
    intptr_t chosen = 0;
    RunModal(
        [&] {
            // The column's address serves as the current choice and also as the value returned.
            chosen =
                fw::App().ChooseDataSourceAt({0, 0, 120, 20}, reinterpret_cast<intptr_t>(&source), 0, false, nullptr);
        },
        {[] {
             auto* list = dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow());
             ASSERT_NE(list, nullptr);
             list->Choose(list->rowCount - 1);  // "Data Properties..."
         },
         [] {
             // Choosing the row opens the dialog while ChooseDataSourceAt is still running, so
             // this step finds the dialog as the current window.
             ASSERT_NE(dynamic_cast<DataPropertiesDialog*>(fw::CurrentWindow()), nullptr);
             SetName(u"Tilt", u"°");
         },
         [] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
    // Editing the properties does not alter the pick: the chooser still answers with the column it
    // was given.
    EXPECT_EQ(chosen, reinterpret_cast<intptr_t>(&source));
    EXPECT_EQ(source.GetName().View(), u"Tilt");
}

}  // namespace
}  // namespace fwtest
