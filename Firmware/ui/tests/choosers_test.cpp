// The data-source and run choosers: the default column's order of preference, the rows of the column list
// and what each choice answers, and the run commands with their confirmations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "platform/context.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// A sensor with measurements m1, m2, ... whose columns are made at once.
class FakeSensor : public SensorBase {
public:
    // Measurement ids count up from 1 in the order of the names, and the nextGroup links follow
    // the same order: for Position and Velocity, id 1 points on to id 2.
    FakeSensor(int32_t number, bool active, std::initializer_list<const char16_t*> names)
        : SensorBase(number), active_(active) {
        uint16_t id = 1;
        SensorMeasurement* previous = nullptr;
        for (const char16_t* n : names) {
            auto* m = new SensorMeasurement(id++);
            m->name = n;
            m->visible = 1;
            AddMeasurement(m);
            if (previous) previous->nextGroup = m;
            previous = m;
        }
        // The columns are made once the whole measurement list stands. The naming loop below reads
        // dataSource without a null check, so it relies on each measurement having got its column
        // here.
        CreateDataSources();
        for (SensorMeasurement* m = measurements; m; m = m->next) m->dataSource->SetName(m->name);
    }
    bool IsActive() override { return active_; }
    // Counts from 0 along the measurement list and gives null past its end: with two measurements,
    // Column(1) is the second one's column and Column(2) is null.
    LoggerDataSource* Column(int k) const {
        SensorMeasurement* m = measurements;
        while (k-- > 0 && m) m = m->next;
        return m ? m->dataSource : nullptr;
    }

private:
    bool active_;
};

// A user column whose runs are given.
class RunsColumn : public UserDataSource {
public:
    // Run number and name, in row order. The numbers may have gaps, as in {1, 3}, so a row's
    // position does not tell its run.
    std::vector<std::pair<uint16_t, std::u16string>> runs;
    bool ListRuns(GuiStringList& list) override {
        for (const auto& [n, name] : runs) list.AddRow(name.c_str(), n, n);
        return true;
    }
    // A run number that is not in the list gives an empty label.
    fw::WString GetRunLabel(uint16_t, uint16_t run) override {
        for (const auto& [n, name] : runs)
            if (n == run) return fw::WString(name.c_str());
        return fw::WString();
    }
};

// The column chooser answers with an integer: a column's address, 0 for the Time row or
// kChoiceNone. This turns a pointer into that form so that the expected answers can share one
// table.
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Each test gets a fresh firmware: its context exists before the fixture's host installs itself.
struct FreshContext {
    platform::ProcessContext context;
};

// The order of the bases matters: FreshContext comes first, so its context is built before UiTest
// and destroyed after it. The sensors are members of this class and go before both, while the
// context still exists.
class FwChoosers : public FreshContext, public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        // The list is built anew on each call, so sensors that a test adds after SetUp are seen
        // too. The pointers are borrowed; the fixture's vector keeps ownership.
        App().sensorListing.attached = [this] {
            std::vector<SensorBase*> out;
            for (auto& s : sensors) out.push_back(s.get());
            return out;
        };
    }
    void TearDown() override {
        Sampling().samplingActive.store(0);
        UiTest::TearDown();
    }
    // The rows of the list popup that opens next, as texts; `answer` then runs in it.
    void AtList(std::vector<std::u16string>* rows, std::function<void()> answer) {
        // Must be set before the chooser is called, because that call returns only with the choice
        // made. The handler answers true to be asked again while no list popup is in front, and
        // false once it has answered. `rows` is kept as a pointer and has to outlive the chooser
        // call, while `answer` is copied.
        host.onIdle = [rows, answer] {
            auto* popup = dynamic_cast<PopupMenuWindow*>(CurrentWindow());
            if (!popup) return true;
            // The rows are read before the answer runs, since the answer may close the popup. A
            // null `rows` skips this for tests that look at the choice alone.
            if (rows)
                for (int i = 0; i < popup->list->GetCount(); ++i) rows->push_back(popup->list->GetRowText(i));
            answer();
            return false;
        };
    }
    // A digit picks the row at that place, counted from 1: with Position and Velocity on top, '2'
    // chooses Velocity.
    static void Char(char16_t c) { Post(kEventCharacter, uint16_t(c)); }

    std::vector<std::unique_ptr<FakeSensor>> sensors;
    GuiRect anchor{100, 40, 80, 20};
};

