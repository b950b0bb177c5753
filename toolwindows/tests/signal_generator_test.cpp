// The signal generator window on the classic source with the test driver: what reaches the driver's
// output slots, the limits, automatic mode with the run, and item 12 saved and loaded again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows/SignalGenerator.h"
#include "toolwindows_fixture.h"

namespace {

namespace gui = platform::gui;
using toolwindows_test::ToolWindowsFixture;
using V = SignalGeneratorView;

// Every test calls View() first: the helpers below work on view_, which is null until then. What
// the generator sent is read back through the base fixture's Calls(), a log that ClearCalls()
// empties, so a test clears it right before the action it checks.
class SignalGenerator : public ToolWindowsFixture {
protected:
    // Connects the classic source before the view exists, so that the view starts up against a
    // live driver. A second call replaces the earlier view, and references to that one then
    // dangle. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    V& View() {
        Classic();
        view_ = std::make_unique<V>();
        EXPECT_TRUE(view_->CreateView(&host_, platform::Rect{0, 0, 400, 260}));
        view_->OnInitialUpdate();
        return *view_;
    }
    // The view goes first, while its parent window host_ and the data sources still exist; the
    // base TearDown destroys both.
    void TearDown() override {
        view_.reset();
        ToolWindowsFixture::TearDown();
    }
    std::u16string Text(uint32_t id) { return gui::GetDlgItemText(view_.get(), id); }
    void Type(uint32_t id, const char16_t* text) { gui::SetDlgItemText(view_.get(), id, text); }
    // Sends the view the notice a button sends its parent, with no mouse input, so the button's
    // own enabled state is not consulted.
    void Click(uint32_t id) {
        view_->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(gui::BN_CLICKED)),
                    reinterpret_cast<gui::LPARAM>(view_->GetDlgItem(id)));
    }
    // Finds the entry by its item data, because list position and waveform code differ: position 0
    // holds code 8 and position 1 holds code 0.
    void ChooseWaveform(int code) {
        const int n = int(gui::SendDlgItemMessage(view_.get(), V::kWaveform, gui::CB_GETCOUNT));
        for (int i = 0; i < n; ++i)
            if (gui::SendDlgItemMessage(view_.get(), V::kWaveform, gui::CB_GETITEMDATA, gui::WPARAM(i)) == code)
                gui::SendDlgItemMessage(view_.get(), V::kWaveform, gui::CB_SETCURSEL, gui::WPARAM(i));
        // Setting the selection from code raises no CBN_SELCHANGE, so the notice is sent by hand;
        // without it the view would not learn of the choice.
        view_->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(V::kWaveform), int(gui::CBN_SELCHANGE)),
                    reinterpret_cast<gui::LPARAM>(view_->GetDlgItem(V::kWaveform)));
    }
    // Reads the control's own style bit, so the answer does not depend on whether the host window
    // is shown.
    bool Visible(uint32_t id) { return (view_->GetDlgItem(id)->GetStyle() & gui::WS_VISIBLE) != 0; }

    std::unique_ptr<V> view_;
};

TEST_F(SignalGenerator, StartsArmedInAutomaticModeWithTheFirstValues) {
    V& v = View();
    EXPECT_TRUE(v.automatic);
    EXPECT_TRUE(v.outputOn);
    // The data manager's flag goes with automatic mode; the next test sees both turn off with one
    // click.
    EXPECT_TRUE(dm_.GetSignalOutputWithRun());
    EXPECT_EQ(gui::SendDlgItemMessage(&v, V::kWaveform, gui::CB_GETCOUNT), 9);
    EXPECT_EQ(gui::SendDlgItemMessage(&v, V::kWaveform, gui::CB_GETITEMDATA, 0), 8);
    EXPECT_EQ(gui::SendDlgItemMessage(&v, V::kWaveform, gui::CB_GETITEMDATA, 1), 0);
    EXPECT_EQ(Text(V::kValue), u"5.000");
    EXPECT_EQ(Text(V::kFrequency), u"1.000");
    EXPECT_EQ(Text(V::kAmplitudeStep), u"1.000");
    EXPECT_EQ(Text(V::kFrequencyStep), u"100");
    // On cannot be pressed in automatic mode, where the run switches the output.
    EXPECT_FALSE(v.GetDlgItem(V::kOn)->IsEnabled());
    // Line 0 of the output list is the voltage output.
    EXPECT_EQ(gui::SendDlgItemMessage(&v, V::kOutputs, gui::LB_GETCOUNT), 1);
}

