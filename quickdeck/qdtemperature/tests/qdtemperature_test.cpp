// QdTemperature's screen in this process, offscreen: the radio pair of measurements without a sensor and
// on a devicesim temperature sensor, statuses, the thermometer's drawing, the bus's application number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QdTemperatureTexts.h"
#include "acquisition/sources/PlindoSensor.h"
#include "platform/gui/window.h"
#include "platform/text.h"
#include "platform/ipc/bus.h"
#include "qdtemperature/QdTemperatureFrame.h"
#include "qdtemperature/ThermometerGauge.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"
#include "devicesim_screen_fixture.h"
#include "shell_test_support.h"

namespace {

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace tt = qdtemperature_texts;

// Expected texts come from the string table by id, so rewording a string there leaves these tests
// valid.
WString Text(unsigned id) {
    WString t;
    t.LoadString(id);
    return t;
}

// What the sensor check says of a sensor on that port (from 1) of the interface that does not say which it is.
WString NotRecognisedOnPort(int port) {
    // The text takes the port first, then the interface's name. The name is a temporary WString,
    // which lives until the end of this statement, so its c_str() is valid during formatting.
    WString t;
    t.FormatId(tt::kTextSensorNotRecognisedOnPort, port, Text(tt::kTextInterfaceNameVoltvane).c_str());
    return t;
}

using QdTemperatureTest = qdshelltest::ScreenInProcess<QdTemperatureFrame>;

// With no measurement chosen (id -1) there is no sensor to supply units or a range, so the two
// buttons have to bring the screen's own. Celsius is the one latched at the start.
TEST_F(QdTemperatureTest, TheRadioPairSwitchesUnitsAndRangeWithoutASensor) {
    ScreenButton* celsius = frame->ActionButton(QdTemperatureFrame::kCelsius);
    ScreenButton* fahrenheit = frame->ActionButton(QdTemperatureFrame::kFahrenheit);
    ASSERT_TRUE(celsius && fahrenheit);
    EXPECT_TRUE(celsius->latching && celsius->latched);
    EXPECT_TRUE(fahrenheit->latching && !fahrenheit->latched);
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), -1);
    // Both expectations go through RoundedValueRange, so this test pins the limits given to it and
    // not the rounding. The two ranges are not conversions of each other: 212 °F is 100 °C, while
    // the Celsius range is built from 110.
    const ValueRange c = RoundedValueRange(-10, 110, 20), f = RoundedValueRange(0, 212, 20);
    struct Step {
        int action;
        const char16_t* units;
        ValueRange range;
        bool celsiusLatched;
    };
    // The steps build on one another on the same frame. Fahrenheit comes first because Celsius is
    // already latched, which makes the first and third steps real changes; the second and fourth
    // show that a repeated press does not unlatch a button.
    const Step steps[] = {
        {QdTemperatureFrame::kFahrenheit, u"°F", f, false},
        {QdTemperatureFrame::kFahrenheit, u"°F", f, false},  // already latched: nothing changes
        {QdTemperatureFrame::kCelsius, u"°C", c, true},
        {QdTemperatureFrame::kCelsius, u"°C", c, true},
    };
    for (const Step& s : steps) {
        frame->DoAction(s.action);
        SCOPED_TRACE(s.action);
        EXPECT_EQ(bool(celsius->latched), s.celsiusLatched);
        EXPECT_EQ(bool(fahrenheit->latched), !s.celsiusLatched);
        EXPECT_EQ(frame->Digits().Units(), WString(s.units));
        EXPECT_EQ(frame->Graph().Units(), WString(s.units));
        EXPECT_DOUBLE_EQ(frame->Thermometer().Minimum(), s.range.min);
        EXPECT_DOUBLE_EQ(frame->Thermometer().Maximum(), s.range.max);
        EXPECT_DOUBLE_EQ(frame->Thermometer().Step(), s.range.step);
        EXPECT_DOUBLE_EQ(frame->Graph().Minimum(), s.range.min);
        EXPECT_DOUBLE_EQ(frame->Graph().Maximum(), s.range.max);
    }
    EXPECT_EQ(frame->Digits().Decimals(), 1);
}

