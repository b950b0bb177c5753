// The calculator window, its constants panel and chooser, the curve-fit window and their printouts, driven
// as a user would: typing into the form's controls, the Enter key, the kind and list menus answered by the
// menu hook, drops of data records, and printing to PDF.
#include <functional>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayRecords.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/frame.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/gui/print.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"
#include "toolwindows/ToolWindowPrint.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows_fixture.h"

using namespace toolwindows_test;

namespace {

namespace vt = veltrix_texts;

// Expected texts are loaded by id from the same resources the windows use, so the tests compare
// against the current wording and keep passing when a text is reworded.
std::u16string CalcTestText(unsigned id) { return LoadResString(id).ToU16(); }

// Holds one frame, at most one calculator view and one curve-fit view inside it, and the
// measurements a test registers. A test first calls Calc() or Fit() to get a window, since SetUp
// makes only the frame. The static helpers then play the user: Type fills a control, Enter presses
// the key in it, KindMenu answers a row's menu, and Drag with RowPoint makes up a drop.
class CalcWindowTest : public ToolWindowsFixture {
protected:
    // The base fixture comes first and the frame last, as the frame is the parent both views need.
    // At 700 by 800 it is larger than the 680 by 780 views. A failed assertion here keeps the test
    // body from running without a parent window.
    void SetUp() override {
        ToolWindowsFixture::SetUp();
        gui::CreateParams p;
        p.style = gui::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 700, 800};
        ASSERT_TRUE(frame_.Create(p));
    }
    // The order matters. The hooks go first because their lambdas hold references to locals of the
    // test body, which are gone by now. The views are destroyed before the frame they sit in, the
    // measurements are deleted only once no window can still show them, and the base fixture is
    // taken down last.
    void TearDown() override {
        gui::SetTrackMenuHook(nullptr);
        gui::SetModalDialogHook(nullptr);
        if (calc_) calc_->Destroy();
        calc_.reset();
        if (fit_) fit_->Destroy();
        fit_.reset();
        frame_.Destroy();
        for (Publisher* p : owned_) delete p;
        ToolWindowsFixture::TearDown();
    }
    // Makes the view, creates its window inside the frame and then runs the initial update, in
    // that order because the update works on the created controls. A second call replaces the
    // stored view, so a reference returned by an earlier call must not be used after it.
    CalculatorView& Calc() {
        calc_ = std::make_unique<CalculatorView>();
        EXPECT_TRUE(calc_->CreateView(&frame_, platform::Rect{0, 0, 680, 780}));
        calc_->OnInitialUpdate();
        return *calc_;
    }
    // Works as Calc() does, for the curve-fit window. Both views can exist at once in the same
    // frame, which the layout and picture tests rely on.
    CurveFitView& Fit() {
        fit_ = std::make_unique<CurveFitView>();
        EXPECT_TRUE(fit_->CreateView(&frame_, platform::Rect{0, 0, 680, 780}));
        fit_->OnInitialUpdate();
        return *fit_;
    }
    // Replaces the control's whole text in one message, unlike testsupport::TypeIntoFormField,
    // which the refusal tests use for typing key by key. The view's text need not end in a zero,
    // so it is copied into a string that does; the copy outlives the message because Send returns
    // only after it was handled. The id must name an existing control.
    static void Type(gui::Window& view, uint32_t id, std::u16string_view text) {
        const std::u16string copy(text);
        view.GetDlgItem(id)->Send(gui::WM_SETTEXT, 0, reinterpret_cast<gui::LPARAM>(copy.c_str()));
    }
    // Builds the key-down message as if the control had received it and hands it straight to the
    // filter. A view serves as both window and filter, which is why callers pass it twice. The
    // expectation proves that the filter took the key instead of letting it through to the
    // control.
    static void Enter(gui::Window& view, ToolKeyFilter& filter, uint32_t id) {
        gui::Msg m;
        m.hwnd = view.GetDlgItem(id)->Handle();
        m.message = gui::WM_KEYDOWN;
        m.wParam = gui::VK_RETURN;
        EXPECT_TRUE(filter.FilterKey(m));
    }
    // Looks the variable up by name and returns a copy of its record, a snapshot that later
    // changes to the calculation don't touch. Changing the copy has no effect until it is given
    // back with SetVariable, as the tests that bind a variable by hand do. A name that isn't found
    // shows up as a failed expectation.
    static CalcVariableInfo Var(Calculation* c, const char16_t* name) {
        CalcVariableInfo v;
        EXPECT_EQ(c->GetVariable(c->FindVariable(WString(name)), &v), 0) << std::string(name, name + 1);
        return v;
    }
    // Opens a row's kind menu; the hook sees the menu and chooses (0: cancels).
    void KindMenu(CalculatorView& v, int row, uint32_t choose, gui::Menu* seen = nullptr) {
        // The hook runs inside OnKindButton, so the menu is answered before that call returns. The
        // menu is copied to the caller before the choice ends the tracking, which lets a test look
        // at greyed and checked entries afterwards. The lambda refers to this function's
        // parameters, so it has to be removed before the function returns.
        gui::SetTrackMenuHook([&](gui::MenuTracker& t) {
            if (seen) *seen = t.Current();
            if (choose)
                t.Choose(choose);
            else
                t.Cancel();
        });
        v.OnKindButton(row);
        gui::SetTrackMenuHook(nullptr);
    }
    // A registered measurement of run 1 holding the points.
    DataPublisher* Data(const std::vector<std::pair<double, double>>& points, const char16_t* name = u"M") {
        // The fixture takes ownership through owned_, so a test must not delete the measurement
        // itself. Failures are expectations and not assertions, because the fatal kind can't be
        // used in a function that returns a value.
        auto* p = new DataPublisher();
        // The record starts zeroed, so the names copied in below without a closing zero still end
        // properly, as long as they are shorter than their arrays. One text serves as both the
        // measurement's name and its variable name, which lets a formula refer to the measurement
        // as, say, Temp.
        ChannelSensorInfo info{};
        std::u16string n(name);
        std::copy(n.begin(), n.end(), info.name);
        std::copy(n.begin(), n.end(), info.variableName);
        info.enabled = 1;
        info.sourceKey = 1001;
        info.dimensionCount = 2;
        p->SetDimensionCount(2);
        p->SetDescription(&info);
        EXPECT_EQ(p->Register(), 0);
        owned_.push_back(p);
        DataStore* ds = nullptr;
        // The points go into the data set of run 1 one by one, the first of a pair into value 0
        // and the second into value 1: {1, 3} is stored as x = 1 and y = 3. Tests later reach this
        // set as GetDataSet(0).
        EXPECT_EQ(p->BeginDataSet(1, &ds, nullptr), 0);
        for (auto [x, y] : points) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = x;
            s.values[1] = y;
            EXPECT_EQ(p->AddDataPoint(&s), 0);
        }
        return p;
    }
    // Packs the drop record byte for byte into a data object, as a drag from another window would
    // carry it. The record holds bare pointers, so the publisher and the set must outlive the
    // drop. A null set stands for dragging the measurement as a whole rather than one of its data
    // sets.
    static gui::DataObject Drag(Publisher* p, DataStore* set) {
        DataDropRecord r{};
        r.kind = DataDropKind::Data;
        r.publisher = p;
        r.target = set;
        gui::Block block(sizeof r);
        std::memcpy(block.data(), &r, sizeof r);
        gui::DataObject data;
        data.Add(gui::RegisterClipboardFormat(u"TarvoldType"), std::move(block));
        return data;
    }
    // Gives a drop position two pixels inside the top left corner of the row's label, in the
    // view's own coordinates. A label whose corner is at 10, 50 gives 12, 52, which is clear of
    // the border and so belongs to that row and no neighbour.
    static platform::Point RowPoint(CalculatorView& v, int row) {
        const platform::Rect r = v.ScreenToClient(v.GetDlgItem(CalculatorView::kLabels[row])->GetWindowRect());
        return {r.left + 2, r.top + 2};
    }
    // Counts over everything shown since the test began, not since the last call. A test that
    // wants "one message" must therefore compare the total.
    int CountShown(unsigned id) const {
        return static_cast<int>(
            std::count_if(ui_.shown.begin(), ui_.shown.end(), [id](const auto& s) { return s.id == id; }));
    }
    // A calculation "f = a*sin(x)" with x a range 0..10 of 50 points and a = 2.5, evaluated by Enter.
    Calculation* SineCalculation(CalculatorView& v) {
        // Variables exist only after the formula has been accepted, so Enter comes before the
        // lookup of x and a. The row index found there picks the controls too: kValueEdits,
        // kEndEdits and kCountEdits are indexed by the variable's position.
        v.OnNewCalculation();
        Calculation* c = v.current;
        Type(v, CalculatorView::kFormula, u"f = a*sin(x)");
        Enter(v, v, CalculatorView::kFormula);
        const int ix = c->FindVariable(WString(u"x")), ia = c->FindVariable(WString(u"a"));
        // The kind is chosen before the fields are filled, because what a row's fields mean
        // depends on its kind: for a range the value field is its start, for a number it is the
        // number.
        KindMenu(v, ix, CalculatorView::kCmdKindRange);
        Type(v, CalculatorView::kValueEdits[ix], u"0");
        Type(v, CalculatorView::kEndEdits[ix], u"10");
        Type(v, CalculatorView::kCountEdits[ix], u"50");
        KindMenu(v, ia, CalculatorView::kCmdKindNumber);
        Type(v, CalculatorView::kValueEdits[ia], u"2.5");
        // One Enter in the last field takes the numbers of both rows, those of x as well as that
        // of a, and evaluates the formula with them.
        Enter(v, v, CalculatorView::kValueEdits[ia]);
        return c;
    }

    gui::FrameWnd frame_;
    std::unique_ptr<CalculatorView> calc_;
    std::unique_ptr<CurveFitView> fit_;
    // Raw pointers that this fixture owns: Data() adds to the list and TearDown deletes what is in
    // it.
    std::vector<Publisher*> owned_;
};

}  // namespace

// ---- Calculator ----------------------------------------------------------------------------------------