TEST_F(SignalGenerator, OnSendsTheWaveformAndOffStopsTheGeneratorThenTheLevel) {
    V& v = View();
    Click(V::kAutomatic);
    // An ASSERT, since everything after it relies on manual mode, where On and Off act at once.
    ASSERT_FALSE(v.automatic);
    EXPECT_FALSE(dm_.GetSignalOutputWithRun());
    ChooseWaveform(3);
    Type(V::kValue, u"2.5");
    Type(V::kFrequency, u"120");
    ClearCalls();
    Click(V::kOn);
    // Searches for the call instead of comparing the whole log, so other calls made while
    // switching on do not matter. Its numbers are the waveform code, the frequency and the
    // amplitude.
    EXPECT_NE(Calls().find(u"SetOutputWaveform 3 120 2.5;"), std::u16string::npos);
    EXPECT_EQ(gui::IsDlgButtonChecked(&v, V::kOn), 1);
    // Live without automatic mode: a change goes at once.
    ClearCalls();
    // One amplitude step is 1.000, so 2.5 becomes 3.5. The exact comparison also proves that the
    // waveform is not sent again.
    Click(V::kValueUp);
    EXPECT_EQ(Calls(), u"SetOutputAmplitude 3.5;");
    ClearCalls();
    Click(V::kOff);
    // The whole log is compared, which fixes the order: the generator stops before the level goes
    // to 0.
    EXPECT_EQ(Calls(), u"StopOutput;SetOutputLevel 0;");
    EXPECT_FALSE(v.outputOn);
}

// In these cases the upper limit is 5 times the scale: 10 at scale 2.0 and 5 at 1.0. Code 8 also
// allows the same range below zero, while waveform 0 starts at 0.
TEST_F(SignalGenerator, LimitsFollowTheOutputScale) {
    V& v = View();
    Click(V::kAutomatic);
    // A typed value is judged against the limits of the present scale: one outside is refused with a
    // message giving the range, kept as typed; one inside is taken.
    struct Case {
        double scale;
        int waveform;
        const char16_t* value;
        const char16_t* shown;  // null: refused
        // Null exactly when `shown` is set. The accepted rows leave the loop body early, so a null
        // range never reaches find().
        const char16_t* range;
    } cases[] = {
        {2.0, 8, u"12", nullptr, u"from -10 to 10"}, {2.0, 8, u"-12", nullptr, u"from -10 to 10"},
        {2.0, 0, u"12", nullptr, u"from 0 to 10"},   {2.0, 0, u"9.5", u"9.500", nullptr},
        {1.0, 8, u"8", nullptr, u"from -5 to 5"},    {1.0, 0, u"8", nullptr, u"from 0 to 5"},
        {1.0, 0, u"-1", nullptr, u"from 0 to 5"},    {1.0, 8, u"-4.5", u"-4.500", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.value).ToUtf8() + " at scale " + std::to_string(c.scale));
        v.UpdateFromInterface(c.scale);
        ChooseWaveform(c.waveform);
        // The check runs when the focus moves on to the frequency field. A failed ASSERT inside
        // the lambda leaves only the lambda, but the test is still marked as failed.
        const std::vector<std::u16string> messages = testsupport::MessagesWhile(
            [&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, V::kValue, c.value, V::kFrequency)); });
        if (c.shown) {
            EXPECT_TRUE(messages.empty());
            // Enter takes and shows it.
            v.Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(gui::IDOK), 0), 0);
            EXPECT_EQ(Text(V::kValue), c.shown);
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.range), std::u16string::npos) << WString(messages[0]).ToUtf8();
        EXPECT_EQ(Text(V::kValue), c.value);
        // Clearing the refused text lets the next case start afresh.
        v.SetOutputValue(0.0);
    }  // A stored 8 V level drops to 5 V at the next change once the amplifier is gone.
    v.UpdateFromInterface(2.0);
    ChooseWaveform(8);
    v.SetOutputValue(8.0);
    EXPECT_EQ(v.level, 8.0);
    // A stored level is cut to the new limit, unlike typed text, which is refused: 8 lies within
    // 10 at scale 2.0 but above 5 at scale 1.0.
    v.UpdateFromInterface(1.0);
    EXPECT_EQ(v.level, 5.0);
    // Code 8 hides the frequency field, so a waveform that has one is chosen before typing into
    // it.
    ChooseWaveform(0);
    for (const char16_t* typed : {u"50001", u"-3"}) {
        const std::vector<std::u16string> messages = testsupport::MessagesWhile(
            [&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, V::kFrequency, typed, V::kValue)); });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"from 0 to 50000"), std::u16string::npos) << WString(messages[0]).ToUtf8();
        EXPECT_EQ(Text(V::kFrequency), typed);
    }
}