// The statuses are handed to the frame directly, without a timer check. 7 stands for a status
// without a text of its own, which is reported by its number.
TEST_F(QdTemperatureTest, StatusesShowTheirMessagesAndThePicture) {
    const std::pair<int, WString> cases[] = {
        {-5, Text(tt::kTextNotATemperatureSensor)}, {-4, Text(tt::kTextNoSensor)},
        {-3, Text(tt::kTextSensorUnreadable)},      {-2, Text(tt::kTextInterfaceSilent)},
        {-1, Text(tt::kTextNoInterface)},           {7, WString(u"The sensor check reported 7.")},
    };
    for (const auto& [status, text] : cases) {
        frame->OnSensorStatus(status);
        EXPECT_EQ(frame->Message().Text(), text) << status;
        EXPECT_FALSE(frame->Thermometer().IsPictureHidden()) << status;
    }
    // Status 0 comes last on purpose: it has to clear the message left by 7 and hide the picture
    // that the failed checks brought up.
    frame->OnSensorStatus(0);
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_TRUE(frame->Thermometer().IsPictureHidden());
}

TEST_F(QdTemperatureTest, TheThermometerFillsTubeAndBulbUpToTheValue) {
    ThermometerGauge& t = frame->Thermometer();
    t.SetPictureHidden(true);
    t.SetValue(50.0);
    const platform::Rect tube = t.TubeRect();
    // The product 31.5 is cut to 31, not rounded to 32.
    EXPECT_EQ(tube.Width(), int(105 * 0.3));
    EXPECT_EQ(tube.left, t.GetRect().left + 30);
    EXPECT_EQ(t.YOf(t.Maximum()), tube.top);
    const Bitmap& shown = frame->BackBuffer();
    // The tube is in window coordinates, but the back buffer starts at the area's corner, so the
    // area's offset is taken off here and in the rows below. In a tube 31 wide the middle is 15
    // from its left edge, and the extra 4 makes it 19.
    const int midX = (tube.left + tube.right) / 2 - frame->Area().left + 4;  // beside the ticks
    const int y50 = t.YOf(50.0) - frame->Area().top;
    // Rows count downwards, so y50 + 3 lies in the filled part and y50 - 3 above it. The three
    // pixels keep the boundary row itself out of the comparison.
    EXPECT_EQ(shown.GetPixel(midX, y50 + 3), RGB(200, 0, 0));
    const COLORREF empty = shown.GetPixel(midX, y50 - 3);  // the tube shows the background above the value
    EXPECT_NE(empty, RGB(200, 0, 0));
    EXPECT_EQ(shown.GetPixel(midX, tube.bottom - frame->Area().top + 2), RGB(200, 0, 0));  // the bulb
    // The same pixel that was red must return to the background colour read above, so lowering the
    // value has to restore the background. It is read without a paint in between: SetValue itself
    // must update the back buffer.
    t.SetValue(t.Minimum());
    EXPECT_EQ(shown.GetPixel(midX, y50 + 3), empty);

    // The golden picture shows the state left by the steps above, with the value at the minimum
    // and the picture hidden. Changing those steps changes what is compared.
    frame->Invalidate(false);
    frame->Update();
    EXPECT_TRUE(qdshelltest::AreaMatchesGolden(*frame, "quickdeck/qdtemperature/tests/goldens/temperature_screen.png"));
}