TEST_F(CalcWindowTest, EnterEvaluatesTheFormulaOverTheRangeOnceAndTheNextClickCounts) {
    CalculatorView& v = Calc();
    Calculation* c = SineCalculation(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Var(c, u"x").kind, CalcVarRange);
    EXPECT_EQ(Var(c, u"a").kind, CalcVarNumber);
    EXPECT_DOUBLE_EQ(Var(c, u"a").number.value, 2.5);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kStatus)->GetText(), CalcTestText(vt::kTextRangeFilled));
    DataStore* ds = c->GetDataSet(0);
    ASSERT_NE(ds, nullptr);
    // The range's count is its number of steps: both ends are computed.
    ASSERT_EQ(ds->GetSampleCount(), 51u);
    SampleRecord s{};
    // With 50 steps from 0 to 10 each step is 0.2, so sample 50 is the last one and lies at x =
    // 10. Its value is 2.5 times sin(10), about -1.36, which shows that both the end of the range
    // and the typed a were used.
    ASSERT_EQ(ds->GetSample(50, &s), 0);
    EXPECT_NEAR(s.values[1], 2.5 * std::sin(10.0), 1e-9);
    // The Enter key's own release is spent: the user's next click on the accept button evaluates.
    EXPECT_EQ(v.enterState, 0);
    Type(v, CalculatorView::kValueEdits[c->FindVariable(WString(u"a"))], u"1");
    // Sends the notification that a click on the accept button causes. If the state left by Enter
    // were still set, this click would be swallowed and a would stay at 2.5 instead of becoming 1.
    v.Send(gui::WM_COMMAND, gui::MAKEWPARAM(CalculatorView::kAccept, gui::BN_CLICKED),
           static_cast<gui::LPARAM>(v.GetDlgItem(CalculatorView::kAccept)->Handle()));
    EXPECT_DOUBLE_EQ(Var(c, u"a").number.value, 1.0);
}

// A row's number typed key by key is judged whole when the field is left and again at Enter: a text that is
// no number, or a count of points that is not a whole number from 1 to the most a range holds, is refused
// with a message naming the field, kept as typed and chosen whole, and the calculation keeps its values.
TEST_F(CalcWindowTest, RowNumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    CalculatorView& v = Calc();
    Calculation* c = SineCalculation(v);
    ASSERT_NE(c, nullptr);
    const int ix = c->FindVariable(WString(u"x")), ia = c->FindVariable(WString(u"a"));
    // The enumerators index the list of control ids built in the loop, so both must keep the same
    // order.
    enum Field { kA, kFrom, kTo, kPoints };
    struct Case {
        Field field;
        const char16_t* typed;
        bool taken;
        const char16_t* named;
    } cases[] = {
        {kA, u"1,5", false, u"\"a\""},
        {kA, u"1e999", false, u"\"a\""},
        {kA, u"abc", false, u"\"a\""},
        {kA, u"", false, u"\"a\""},
        {kA, u"-0", true, nullptr},
        {kFrom, u"1,5", false, u"\"x from\""},
        {kFrom, u"1e999", false, u"\"x from\""},
        {kTo, u"abc", false, u"\"x to\""},
        {kTo, u"-3E2", true, nullptr},
        {kPoints, u"", false, u"\"Points of x\" takes a number from 1 to 10000000"},
        {kPoints, u"10000001", false, u"\"Points of x\""},
        {kPoints, u"2.5", false, u"\"Points of x\""},
        {kPoints, u"0", false, u"\"Points of x\""},
        {kPoints, u"-0", false, u"\"Points of x\""},
        {kPoints, u"100", true, nullptr},
    };
    // The cases share one calculation, so a value that was taken stays for the cases after it.
    // Those that are refused are compared with a snapshot made at their own start, and the checks
    // after the loop see the last value taken for each field.
    for (const Case& c2 : cases) {
        SCOPED_TRACE(WString(c2.typed).ToUtf8() + " in field " + std::to_string(int(c2.field)));
        // Writes the calculation's own values back into the form, which clears the refused text
        // that the previous case left in its field.
        v.Refresh();
        const uint32_t ids[] = {CalculatorView::kValueEdits[ia], CalculatorView::kValueEdits[ix],
                                CalculatorView::kEndEdits[ix], CalculatorView::kCountEdits[ix]};
        const uint32_t id = ids[c2.field];
        const CalcVariableInfo a = Var(c, u"a"), x = Var(c, u"x");
        // Typing ends by moving on to the formula line, and it is leaving the field that triggers
        // the first judgement. The messages of that step and of the Enter after it are collected
        // separately, so each step can be held to one refusal of its own. The assertion inside the
        // lambda leaves only the lambda, not the test.
        std::vector<std::u16string> left = testsupport::MessagesWhile(
            [&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, id, c2.typed, CalculatorView::kFormula)); });
        const std::vector<std::u16string> entered = testsupport::MessagesWhile([&] { Enter(v, v, id); });
        // A number that is taken must pass both steps without a message. What it did to the
        // calculation is checked after the loop.
        if (c2.taken) {
            EXPECT_TRUE(left.empty());
            EXPECT_TRUE(entered.empty());
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find(c2.named), std::u16string::npos) << WString(left[0]).ToUtf8();
        EXPECT_EQ(left[0].find(u"Cancel"), std::u16string::npos) << WString(left[0]).ToUtf8();  // the form has none
        ASSERT_EQ(entered.size(), 1u);
        // The accept button Enter pressed was let go: the user's next release makes no second refusal.
        EXPECT_TRUE(testsupport::MessagesWhile([&] {
                        v.GetDlgItem(CalculatorView::kAccept)->Send(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(5, 5));
                    }).empty());
        EXPECT_EQ(gui::GetDlgItemText(&v, id), c2.typed);
        EXPECT_EQ(gui::Window::GetFocus(), v.GetDlgItem(id));
        // The selection runs from 0 to the length of the text, so "1,5" gives 0 to 3 and the empty
        // text gives 0 to 0. With the whole text chosen, the user's next key replaces it.
        EXPECT_EQ(testsupport::SelectionOf(*v.GetDlgItem(id)),
                  std::make_pair(0u, static_cast<uint32_t>(std::u16string_view(c2.typed).size())));
        // These compare exactly and not within a tolerance, because a refused text must leave the
        // stored numbers untouched rather than rewrite them with nearly the same value.
        EXPECT_EQ(Var(c, u"a").number.value, a.number.value);
        EXPECT_EQ(Var(c, u"x").rangeFrom, x.rangeFrom);
        EXPECT_EQ(Var(c, u"x").rangeTo, x.rangeTo);
        EXPECT_EQ(Var(c, u"x").rangeCount, x.rangeCount);
    }
    EXPECT_EQ(Var(c, u"a").number.value, 0.0);
    // Comparing with 0.0 can't tell the two zeros apart, since -0.0 == 0.0 is true. The sign bit
    // shows that a typed "-0" is stored as plain zero.
    EXPECT_FALSE(std::signbit(Var(c, u"a").number.value));
    // "-3E2" is -300, which lies below the range's start of 0, so a range that runs downwards is
    // accepted too.
    EXPECT_EQ(Var(c, u"x").rangeTo, -300.0);
    EXPECT_EQ(Var(c, u"x").rangeCount, 100u);
}

TEST_F(CalcWindowTest, ARangeDisablesRangeAndDataSetElsewhereAndADropBesideItIsRefused) {
    CalculatorView& v = Calc();
    DataPublisher* m = Data({{0, 1}, {1, 2}});
    Calculation* c = SineCalculation(v);
    const int ia = c->FindVariable(WString(u"a")), ix = c->FindVariable(WString(u"x"));
    gui::Menu menu;
    // Passing 0 opens the menu and cancels it, so the kind of a stays as it was and only the state
    // of the entries is read.
    KindMenu(v, ia, 0, &menu);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu.GetMenuState(CalculatorView::kCmdKindRange, gui::MF_BYCOMMAND) & gui::MF_GRAYED);
    EXPECT_TRUE(menu.GetMenuState(CalculatorView::kCmdKindDataSet, gui::MF_BYCOMMAND) & gui::MF_GRAYED);
    EXPECT_TRUE(menu.GetMenuState(CalculatorView::kCmdKindNumber, gui::MF_BYCOMMAND) & gui::MF_CHECKED);
    // The range's own row may still choose a data set.
    KindMenu(v, ix, 0, &menu);
    EXPECT_FALSE(menu.GetMenuState(CalculatorView::kCmdKindDataSet, gui::MF_BYCOMMAND) & gui::MF_GRAYED);
    // The same rule is tried on a second path. What the menu greys out for a must not be reachable
    // by dropping a data set on its row either, and after the refusal a is still the number it
    // was.
    EXPECT_FALSE(v.Drop(Drag(m, m->GetDataSet(0)), RowPoint(v, ia)));
    EXPECT_EQ(Var(c, u"a").kind, CalcVarNumber);
}

TEST_F(CalcWindowTest, DropsBindOnlyListedPublishersAndTheirOwnDataSets) {
    CalculatorView& v = Calc();
    DataPublisher* m = Data({{0, 1}, {1, 2}});
    DataPublisher* other = Data({{0, 5}}, u"N");
    v.OnNewCalculation();
    Calculation* c = v.current;
    // The formula has a single variable, so y is row 0 in all the drops below.
    Type(v, CalculatorView::kFormula, u"f = 2*y");
    Enter(v, v, CalculatorView::kFormula);
    ASSERT_EQ(c->GetVariableCount(), 1);
    // Another publisher's data set under this publisher: refused.
    EXPECT_FALSE(v.Drop(Drag(m, other->GetDataSet(0)), RowPoint(v, 0)));
    // A publisher the data manager does not list: refused.
    DataPublisher unlisted;
    EXPECT_FALSE(v.Drop(Drag(&unlisted, nullptr), RowPoint(v, 0)));
    // Checked between the refused drops and the accepted one, to show that the refusals bound
    // nothing on the way out. The good drop that follows proves that the row does take data, so
    // the refusals had to do with what was dropped.
    EXPECT_NE(Var(c, u"y").kind, CalcVarMeasurement);
    ASSERT_TRUE(v.Drop(Drag(m, m->GetDataSet(0)), RowPoint(v, 0)));
    EXPECT_EQ(Var(c, u"y").kind, CalcVarMeasurement);
    EXPECT_EQ(Var(c, u"y").publisher, m);
    EXPECT_EQ(Var(c, u"y").dataSet, m->GetDataSet(0));
}