// The amplitude and the frequency typed key by key: a text that is no number or lies outside the limits
// is refused when the field is left and again at Enter, with a message naming the field and its range;
// the text stays as typed, chosen whole, and nothing reaches the output. A number is taken whole.
TEST_F(SignalGenerator, NumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    V& v = View();
    Click(V::kAutomatic);
    ChooseWaveform(0);
    // `value` counts only for rows that are taken. 1e999 is too large for a double, 5.001 and
    // 50000.5 lie just above their limits, -0 passes because it equals 0, and 2.5E1 is 25.
    struct Case {
        uint32_t id;
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {
        {V::kValue, u"1,5", false, 0},     {V::kValue, u"1e999", false, 0},
        {V::kValue, u"abc", false, 0},     {V::kValue, u"", false, 0},
        {V::kValue, u"5.001", false, 0},   {V::kValue, u"-0", true, 0},
        {V::kFrequency, u"1,5", false, 0}, {V::kFrequency, u"1e999", false, 0},
        {V::kFrequency, u"", false, 0},    {V::kFrequency, u"50000.5", false, 0},
        {V::kFrequency, u"-0", true, 0},   {V::kFrequency, u"2.5E1", true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8());
        // Start values that differ from every accepted result (0 and 25), so the checks can tell a
        // number that was taken from one that was ignored.
        v.amplitude = 2.0;
        v.frequency = 3.0;
        v.ApplyAmplitude();
        v.ApplyFrequency();
        const uint32_t label = c.id == V::kValue ? V::kValueLabel : V::kFrequencyLabel;
        std::u16string name;
        // The label carries a mnemonic mark and a colon that the message leaves out: "&Name:"
        // would be looked for as "Name".
        for (char16_t ch : Text(label))
            if (ch != u'&' && ch != u':') name += ch;
        // The focus must go to the other field, since leaving the field is what starts the first
        // check.
        const uint32_t next = c.id == V::kValue ? V::kFrequency : V::kValue;
        const std::vector<std::u16string> left =
            testsupport::MessagesWhile([&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, c.id, c.typed, next)); });
        ClearCalls();
        // The refused text is still in the field, so Enter checks it again and must give a second
        // message.
        const std::vector<std::u16string> entered =
            testsupport::MessagesWhile([&] { v.Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(gui::IDOK), 0), 0); });
        if (c.taken) {
            EXPECT_TRUE(left.empty());
            EXPECT_TRUE(entered.empty());
            EXPECT_EQ(c.id == V::kValue ? v.amplitude : v.frequency, c.value);
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_NE(left[0].find(u"\"" + name + u"\" takes a number from 0 to "), std::u16string::npos)
            << WString(left[0]).ToUtf8();
        EXPECT_EQ(left[0].find(u"Cancel"), std::u16string::npos) << WString(left[0]).ToUtf8();  // the form has none
        EXPECT_EQ(Text(c.id), c.typed);
        // The selection runs from 0 to the text's length; for the empty text that is 0 to 0.
        EXPECT_EQ(testsupport::SelectionOf(*v.GetDlgItem(c.id)),
                  std::make_pair(0u, static_cast<uint32_t>(std::u16string_view(c.typed).size())));
        EXPECT_EQ(v.amplitude, 2.0);
        EXPECT_EQ(v.frequency, 3.0);
    }
}