TEST_F(QdTemperatureTest, TheMouseTracksTheNearestSampleWithItsTangent) {
    TimeGraph& graph = frame->Graph();
    RunSeries run(WString(u"Run 1"));
    for (const auto& [t, v] : {std::pair{0.0, 20.0}, {1.0, 30.0}, {2.0, 50.0}, {3.0, 40.0}}) run.Add(t, v);
    graph.SetRun(&run);
    // Ends: slope 0 and a level tangent of 30 pixels a side; inside: the neighbours' slope.
    for (int i : {0, 3}) {
        // At the ends the first point lies to the right of the sample and the second to the left,
        // both on its row.
        platform::Point a, b;
        EXPECT_EQ(graph.TangentAt(i, &a, &b), 0.0) << i;
        const platform::Point p = graph.PointOf(run.TimeAt(i), run.ValueAt(i));
        EXPECT_EQ(a, (platform::Point{p.x + 30, p.y})) << i;
        EXPECT_EQ(b, (platform::Point{p.x - 30, p.y})) << i;
    }
    platform::Point a, b;
    // The neighbours of sample 1 are (0, 20) and (2, 50), so the slope is (50 - 20) / (2 - 0) =
    // 15.
    EXPECT_DOUBLE_EQ(graph.TangentAt(1, &a, &b), 15.0);
    const platform::Point p1 = graph.PointOf(1.0, 30.0);
    EXPECT_GT(a.x, p1.x);
    EXPECT_LT(a.y, p1.y);  // rising: up to the right
    // The tangent's end has whole-pixel coordinates. Each may be off by less than a pixel, about
    // 1.4 together, which the tolerance of 1.5 covers.
    const double half = std::hypot(a.x - p1.x, a.y - p1.y);
    EXPECT_NEAR(half, 30.0, 1.5);

    // Entering the graph starts tracking; the next move shows the marker on the nearest sample.
    const platform::Point p0 = graph.PointOf(0.0, 20.0);
    // The point is slightly off the sample, so the marker has to find the nearest one and not rely
    // on an exact hit.
    frame->OnMouseMove(p0.x + 2, p0.y - 1);
    EXPECT_TRUE(frame->IsTracking());
    EXPECT_FALSE(graph.markerShown);
    frame->OnMouseMove(p0.x + 2, p0.y - 1);
    ASSERT_TRUE(graph.markerShown);
    EXPECT_EQ(graph.markerSample, 0);
    EXPECT_EQ(graph.markerY1, p0.y);
    // A level tangent has 30 pixels on either side of the sample.
    EXPECT_EQ(graph.markerX1 - graph.markerX2, 60);
    EXPECT_EQ(graph.markerLabel, WString(u"0.0 s   Value 20 \u00b0C   Slope 0"))
        << platform::Utf16ToUtf8(graph.markerLabel.View());
    const platform::Point p2 = graph.PointOf(2.0, 50.0);
    frame->OnMouseMove(p2.x, p2.y);
    EXPECT_EQ(graph.markerSample, 2);
    frame->OnMouseMove(graph.GetRect().left - 5, p2.y);  // leaving the graph hides it
    EXPECT_FALSE(graph.markerShown);
    EXPECT_FALSE(frame->IsTracking());
    // The graph holds a pointer to the local run, while the frame belongs to the fixture and
    // outlives it, so the pointer is taken back before the run is destroyed.
    graph.SetRun(nullptr);
}

TEST_F(QdTemperatureTest, AnswersTheBusWithItsNumber) {
    ASSERT_NE(qd.app->Bus(), nullptr);
    // The reply is optional: a query without an answer compares unequal to the number and fails
    // here.
    EXPECT_EQ(ipc::Send(qd.app->Bus()->Id(), ipc::RegisterMessage(ipc::kQueryAppIdMessage), 0, 0, 2000, {}),
              std::optional<int64_t>(0x3FA70088));
    // This is a separate number from the bus's answer: the one the program's files carry in field
    // 2.
    EXPECT_EQ(frame->ProgramKind(), 1130001);
}

using TemperatureOnDevices = qdshelltest::ScreenOnDevices<QdTemperatureFrame>;