// A calculation's column carries its name and the unit its formula gives; renaming it on the formula
// line keeps what its variables were defined as.
TEST_F(CalcWindowTest, TheColumnTakesTheCalculationsNameAndUnitAndARenameKeepsTheVariables) {
    CalculatorView& v = Calc();
    std::vector<std::pair<double, double>> points;
    // Twelve points with x from 0 to 5.5 and y from 20 to 31. With seconds on x and degrees on y,
    // the derivative's unit has to come out as degrees per second.
    for (int i = 0; i < 12; ++i) points.emplace_back(0.5 * i, 20.0 + i);
    DataPublisher* m = Data(points, u"Temperature");
    for (int d = 0; d < 2; ++d) {
        // The dimension's record is read first and written back with the units changed, so its
        // other entries keep what they held.
        ChannelMeasurementInfo info{};
        m->GetDimension(d, &info);
        CopyText(info.units, 128, d == 0 ? u"s" : u"\u00b0C");
        info.numberFormat = nullptr;
        m->SetDimension(d, &info);
    }
    v.OnNewCalculation();
    Calculation* c = v.current;
    Type(v, CalculatorView::kFormula, u"dTdt = derivative(5,x)");
    Enter(v, v, CalculatorView::kFormula);
    // No data set is named, so the variable is bound to the measurement as a whole.
    ASSERT_TRUE(v.Drop(Drag(m, nullptr), RowPoint(v, c->FindVariable(WString(u"x")))));
    ASSERT_EQ(Var(c, u"x").kind, CalcVarMeasurement);
    EXPECT_EQ(std::u16string(c->Dimension(1).name), u"dTdt");
    EXPECT_EQ(std::u16string(c->Dimension(1).units), u"\u00b0C/s");
    ASSERT_FALSE(c->GetCurrentDataSet() == nullptr);
    // The number of samples is kept to compare with after the renaming: the same count then shows
    // that the column is still computed from the same data.
    const uint32_t samples = c->GetCurrentDataSet()->GetSampleCount();
    EXPECT_GT(samples, 0u);

    // The formula line as the window shows it, with the name typed over.
    std::u16string line = v.GetDlgItem(CalculatorView::kFormula)->GetText();
    ASSERT_EQ(line.find(u"dTdt"), 0u) << std::string(line.begin(), line.end());
    // Swaps the first four characters, "dTdt", for "rate" and leaves the rest of the line as the
    // window wrote it. The assertion above guarantees that the name stands at position 0;
    // otherwise this would cut into the formula.
    line.replace(0, 4, u"rate");
    Type(v, CalculatorView::kFormula, line);
    Enter(v, v, CalculatorView::kFormula);
    EXPECT_EQ(std::u16string(c->Description().name), u"rate");
    EXPECT_EQ(Var(c, u"x").kind, CalcVarMeasurement);
    EXPECT_EQ(Var(c, u"x").publisher, m);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kStatus)->GetText().find(u"not defined"), std::u16string::npos);
    EXPECT_EQ(std::u16string(c->Dimension(1).name), u"rate");
    EXPECT_EQ(std::u16string(c->Dimension(1).units), u"\u00b0C/s");
    ASSERT_FALSE(c->GetCurrentDataSet() == nullptr);
    EXPECT_EQ(c->GetCurrentDataSet()->GetSampleCount(), samples);

    // A name the user gave the column stays.
    ChannelMeasurementInfo own{};
    // Gives the column a name that differs from the calculation's own. As long as the two were
    // equal, the column followed a rename; from here on it must not.
    c->GetDimension(1, &own);
    CopyText(own.name, 128, u"Rate of warming");
    own.numberFormat = nullptr;
    c->SetDimension(1, &own);
    line = v.GetDlgItem(CalculatorView::kFormula)->GetText();
    // The name on the line is "rate" by now, again four characters long, so the same replacement
    // works a second time.
    line.replace(0, 4, u"warm");
    Type(v, CalculatorView::kFormula, line);
    Enter(v, v, CalculatorView::kFormula);
    EXPECT_EQ(std::u16string(c->Dimension(1).name), u"Rate of warming");
}

TEST_F(CalcWindowTest, AVanishedDataSetMakesItsVariableUndefinedWithOneMessage) {
    CalculatorView& v = Calc();
    DataPublisher* m = Data({{0, 1}, {1, 2}});
    v.OnNewCalculation();
    Calculation* c = v.current;
    Type(v, CalculatorView::kFormula, u"f = 2*y");
    Enter(v, v, CalculatorView::kFormula);
    // Binds y through the record instead of a drop: the copy is filled in and given back with
    // SetVariable. Setting the formula to its own text then makes the calculation take up the new
    // binding.
    CalcVariableInfo y = Var(c, u"y");
    y.kind = CalcVarMeasurement;
    y.publisher = m;
    y.dataSet = m->GetDataSet(0);
    y.bound = 1;
    ASSERT_EQ(c->SetVariable(0, &y), 0);
    c->SetFormula(WString(c->GetFormula()));
    m->DeleteDataSet(m->GetDataSet(0));
    // The notice is sent twice on purpose. The first finds the data set gone, unbinds y and tells
    // the user; the second finds y already unbound and must stay silent, so the count below is 1
    // and not 2.
    v.ExperimentChanged();
    v.ExperimentChanged();
    EXPECT_EQ(Var(c, u"y").kind, CalcVarUnbound);
    EXPECT_EQ(CountShown(vt::kTextCalcDataGone), 1);
    EXPECT_EQ(v.current, c);
}

TEST_F(CalcWindowTest, TypedNumbersKeepTheirNotation) {
    CalculatorView& v = Calc();
    v.OnNewCalculation();
    Calculation* c = v.current;
    Type(v, CalculatorView::kFormula, u"f = 2*b");
    Enter(v, v, CalculatorView::kFormula);
    KindMenu(v, 0, CalculatorView::kCmdKindNumber);
    // Notation 0 is the scientific one and 1 the plain one. "12.25" comes after "1.5E3" to show
    // that a variable's number goes back to plain notation with 2 digits, whereas a constant keeps
    // scientific notation when a plain number is typed later.
    struct Case {
        const char16_t* typed;
        double value;
        int notation;
        int digits;
    } cases[] = {{u"1.5E3", 1500, 0, 2}, {u"12.25", 12.25, 1, 2}, {u"7", 7, 1, 0}};
    for (const Case& k : cases) {
        Type(v, CalculatorView::kValueEdits[0], k.typed);
        Enter(v, v, CalculatorView::kValueEdits[0]);
        const CalcVariableInfo b = Var(c, u"b");
        EXPECT_DOUBLE_EQ(b.number.value, k.value) << std::string(k.typed, k.typed + 3);
        EXPECT_EQ(b.number.format.GetNotation(), k.notation);
        EXPECT_EQ(b.number.format.GetDigits(), k.digits);
    }
}

TEST_F(CalcWindowTest, NewCalculationsStayPossibleAfterFortyNineWhileASlotIsFree) {
    CalculatorView& v = Calc();
    // The first round keeps its calculation and the other 48 delete theirs again, so one is left
    // although 49 were made. The naming counter has gone up to 50 all the same, which shows that
    // it counts creations and not what exists.
    for (int i = 0; i < 49; ++i) {
        v.OnNewCalculation();
        if (i > 0) v.OnDeleteCalculation();
    }
    EXPECT_EQ(v.namingCounter, 50);
    EXPECT_TRUE(v.GetDlgItem(CalculatorView::kNew)->IsEnabled());
    // The new button must depend on the number of calculations there are, not on the counter: one
    // more is made here, and walking the data manager's list from its start then finds 2.
    v.OnNewCalculation();
    int count = 0;
    for (Calculation* c = dm_.NextCalculation(nullptr, SourceKey::Calculation); c;
         c = dm_.NextCalculation(c, SourceKey::Calculation))
        ++count;
    EXPECT_EQ(count, 2);
}

TEST_F(CalcWindowTest, ThePublicNewCalculationStartsWithARangeVariable) {
    CalculatorView& v = Calc();
    Calculation* c = v.NewCalculation();
    ASSERT_NE(c, nullptr);
    CalcVariableInfo x;
    ASSERT_EQ(c->GetVariable(0, &x), 0);
    EXPECT_EQ(x.kind, CalcVarRange);
    EXPECT_DOUBLE_EQ(x.rangeFrom, -10);
    EXPECT_DOUBLE_EQ(x.rangeTo, 10);
    EXPECT_EQ(x.rangeCount, 100u);
    // Its default formula computes the range itself; the menu's new calculation leaves x undefined and
    // selected for typing over.
    EXPECT_EQ(c->GetDataSet(0)->GetSampleCount(), 101u);
    v.OnNewCalculation();
    ASSERT_EQ(v.current->GetVariableCount(), 1);
    EXPECT_EQ(Var(v.current, u"x").kind, CalcVarUnbound);
    // Without pointers the message answers with both ends packed into one value, the start in the
    // low word and the end in the high word. A difference of 1 means that exactly one character,
    // the x, is selected.
    const auto sel = v.GetDlgItem(CalculatorView::kFormula)->Send(gui::EM_GETSEL);
    const std::u16string formulaText = v.GetDlgItem(CalculatorView::kFormula)->GetText();
    EXPECT_EQ(gui::HIWORD(static_cast<gui::WPARAM>(sel)) - gui::LOWORD(static_cast<gui::WPARAM>(sel)), 1u)
        << std::string(formulaText.begin(), formulaText.end()) << " " << sel;
}

// ---- Constants -----------------------------------------------------------------------------------------