TEST_F(SignalGenerator, StepsStayInTheirTablesAndDcHidesTheFrequency) {
    V& v = View();
    // More clicks than there are steps: the text must stop at 0.001, and six clicks back must stop
    // at 1.000, the starting value.
    for (int i = 0; i < 6; ++i) Click(V::kAmplitudeStepDown);
    EXPECT_EQ(Text(V::kAmplitudeStep), u"0.001");
    for (int i = 0; i < 6; ++i) Click(V::kAmplitudeStepUp);
    EXPECT_EQ(Text(V::kAmplitudeStep), u"1.000");
    // Nine clicks up from 100 stop at 1000, which gives the four clicks down a known starting
    // point.
    for (int i = 0; i < 9; ++i) Click(V::kFrequencyStepUp);
    EXPECT_EQ(Text(V::kFrequencyStep), u"1000");
    for (int i = 0; i < 4; ++i) Click(V::kFrequencyStepDown);
    EXPECT_EQ(Text(V::kFrequencyStep), u"0.100");
    ChooseWaveform(8);
    EXPECT_FALSE(Visible(V::kFrequency));
    // The expected captions come from the language module, so the test does not depend on their
    // wording.
    EXPECT_EQ(Text(V::kValueLabel), LoadResString(veltrix_texts::kTextSignalDcLevel).ToU16());
    ChooseWaveform(1);
    EXPECT_TRUE(Visible(V::kFrequency));
    EXPECT_EQ(Text(V::kValueLabel), LoadResString(veltrix_texts::kTextSignalAmplitude).ToU16());
    EXPECT_EQ(v.waveform, 1);
}

TEST_F(SignalGenerator, AutomaticModeSendsOnlyDuringARunAndAFailingLevelAbortsIt) {
    V& v = View();
    ChooseWaveform(8);
    ClearCalls();
    v.SetOutputValue(2.0);
    ASSERT_TRUE(testsupport::TypeIntoFormField(v, V::kValue, u"3", V::kWaveform));
    // Both the value set by code and the typed one are only stored, because no run is on.
    EXPECT_EQ(Calls(), u"");
    dm_.ChangeRunState(kRunRecording, nullptr);
    v.OnRunStarted();
    // The start of the run sends the latest value, the typed 3, not the earlier 2.
    EXPECT_NE(Calls().find(u"SetOutputLevel 3;"), std::u16string::npos);
    EXPECT_FALSE(v.GetDlgItem(V::kAutomatic)->IsEnabled());
    ClearCalls();
    v.SetOutputValue(1.5);  // the calculator's "outputvoltage"
    EXPECT_EQ(Calls(), u"SetOutputLevel 1.5;");
    ClearCalls();
    v.OnRunStopped();
    EXPECT_EQ(Calls(), u"StopOutput;SetOutputLevel 0;");
    EXPECT_TRUE(v.GetDlgItem(V::kAutomatic)->IsEnabled());
    EXPECT_FALSE(v.GetDlgItem(V::kOn)->IsEnabled());

    // The next run: a level the driver refuses aborts it.
    v.OnRunStarted();
    // The driver refuses output only around this one call, which ties the abort to that level.
    Script(u"FailOutput", 1);
    v.SetOutputValue(1.0);
    Script(u"FailOutput", 0);
    // The test sets kRunRecording once and never sets another state itself, so idle has to come
    // from the refused level.
    EXPECT_EQ(dm_.GetRunState(), kRunIdle);
}

