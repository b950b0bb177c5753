// The Digits app: box layouts and fonts, values that fall back to the last one shown and shrink to fit,
// the choosers behind the titles, live readings on the stepped tick, and its state record.
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/digits_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/ui/app_factory.h"
#include "readout_fixture.h"

namespace {

using fw::DigitsApp;
using fwtest::FilledSource;

// Each test feeds a DigitsApp in-memory sources and then checks its box records, its child windows
// and the pixels it draws. The fixture makes the app the current window for the length of a test
// and hands out sources whose latest value is known, so a test can predict what a box shows.
// Sources go in through SetSources, a command or a loaded record; the boxes that result are read
// straight from the app's fields. Two tests replace hooks in Readouts() to answer the source
// chooser and to count live reads, so neither a dialog nor a sensor is needed.
class FwDigitsApp : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        ASSERT_TRUE(app.Create(fw::AppClientRect(), false));
        fw::CurrentWindow() = &app;
    }
    void TearDown() override {
        // The app is a member and outlives this call, so the global pointer must leave it here,
        // before the base fixture cleans up and the app is destroyed.
        fw::CurrentWindow() = &base;
        ReadoutTest::TearDown();
    }
    // A source named `name` whose current run ends with `value`.
    FilledSource* Source(const char16_t* name, const char16_t* units, float value) {
        // Held by unique_ptr so the raw pointers given to the app stay valid when the vector
        // grows.
        sources.push_back(std::make_unique<FilledSource>(name, units));
        sources.back()->Add(1, 0, value);
        return sources.back().get();
    }
    std::string Value(int f) { return app.boxes[f].lastValue.ToUtf8(); }

    // Declared before the app: members are destroyed in reverse order, so the app goes first,
    // while the sources it points to still exist.
    std::vector<std::unique_ptr<FilledSource>> sources;
    DigitsApp app;
};

TEST_F(FwDigitsApp, EightBoxesInTwoColumnsThenTwoInOne) {
    const char16_t* names[] = {u"Temperature", u"Pressure", u"Light",   u"Sound",
                               u"pH",          u"Voltage",  u"Current", u"Force"};
    fw::DigitsRange range;
    // Values run from -3 in steps of 1.5 up to 7.5, so negative, zero and fractional readings all
    // appear.
    for (int i = 0; i < 8; ++i) range.push_back(Source(names[i], u"u", float(i) * 1.5f - 3));
    app.SetSources(range);
    EXPECT_TRUE(app.modified);
    ASSERT_EQ(app.boxCount, 8);
    const fw::GuiRect client = app.GetClientRect();
    // A margin of 5 pixels on each side is taken off before the area is divided among the boxes.
    const int W = client.width - 10, H = client.height - 10;
    for (int f = 0; f < 8; ++f) {
        const fw::DigitsSlot& b = app.boxes[f];
        EXPECT_EQ(b.valueFont, 1) << f;
        // Boxes fill row by row: box 5 is in column 5 % 2 = 1 and row 5 / 2 = 2, so it starts at 5
        // + W / 2 across and 5 + 2 * (H / 4) down.
        EXPECT_EQ(b.titleBand.x, 5 + (W / 2) * (f % 2)) << f;
        EXPECT_EQ(b.titleBand.y, 5 + (H / 4) * (f / 2)) << f;
        EXPECT_EQ(b.titleBand.width, W / 2 - 2) << f;
        // Measured from the top of the title to the bottom of the value, a box is 5 pixels shorter
        // than its row, which keeps the rows apart.
        EXPECT_EQ(b.valueArea.y + b.valueArea.height - b.titleBand.y, H / 4 - 5) << f;
        EXPECT_EQ(b.name.ToUtf8(), fw::WString(names[f]).ToUtf8()) << f;
        EXPECT_EQ(b.units.ToUtf8(), "(u)") << f;
        // Each box owns two child ids, 100 + 2f and 101 + 2f, so box 7 has 114 and 115. The
        // commands sent in later tests use the even one.
        EXPECT_NE(app.children.FindById(uint16_t(100 + 2 * f)), nullptr) << f;
        EXPECT_NE(app.children.FindById(uint16_t(101 + 2 * f)), nullptr) << f;
    }
    EXPECT_TRUE(Matches("digits", "eight"));
    EXPECT_TRUE(app.OnMenuCommand(DigitsApp::kCommandTwo, false));
    ASSERT_EQ(app.boxCount, 2);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(app.boxes[f].valueFont, 4) << f;
        EXPECT_EQ(app.boxes[f].titleBand.x, 5) << f;
        EXPECT_EQ(app.boxes[f].titleBand.width, W) << f;
        EXPECT_EQ(app.boxes[f].titleBand.y, 5 + (H / 2) * f) << f;
    }
    EXPECT_EQ(app.boxes[2].source, nullptr) << "boxes past the count are emptied";
    // 104 is the first id of box 2, so going down to two boxes must also remove the children of
    // the dropped ones.
    EXPECT_EQ(app.children.FindById(104), nullptr);
    EXPECT_TRUE(Matches("digits", "two"));
}