TEST_F(TemperatureOnDevices, TheRadioPairChoosesTheSensorsMeasurementAndRunsFillTheGraph) {
    Tick();  // no interface
    EXPECT_EQ(frame->Message().Text(), Text(tt::kTextNoInterface));
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
    Tick();  // status 1: measurement 0 with button 7 latched
    Tick();  // status 0
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_TRUE(frame->Thermometer().IsPictureHidden());
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), 0);
    const WString celsius = frame->Session().MeasurementUnits();
    EXPECT_EQ(frame->Digits().Units(), celsius);

    // With a sensor present the same button chooses measurement 1, and units, decimals and range
    // then come from the session instead of the screen's fixed values.
    frame->DoAction(QdTemperatureFrame::kFahrenheit);
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), 1);
    const WString fahrenheit = frame->Session().MeasurementUnits();
    // Without this check the comparisons below would also pass if the units had never changed.
    EXPECT_NE(fahrenheit, celsius);
    EXPECT_EQ(frame->Digits().Units(), fahrenheit);
    EXPECT_EQ(frame->Graph().Units(), fahrenheit);
    EXPECT_EQ(frame->Digits().Decimals(), frame->Session().DecimalPlaces());
    const ValueRange range =
        RoundedValueRange(frame->Session().TypicalMinimum(), frame->Session().TypicalMaximum(), 20);
    EXPECT_DOUBLE_EQ(frame->Thermometer().Maximum(), range.max);

    auto* sensor = dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor());
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.1);
    // A fatal failure inside a helper returns only from the helper, so the macro is needed to stop
    // this test too.
    ASSERT_NO_FATAL_FAILURE(RecordRun(3));
    RunSeries* run = frame->Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(frame->Graph().Run(), run);
    // Index 2 is the third sample: after the run the readouts still hold its last value, the very
    // same number and not a rounded one.
    EXPECT_EQ(frame->Thermometer().Value(), run->ValueAt(2));
    EXPECT_EQ(frame->Digits().Value(), run->ValueAt(2));
    EXPECT_FALSE(frame->Thermometer().IsRunning());

    frame->DoAction(QdTemperatureFrame::kCelsius);
    EXPECT_EQ(frame->Session().CurrentMeasurementId(), 0);
    EXPECT_EQ(frame->Digits().Units(), celsius);
}

// The steps are in the fixture's shared helper, and this screen supplies only its two message
// texts.
TEST_F(TemperatureOnDevices, APulledSensorsReasonStaysUntilThePersonActs) {
    // The port found is the second: devicesim's bare port answers present without saying which sensor it is.
    PulledSensorsReasonStaysUntilThePersonActs(Text(tt::kTextNoSensor), NotRecognisedOnPort(2));
}

// The interface pulled during a run and plugged in again with a sensor that does not say which it is: the
// screen says so (not that no sensor is plugged in), the thermometer and the digits show no reading, and a
// start records nothing.
TEST_F(TemperatureOnDevices, AnUnrecognisedSensorShowsNoReadingAndRecordsNothing) {
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    // Idle, the screen follows the sensor (whose ramp has moved on from 0).
    Control("step 1000");
    // A reading other than 0 must be on the digits first; only then does the later NaN show that a
    // displayed reading was taken away.
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->Digits().Value() != 0; }, 60000));
    RunSeries* run = PullDuringARunAndPlugAnUnrecognisedSensor(3, NotRecognisedOnPort(1));
    ASSERT_NE(run, nullptr);
    // The count is noted before the start is tried, so that samples added to the old run would
    // show up at the end.
    const int kept = run->Count();
    EXPECT_NE(frame->Message().Text(), Text(tt::kTextNoSensor));
    // NaN equals nothing, not even itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(frame->Digits().Value())) << frame->Digits().Value();
    EXPECT_TRUE(std::isnan(frame->Thermometer().Value())) << frame->Thermometer().Value();
    EXPECT_FALSE(frame->Thermometer().IsPictureHidden());
    frame->DoAction(QuickdeckFrame::kStartStop);
    EXPECT_FALSE(frame->Session().IsRunning());
    // A further timer check must not bring the old reading back.
    Tick();
    EXPECT_TRUE(std::isnan(frame->Digits().Value()));
    // One record with one run means the refused start left no empty run behind. The size is
    // asserted first because the next line indexes the record.
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 1u);
    EXPECT_EQ(run->Count(), kept);
}

}  // namespace