TEST_F(FwChoosers, TheDefaultColumnFollowsTheOrderOfPreference) {
    sensors.push_back(
        std::make_unique<FakeSensor>(1, true, std::initializer_list<const char16_t*>{u"Position", u"Velocity"}));
    sensors.push_back(std::make_unique<FakeSensor>(2, false, std::initializer_list<const char16_t*>{u"Force"}));
    LoggerDataSource* position = sensors[0]->Column(0);
    LoggerDataSource* velocity = sensors[0]->Column(1);
    LoggerDataSource* force = sensors[1]->Column(0);
    LoggerApp& app = App();

    EXPECT_EQ(app.FindDefaultDataSource(nullptr, nullptr, false), position) << "the first active sensor";
    const std::vector<LoggerDataSource*> shownPosition{position};
    EXPECT_EQ(app.FindDefaultDataSource(nullptr, &shownPosition, false), velocity)
        << "the shown sensor's next measurement";
    // No column is given as shown here, yet the answer is Force and not Velocity: the other
    // measurement of the active sensor is passed over as well.
    EXPECT_EQ(app.FindDefaultDataSource(position, nullptr, true), force) << "an inactive sensor in the second pass";
    const std::vector<LoggerDataSource*> shownBoth{position, velocity};
    EXPECT_EQ(app.FindDefaultDataSource(nullptr, &shownBoth, false), force)
        << "at last any sensor not shown, active or not";

    // Constructing the column is all it takes to put it in the data-source list. It is declared
    // this late on purpose: the call below has the same arguments as the one that just answered
    // Force, and now answers this column.
    UserDataSource typed;
    EXPECT_EQ(app.FindDefaultDataSource(nullptr, &shownBoth, false), &typed)
        << "a column of the data-source list before an inactive sensor";
    // With all four columns shown nothing is left to offer, and the answer is null.
    const std::vector<LoggerDataSource*> all{position, velocity, force, &typed};
    EXPECT_EQ(app.FindDefaultDataSource(nullptr, &all, true), nullptr);
}

TEST_F(FwChoosers, ValidColumnsAreListedOnesAndCalculationsNeedAnInput) {
    UserDataSource typed;
    EXPECT_EQ(IsDataSourceValid(&typed), std::make_pair(true, static_cast<LoggerDataSource*>(nullptr)));
    LoggerCalculation formula(false, false);
    formula.SetText(fw::WString(u"a = 2"));
    EXPECT_FALSE(IsDataSourceValid(&formula).first) << "a calculation without an input column";
    auto* gone = new UserDataSource;
    delete gone;
    // The object no longer exists, so the answer has to come from the address alone, without
    // reading through the pointer.
    EXPECT_FALSE(IsDataSourceValid(gone).first);
    EXPECT_FALSE(IsDataSourceValid(nullptr).first);
}

TEST_F(FwChoosers, TheColumnListAndWhatEachChoiceAnswers) {
    sensors.push_back(
        std::make_unique<FakeSensor>(1, true, std::initializer_list<const char16_t*>{u"Position", u"Velocity"}));
    LoggerDataSource* position = sensors[0]->Column(0);
    LoggerDataSource* velocity = sensors[0]->Column(1);
    UserDataSource typed;
    typed.SetName(fw::WString(u"Typed"));
    bool propertiesOk = false;
    LoggerDataSource* edited = nullptr;
    // Stands in for the properties dialog: it notes which column it was asked to edit and gives
    // the answer set by the running case. The captures are references, so each case can change
    // both variables without a new hook.
    App().runCommands.editDataProperties = [&](LoggerDataSource* s) {
        edited = s;
        return propertiesOk;
    };

    // Sensor columns come first, then user columns, then the Time row and the properties command.
    // The digits in the table count along this order, so '4' is Time and '5' is Data Properties.
    const std::vector<std::u16string> withCurrent{u"Position", u"Velocity", u"Typed", u"Time", u"Data Properties..."};
    // Choosing the column that is already current answers kChoiceNone, like Esc, but confirming
    // its properties answers the column itself. The Time row's 0 is a real choice and differs from
    // kChoiceNone.
    const struct {
        const char* name;
        intptr_t current;
        char16_t key;  // 0: Esc
        bool propertiesAnswer;
        std::vector<std::u16string> rows;
        intptr_t want;
    } cases[] = {
        {"another column", V(position), u'2', false, withCurrent, V(velocity)},
        {"the current column", V(position), u'1', false, withCurrent, kChoiceNone},
        {"the Time row", V(position), u'4', false, withCurrent, 0},
        {"Esc", V(position), 0, false, withCurrent, kChoiceNone},
        {"properties confirmed", V(&typed), u'5', true, withCurrent, V(&typed)},
        {"properties cancelled", V(&typed), u'5', false, withCurrent, kChoiceNone},
        {"nothing current: no properties row",
         kChoiceNone,
         u'3',
         false,
         {u"Position", u"Velocity", u"Typed", u"Time"},
         V(&typed)},
    };
    for (const auto& c : cases) {
        propertiesOk = c.propertiesAnswer;
        edited = nullptr;
        std::vector<std::u16string> rows;
        AtList(&rows, [&] {
            if (c.key)
                Char(c.key);
            else
                Press(kKeyEsc);
        });
        EXPECT_EQ(App().ChooseDataSourceAt(anchor, c.current, kListTimeRow, false, nullptr), c.want) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
        // Key '5' is the properties row, which must hand over the current column whether the
        // dialog is then confirmed or cancelled.
        if (c.key == u'5') {
            EXPECT_EQ(V(edited), c.current) << c.name;
        }
        Drain();
    }
}

