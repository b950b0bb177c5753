// The Meter display's settings saved and restored through the display: the vertical scale keeps its
// orientation, the degree circle its 0 to 360, and the active input its place.
#include <string>

#include "base/TaggedFile.h"
#include "display/DisplayTestFixture.h"
#include "meter_test_support.h"
#include "platform/gui/dialog.h"

namespace meter_test {
namespace {

namespace gui = platform::gui;

class MeterState : public MeterFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        MeterFixture::TearDown();
    }
    static gui::Dialog* Page(gui::Dialog& d) { return display_test::ShownPage(d); }
    static void Command(gui::Window* dialog, int id, uint32_t code) { display_test::SendCommand(dialog, id, code); }
    static void Click(gui::Window* dialog, int id, bool on) {
        static_cast<gui::Dialog*>(dialog)->CheckDlgButton(uint32_t(id), on ? 1 : 0);
        Command(dialog, id, gui::BN_CLICKED);
    }
    static std::string Text(gui::Dialog* page, int id) {
        return WString(page->GetDlgItemText(uint32_t(id)).c_str()).ToUtf8();
    }
    std::vector<int> Keys() const {
        std::vector<int> keys;
        for (const auto& b : services.buttons) keys.push_back(b.record.key);
        return keys;
    }
};

TEST_F(MeterState, RestoredSettingsKeepEachStylesFormOfTheScale) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Barometer", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    meter->optionsForAll = 0;
    meter->SetActiveInput(meter->inputs[0]);
    meter->ToolBarCommand(1710, 0);  // input 0: the vertical scale, limits exchanged
    meter->SetActiveInput(meter->inputs[1]);
    meter->ToolBarCommand(1709, 0);  // input 1: the degree circle
    meter->inputs[0].labelPositions[1][0] = 0.3;
    const double low0 = meter->inputs[0].scales[1].low, high0 = meter->inputs[0].scales[1].high;
    ASSERT_GT(low0, high0);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, true), 0);
    ASSERT_EQ(meter->SaveState(&record), 0);

    // A new display with the same inputs reads it back.
    meter->RemoveInput(1);
    meter->RemoveInput(0);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b, 1), 1);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    TaggedFile saved;
    ASSERT_EQ(saved.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(meter->RestoreState(&saved), 0);
    const MeterInput &in0 = meter->inputs[0], &in1 = meter->inputs[1];
    EXPECT_EQ(in0.options.dialStyle, DialStyle::Vertical);
    EXPECT_EQ(in0.scales[1].low, low0);  // still exchanged: values grow upwards
    EXPECT_EQ(in0.scales[1].high, high0);
    EXPECT_EQ(in0.labelPositions[1][0], 0.3);
    EXPECT_EQ(in1.options.dialStyle, DialStyle::DegreeCircle);
    EXPECT_EQ(in1.scales[1].low, 0);
    EXPECT_EQ(in1.scales[1].high, 360);
    EXPECT_EQ(meter->activeInput, &meter->inputs[1]);
    EXPECT_EQ(meter->optionsForAll, 0);
    PaintAll();
    EXPECT_TRUE(Save("meter_restored.png"));
}

// Showing the dial page and confirming writes the scale as the edits show it: two equal texts are moved
// apart, an angle is rounded as shown.
TEST_F(MeterState, TheDialPageWritesTheScaleAsItShowsIt) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    in.formats[1].SetNotation(1);
    in.formats[1].SetDigits(2);
    in.scales[1].low = 0.001, in.scales[1].high = 0.004;
    MeterDisplay::SetDialStyle(in, in.options.dialStyle, DialStyle::FreeArc, 12.5, 200);
    std::string high, low, upper;
    bool anglesOn = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_EQ(meter->CurrentDialog(), 30);
        display_test::ChooseTab(d, 1);
        gui::Dialog* page = Page(d);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(meter->CurrentDialog(), 31);
        high = Text(page, 236), low = Text(page, 237), upper = Text(page, 239);
        anglesOn = page->Item(239)->IsEnabled();
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(meter->EditSettings(0), 0);
    EXPECT_EQ(high, "0.00");
    EXPECT_EQ(low, "0.00");
    EXPECT_EQ(upper, "13");
    EXPECT_TRUE(anglesOn);
    EXPECT_DOUBLE_EQ(in.scales[1].low, -0.01);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 0.01);
    EXPECT_DOUBLE_EQ(in.options.highEndAngle, 13);
    EXPECT_EQ(meter->CurrentDialog(), 0);
    // Cancel changes nothing.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        display_test::ChooseTab(d, 1);
        Click(Page(d), 217, true);
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(meter->EditSettings(0), 4);
    EXPECT_EQ(in.options.dialStyle, DialStyle::FreeArc);
}