TEST_F(CalcWindowTest, AcceptedConstantsTakeNotationNameAndShortName) {
    CalculatorView& v = Calc();
    v.OnNewConstant();
    CalculatorConstant* k = v.currentConstant;
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::u16string(k->description.name), u"Constant 1");
    // The name has 48 characters, more than the short name can hold. The full name is kept in the
    // description, while the variable name is cut after 31 characters, to "a name that is longer
    // than thir".
    const std::u16string longName = u"a name that is longer than thirty-one characters";
    Type(v, CalculatorView::kConstName, longName);
    Type(v, CalculatorView::kConstValue, u"1.2e-3");
    v.OnAcceptConstant();
    EXPECT_DOUBLE_EQ(k->GetValue(), 0.0012);
    EXPECT_EQ(k->GetFormat().GetNotation(), 0);
    EXPECT_EQ(std::u16string(k->description.name), longName);
    EXPECT_EQ(std::u16string(k->GetVariableName()), longName.substr(0, 31));
    // A later value without an exponent keeps scientific notation and sets its digits.
    Type(v, CalculatorView::kConstValue, u"5.25");
    v.OnAcceptConstant();
    EXPECT_EQ(k->GetFormat().GetNotation(), 0);
    EXPECT_EQ(k->GetFormat().GetDigits(), 2);
}

// The constant's value typed key by key: judged whole when left and at the constant's accept; a refused
// text is kept and chosen, the message names the field and offers no Cancel (the window has none), and
// the constant keeps its value and name.
TEST_F(CalcWindowTest, ConstantValuesTypedKeyByKeyAreTakenWholeOrRefused) {
    CalculatorView& v = Calc();
    v.OnNewConstant();
    CalculatorConstant* k = v.currentConstant;
    ASSERT_NE(k, nullptr);
    const uint32_t id = CalculatorView::kConstValue;
    // The refused texts stand before the accepted ones for a reason. An accepted case renames the
    // constant to "Renamed", and after that an unchanged name would no longer prove that a refusal
    // held the new name back.
    struct Case {
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {{u"1,5", false, 0}, {u"1e999", false, 0}, {u"abc", false, 0},
                 {u"", false, 0},    {u"-0", true, 0},     {u"2.5E3", true, 2500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8());
        // Seven is the value of none of the cases, so finding it afterwards means that nothing was
        // stored. The refresh then shows it in the field in place of the previous case's text.
        k->SetValue(7);
        v.RefreshConstants();
        const std::u16string name(k->description.name);
        const std::vector<std::u16string> left = testsupport::MessagesWhile(
            [&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, id, c.typed, CalculatorView::kConstName)); });
        // The name is valid and waits in its field while the value is bad. Accepting works for
        // both or for neither, so a refused value must also keep this name from being taken over.
        Type(v, CalculatorView::kConstName, u"Renamed");
        const std::vector<std::u16string> accepted = testsupport::MessagesWhile([&] { v.OnAcceptConstant(); });
        if (c.taken) {
            EXPECT_TRUE(left.empty());
            EXPECT_TRUE(accepted.empty());
            EXPECT_EQ(k->GetValue(), c.value);
            EXPECT_FALSE(std::signbit(k->GetValue()));
            EXPECT_EQ(std::u16string(k->description.name), u"Renamed");
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        ASSERT_EQ(accepted.size(), 1u);
        for (const std::u16string& m : {left[0], accepted[0]}) {
            EXPECT_NE(m.find(u"\"Value\" takes a number"), std::u16string::npos) << WString(m).ToUtf8();
            EXPECT_EQ(m.find(u"Cancel"), std::u16string::npos) << WString(m).ToUtf8();
        }
        EXPECT_EQ(k->GetValue(), 7.0);
        EXPECT_EQ(std::u16string(k->description.name), name);
        EXPECT_EQ(gui::GetDlgItemText(&v, id), c.typed);
        EXPECT_EQ(gui::Window::GetFocus(), v.GetDlgItem(id));
        EXPECT_EQ(testsupport::SelectionOf(*v.GetDlgItem(id)),
                  std::make_pair(0u, static_cast<uint32_t>(std::u16string_view(c.typed).size())));
        // The panel shown again (as when a constant is chosen) holds the constant's own value, which is not
        // the user's typing: accepted as it is.
        v.RefreshConstants();
        EXPECT_TRUE(testsupport::MessagesWhile([&] { v.OnAcceptConstant(); }).empty());
        EXPECT_EQ(k->GetValue(), 7.0);
    }
    // The last case, "2.5E3", was typed with an exponent, so the constant ends in scientific
    // notation.
    EXPECT_EQ(k->GetFormat().GetNotation(), 0);
}

TEST_F(CalcWindowTest, DeletingAConstantUndefinesOnlyItsVariablesAndRecomputes) {
    CalculatorView& v = Calc();
    v.OnNewConstant();
    CalculatorConstant* gone = v.currentConstant;
    v.OnNewConstant();
    CalculatorConstant* kept = v.currentConstant;
    kept->SetValue(3);
    v.OnNewCalculation();
    Calculation* c = v.current;
    Type(v, CalculatorView::kFormula, u"f = p + q");
    Enter(v, v, CalculatorView::kFormula);
    // Ties p to the constant that will be deleted and q to the one that stays, so one formula
    // shows both outcomes. The formula is then set again, which makes the calculation work with
    // the two bindings.
    for (auto [name, constant] : {std::pair{u"p", gone}, std::pair{u"q", kept}}) {
        CalcVariableInfo var = Var(c, name);
        var.kind = CalcVarConstant;
        var.constant = constant;
        ASSERT_EQ(c->SetVariable(c->FindVariable(WString(name)), &var), 0);
    }
    c->SetFormula(WString(c->GetFormula()));
    // Deleting acts on the current constant, and that is the one made last. It has to be switched
    // to the older one first.
    v.currentConstant = gone;
    v.OnDeleteConstant();
    // After the deletion p must be unbound, as its record would otherwise still point to a
    // constant that no longer exists. q keeps its pointer, and the panel moves on to the constant
    // that is left. The pointer in gone must not be used from here on.
    EXPECT_EQ(Var(c, u"p").kind, CalcVarUnbound);
    EXPECT_EQ(Var(c, u"q").kind, CalcVarConstant);
    EXPECT_EQ(Var(c, u"q").constant, kept);
    EXPECT_EQ(v.currentConstant, kept);
}

TEST_F(CalcWindowTest, TheChooserListsTheNewestConstantFirstAndNeedsASelection) {
    CalculatorView& v = Calc();
    for (int i = 0; i < 3; ++i) v.OnNewConstant();
    CalculatorConstant* newest = v.currentConstant;
    bool stayedOpen = false;
    // Plays the user while the dialog is open. The first OK comes with nothing selected and must
    // leave the dialog open; then entry 0 is selected and OK ends it. Dialogs of another type are
    // passed over, and the flag carries the result of the first OK out to the test.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* chooser = dynamic_cast<ChooseConstantDlg*>(&d);
        if (!chooser) return;
        gui::Window* list = chooser->GetDlgItem(ChooseConstantDlg::kList);
        ASSERT_EQ(list->Send(gui::LB_GETCOUNT), 3);
        chooser->OnOK();
        stayedOpen = !chooser->IsEnded();
        list->Send(gui::LB_SETCURSEL, 0);
        chooser->OnOK();
    });
    CalculatorConstant* chosen = nullptr;
    ASSERT_TRUE(RunChooseConstantDialog(chosen, &frame_));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(chosen, newest);
}

// ---- Curve fit -----------------------------------------------------------------------------------------

TEST_F(CalcWindowTest, AUserFormulaFitsTheNistProblemOnEnter) {
    // Misra1a: y = b1*(1-exp(-b2*x)), certified b1 = 2.3894212918E+02, b2 = 5.5015643181E-04.
    const std::vector<std::pair<double, double>> rows = {
        {77.6E0, 10.07E0},  {114.9E0, 14.73E0}, {141.1E0, 17.94E0}, {190.8E0, 23.93E0}, {239.9E0, 29.61E0},
        {289.0E0, 35.18E0}, {332.8E0, 40.02E0}, {378.4E0, 44.82E0}, {434.8E0, 50.76E0}, {477.3E0, 55.05E0},
        {536.8E0, 61.01E0}, {593.1E0, 66.40E0}, {689.1E0, 75.47E0}, {760.0E0, 81.78E0}};
    DataPublisher* m = Data(rows);
    CurveFitView& v = Fit();
    v.OnNewFit();
    CurveFit* f = v.current;
    ASSERT_NE(f, nullptr);
    f->SetInput(m, m->GetDataSet(0));
    gui::Window* list = v.GetDlgItem(CurveFitView::kModelList);
    // The user formula is the last entry of the model list, so its index is the count less one.
    // Setting the selection by message doesn't notify the window as a user's choice would, so the
    // handler is called by hand.
    list->Send(gui::CB_SETCURSEL, static_cast<gui::WPARAM>(list->Send(gui::CB_GETCOUNT) - 1));
    v.OnModelChange();
    ASSERT_EQ(f->GetModel(), kModelUserFormula);
    Type(v, CurveFitView::kFormula, u"b1*(1-exp(-b2*x))");
    Enter(v, v, CurveFitView::kFormula);  // the formula is taken first: its parameters appear
    ASSERT_EQ(f->GetParameterCount(), 2);
    // The rows are filled by the parameter's name, because the order in which the formula yields
    // b1 and b2 is not assumed. The fit starts at 500 and 0.0001, well away from the certified
    // values, so it has to find its way to them.
    for (int i = 0; i < 2; ++i) {
        const std::u16string name = f->Parameter(i).name.ToU16();
        Type(v, CurveFitView::kRowValue + i, name == u"b1" ? u"500" : u"0.0001");
        v.GetDlgItem(CurveFitView::kRowCheck + i)->Send(gui::BM_SETCHECK, gui::BST_CHECKED);
    }
    Enter(v, v, CurveFitView::kRowValue);
    for (int i = 0; i < 2; ++i) {
        const FitParameter& p = f->Parameter(i);
        const double certified = p.name.ToU16() == u"b1" ? 2.3894212918E+02 : 5.5015643181E-04;
        // The tolerance is relative, one part in a thousand million, because the two parameters
        // differ so much in size. It comes to about 2.4e-7 for b1 and 5.5e-13 for b2; one fixed
        // tolerance would be meaningless for one of them.
        EXPECT_NEAR(p.fittedValue, certified, std::fabs(certified) * 1e-9) << p.name.ToU16().size();
    }
}