TEST_F(FwChoosers, WithoutColumnsTheListShowsNoDataAndChoosesNothing) {
    std::vector<std::u16string> rows;
    AtList(&rows, [] { Press(kKeyEnter); });
    // There are no sensors or user columns, and the flags are 0, so there is no Time row either.
    // Enter on the lone placeholder row counts as no choice.
    EXPECT_EQ(App().ChooseDataSourceAt(anchor, 0, 0, false, nullptr), kChoiceNone);
    EXPECT_EQ(rows, std::vector<std::u16string>{u"No Data"});
}

TEST_F(FwChoosers, TheListLooks) {
    sensors.push_back(std::make_unique<FakeSensor>(1, true, std::initializer_list<const char16_t*>{u"Position"}));
    UserDataSource typed;
    typed.SetName(fw::WString(u"Typed"));
    // The keyboard's column and the current column are two different ones, so the compared screen
    // shows both in one list.
    App().keyboardSource = &typed;
    UserDataSource other;
    other.SetName(fw::WString(u"Other"));
    host.onIdle = [] {
        if (!dynamic_cast<PopupMenuWindow*>(CurrentWindow())) return true;
        EXPECT_TRUE(ScreenMatches("chooser_columns"));
        Press(kKeyEsc);
        return false;
    };
    App().ChooseDataSourceAt(anchor, V(&other), kListTimeRow, false, nullptr);
    // `typed` is a local, so the application's pointer to it is cleared before it goes out of
    // scope.
    App().keyboardSource = nullptr;
}

TEST_F(FwChoosers, RunCommandsDependOnTheCurrentRunAndOnSampling) {
    RunsColumn column;
    column.runs = {{1, u"Run 1"}, {2, u"Run 2"}};
    // Rename and Delete need a current run that the column has. Delete All also appears with
    // current run 0, but not with the unknown run 7. Sampling removes all three commands, even
    // with the valid run 2.
    const struct {
        bool sampling;
        uint16_t current;
        std::vector<std::u16string> rows;
    } cases[] = {
        {false, 2, {u"Run 1", u"Run 2", u"No Data", u"Rename Run...", u"Delete Run...", u"Delete All Runs..."}},
        {false, 0, {u"Run 1", u"Run 2", u"No Data", u"Delete All Runs..."}},
        {true, 2, {u"Run 1", u"Run 2", u"No Data"}},
        {false, 7, {u"Run 1", u"Run 2", u"No Data"}},  // a run the column does not have
    };
    for (const auto& c : cases) {
        Sampling().samplingActive.store(c.sampling ? 1 : 0);
        std::vector<std::u16string> rows;
        AtList(&rows, [] { Char(u'1'); });
        EXPECT_EQ(App().RenameOrDeleteRuns(0, &column, c.current), 1);
        EXPECT_EQ(rows, c.rows) << c.sampling << " " << c.current;
        Drain();
    }
    // Without a column the answer is -1, the same as for a cancelled list.
    EXPECT_EQ(App().RenameOrDeleteRuns(0, nullptr, 1), -1);
}