// The dial page's numbers, typed key by key, are judged as a whole: a text that is no number, or an
// angle outside -360 to 360, is refused with a message naming the field (on leaving it and at OK), the
// text stays and the dial is unchanged; no prefix of a text is ever taken.
TEST_F(MeterState, TheDialNumbersAreJudgedAsAWhole) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    struct Case {
        int id;
        const char16_t* typed;
        bool accepted;
        double value;  // the field's value after the dialog
    } cases[] = {
        {237, u"abc", false, 0},      {237, u"1,5", false, 0},   {237, u"-0", true, 0},
        {237, u"-2.5", true, -2.5},   {236, u"1e999", false, 5}, {236, u"", false, 5},
        {236, u"12.75", true, 12.75}, {239, u"400", false, 90},  {239, u"45", true, 45},
        {238, u"1e999", false, 270},  {238, u"-0", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " in " + std::to_string(c.id));
        in.scales[1].low = 0, in.scales[1].high = 5;
        MeterDisplay::SetDialStyle(in, in.options.dialStyle, DialStyle::FreeArc, 90, 270);
        const display_test::TypedNumber r = display_test::TypeNumber([&] { meter->EditSettings(0); }, 1, c.id, c.typed);
        EXPECT_EQ(r.accepted, c.accepted);
        const double now = c.id == 237   ? in.scales[1].low
                           : c.id == 236 ? in.scales[1].high
                           : c.id == 239 ? in.options.highEndAngle
                                         : in.options.lowEndAngle;
        EXPECT_DOUBLE_EQ(now, c.value);
        if (c.accepted) {
            EXPECT_TRUE(r.messages.empty());
            continue;
        }
        EXPECT_EQ(r.textKept, c.typed);
        const char16_t* name = c.id == 237   ? u"\"Scale from\""
                               : c.id == 236 ? u"\"to\""
                               : c.id == 239 ? u"\"Upper end at\""
                                             : u"\"Lower end at\"";
        ASSERT_EQ(r.messages.size(), 2u);
        for (const std::u16string& m : r.messages) EXPECT_NE(m.find(name), std::u16string::npos);
    }
}

// The degree circle chosen on the dial page goes to the chosen input only, or with "apply to all" checked
// to every input; the time list shows only for time data.
TEST_F(MeterState, TheDialogAppliesToTheChosenInputOrToAll) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Gauge", kTemperature, kPressure, {{20, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    bool timeList[2] = {};
    const auto degreeCircle = [&](bool all) {
        return [&, all](gui::Dialog& d) {
            timeList[0] = Page(d)->Item(222)->IsVisible();
            // The first input chosen in the list: its options show; its measurement 0 is a time.
            d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 0);
            Command(&d, 259, gui::CBN_SELCHANGE);
            timeList[1] = Page(d)->Item(222)->IsVisible();
            display_test::ChooseTab(d, 1);
            Click(Page(d), 219, true);
            Click(&d, 266, all);
            Command(&d, gui::IDOK, gui::BN_CLICKED);
        };
    };
    ASSERT_EQ(meter->activeInput, &meter->inputs[1]);
    gui::SetModalDialogHook(degreeCircle(false));
    ASSERT_EQ(meter->EditSettings(0), 0);
    EXPECT_FALSE(timeList[0]);  // the gauge's measurement 0 is no time
    EXPECT_TRUE(timeList[1]);
    EXPECT_EQ(meter->optionsForAll, 0);
    const MeterInput &in0 = meter->inputs[0], &in1 = meter->inputs[1];
    EXPECT_EQ(in0.options.dialStyle, DialStyle::DegreeCircle);
    EXPECT_EQ(in0.scales[1].low, 0);
    EXPECT_EQ(in0.scales[1].high, 360);
    EXPECT_EQ(in0.options.highEndAngle, 0);
    EXPECT_EQ(in0.options.lowEndAngle, 360);
    EXPECT_EQ(in1.options.dialStyle, DialStyle::ThreeQuarter);
    EXPECT_EQ(in1.options.timeFormat, 0);
    gui::SetModalDialogHook(degreeCircle(true));
    ASSERT_EQ(meter->EditSettings(0), 0);
    EXPECT_EQ(meter->optionsForAll, 1);
    EXPECT_EQ(in1.options.dialStyle, DialStyle::DegreeCircle);
    EXPECT_EQ(in1.scales[1].low, 0);
    EXPECT_EQ(in1.scales[1].high, 360);
    PaintAll();
    EXPECT_TRUE(Save("meter_dialog_degree_circle.png"));
}