TEST_F(FwDigitsApp, SourceListsMadeEvenAndAtMostEight) {
    const struct {
        int given;
        // An odd count is rounded down (3 gives 2, 7 gives 6), a single source still gets two
        // boxes, and 10 is cut to 8.
        int boxes;
    } cases[] = {{3, 2}, {1, 2}, {4, 4}, {7, 6}, {10, 8}};
    // One app takes all the lists in turn, so leftovers would show: after the list of three, the
    // list of one must empty box 1 again.
    for (const auto& c : cases) {
        fw::DigitsRange range;
        for (int i = 0; i < c.given; ++i) range.push_back(Source(u"T", u"C", float(i)));
        app.SetSources(range);
        EXPECT_EQ(app.boxCount, c.boxes) << c.given;
        // The smaller of the two counts decides which boxes are filled. With 1 given, box 1 exists
        // but has no source; with 3 given, the third source is dropped.
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(app.boxes[f].source, f < std::min(c.given, c.boxes) ? range[size_t(f)] : nullptr)
                << c.given << " box " << f;
        for (int f = c.boxes; f < 8; ++f)
            EXPECT_EQ(app.boxes[f].name, fw::WString(fw::GetUiText(fw::texts::kTextSymbol561)))
                << c.given << " box " << f;
    }
}

TEST_F(FwDigitsApp, ValuesKeepTheLastOneAndShrinkStepByStep) {
    FilledSource* t = Source(u"Temperature", u"C", 21.5f);
    FilledSource* wide = Source(u"Count", u"", -1234567.0f);
    app.SetSources({t, wide});
    const std::string first = Value(0);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.find("21"), 0u) << first;
    // A failed read keeps the value on display.
    t->runs.clear();
    // A copy of the whole frame buffer, because a failed read must leave the pixels alone as well
    // as the stored text.
    const std::vector<uint8_t> before(fw::FrameBuffer(), fw::FrameBuffer() + fw::kLcdBytes);
    app.DrawValue(0, app.boxes[0].run);
    EXPECT_EQ(Value(0), first);
    EXPECT_EQ(std::vector<uint8_t>(fw::FrameBuffer(), fw::FrameBuffer() + fw::kLcdBytes), before);
    // The wide value lowers its font one step per drawing until it fits (or font 1).
    app.Layout(2, false);
    std::vector<int> fonts{app.boxes[1].valueFont};
    // Four drawings are enough to settle: from font 4 down to font 1 there are at most three
    // steps.
    for (int i = 0; i < 4; ++i) {
        app.DrawValue(1, app.boxes[1].run);
        fonts.push_back(app.boxes[1].valueFont);
    }
    ASSERT_EQ(fonts.front(), 4);
    for (size_t i = 1; i < fonts.size(); ++i) EXPECT_LE(fonts[i - 1] - fonts[i], 1) << i;
    EXPECT_LT(fonts.back(), 4) << "too wide for font 4";
    fw::GuiCanvas c;
    c.SelectFont(fonts.back());
    // The text must leave 6 pixels of the value area free, unless font 1 is reached, where
    // shrinking ends whatever the width.
    EXPECT_TRUE(fonts.back() == 1 || c.TextWidth(app.boxes[1].lastValue.c_str()) <= app.boxes[1].valueArea.width - 6);
    EXPECT_TRUE(Matches("digits", "shrunk"));
}