// A parameter row's check box decides whether the parameter is listed in the graph's fit box: after a linear fit
// both are listed and both boxes say so; clearing one and fitting again leaves only the other in the box.
TEST_F(CalcWindowTest, AParameterRowsBoxShowsItInTheGraphsFitBox) {
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}, {3, 7}});
    CurveFitView& v = Fit();
    v.OnNewFit();
    CurveFit* f = v.current;
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(v.Drop(Drag(m, nullptr)));
    Enter(v, v, CurveFitView::kRowValue);
    ASSERT_EQ(f->GetModel(), kModelLinear);
    // Counts the lines of the fit box. The count is compared with its own earlier value and not
    // with a fixed number, so lines in the box other than the parameters don't matter.
    auto listed = [&] {
        CurveFitInfo info{};
        f->GetInfo(&info);
        return info.lineCount;
    };
    const int both = listed();
    for (uint32_t row = 0; row < 2; ++row) {
        gui::Window* box = v.GetDlgItem(CurveFitView::kRowCheck + row);
        EXPECT_EQ(box->Send(gui::BM_GETCHECK), gui::BST_CHECKED) << row;
        EXPECT_EQ(box->GetText(), u"Show") << row;
    }
    // Changing the box alone is not what is tested: the new state is taken up by the Enter that
    // follows. The check afterwards makes sure that refreshing the rows didn't tick the box again.
    v.GetDlgItem(CurveFitView::kRowCheck + 1)->Send(gui::BM_SETCHECK, gui::BST_UNCHECKED);
    Enter(v, v, CurveFitView::kRowValue);
    EXPECT_EQ(listed(), both - 1);
    EXPECT_EQ(v.GetDlgItem(CurveFitView::kRowCheck + 1)->Send(gui::BM_GETCHECK), gui::BST_UNCHECKED);
    // The points lie on y = 2x + 1, so parameter 0, the slope, must still be 2: hiding a row
    // changes what is listed, not what is fitted.
    EXPECT_NEAR(f->Parameter(0).fittedValue, 2.0, 1e-9);
}

// A start value typed key by key is judged whole when its row is left and again at Fit: a text that is no
// number is refused with a message naming the row, kept as typed and chosen whole, and the fit keeps its
// start value; a number is taken whole.
TEST_F(CalcWindowTest, StartValuesTypedKeyByKeyAreTakenWholeOrRefused) {
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}, {3, 7}});
    CurveFitView& v = Fit();
    v.OnNewFit();
    CurveFit* f = v.current;
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(v.Drop(Drag(m, nullptr)));
    const uint32_t row = CurveFitView::kRowValue;
    struct Case {
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {{u"1,5", false, 0},  {u"1e999", false, 0}, {u"abc", false, 0},  {u"", false, 0},
                 {u"2..5", false, 0}, {u"-0", true, 0},     {u"2.5", true, 2.5}, {u"-3E2", true, -300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8());
        // Each case begins at 7, which none of them uses, so a start value of 7 afterwards means
        // that the typed text was not taken.
        f->SetParameterValue(0, 7.0);
        v.Refresh();
        // The row's name is read from the form rather than written out here, so the check of the
        // message holds whatever the linear model calls its first parameter.
        const std::u16string name = gui::GetDlgItemText(&v, CurveFitView::kRowName);
        std::vector<std::u16string> left = testsupport::MessagesWhile(
            [&] { ASSERT_TRUE(testsupport::TypeIntoFormField(v, row, c.typed, CurveFitView::kRowValue + 1)); });
        if (c.taken) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_NE(left[0].find(u"\"" + name + u"\""), std::u16string::npos) << WString(left[0]).ToUtf8();
            EXPECT_EQ(left[0].find(u"Cancel"), std::u16string::npos) << WString(left[0]).ToUtf8();
            EXPECT_EQ(gui::GetDlgItemText(&v, row), c.typed);
            EXPECT_EQ(gui::Window::GetFocus(), v.GetDlgItem(row));
            EXPECT_EQ(testsupport::SelectionOf(*v.GetDlgItem(row)),
                      std::make_pair(0u, static_cast<uint32_t>(std::u16string_view(c.typed).size())));
        }
        // A refused text is still in the field, so Fit judges it again and gives a second message,
        // and the start value stays at 7. A number that was taken gives none and becomes the start
        // value, as with "-3E2" and -300.
        const std::vector<std::u16string> fitted = testsupport::MessagesWhile([&] { v.OnFit(); });
        EXPECT_EQ(fitted.size(), c.taken ? 0u : 1u);
        EXPECT_EQ(f->Parameter(0).startValue, c.taken ? c.value : 7.0);
        if (!c.taken) {
            EXPECT_EQ(gui::GetDlgItemText(&v, row), c.typed);
        }
    }
}

TEST_F(CalcWindowTest, TheLinearModelChecksAutomaticAndDisablesManual) {
    CurveFitView& v = Fit();
    v.OnNewFit();
    v.current->SetMode(kCurveFitManual);
    gui::Window* list = v.GetDlgItem(CurveFitView::kModelList);
    list->Send(gui::CB_SETCURSEL, 2);  // the quadratic
    v.OnModelChange();
    // Manual is set again just before the switch to the line. That way the automatic mode found
    // below can only come from choosing the linear model.
    v.current->SetMode(kCurveFitManual);
    list->Send(gui::CB_SETCURSEL, 1);  // the line
    v.OnModelChange();
    EXPECT_EQ(v.current->GetModel(), kModelLinear);
    EXPECT_EQ(v.current->GetMode(), kCurveFitAuto);
    EXPECT_EQ(v.GetDlgItem(CurveFitView::kAutomatic)->Send(gui::BM_GETCHECK), gui::BST_CHECKED);
    EXPECT_FALSE(v.GetDlgItem(CurveFitView::kManual)->IsEnabled());
}

TEST_F(CalcWindowTest, AFittedCurveIsNotTakenAsInputButDataAre) {
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}});
    CurveFitView& v = Fit();
    v.OnNewFit();
    CurveFit* first = v.current;
    // The drop names the measurement but no data set, and the fit takes the first one, as the two
    // checks after it show.
    EXPECT_TRUE(v.Drop(Drag(m, nullptr)));
    EXPECT_EQ(first->GetInputPublisher(), m);
    EXPECT_EQ(first->GetInputDataSet(), m->GetDataSet(0));
    v.OnNewFit();
    // A fit is a publisher with data sets as well, so the drop looks valid in form. It has to be
    // refused for what the publisher is, and the second fit must be left without any input.
    EXPECT_FALSE(v.Drop(Drag(first, first->GetDataSet(0))));
    EXPECT_EQ(v.current->GetInputPublisher(), nullptr);
}

TEST_F(CalcWindowTest, FiftyFitsDisableNewAndADisplayMakesItsFitThroughTheWindow) {
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}});
    CurveFitView& v = Fit();
    CurveFit* fromDisplay = v.FitFromDisplay(m, m->GetDataSet(0), kModelQuadratic);
    ASSERT_NE(fromDisplay, nullptr);
    EXPECT_EQ(fromDisplay->GetModel(), kModelQuadratic);
    EXPECT_EQ(fromDisplay->GetInputPublisher(), m);
    EXPECT_EQ(WString(fromDisplay->Description().name), CurveFit::GetModelName(kModelQuadratic));
    // Starts at 1 because the fit made for the display already counts: 1 and 49 more fill the 50
    // places.
    for (int i = 1; i < 50; ++i) v.OnNewFit();
    EXPECT_FALSE(v.GetDlgItem(CurveFitView::kNew)->IsEnabled());
    CurveFit* last = v.current;
    // Calls the handler directly, past the disabled button. The limit has to hold in the handler
    // too, so the current fit stays the same, and a request from a display gets a null pointer
    // that its caller must expect.
    v.OnNewFit();
    EXPECT_EQ(v.current, last);
    EXPECT_EQ(v.FitFromDisplay(m, nullptr, kModelLinear), nullptr);
}

// A new fit's name never is a deleted fit's, nor one a fit still has, also when the window is made anew
// (a file opened with its fits).
TEST_F(CalcWindowTest, NewFitsNeverTakeADeletedFitsName) {
    Data({{0, 1}, {1, 3}, {2, 5}});
    auto name = [](CurveFit* f) { return WString(f->Description().name).ToUtf8(); };
    CurveFitView& v = Fit();
    v.OnNewFit();
    CurveFit* first = v.current;
    v.OnNewFit();
    CurveFit* second = v.current;
    ASSERT_EQ(name(first), "Fit 1");
    ASSERT_EQ(name(second), "Fit 2");
    // Deleting acts on the current fit. Once "Fit 2" is gone only "Fit 1" exists, so a name made
    // from the number of fits would be "Fit 2" again; the expected "Fit 3" rules that out.
    v.current = second;
    v.OnDeleteFit();
    v.OnNewFit();
    EXPECT_EQ(name(v.current), "Fit 3");
    v.current = first;
    v.OnDeleteFit();
    // A new window object begins without the old one's memory, while the data manager still holds
    // "Fit 3". The next name must therefore be worked out from the fits that exist, giving "Fit
    // 4". The earlier reference v is dead after this call.
    CurveFitView& again = Fit();
    again.OnNewFit();
    EXPECT_EQ(name(again.current), "Fit 4");
}

// ---- Layout records ------------------------------------------------------------------------------------