// The tool-bar page: a switch turned off takes its button from the bar; a dialog that changes no switch
// leaves the bar as it is.
TEST_F(MeterState, TheToolBarPageRebuildsTheBarOnlyWhenASwitchChanged) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    gui::SetModalDialogHook([&](gui::Dialog& d) { Command(&d, gui::IDOK, gui::BN_CLICKED); });
    log.clear();
    ASSERT_EQ(meter->EditSettings(0), 0);
    EXPECT_EQ(Count("svc:ClearToolBar"), 0);
    bool chooserOff = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        display_test::ChooseTab(d, 2);
        EXPECT_EQ(meter->CurrentDialog(), 11);
        chooserOff = !d.Item(259)->IsEnabled() && !d.Item(266)->IsEnabled();
        Click(Page(d), 211, false);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(meter->EditSettings(0), 0);
    EXPECT_TRUE(chooserOff);
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    EXPECT_EQ(meter->buttonRemove, 0);
    EXPECT_EQ(Keys(), (std::vector<int>{10, 17}));
}

// The defaults of new Meters: the dialog in mode 9 without the chooser; OK rewrites the record, which a new
// display reads into the options of its first input.
TEST_F(MeterState, PreferencesRewriteTheDefaultsOfNewMeters) {
    TaggedFile defaults;
    ASSERT_EQ(defaults.Create(0, true), 0);
    bool chooserShown = true;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        chooserShown = d.Item(259)->IsVisible() || d.Item(266)->IsVisible();
        // The dial page first: opening it takes the options back from the input.
        display_test::ChooseTab(d, 1);
        Click(Page(d), 217, true);
        display_test::ChooseTab(d, 0);
        Click(Page(d), 201, false);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    auto prefs = std::make_unique<TestMeter>();
    display_test::PreferenceStubServices stub;
    ASSERT_EQ(prefs->EditPreferences(&defaults, &stub), 0);
    EXPECT_FALSE(chooserShown);
    EXPECT_EQ(defaults.CountFields(kMeterInputRecordTag), 1u);

    auto fresh = std::make_unique<TestMeter>();
    platform::Rect r{0, 0, 230, 270};
    ASSERT_EQ(fresh->Initialize(&services, &GetAppearanceManager(), &r, window.get(), &defaults, 0), 0);
    services.display = fresh.get();
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    int32_t id = -1;
    ASSERT_EQ(fresh->AddInput(&a.handle, &id, 0), 0);
    EXPECT_EQ(fresh->inputs[0].options.showSymbol, 0);
    EXPECT_EQ(fresh->inputs[0].options.dialStyle, DialStyle::HalfCircle);
    services.display = meter.get();
    fresh.reset();
    gui::SetModalDialogHook([&](gui::Dialog& d) { Command(&d, gui::IDCANCEL, gui::BN_CLICKED); });
    EXPECT_EQ(prefs->EditPreferences(&defaults, &stub), 4);
}

// Options confirmed on a display without inputs are kept for the first input added.
TEST_F(MeterState, ADisplayWithoutInputsKeepsTheConfirmedOptions) {
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(Page(d), 205, false);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(meter->EditSettings(0), 0);
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    EXPECT_EQ(meter->inputs[0].options.showUnits, 0);
}

}  // namespace
}  // namespace meter_test