TEST_F(FwChoosers, RunCommandsAskAndAct) {
    RunsColumn column;
    column.runs = {{1, u"Run 1"}, {2, u"Run 2"}};
    std::vector<std::string> calls;
    RunCommands& r = App().runCommands;
    // The hooks record the call instead of touching any data. The confirmed delete is expected to
    // answer 1, the value returned here.
    r.deleteRunEverywhere = [&](uint16_t run) {
        calls.push_back("delete " + std::to_string(run));
        return uint16_t(1);
    };
    r.deleteAllRuns = [&] { calls.push_back("delete all"); };
    r.renameRun = [&](uint16_t run, const fw::WString& name) {
        const std::u16string text = name.c_str();
        // Copying unit by unit narrows char16_t to char, which keeps the text only for plain ASCII
        // names such as Drop.
        calls.push_back("rename " + std::to_string(run) + " " + std::string(text.begin(), text.end()));
    };
    std::vector<std::u16string> seen;
    // Rows with current run 2: Run 1, Run 2, No Data, Rename, Delete, Delete All.
    const struct {
        const char* name;
        char16_t row;
        std::function<void()> inPopup;  // in the confirmation or the rename popup
        int want;
        std::vector<std::string> calls;
    } cases[] = {
        {"delete confirmed", u'5', [] { Press(kKeyEnter); }, 1, {"delete 2"}},
        {"delete cancelled", u'5', [] { Press(kKeyEsc); }, -1, {}},
        {"delete all confirmed", u'6', [] { Press(kKeyEnter); }, 0, {"delete all"}},
        {"rename",
         u'4',
         [] {
             for (char16_t ch : std::u16string(u"Drop")) Post(kEventCharacter, ch);
             Press(kKeyEnter);
         },
         2,
         {"rename 2 Drop"}},  // the current name comes selected: typing replaces it
        {"rename to nothing",
         u'4',
         [] {
             // Eight presses are more than the five characters of "Run 2", so the field is surely
             // empty when Enter comes.
             for (int i = 0; i < 8; ++i) Press(kKeyBackspace);
             Press(kKeyEnter);
         },
         2,
         {}},
        {"a run row", u'1', nullptr, 1, {}},
        {"cancelled", 0, nullptr, -1, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        seen.clear();
        bool listDone = false;
        // One handler serves two popups in turn: first it picks a row in the list, then, with
        // listDone set, it waits for the confirmation or the rename popup.
        host.onIdle = [&] {
            GuiWindow* w = CurrentWindow();
            if (!listDone) {
                if (!dynamic_cast<PopupMenuWindow*>(w)) return true;
                listDone = true;
                if (c.row)
                    Char(c.row);
                else
                    Press(kKeyEsc);
                // Stays installed only if a second popup is due. For a run row or Esc, inPopup is
                // empty, and calling it further down would throw.
                return c.inPopup != nullptr;
            }
            if (!dynamic_cast<PopupWindow*>(w)) return true;
            if (auto* m = dynamic_cast<MessagePopup*>(w)) seen.push_back(m->message.c_str());
            // The title goes in before the text, and the check for row '4' relies on that order.
            // The text is read before inPopup types, so it is still the old name.
            if (auto* t = dynamic_cast<TextInputPopup*>(w)) {
                seen.push_back(t->title.c_str());
                seen.push_back(t->GetText().c_str());
            }
            c.inPopup();
            return false;
        };
        EXPECT_EQ(App().RenameOrDeleteRuns(0, &column, 2), c.want) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        // Holds for the confirmed and the cancelled delete alike: the question has been shown in
        // both and names the run by its label.
        if (c.row == u'5') {
            EXPECT_EQ(seen, std::vector<std::u16string>{u"Are you sure you want to delete this run?\nRun 2"});
        }
        if (c.row == u'4') {
            EXPECT_EQ(seen, (std::vector<std::u16string>{u"Rename Selected Run", u"Run 2"}));
        }
        Drain();
    }
}

TEST_F(FwChoosers, ChoosingARunAnswersOnlyAnotherRun) {
    RunsColumn column;
    column.runs = {{1, u"Run 1"}, {3, u"Run 3"}};
    std::vector<uint16_t> marked;
    App().sensorListing.markRunShown = [&](LoggerDataSource*, uint16_t run) { marked.push_back(run); };
    // The current run is 1. Row '2' is run 3, so the answer is the run's number and not its row;
    // row '1' is the current run and answers kChoiceNone, as Esc does.
    const struct {
        char16_t key;
        intptr_t want;
    } cases[] = {{u'2', 3}, {u'1', kChoiceNone}, {0, kChoiceNone}};
    for (const auto& c : cases) {
        AtList(nullptr, [&] {
            if (c.key)
                Char(c.key);
            else
                Press(kKeyEsc);
        });
        EXPECT_EQ(App().ChooseRunAt(anchor, &column, 1), c.want) << char(c.key);
        Drain();
    }
    // The vector is not cleared between the cases, so this single entry shows that neither the
    // current run nor Esc marked anything.
    EXPECT_EQ(marked, std::vector<uint16_t>{3});
    EXPECT_EQ(App().ChooseRunAt(anchor, nullptr, 1), kChoiceNone);
}

}  // namespace