TEST_F(SignalGenerator, ItemTwelveRestoresTheSettings) {
    V& v = View();
    ChooseWaveform(5);
    ASSERT_TRUE(testsupport::TypeIntoFormField(v, V::kFrequency, u"42.5", V::kWaveform));
    // This and the other changes move settings away from their defaults, so a fresh view cannot
    // pass the checks below by itself.
    Click(V::kAmplitudeStepDown);
    Click(V::kAutomatic);
    TaggedFile record;
    ASSERT_EQ(record.Create(12, false), 0);
    ASSERT_EQ(v.Save(record), 0);
    uint32_t size = 0;
    // `bytes` keeps the buffer alive to the end of the test, while `back` reads from it.
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);

    // From here on `v` refers to a destroyed view; the checks use `again`, which starts with
    // default values.
    view_.reset();
    V& again = View();
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(again.Load(back), 0);
    EXPECT_EQ(again.waveform, 5);
    EXPECT_EQ(again.frequency, 42.5);
    EXPECT_EQ(again.amplitudeStepIndex, 2);
    EXPECT_FALSE(again.automatic);
    // The new view began in automatic mode, so Load must also have passed the restored mode on to
    // the data manager.
    EXPECT_FALSE(dm_.GetSignalOutputWithRun());
    EXPECT_EQ(Text(V::kFrequency), u"42.500");
    EXPECT_EQ(gui::SendDlgItemMessage(&again, V::kWaveform, gui::CB_GETITEMDATA,
                                      gui::WPARAM(gui::SendDlgItemMessage(&again, V::kWaveform, gui::CB_GETCURSEL))),
              5);
}

TEST_F(SignalGenerator, OutputListFollowsTheDriverAndSendsChangedChecks) {
    // Must come before View(), which connects the source and fills the list; the driver then
    // offers a second output line.
    Script(u"Current", 1);
    V& v = View();
    ASSERT_EQ(gui::SendDlgItemMessage(&v, V::kOutputs, gui::LB_GETCOUNT), 2);
    gui::CheckListBox list;
    ASSERT_TRUE(list.Attach(v.GetDlgItem(V::kOutputs)));
    list.SetCheck(1, 1);
    // Lets go of the view's control before `list` goes out of scope, since it was only borrowed to
    // set the check.
    list.Detach();
    ClearCalls();
    v.Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(V::kOutputs), int(gui::CLBN_CHKCHANGE)),
           reinterpret_cast<gui::LPARAM>(v.GetDlgItem(V::kOutputs)));
    EXPECT_EQ(Calls(), u"EnableSignalOutput 01;");
    EXPECT_EQ(Classic().GetOutputCurrent(), 1);
    // Nothing changed: nothing sent.
    ClearCalls();
    // The checks are the same as after the last notice, so even a selection notice must not reach
    // the driver.
    v.Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(V::kOutputs), int(gui::LBN_SELCHANGE)),
           reinterpret_cast<gui::LPARAM>(v.GetDlgItem(V::kOutputs)));
    EXPECT_EQ(Calls(), u"");
    Script(u"Current", 0);
}

// The rate buttons step the classic source's rate through its standard rates; the rate shows without
// decimals, or as unknown when negative.
TEST_F(SignalGenerator, RateButtonsStepTheClassicRate) {
    V& v = View();
    const double start = Classic().GetSampleRate();
    const double up = Classic().NextSampleRateUp(start);
    // At the top rate the next one up would be the same, and the click below would prove nothing.
    ASSERT_NE(up, start);
    Click(V::kRateUp);
    EXPECT_EQ(Classic().GetSampleRate(), up);
    // Worked out from `up` instead of reusing `start`, which need not be one of the standard
    // rates.
    const double down = Classic().NextSampleRateDown(up);
    Click(V::kRateDown);
    EXPECT_EQ(Classic().GetSampleRate(), down);
    // Called directly, so only the display is tested: 20.4 shows as 20.
    v.SampleRateChanged(20.4);
    EXPECT_EQ(Text(V::kRate), u"20");
    v.SampleRateChanged(-1.0);
    EXPECT_EQ(Text(V::kRate), LoadResString(veltrix_texts::kTextSignalRateUnknown).ToU16());
}

}  // namespace