TEST_F(FwDigitsApp, ClearInputOnlyForABoxWithASource) {
    FilledSource* a = Source(u"A", u"V", 1);
    FilledSource* b = Source(u"B", u"V", 2);
    // Static so that the hook below can use them without captures; cleared first because statics
    // keep their contents if the test is run again in the same process.
    static std::vector<bool> offered;
    static fw::DataSourceChoice answer;
    offered.clear();
    fw::Readouts().chooseDataSource = [](uint16_t, fw::LoggerDataSource*, bool clear) {
        offered.push_back(clear);
        return answer;
    };
    app.SetSources({a, nullptr});
    app.SetFocus(100);
    answer = {fw::DataSourceChoice::kDismissed, nullptr};
    // 102 is the title of box 1, which is empty, so clearing is not offered. The dismissed choice
    // leaves it empty, which is why the second call records false too.
    EXPECT_TRUE(app.OnCommand(102));
    answer = {fw::DataSourceChoice::kChosen, b};
    EXPECT_TRUE(app.OnCommand(102));
    EXPECT_EQ(app.boxes[1].source, b);
    EXPECT_EQ(app.boxes[1].name.ToUtf8(), "B");
    app.SetFocus(100);
    answer = {fw::DataSourceChoice::kCleared, nullptr};
    // Box 0 still has its source, so this is the one call in which clearing is offered.
    EXPECT_TRUE(app.OnCommand(100));
    EXPECT_EQ(app.boxes[0].source, nullptr);
    EXPECT_TRUE(app.boxes[0].units.IsEmpty());
    EXPECT_EQ(offered, (std::vector<bool>{false, false, true}));
    app.SetFocus(100);
    // 106 would be box 3 while two boxes exist: the command counts as handled, yet the chooser is
    // not opened and the record stays at three calls.
    EXPECT_TRUE(app.OnCommand(106)) << "a box past the count";
    EXPECT_EQ(offered.size(), 3u);
}

TEST_F(FwDigitsApp, LiveValuesEveryHalfSecondStartingSensorsOnce) {
    FilledSource* t = Source(u"T", u"C", 5);
    // The live run holds a different value from run 1, so the final check can tell which of the
    // two is on display.
    t->Add(fw::kLiveRun, 0, 7.25f);
    static std::vector<bool> reads;
    reads.clear();
    fw::Readouts().readLiveValues = [](bool start) { reads.push_back(start); };
    app.SetSources({t, nullptr});
    app.OnActivate();
    // Twelve steps of 100 make 1200 ms, enough for two half-second reads but not a third. The
    // first read asks for the sensors to start, the second does not.
    for (int i = 0; i < 12; ++i) {
        Step(100);
        app.OnIdle();
    }
    EXPECT_EQ(reads, (std::vector<bool>{true, false}));
    EXPECT_EQ(Value(0).find("7.2"), 0u) << Value(0);
}

