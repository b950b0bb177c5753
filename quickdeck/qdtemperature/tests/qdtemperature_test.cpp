// QdTemperature's screen in this process, offscreen: the radio pair of measurements without a sensor and
// on a devicesim temperature sensor, statuses, the thermometer's drawing, the bus's application number.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QdTemperatureTexts.h"
#include "acquisition/sources/PlindoSensor.h"
#include "platform/gui/window.h"
#include "platform/ipc/bus.h"
#include "qdtemperature/QdTemperatureFrame.h"
#include "qdtemperature/ThermometerGauge.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"
#include "devicesim_screen_fixture.h"
#include "shell_test_support.h"
#include "testsupport/Golden.h"

namespace {

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace tt = qdtemperature_texts;

WString Text(unsigned id) {
    WString t;
    t.LoadString(id);
    return t;
}

class QdTemperatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override { qd.Stop(); }
    qdshelltest::RunningQuickdeck<QdTemperatureFrame> qd;
    QdTemperatureFrame*& frame = qd.frame;
};

TEST_F(QdTemperatureTest, TheRadioPairSwitchesUnitsAndRangeWithoutASensor) {
    ScreenButton* celsius = frame->ActionButton(QdTemperatureFrame::kCelsius);
    ScreenButton* fahrenheit = frame->ActionButton(QdTemperatureFrame::kFahrenheit);
    ASSERT_TRUE(celsius && fahrenheit);
    EXPECT_TRUE(celsius->latching && celsius->latched);
    EXPECT_TRUE(fahrenheit->latching && !fahrenheit->latched);
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), -1);
    const ValueRange c = RoundedValueRange(-10, 110, 20), f = RoundedValueRange(0, 212, 20);
    struct Step {
        int action;
        const char16_t* units;
        ValueRange range;
        bool celsiusLatched;
    };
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
    frame->OnSensorStatus(0);
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_TRUE(frame->Thermometer().IsPictureHidden());
}

TEST_F(QdTemperatureTest, TheThermometerFillsTubeAndBulbUpToTheValue) {
    ThermometerGauge& t = frame->Thermometer();
    t.SetPictureHidden(true);
    t.SetValue(50.0);
    const platform::Rect tube = t.TubeRect();
    EXPECT_EQ(tube.Width(), int(105 * 0.3));
    EXPECT_EQ(tube.left, t.GetRect().left + 30);
    EXPECT_EQ(t.YOf(t.Maximum()), tube.top);
    const Bitmap& shown = frame->BackBuffer();
    const int midX = (tube.left + tube.right) / 2 - frame->Area().left + 4;  // beside the ticks
    const int y50 = t.YOf(50.0) - frame->Area().top;
    EXPECT_EQ(shown.GetPixel(midX, y50 + 3), RGB(200, 0, 0));
    const COLORREF empty = shown.GetPixel(midX, y50 - 3);  // the tube shows the background above the value
    EXPECT_NE(empty, RGB(200, 0, 0));
    EXPECT_EQ(shown.GetPixel(midX, tube.bottom - frame->Area().top + 2), RGB(200, 0, 0));  // the bulb
    t.SetValue(t.Minimum());
    EXPECT_EQ(shown.GetPixel(midX, y50 + 3), empty);

    frame->Invalidate(false);
    frame->Update();
    const Bitmap screen = frame->GetBackingImage();
    const platform::Rect area = frame->Area();
    std::vector<uint32_t> px;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = screen.GetPixel(x, y);
            px.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        }
    EXPECT_TRUE(
        testsupport::MatchesGoldenRgb(px, 800, 600, "quickdeck/qdtemperature/tests/goldens/temperature_screen.png"));
}

TEST_F(QdTemperatureTest, AnswersTheBusWithItsNumber) {
    ASSERT_NE(qd.app->Bus(), nullptr);
    EXPECT_EQ(ipc::Send(qd.app->Bus()->Id(), ipc::RegisterMessage(ipc::kQueryAppIdMessage), 0, 0, 2000, {}),
              std::optional<int64_t>(0x3FA70088));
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

    frame->DoAction(QdTemperatureFrame::kFahrenheit);
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), 1);
    const WString fahrenheit = frame->Session().MeasurementUnits();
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
    ASSERT_NO_FATAL_FAILURE(RecordRun(3));
    RunSeries* run = frame->Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(frame->Graph().Run(), run);
    EXPECT_EQ(frame->Thermometer().Value(), run->ValueAt(2));
    EXPECT_EQ(frame->Digits().Value(), run->ValueAt(2));
    EXPECT_FALSE(frame->Thermometer().IsRunning());

    frame->DoAction(QdTemperatureFrame::kCelsius);
    EXPECT_EQ(frame->Session().CurrentMeasurementId(), 0);
    EXPECT_EQ(frame->Digits().Units(), celsius);
}

}  // namespace