TEST_F(CalcWindowTest, LayoutRecordsRoundTrip) {
    CalculatorView& c = Calc();
    CurveFitView& f = Fit();
    // Only the position changes, as the flags leave size and stacking alone. Both views sit in
    // this frame, so both records get the same 40 and 30.
    frame_.SetPos(nullptr, 40, 30, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER);
    c.ShowConstantsPanel(true);
    TaggedFile calcRecord, fitRecord;
    ASSERT_EQ(calcRecord.Create(2, false), 0);
    ASSERT_EQ(fitRecord.Create(3, false), 0);
    EXPECT_EQ(c.SaveLayout(calcRecord), 0);
    EXPECT_EQ(f.SaveLayout(fitRecord), 0);
    int32_t left = 0, panel = 0;
    EXPECT_EQ(calcRecord.ReadLong(301, &left), 0);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(calcRecord.ReadInt(303, &panel), 0);
    EXPECT_EQ(panel, 1);
    // Closes the panel and moves the frame to the origin before loading, so that the values found
    // afterwards can only have come from the record. The frame is moved away once more before the
    // fit's record is read, for the same reason.
    c.ShowConstantsPanel(false);
    frame_.SetPos(nullptr, 0, 0, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER);
    EXPECT_EQ(c.LoadLayout(calcRecord), 0);
    EXPECT_TRUE(c.panelOpen);
    EXPECT_EQ(frame_.GetWindowRect().left, 40);
    frame_.SetPos(nullptr, 0, 0, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER);
    EXPECT_EQ(f.LoadLayout(fitRecord), 0);
    EXPECT_EQ(frame_.GetWindowRect().top, 30);
    // A position far off every screen comes back inside it.
    TaggedFile wild;
    ASSERT_EQ(wild.Create(3, false), 0);
    // The values lie far outside on both axes: left is much too small and top much too large.
    // Loading still succeeds, and the frame ends with its left edge at 0 or more and its top above
    // the bottom of the screen.
    wild.WriteLong(401, -5000000);
    wild.WriteLong(402, 9000000);
    EXPECT_EQ(f.LoadLayout(wild), 0);
    EXPECT_GE(frame_.GetWindowRect().left, 0);
    EXPECT_LT(frame_.GetWindowRect().top, gui::GetScreenSize().cy);
}

// ---- Printouts -----------------------------------------------------------------------------------------

namespace {

// Counts entries that equal the text as a whole. An item that merely contains the words of a
// heading is not counted as a heading.
int CalcPrintCountIn(const std::vector<std::u16string>& page, const std::u16string& text) {
    return static_cast<int>(std::count(page.begin(), page.end(), text));
}

}  // namespace

// Adds printing to the window tests. The recorder lives as long as the fixture and keeps what the
// views placed on each page, so the tests check texts and page counts without reading the PDF
// itself.
class ToolWindowPrintTest : public CalcWindowTest {
protected:
    // The printed pages' contents of the last printout, page by page (what the views placed).
    const std::vector<std::vector<std::u16string>>& ToolPrintLog() const { return printed_.pages; }
    // Directs the default output to a file under the test's own settings folder and prints through
    // the view's ordinary print command. Read the log after this call, and copy it if it has to
    // survive the next print.
    void Print(gui::View& v) {
        gui::SetDefaultPrintOutput((settings_.Root() / "tool.pdf").u16string());
        ASSERT_TRUE(v.OnFilePrint(true));
        EXPECT_TRUE(fs::exists(settings_.Root() / "tool.pdf"));
    }
    // Accepts the formula in each new calculation, as a calculation is made with a default formula
    // and the printout should show the given one.
    void Calculations(CalculatorView& v, int n, const char16_t* formula) {
        for (int i = 0; i < n; ++i) {
            v.OnNewCalculation();
            Type(v, CalculatorView::kFormula, formula);
            Enter(v, v, CalculatorView::kFormula);
        }
    }

private:
    ToolPrintRecorder printed_;
};

TEST_F(ToolWindowPrintTest, CalculationsAndConstantsShareOnePageWithEachHeadingOnce) {
    CalculatorView& v = Calc();
    Calculations(v, 3, u"f = 2*t");
    v.OnNewConstant();
    Type(v, CalculatorView::kConstDescription, u"the first");
    v.OnAcceptConstant();
    v.OnNewConstant();
    Print(v);
    const auto& log = ToolPrintLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(CalcPrintCountIn(log[0], CalcTestText(vt::kTextPrintCalculationsHeading)), 1);
    EXPECT_EQ(CalcPrintCountIn(log[0], CalcTestText(vt::kTextPrintConstantsHeading)), 1);
    // Two headings, three calculations and two constants make seven entries. The order is fixed
    // too: 0 is the first heading, 1 to 3 the calculations, 4 the second heading, 5 and 6 the
    // constants.
    ASSERT_EQ(log[0].size(), 2u + 3u + 2u);
    EXPECT_EQ(log[0][0], CalcTestText(vt::kTextPrintCalculationsHeading));
    EXPECT_EQ(log[0][4], CalcTestText(vt::kTextPrintConstantsHeading));
    // The description begins on a line of its own below the constant's text, which is why the line
    // break is part of what is searched for.
    EXPECT_NE(log[0][5].find(u"\r\nthe first"), std::u16string::npos);
}

TEST_F(ToolWindowPrintTest, ALongCalculatorPrintoutStopsAfterPageNine) {
    CalculatorView& v = Calc();
    // Fifty calculations with ten variables each need far more room than nine pages, so the limit
    // and not the lack of items ends the printout. The calculations' heading still appears once in
    // the whole log, not once a page.
    Calculations(v, 50, u"f = a+b+c+d+e+g+h+k+m+n");
    Print(v);
    const auto& log = ToolPrintLog();
    EXPECT_EQ(log.size(), 9u);
    int headings = 0;
    for (const auto& page : log) headings += CalcPrintCountIn(page, CalcTestText(vt::kTextPrintCalculationsHeading));
    EXPECT_EQ(headings, 1);
}

TEST_F(ToolWindowPrintTest, EveryFitPageCarriesTheHeadingAndAnOversizedItemTakesItsOwnPage) {
    CurveFitView& f = Fit();
    for (int i = 0; i < 50; ++i) f.OnNewFit();
    Print(f);
    // Takes a copy, because the second printout below replaces the recorder's pages and the
    // variable is then assigned anew.
    auto log = ToolPrintLog();
    ASSERT_GT(log.size(), 1u);
    for (const auto& page : log) EXPECT_EQ(CalcPrintCountIn(page, CalcTestText(vt::kTextPrintFitHeading)), 1);
    // A constant whose description is far longer than a page: it is printed alone and the rest follows.
    CalculatorView& v = Calc();
    v.OnNewConstant();
    std::u16string huge;
    for (int i = 0; i < 400; ++i) huge += u"line\r\n";
    // Copies 511 characters of a text of 2400. At six characters a line that is about 85 lines,
    // more than a page can hold.
    std::copy_n(huge.begin(), 511, v.currentConstant->description.description);
    v.OnNewConstant();
    Print(v);
    log = ToolPrintLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].size(), 2u);  // the heading and the oversized item
    // The second page has only the other constant and no heading. The calculator's printout
    // doesn't repeat its headings, whereas the fits' printout puts one on each page.
    EXPECT_EQ(log[1].size(), 1u);
}

// ---- Frames and layout ---------------------------------------------------------------------------------

TEST_F(CalcWindowTest, FixedFramesAnswerEverySizeQueryWithTheirStoredSize) {
    FixedToolFrame frame(CurveFitView::kFrameWidth, CurveFitView::kFrameHeight);
    gui::MinMaxInfo info{};
    // The message is sent straight to the window procedure of a frame that has no window yet, so
    // the answer must come from the size given to the constructor. The record starts at zero, and
    // all four of its points, the maximum position included, must come back as 405 by 440.
    frame.WindowProc(gui::WM_GETMINMAXINFO, 0, reinterpret_cast<gui::LPARAM>(&info));
    for (platform::Point p : {info.minTrackSize, info.maxTrackSize, info.maxSize, info.maxPosition})
        EXPECT_EQ(p, (platform::Point{405, 440}));
}

TEST_F(CalcWindowTest, RowsAreLaidOutAfterTheirLabelsAndTheBoxEndsBelowTheLastRow) {
    CalculatorView& v = Calc();
    Calculation* c = SineCalculation(v);
    const int last = c->GetVariableCount() - 1;
    // Turns the control's screen rectangle into the view's coordinates, so the distances below
    // compare positions in one system wherever the frame stands.
    auto rect = [&](uint32_t id) { return v.ScreenToClient(v.GetDlgItem(id)->GetWindowRect()); };
    EXPECT_EQ(rect(CalculatorView::kRowsBox).bottom, rect(CalculatorView::kValueEdits[last]).bottom + 7);
    EXPECT_EQ(rect(CalculatorView::kPanelToggle).top, rect(CalculatorView::kRowsBox).bottom + 3);
    const int ix = c->FindVariable(WString(u"x"));
    const platform::Rect label = rect(CalculatorView::kLabels[ix]), value = rect(CalculatorView::kValueEdits[ix]);
    // The fields of a range follow the label with gaps of 2 pixels. If the label ends at 60 and a
    // field is 50 wide, the start field begins at 62, the end field at 60 + 50 + 4 = 114 and the
    // count field at 60 + 100 + 6 = 166.
    EXPECT_EQ(value.left, label.right + 2);
    EXPECT_EQ(rect(CalculatorView::kEndEdits[ix]).left, label.right + value.Width() + 4);
    EXPECT_EQ(rect(CalculatorView::kCountEdits[ix]).left, label.right + 2 * value.Width() + 6);
    // The count field is shown for the range x and hidden for the number a. The style bit is
    // checked because the hidden control still exists in its row.
    EXPECT_TRUE(v.GetDlgItem(CalculatorView::kCountEdits[ix])->GetStyle() & gui::WS_VISIBLE);
    EXPECT_FALSE(v.GetDlgItem(CalculatorView::kCountEdits[c->FindVariable(WString(u"a"))])->GetStyle() &
                 gui::WS_VISIBLE);
}