TEST_F(FwDigitsApp, RecordBytesAndReopening) {
    FilledSource* a = Source(u"A", u"V", 1);
    FilledSource* b = Source(u"B", u"V", 2);
    // Gives b a current run other than 1, so the record has to carry the run of each box and not a
    // constant.
    b->current = 3;
    b->Add(3, 0, 4);
    app.SetSources({a, nullptr, b, nullptr});
    fw::RecordSink sink;
    EXPECT_EQ(app.SaveState(sink), 0);
    EXPECT_FALSE(app.modified);
    fw::RecordSink want;
    fw::FirmwareTaggedFile* w = want.GetStore();
    w->WriteLong(0, 4);
    // Field 0 holds the box count, then each box follows as a nested record of source handle and
    // run. An empty box is written as -1 and 0, which keeps the later boxes in their places.
    const int32_t boxes[4][2] = {{int32_t(a->handle()), 1}, {-1, 0}, {int32_t(b->handle()), 3}, {-1, 0}};
    for (const auto& box : boxes) {
        fw::RecordSink child;
        child.GetStore()->WriteLong(0, box[0]);
        child.GetStore()->WriteLong(1, box[1]);
        want.WriteNested(1, child);
    }
    EXPECT_EQ(Bytes(sink.GetStore()), Bytes(w));

    Reader reader(sink.GetStore());
    DigitsApp reopened;
    ASSERT_TRUE(reopened.Create(fw::AppClientRect(), false));
    EXPECT_EQ(reopened.LoadState(reader.sink), 0);
    EXPECT_EQ(reopened.boxCount, 4);
    // Loading marks the state as one to be saved again, but not as modified.
    EXPECT_TRUE(reopened.saveState);
    EXPECT_FALSE(reopened.modified);
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(reopened.boxes[f].source, app.boxes[f].source) << f;
        EXPECT_EQ(reopened.boxes[f].run, app.boxes[f].run) << f;
        EXPECT_EQ(reopened.boxes[f].name.ToUtf8(), app.boxes[f].name.ToUtf8()) << f;
    }

    // Headers only: the markers and records without the data fields.
    fw::SetHeadersOnlySave(true);
    fw::RecordSink headers;
    app.SaveState(headers);
    fw::RecordSink wantHeaders;
    // In a headers-only save four empty nested records remain, and the count field is gone as
    // well.
    for (int f = 0; f < 4; ++f) {
        fw::RecordSink child;
        wantHeaders.WriteNested(1, child);
    }
    EXPECT_EQ(Bytes(headers.GetStore()), Bytes(wantHeaders.GetStore()));
}

TEST_F(FwDigitsApp, DamagedBoxCountsBecomeTheNearestValidOne) {
    const struct {
        bool present;
        int32_t stored;
        int want;
    } cases[] = {{false, 0, 2}, {true, 0, 2}, {true, -7, 2}, {true, 3, 4}, {true, 7, 8}, {true, 9, 8}, {true, 1000, 8}};
    for (const auto& c : cases) {
        fw::RecordSink sink;
        if (c.present) sink.GetStore()->WriteLong(0, c.stored);
        Reader reader(sink.GetStore());
        DigitsApp loaded;
        ASSERT_TRUE(loaded.Create(fw::AppClientRect(), false));
        EXPECT_EQ(loaded.LoadState(reader.sink), 0) << c.stored;
        EXPECT_EQ(loaded.boxCount, c.want) << c.stored;
    }
}

TEST_F(FwDigitsApp, TheFactoryMakesItAndShowDigitsFillsIt) {
    fw::RegisterDigitsApp();
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppDigits);
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->showRange, nullptr);
    std::unique_ptr<fw::GuiWindow> w(cls->create());
    ASSERT_TRUE(w->Create(fw::AppClientRect(), false));
    cls->showRange(w.get(), {Source(u"A", u"V", 1), Source(u"B", u"V", 2)});
    EXPECT_EQ(static_cast<DigitsApp*>(w.get())->boxCount, 2);
    // The registry outlives the test, so an empty entry takes the place of the registered class.
    fw::RegisterAppWindow(fw::kAppDigits, {});
}

}  // namespace