TEST_F(CalcWindowTest, MenusInsertFunctionsAndChooseCalculationsAndConstants) {
    CalculatorView& v = Calc();
    v.OnNewCalculation();
    Calculation* first = v.current;
    v.OnNewCalculation();
    gui::Window* formula = v.GetDlgItem(CalculatorView::kFormula);
    struct Case {
        uint32_t button, command;
        const char16_t* inserted;
    } cases[] = {{CalculatorView::kScientific, 32887, u"sin(x)"},
                 {CalculatorView::kStatistics, 32905, u"avg(x)"},
                 {CalculatorView::kSpecial, 32898, u"derivative(5,x)"}};
    for (const Case& k : cases) {
        Type(v, CalculatorView::kFormula, u"f = ");
        // Puts the caret behind "f = ", which is four characters long, as the menu inserts at the
        // selection. With "sin(x)" the placeholder then stands from 8 to 9, with "derivative(5,x)"
        // from 17 to 18.
        formula->Send(gui::EM_SETSEL, 4, 4);
        gui::SetTrackMenuHook([&](gui::MenuTracker& t) { t.Choose(k.command); });
        v.OnFunctionMenu(k.button);
        gui::SetTrackMenuHook(nullptr);
        EXPECT_EQ(formula->GetText(), u"f = " + std::u16string(k.inserted));
        // The argument placeholder is selected for typing over.
        uint32_t lo = 0, hi = 0;
        formula->Send(gui::EM_GETSEL, reinterpret_cast<gui::WPARAM>(&lo), reinterpret_cast<gui::LPARAM>(&hi));
        EXPECT_EQ(formula->GetText().substr(lo, hi - lo), u"x");
    }
    // A click on the popup button itself opens its menu.
    bool opened = false;
    gui::SetTrackMenuHook([&](gui::MenuTracker& t) {
        opened = true;
        t.Cancel();
    });
    gui::Window* scientific = v.GetDlgItem(CalculatorView::kScientific);
    // Uses real mouse messages instead of calling the menu handler, to show that the button itself
    // leads to the menu. The hook cancels, so nothing is inserted and only the flag tells that a
    // menu came up.
    scientific->Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MAKELPARAM(3, 3));
    scientific->Send(gui::WM_LBUTTONUP, 0, gui::MAKELPARAM(3, 3));
    EXPECT_TRUE(opened);
    // Replaces the previous hook and picks the first entry of the list. The second calculation was
    // current before, so finding the first one proves that the choice took effect; the constants'
    // list is tried the same way.
    gui::SetTrackMenuHook([&](gui::MenuTracker& t) { t.Choose(CalculatorView::kCmdCalculationFirst); });
    v.OnCalculationList();
    EXPECT_EQ(v.current, first);
    v.OnNewConstant();
    CalculatorConstant* k1 = v.currentConstant;
    v.OnNewConstant();
    gui::SetTrackMenuHook([&](gui::MenuTracker& t) { t.Choose(CalculatorView::kCmdConstantFirst); });
    v.OnConstantList();
    gui::SetTrackMenuHook(nullptr);
    EXPECT_EQ(v.currentConstant, k1);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kConstName)->GetText(), u"Constant 1");
}

// Every entry of the Special menu inserts a formula that compiles once its placeholder is typed over
// with a measurement's name; random() has no placeholder and compiles as inserted.
TEST_F(CalcWindowTest, EverySpecialTemplateCompilesOnceItsPlaceholderIsFilled) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 40; ++i) points.emplace_back(0.1 * i, std::sin(0.8 * i));
    // The measurement is registered as Temp so that the formulas, once filled in, have a name they
    // can be bound to.
    Data(points, u"Temp");
    CalculatorView& v = Calc();
    gui::Window* formula = v.GetDlgItem(CalculatorView::kFormula);
    const std::u16string placeholder = CalcTestText(vt::kTextCalcPlaceholder);
    // The menu as it opens: every entry's command and text.
    std::vector<std::pair<uint32_t, std::u16string>> entries;
    v.OnNewCalculation();
    // This first pass only reads the menu and cancels it. Taking commands and texts from the menu
    // itself means that a changed entry is tested without touching a table here, while the count
    // of ten below notices an entry that is added or lost.
    gui::SetTrackMenuHook([&](gui::MenuTracker& t) {
        const gui::Menu menu = t.Current();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const uint32_t id = menu.GetMenuItemID(i);
            entries.emplace_back(id, menu.GetMenuString(id, gui::MF_BYCOMMAND));
        }
        t.Cancel();
    });
    v.OnFunctionMenu(CalculatorView::kSpecial);
    gui::SetTrackMenuHook(nullptr);
    ASSERT_EQ(entries.size(), 10u);
    for (const auto& [command, inserted] : entries) {
        SCOPED_TRACE(std::string(inserted.begin(), inserted.end()));
        v.OnNewCalculation();
        Calculation* c = v.current;
        ASSERT_NE(c, nullptr);
        Type(v, CalculatorView::kFormula, u"f = ");
        formula->Send(gui::EM_SETSEL, 4, 4);
        gui::SetTrackMenuHook([&](gui::MenuTracker& t) { t.Choose(command); });
        v.OnFunctionMenu(CalculatorView::kSpecial);
        gui::SetTrackMenuHook(nullptr);
        ASSERT_EQ(formula->GetText(), u"f = " + inserted);
        uint32_t lo = 0, hi = 0;
        formula->Send(gui::EM_GETSEL, reinterpret_cast<gui::WPARAM>(&lo), reinterpret_cast<gui::LPARAM>(&hi));
        if (inserted.find(placeholder) != std::u16string::npos) {
            ASSERT_EQ(formula->GetText().substr(lo, hi - lo), placeholder);
            // Types the measurement's name over the selected placeholder. This works only because
            // the insertion left exactly the placeholder selected, which the assertion before it
            // makes sure of.
            formula->Send(gui::EM_REPLACESEL, 1, reinterpret_cast<gui::LPARAM>(u"Temp"));
        } else {
            // Without a placeholder there is nothing to type over, so only a caret may be left and
            // no selection.
            EXPECT_EQ(lo, hi);
        }
        Enter(v, v, CalculatorView::kFormula);
        const WString typed(formula->GetText().substr(4).c_str());
        // Enter reports no result code, so the same formula is set once more on the calculation to
        // get one. The first four characters, "f = ", are cut off and put back in front; a failure
        // prints the formula with the calculation's own message.
        EXPECT_NE(c->SetFormula(WString((u"f = " + typed.ToU16()).c_str())), Calculation::kFormulaError)
            << std::string(typed.ToU16().begin(), typed.ToU16().end()) << ": "
            << std::string(c->GetMessage().ToU16().begin(), c->GetMessage().ToU16().end());
    }
}

TEST_F(CalcWindowTest, DeletingACalculationLeavesTheStatusLineSayingWhatComesNext) {
    CalculatorView& v = Calc();
    v.OnNewCalculation();
    v.OnNewCalculation();
    Calculation* second = v.current;
    Type(v, CalculatorView::kFormula, u"g = 2*3");
    Enter(v, v, CalculatorView::kFormula);
    v.OnNewCalculation();
    // The third calculation is deleted and the one before it becomes current. The status line must
    // then show that calculation's message and not keep what it said about the deleted one.
    v.OnDeleteCalculation();
    EXPECT_EQ(v.current, second);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kStatus)->GetText(), second->GetMessage().ToU16());
    EXPECT_FALSE(second->GetMessage().IsEmpty());
    // Two more deletions remove the second and the first calculation. With none left the current
    // pointer is null and the status line shows the text for an empty window.
    v.OnDeleteCalculation();
    v.OnDeleteCalculation();
    EXPECT_EQ(v.current, nullptr);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kStatus)->GetText(), CalcTestText(vt::kTextCalcWindowEmpty));
}

TEST_F(CalcWindowTest, ObjectsDeletedBeforeTheChangeNoticeAreNeverShown) {
    CurveFitView& f = Fit();
    f.OnNewFit();
    CurveFit* kept = f.current;
    f.OnNewFit();
    // Deletes through the data manager, behind the window's back, so the view still holds a
    // pointer to the deleted fit. Refresh must look for that pointer among the existing fits
    // before using it, and falls back to the one that is left.
    ASSERT_EQ(dm_.DeleteCurveFit(f.current), 0);
    f.Refresh();
    EXPECT_EQ(f.current, kept);
    CalculatorView& v = Calc();
    v.OnNewCalculation();
    Calculation* first = v.current;
    v.OnNewCalculation();
    ASSERT_EQ(dm_.DeleteCalculation(v.current), 0);
    v.Refresh();
    EXPECT_EQ(v.current, first);
    v.OnNewConstant();
    // The only constant is deleted, so there is none to fall back to: the pointer becomes null and
    // the name field is emptied.
    ASSERT_EQ(dm_.DeleteConstant(v.currentConstant), 0);
    v.RefreshConstants();
    EXPECT_EQ(v.currentConstant, nullptr);
    EXPECT_EQ(v.GetDlgItem(CalculatorView::kConstName)->GetText(), u"");
}

TEST_F(CalcWindowTest, ThePictureShowsTheModelsEquationOrTheEmptyFrame) {
    CurveFitView& f = Fit();
    // Reduces the picture to its width and the colour of one pixel, which is enough to tell one
    // picture from another. Without a bitmap it gives width 0, so the checks for 160 also prove
    // that there is one.
    auto image = [&] {
        auto* b = reinterpret_cast<const gui::Bitmap*>(
            f.GetDlgItem(CurveFitView::kPicture)->Send(gui::STM_GETIMAGE, gui::IMAGE_BITMAP));
        return b && !b->IsNull() ? std::pair{b->Width(), b->GetPixel(80, 24)} : std::pair{0, gui::COLORREF(0)};
    };
    EXPECT_EQ(image().first, 160);  // no fit: the empty frame
    const gui::COLORREF empty = image().second;
    f.OnNewFit();
    EXPECT_EQ(image().first, 160);
    bool differs = false;
    // Three models are tried and one difference is enough, because an equation may leave the
    // examined pixel in the background colour.
    for (int model : {1, 9, 14}) {
        f.current->SetModel(model);
        f.Refresh();
        differs = differs || image().second != empty;
    }
    EXPECT_TRUE(differs);
}

TEST_F(CalcWindowTest, ToolButtonsShowTheirPicturesAndTheTwoStateOnesToggle) {
    CalculatorView& v = Calc();
    CurveFitView& f = Fit();
    using C = CalculatorView;
    using F = CurveFitView;
    struct Case {
        gui::Window* form;
        uint32_t id;
        bool pressedPicture, disabledPicture;
    } cases[] = {
        {&v, C::kAccept, false, true},      {&v, C::kNew, false, true},          {&v, C::kDelete, false, true},
        {&v, C::kAlign, true, false},       {&v, C::kPanelToggle, false, false}, {&v, C::kConstNew, false, true},
        {&v, C::kConstDelete, false, true}, {&v, C::kConstAccept, false, true},  {&f, F::kNew, false, true},
        {&f, F::kDelete, false, true},      {&f, F::kFit, false, true}};
    for (const Case& k : cases) {
        auto* b = dynamic_cast<CalcToolButton*>(k.form->GetDlgItem(k.id));
        ASSERT_NE(b, nullptr) << k.id;
        // Slot 0 holds the normal picture, 1 the pressed and 3 the disabled one. Both presence and
        // absence are checked, so a button that gains or loses a picture fails until the table is
        // changed with it.
        EXPECT_FALSE(b->bitmaps[0].IsNull()) << k.id;
        EXPECT_EQ(!b->bitmaps[1].IsNull(), k.pressedPicture) << k.id;
        EXPECT_EQ(!b->bitmaps[3].IsNull(), k.disabledPicture) << k.id;
        EXPECT_EQ(b->outlined, k.id == C::kAccept || k.id == F::kFit) << k.id;  // the default buttons
    }
    std::vector<std::pair<gui::Window*, uint32_t>> arrows = {{&v, C::kList}, {&v, C::kConstList}, {&f, F::kFitList}};
    // The ten kind buttons have consecutive ids, counted up from the first.
    for (uint32_t i = 0; i < 10; ++i) arrows.emplace_back(&v, C::kKindButtons + i);
    for (auto [form, id] : arrows) EXPECT_FALSE(gui::GetControlIcon(form->GetDlgItem(id)).IsNull()) << id;

    // The alignment toggle: on after a yes, back off after a no, then off by a second click.
    v.OnNewCalculation();
    gui::Window* align = v.GetDlgItem(C::kAlign);
    // The answer must be queued before the click, because the question is asked while the click is
    // being handled. Answer 1 is yes and 2 is no; no answer is queued for the click that switches
    // the alignment off.
    ui_.answers.push_back(1);
    align->Send(gui::BM_CLICK);
    EXPECT_EQ(align->Send(gui::BM_GETCHECK), gui::BST_CHECKED);
    EXPECT_EQ(v.current->GetAlignmentMode(), Calculation::kAlignByIndex);
    align->Send(gui::BM_CLICK);
    EXPECT_EQ(align->Send(gui::BM_GETCHECK), gui::BST_UNCHECKED);
    EXPECT_EQ(v.current->GetAlignmentMode(), Calculation::kAlignInterpolate);
    // After a no the button has to come back up by itself. Otherwise it would show alignment by
    // index while the calculation still interpolates.
    ui_.answers.push_back(2);
    align->Send(gui::BM_CLICK);
    EXPECT_EQ(align->Send(gui::BM_GETCHECK), gui::BST_UNCHECKED);
    EXPECT_EQ(v.current->GetAlignmentMode(), Calculation::kAlignInterpolate);
    // The panel toggle opens and closes the constants panel.
    gui::Window* panel = v.GetDlgItem(C::kPanelToggle);
    ASSERT_FALSE(v.panelOpen);
    panel->Send(gui::BM_CLICK);
    EXPECT_TRUE(v.panelOpen);
    EXPECT_EQ(panel->Send(gui::BM_GETCHECK), gui::BST_CHECKED);
    panel->Send(gui::BM_CLICK);
    EXPECT_FALSE(v.panelOpen);
}

namespace {

// The data manager's dialogs answered by the test: the publisher list chooses a given data set, the
// measurement properties sheet renames the publisher, its first data set and dimension 1's units.
class CalcScriptedDialogs : public OptionSheetDialogs {
public:
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    // Hands out the preset publisher and data set as if the user had picked them. With no
    // publisher set it returns false, which stands for a cancelled dialog.
    bool ChoosePublisher(int, Publisher*, Publisher*& p, DataStore*& ds) override {
        p = publisher;
        ds = dataSet;
        return publisher != nullptr;
    }
    // Only the looks: the first data set's colour and symbol and the publisher's one colour and one
    // symbol, no name.
    bool looksOnly = false;
    // Changes the record in place, as the properties sheet would, and returns true for OK. What
    // reaches the publisher afterwards is the calling window's work, and that is what the tests
    // look at.
    bool EditMeasurementProperties(const WString&, int, MeasurementProperties& record) override {
        if (looksOnly) {
            record.dataSetStyles[0].colour = 0x123456;
            record.dataSetStyles[0].symbol = u'x';
            record.ownColour = 1;
            record.colour = 0x654321;
            record.ownSymbol = 1;
            record.symbol = u'+';
            return true;
        }
        const std::u16string name = u"Renamed", units = u"V", run = u"Trial";
        // The array is cleared before the new name is copied in, because the copy adds no closing
        // zero and the end of a longer old name would otherwise remain behind it.
        std::fill(std::begin(record.description.name), std::end(record.description.name), u'\0');
        std::copy(name.begin(), name.end(), record.description.name);
        std::copy(units.begin(), units.end(), record.dimensions[1].units);
        std::fill(std::begin(record.dataSetStyles[0].name), std::end(record.dataSetStyles[0].name), u'\0');
        std::copy(run.begin(), run.end(), record.dataSetStyles[0].name);
        // Marks the first data set's name as changed by the user. The looks-only branch leaves
        // this mark alone, and the tests then expect the name to stay.
        record.nameChanged[0] = 1;
        return true;
    }
};

}  // namespace

TEST_F(CalcWindowTest, DataSetKindAsksAboutOtherRunsAndPropertiesGoBackToTheCalculation) {
    DataPublisher* m = Data({{0, 1}, {1, 2}});
    CalcScriptedDialogs dialogs;
    dialogs.publisher = m;
    dialogs.dataSet = m->GetDataSet(0);
    // The data manager keeps a pointer to this local object, so it is set back to null at the end
    // of the test, before the object goes out of scope.
    dm_.SetToolWindows(&dialogs);
    CalculatorView& v = Calc();
    v.OnNewCalculation();
    Calculation* c = v.current;
    Type(v, CalculatorView::kFormula, u"f = 2*y");
    Enter(v, v, CalculatorView::kFormula);
    struct Case {
        int answer;
        DataStore* expected;
    } cases[] = {{1, m->GetDataSet(0)}, {2, nullptr}};
    for (const Case& k : cases) {
        // The choice of a data set is followed by a question, so its answer is queued first. After
        // answer 1 the variable holds the chosen data set; after 2 it holds the publisher with a
        // null data set and so isn't tied to that one run.
        ui_.answers.push_back(k.answer);
        KindMenu(v, 0, CalculatorView::kCmdKindDataSet);
        EXPECT_EQ(Var(c, u"y").kind, CalcVarMeasurement);
        EXPECT_EQ(Var(c, u"y").publisher, m);
        EXPECT_EQ(Var(c, u"y").dataSet, k.expected) << k.answer;
    }
    ASSERT_NE(c->GetDataSet(0), nullptr);
    v.OnMeasurementProperties();
    // The changes must land on the calculation and not on the measurement it reads: its name, the
    // units of its result column and the name of its first data set.
    EXPECT_EQ(std::u16string(c->Description().name), u"Renamed");
    EXPECT_EQ(std::u16string(c->Dimension(1).units), u"V");
    EXPECT_EQ(c->GetDataSet(0)->GetName(), WString(u"Trial"));
    dm_.SetToolWindows(nullptr);
}

// The calculator's and the curve fit's measurement properties keep colour and symbol edits of a data
// set that was not renamed, and the publisher's one colour and one symbol.
TEST_F(CalcWindowTest, MeasurementPropertiesKeepLooksEditsInBothWindows) {
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}});
    CalcScriptedDialogs dialogs;
    dialogs.looksOnly = true;
    dialogs.publisher = m;
    dialogs.dataSet = m->GetDataSet(0);
    dm_.SetToolWindows(&dialogs);
    CalculatorView& calc = Calc();
    calc.OnNewCalculation();
    Type(calc, CalculatorView::kFormula, u"f = 2*y");
    Enter(calc, calc, CalculatorView::kFormula);
    ui_.answers.push_back(1);
    KindMenu(calc, 0, CalculatorView::kCmdKindDataSet);
    CurveFitView& fit = Fit();
    CurveFit* fitted = fit.FitFromDisplay(m, m->GetDataSet(0), kModelLinear);
    ASSERT_NE(fitted, nullptr);
    // Pairs each window with the publisher its properties belong to and the call that opens them,
    // so one loop checks both. The functions hold references to the views, which outlive the
    // table.
    struct Case {
        const char* window;
        Publisher* publisher;
        std::function<void()> open;
    } cases[] = {{"calculator", calc.current, [&] { calc.OnMeasurementProperties(); }},
                 {"curve fit", fitted, [&] { fit.OnMeasurementProperties(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_NE(c.publisher->GetDataSet(0), nullptr);
        const WString name = c.publisher->GetDataSet(0)->GetName();
        c.open();
        // The data set is fetched again after the properties were applied, rather than reusing one
        // from before the call. Its colour and symbol must be the new ones while its name equals
        // the one noted beforehand.
        DataStore* set = c.publisher->GetDataSet(0);
        EXPECT_EQ(set->GetColour(), COLORREF(0x123456));
        EXPECT_EQ(set->GetSymbol(), u'x');
        EXPECT_EQ(set->GetName(), name);
        EXPECT_TRUE(c.publisher->HasOwnColour());
        EXPECT_EQ(c.publisher->GetOwnColour(), COLORREF(0x654321));
        EXPECT_TRUE(c.publisher->HasOwnSymbol());
        EXPECT_EQ(c.publisher->GetOwnSymbol(), u'+');
    }
    // Lets go of the local dialogs before they are destroyed.
    dm_.SetToolWindows(nullptr);
}
