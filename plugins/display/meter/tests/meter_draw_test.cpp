// The Meter display's faces, needles and readout; the pictures are saved beside the test program.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "meter_test_support.h"

namespace meter_test {
namespace {

using platform::Rect;

struct Mark {
    double angle;
    int kind;
    double value;
    bool label;
    double decimals;
    WString text;  // the number as the dial writes it
};

// The display in-process, remembering the marks its faces draw.
class MarkRecorder final : public MeterDisplay {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void DrawMark(double a, double cx, double cy, double r1, double r2, int kind, double value, double decimals,
                  bool label) override {
        marks.push_back({a, kind, value, label, decimals, AxisValueText(value, decimals, dialLabelStep)});
        MeterDisplay::DrawMark(a, cx, cy, r1, r2, kind, value, decimals, label);
    }
    std::vector<Mark> marks;
};

class MeterDraw : public MeterFixture {
protected:
    std::unique_ptr<MeterDisplay> MakeDisplay() override {
        auto d = std::make_unique<MarkRecorder>();
        recorder = d.get();
        return d;
    }
    // Paints once and returns the marks of the faces drawn.
    std::vector<Mark> Marks() {
        recorder->marks.clear();
        PaintAll();
        return recorder->marks;
    }
    void Style(int style, double a, double b, double low, double high) {
        MeterInput& in = meter->inputs[0];
        const int previous = in.options.dialStyle;
        if (previous == DialStyle::Vertical) std::swap(in.scales[1].low, in.scales[1].high);
        in.scales[1].low = low, in.scales[1].high = high;
        MeterDisplay::SetDialStyle(in, DialStyle::TopArc, style, a, b);
        meter->LayoutInputs();
    }
    MarkRecorder* recorder = nullptr;
};

bool IsEnd(const Mark& m) { return m.kind == MarkKind::LowFlag || m.kind == MarkKind::HighFlag; }

// Whether a scale number's text reads the value it stands for, to half its last digit.
::testing::AssertionResult ReadsAs(const WString& written, double value) {
    const std::string text = written.ToUtf8();
    size_t e = text.find_first_of("Ee");
    const std::string mantissa = text.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    const size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
    const double read = std::stod(text), place = std::pow(10.0, exponent - decimals);
    if (std::fabs(read / 2 - value / 2) <= place / 4 * (1 + 1e-9)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" stands for " << value;
}

TEST_F(MeterDraw, EveryStyleDrawsItsFaceAndANeedle) {
    Source s(u"Thermometer", kTime, kTemperature, {{0, 2.5}, {1, 7.5}, {2, 6}});
    ASSERT_EQ(Add(s), 0);
    const struct {
        int style;
        double a, b, low, high;
    } cases[] = {{0, 0, 0, 0, 10}, {1, 0, 0, 0, 10},   {2, 0, 0, 0, 10},   {3, 0, 360, 0, 360},
                 {4, 0, 0, 0, 10}, {5, 90, 90, 0, 10}, {6, 30, 150, 0, 10}};
    for (auto c : cases) {
        Style(c.style, c.a, c.b, c.low, c.high);
        const std::vector<Mark> marks = Marks();
        EXPECT_FALSE(marks.empty()) << c.style;
        EXPECT_GT(meter->inputs[0].scales[1].radius, 0) << c.style;
        EXPECT_TRUE(Save("meter_style_" + std::to_string(c.style) + ".png")) << c.style;
    }
    EXPECT_EQ(Count("svc:ResendSample(2)"), 7);  // each paint shows the latest sample
}

TEST_F(MeterDraw, ZeroToTenNumbersTheEvenMarksAndBothEnds) {
    Source s(u"Thermometer", kTime, kTemperature, {{0, 3}});
    ASSERT_EQ(Add(s), 0);
    Style(DialStyle::ThreeQuarter, 0, 0, 0, 10);
    Rect small{0, 0, 130, 150};  // a dial small enough for a mark every 2
    meter->SetRect(&small);
    std::vector<double> majors;
    bool lowNumbered = false, highNumbered = false;
    for (const Mark& m : Marks()) {
        if (m.kind == MarkKind::MajorTick) majors.push_back(m.value);
        if (m.kind == MarkKind::LowFlag) lowNumbered = m.label && m.value == 0 && m.angle == 225;
        if (m.kind == MarkKind::HighFlag) highNumbered = m.label && m.value == 10 && m.angle == 315;
        if (m.kind == MarkKind::MajorTick && m.value == 4) {
            EXPECT_NEAR(m.angle, 225 - 0.4 * 270 + 0, 1e-9);
        }
    }
    EXPECT_EQ(majors, (std::vector<double>{2, 4, 6, 8}));
    EXPECT_TRUE(lowNumbered);
    EXPECT_TRUE(highNumbered);
    EXPECT_TRUE(Save("meter_zero_to_ten.png"));
}

TEST_F(MeterDraw, TheDegreeCirclePlacesItsMarksWhereTheNeedlePointsAndKindsByDegree) {
    Source s(u"Compass", kTime, kTemperature, {{0, 90}});
    ASSERT_EQ(Add(s), 0);
    Style(DialStyle::DegreeCircle, 0, 360, 0, 360);
    int kind2 = 0, kind3 = 0, kind6 = 0, kind5 = 0, kind4 = 0;
    for (const Mark& m : Marks()) {
        EXPECT_NEAR(m.angle, MeterDisplay::ValueToAngle(m.value, meter->inputs[0], 1), 1e-9) << m.value;
        switch (m.kind) {
            case MarkKind::Degree90:
                ++kind2;
                EXPECT_TRUE(m.label);
                break;
            case MarkKind::Degree45:
                ++kind3;
                EXPECT_TRUE(m.label);
                break;  // the range exceeds 180
            case MarkKind::Degree10:
                ++kind6;
                EXPECT_FALSE(m.label);
                break;
            case MarkKind::MajorTick:
                ++kind5;
                EXPECT_FALSE(m.label);
                break;
            default: ++kind4; break;
        }
    }
    EXPECT_EQ(kind2, 4);   // 0, 90, 180, 270 (360 stands where 0 does)
    EXPECT_EQ(kind3, 4);   // 45, 135, 225, 315
    EXPECT_EQ(kind6, 32);  // the other tens
    EXPECT_EQ(kind5, 32);  // the other fives
    EXPECT_EQ(kind4, 0);   // single degrees only on a dial above 360 x 360 pixels
    EXPECT_TRUE(Save("meter_degree_circle.png"));
}

TEST_F(MeterDraw, NeedlesAreClampedExceptOnTheDegreeCircle) {
    Source s(u"Thermometer", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    Style(DialStyle::ThreeQuarter, 0, 0, 0, 10);
    PaintAll();  // no samples: dashes, a grey needle at the lower end
    EXPECT_TRUE(Save("meter_no_samples.png"));
    MeterInput& in = meter->inputs[0];
    auto points = [&](double v) {
        std::vector<std::pair<int, int>> out;
        platform::Point p[5];
        MeterDisplay::NeedlePoints(v, in, 1, p);
        for (const platform::Point& q : p) out.emplace_back(q.x, q.y);
        return out;
    };
    EXPECT_EQ(points(1e9), points(10));
    EXPECT_EQ(points(-50), points(0));
    EXPECT_EQ(points(NAN), points(0));
    EXPECT_NE(points(5), points(0));
    Style(DialStyle::DegreeCircle, 0, 360, 0, 360);
    PaintAll();
    EXPECT_EQ(points(400), points(40));  // not clamped: a turn and 40 degrees
    EXPECT_NE(points(400), points(360));
    WString dashes;
    meter->DashText(in, 1, dashes);
    EXPECT_FALSE(dashes.IsEmpty());
    EXPECT_EQ(dashes.ToU16().find_first_not_of(u"-:"), std::u16string::npos);
}

// A value beyond the scale keeps the needle at the end it passed and writes an arrow with the value at that
// end's side of the dial's cell; on the scale, and on the degree circle, nothing is written there.
TEST_F(MeterDraw, AValueOffTheScaleIsMarkedWithItsValue) {
    Source s(u"Thermometer", kTime, kTemperature, {{0, 5}});
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    const struct {
        int style;
        double low, high, value;
        const char16_t* text;  // the mark's words; null: no mark
        int side;              // -1 at the cell's left edge, 1 at its right edge
    } cases[] = {
        {DialStyle::ThreeQuarter, 0, 10, 5, nullptr, 0},        {DialStyle::ThreeQuarter, 0, 10, 22, u"22.00 C", 1},
        {DialStyle::ThreeQuarter, 0, 10, -3.5, u"-3.50 C", -1}, {DialStyle::ThreeQuarter, 10, 0, 22, u"22.00 C", -1},
        {DialStyle::TopArc, 0, 10, 1e9, u"1.00E+9 C", 1},       {DialStyle::Vertical, 0, 10, -40, u"-40.00 C", -1},
        {DialStyle::DegreeCircle, 0, 360, 400, nullptr, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.value);
        Style(c.style, 0, c.style == DialStyle::DegreeCircle ? 360 : 0, c.low, c.high);
        EXPECT_EQ(meter->OffScaleText(c.value, in, 1).ToU16(), std::u16string(c.text ? c.text : u""));
        SampleRecord sample{};
        sample.valueCount = 2;
        sample.values[1] = c.value;
        sample.values[0] = 1;
        s.publisher.AddDataPoint(&sample);  // the latest sample, which a paint shows
        ASSERT_EQ(meter->DataHasChanged(0, 0), 0);
        PaintAll();
        const platform::gui::Bitmap img = window->GetBackingImage();
        const Rect cell = in.dials[1].dialRect, m = meter->offScaleMark;
        if (!c.text) {
            EXPECT_EQ(m.right - m.left, 0);
            continue;
        }
        Save("meter_off_scale_" + std::to_string(c.style) + "_" + std::to_string(int(c.value)) + ".png");
        // Inside the cell, on the side of the end the needle rests on, clear of the scale's numbers.
        EXPECT_TRUE(m.left >= cell.left && m.right <= cell.right && m.top >= cell.top && m.bottom <= cell.bottom);
        EXPECT_TRUE(c.side > 0 ? m.right >= cell.right - 6 : m.left <= cell.left + 6);
        for (const Rect& number : meter->dialLabelBoxes)
            EXPECT_TRUE(number.right <= m.left || number.left >= m.right || number.bottom <= m.top ||
                        number.top >= m.bottom);
        int inked = 0;
        for (int y = m.top; y < m.bottom; ++y)
            for (int x = m.left; x < m.right; ++x) inked += img.GetPixel(x, y) != platform::gui::RGB(255, 255, 255);
        EXPECT_GT(inked, 20);
    }
}

// Edge data sets: each dial's scale holds the values it shows, from the measurement's range where it gives
// one that does, else from the values (typed data give none), and is drawn with its numbers. Typed 1 to 16
// showed a scale of 0 to 0.004 with the needle pinned; 1e308 beside ordinary values drew no face at all;
// values near 1e-8 scaled automatically to 0 to 0.05.
TEST_F(MeterDraw, EachScaleHoldsTheValuesOfEdgeDataSets) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Axis axis;
        bool ranged;  // the measurement gives a range (the data's, as an import gives it)
        std::vector<double> values;
        bool autoScale;
    } cases[] = {
        {"typed", {u"Y", u"", 0.001}, false, {1, 4, 9, 16}, false},
        {"huge", {u"Level", u"", 0.01}, true, {1e308, -1e308, 123456.789, 22.5, none, -0.000012}, false},
        {"huge_typed", {u"Level", u"", 0.01}, false, {1e308, -1e308, 22.5}, false},
        {"tiny", {u"Level", u"", 0.01}, true, {1.2e-8, 1.5e-8, 0.9e-8, 2.1e-8}, true},
        {"tiny_opened", {u"Level", u"", 0.01}, true, {1.2e-8, 1.5e-8, 0.9e-8, 2.1e-8}, false},
        {"tiny_typed", {u"Level", u"", 0.01}, false, {1.2e-8, 1.5e-8, 0.9e-8, 2.1e-8}, false},
        {"latest_empty", {u"Y", u"", 0.001}, false, {2, 3, none}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(u"Entered", kTime, c.axis);
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (double v : c.values)
            if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        ChannelMeasurementInfo m{};
        s.publisher.GetDimension(1, &m);
        m.lowerLimit = c.ranged ? lo : 0, m.upperLimit = c.ranged ? hi : 0;
        m.numberFormat = nullptr;
        s.publisher.SetDimension(1, &m);
        for (size_t k = 0; k < c.values.size(); ++k) {
            SampleRecord r{};
            r.valueCount = 2, r.values[0] = double(k), r.values[1] = c.values[k];
            s.publisher.AddDataPoint(&r);
        }
        ASSERT_EQ(Add(s), 0);
        MeterInput& in = meter->inputs[0];
        if (c.autoScale) ASSERT_EQ(meter->ToolBarCommand(10, 0), 0);
        const MeterScale& sc = in.scales[1];
        EXPECT_LE(std::min(sc.low, sc.high), lo);
        EXPECT_GE(std::max(sc.low, sc.high), hi);
        // Not so wide that the values are lost in it (halves: the span of -1e308 to 1e308 is beyond a double).
        EXPECT_LE(std::max(sc.low, sc.high) / 2 - std::min(sc.low, sc.high) / 2, 50 * (hi / 2 - lo / 2));
        const std::vector<Mark> marks = Marks();
        Save("meter_edge_" + std::string(c.name) + ".png");
        int numbered = 0, ticks = 0, endsNumbered = 0;
        for (const Mark& k : marks) {
            numbered += k.label, ticks += k.kind == MarkKind::MajorTick;
            endsNumbered += k.label && (k.kind == MarkKind::LowFlag || k.kind == MarkKind::HighFlag);
        }
        EXPECT_GE(ticks, 1);
        EXPECT_EQ(endsNumbered, 2);
        EXPECT_GE(numbered, 3);
        for (const Mark& k : marks)
            if (k.kind == MarkKind::MajorTick) {
                EXPECT_GE(k.value, std::min(sc.low, sc.high));
                EXPECT_LE(k.value, std::max(sc.low, sc.high));
            }
        // The latest value lies on the scale: no off-scale mark (a cell left empty shows none either).
        EXPECT_EQ(meter->offScaleMark.right - meter->offScaleMark.left, 0);
        ASSERT_EQ(meter->RemoveInput(0), 0);
    }
}

TEST_F(MeterDraw, TooWideReadoutsLoseDecimalsThenBecomeArrows) {
    meter->LockDC();
    meter->SelectFontRecord(meter->plainFont);
    const int w123 = meter->GetTextWidth(WString(u"123"));
    const struct {
        int width;
        const char16_t* out;
    } cases[] = {{1000, u"123.456"}, {w123, u"123"}, {w123 / 2, u"<<<"}};
    for (auto c : cases) {
        WString t(u"123.456");
        meter->FitTextToWidth(t, Rect{0, 0, c.width, 10});
        EXPECT_EQ(t.ToU16(), std::u16string(c.out)) << c.width;
    }
    meter->UnlockDC();
}

// A latest sample whose independent cell was left empty shows the readout's dashes, drawn as in the
// statistics mode (it was left blank).
TEST_F(MeterDraw, AnEmptyIndependentCellShowsTheReadoutDashes) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    Source s(u"Typed", kTime, kTemperature, {{0, 4}, {none, 5}});
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    in.options.showReadout = 1;
    meter->LayoutInputs();
    const Rect ro = in.dials[0].readoutRect;
    ASSERT_NE(ro.left, kNotPlaced);
    auto drawn = [&](uint8_t statistics) {
        meter->statisticsMode = statistics;
        PaintAll();
        return platform::gui::testing::PicturePrint(window->GetBackingImage(), ro);
    };
    const uint64_t latest = drawn(0);
    EXPECT_TRUE(Save("meter_empty_readout.png"));
    const platform::gui::Bitmap img = window->GetBackingImage();
    int inked = 0;
    for (int y = ro.top; y < ro.bottom; ++y)
        for (int x = ro.left; x < ro.right; ++x) inked += img.GetPixel(x, y) != platform::gui::RGB(255, 255, 255);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(latest, drawn(1));
}

// A latest sample whose dial cell was left empty (5, 7, 9, then nothing) shows no needle and the dial's
// dashes, on every dial style and in the statistics mode over a measurement without a number: a needle
// resting on the scale's low end read as a value of 5 the data does not hold.
TEST_F(MeterDraw, ADialWithoutAValueShowsDashesAndNoNeedle) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<double> values;
        bool statistics;
    } sets[] = {{"latest_empty", {5, 7, 9, none}, false}, {"all_empty", {none, none}, true}};
    const struct {
        int style;
        double a, b;
    } styles[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 360}, {4, 0, 0}, {5, 90, 90}, {6, 30, 150}};
    for (const auto& set : sets) {
        Source s(u"Entered", kTime, {u"Y", u"", 0.001});
        for (size_t k = 0; k < set.values.size(); ++k) {
            SampleRecord r{};
            r.valueCount = 2, r.values[0] = double(k), r.values[1] = set.values[k];
            s.publisher.AddDataPoint(&r);
        }
        ASSERT_EQ(Add(s), 0);
        MeterInput& in = meter->inputs[0];
        in.statistic[MeterStatistic::Mean] = set.statistics;
        meter->statisticsMode = set.statistics;
        meter->LayoutInputs();
        for (auto st : styles) {
            SCOPED_TRACE(std::string(set.name) + " style " + std::to_string(st.style));
            if (st.style == DialStyle::DegreeCircle)
                Style(st.style, st.a, st.b, 0, 360);
            else
                Style(st.style, st.a, st.b, 5, 9);
            PaintAll();
            Save("meter_no_value_" + std::string(set.name) + "_" + std::to_string(st.style) + ".png");
            const platform::gui::Bitmap img = window->GetBackingImage();
            const Rect cell = in.dials[1].dialRect, m = meter->noValueMark;
            int needle = 0;
            for (int y = cell.top; y < cell.bottom; ++y)
                for (int x = cell.left; x < cell.right; ++x) needle += img.GetPixel(x, y) == in.runPens.color;
            EXPECT_EQ(needle, 0);
            ASSERT_GT(m.right - m.left, 0);
            EXPECT_TRUE(m.left >= cell.left && m.right <= cell.right && m.top >= cell.top && m.bottom <= cell.bottom);
            int inked = 0;
            for (int y = m.top; y < m.bottom; ++y)
                for (int x = m.left; x < m.right; ++x) inked += img.GetPixel(x, y) != platform::gui::RGB(255, 255, 255);
            EXPECT_GT(inked, 10);
            EXPECT_EQ(meter->offScaleMark.right - meter->offScaleMark.left, 0);
        }
        meter->statisticsMode = 0;
        ASSERT_EQ(meter->RemoveInput(0), 0);
    }
    // A value again: the needle is back and the dashes gone.
    Source s(u"Entered", kTime, {u"Y", u"", 0.001}, {{0, 5}, {1, 7}});
    ASSERT_EQ(Add(s), 0);
    Style(DialStyle::ThreeQuarter, 0, 0, 5, 9);
    PaintAll();
    EXPECT_EQ(meter->noValueMark.right - meter->noValueMark.left, 0);
}

// A narrow window (down to a third of the default width): each dial's name and units are written whole in
// its cell, apart from each other and from the readout, and an off-scale mark stays inside the cell, clear
// of the scale's numbers (the name ran out of the cell under its units, the vertical scale's mark over its
// numbers).
TEST_F(MeterDraw, ANarrowDialWritesItsLabelsWhole) {
    auto inside = [](const Rect& r, const Rect& cell) {
        return r.left >= cell.left && r.right <= cell.right && r.top >= cell.top && r.bottom <= cell.bottom;
    };
    auto apart = [](const Rect& a, const Rect& b) {
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    };
    for (int width : {80, 100, 130, 230}) {
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(Open(width, 270));
        Source s(u"Entered data", kTime, kTemperature, {{0, 3}, {1, 45}});
        ASSERT_EQ(Add(s), 0);
        MeterInput& in = meter->inputs[0];
        in.options.showNames = 1;
        in.options.showReadout = 1;
        for (int style : {DialStyle::TopArc, DialStyle::ThreeQuarter, DialStyle::Vertical}) {
            SCOPED_TRACE(testing::Message() << width << " px, style " << style);
            Style(style, 0, 0, 0, 40);
            PaintAll();
            Save("meter_narrow_" + std::to_string(width) + "_" + std::to_string(style) + ".png");
            const DialLayout& d = in.dials[1];
            const Rect cell = d.dialRect;
            EXPECT_TRUE(inside(d.nameRect, cell));
            EXPECT_TRUE(inside(d.unitsRect, cell));
            EXPECT_TRUE(apart(d.nameRect, d.unitsRect));
            EXPECT_TRUE(apart(d.nameRect, in.dials[0].readoutRect));
            EXPECT_TRUE(apart(d.unitsRect, in.dials[0].readoutRect));
            const Rect m = meter->offScaleMark;
            ASSERT_GT(m.right - m.left, 0);
            EXPECT_TRUE(inside(m, cell));
            for (const Rect& number : meter->dialLabelBoxes) EXPECT_TRUE(apart(number, m));
        }
    }
}

// While waiting for the start condition the needle is silver; a readout without samples shows dashes,
// and one too narrow for them arrows.
TEST_F(MeterDraw, WaitingNeedlesAreSilverAndNarrowReadoutsShowArrows) {
    Source s(u"Thermometer", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    in.options.showReadout = 1;
    meter->LayoutInputs();
    PaintAll();
    // Without samples the readout shows the scale's dashes; its place, measured for the data's numbers, is
    // narrower than those: every character an arrow.
    WString dashes;
    meter->DashText(in, 0, dashes);
    EXPECT_EQ(dashes.ToU16().find_first_not_of(u"-:"), std::u16string::npos);
    const Rect& ro = in.dials[0].readoutRect;
    ASSERT_NE(ro.left, kNotPlaced);
    WString shown = dashes;
    meter->LockDC();
    meter->SelectFontRecord(meter->plainFont);
    meter->FitTextToWidth(shown, ro);
    meter->UnlockDC();
    EXPECT_EQ(shown.ToU16(), std::u16string(dashes.GetLength(), u'<'));
    EXPECT_TRUE(Save("meter_readout_arrows.png"));

    // With a stored sample, waiting for the start condition.
    SampleRecord sample{};
    sample.valueCount = 2;
    sample.values[1] = 5;
    s.publisher.AddDataPoint(&sample);
    ASSERT_EQ(meter->DataHasChanged(0, 0), 0);
    meter->SetRunState(2);
    ASSERT_EQ(meter->ReceiveData(0, &sample, 0), 0);
    platform::gui::testing::RunUntilIdle();
    const platform::gui::Bitmap picture = window->GetBackingImage();
    int silver = 0;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 230; ++x) silver += picture.GetPixel(x, y) == DisplayBase::lightGray.color;
    EXPECT_GT(silver, 20);
    EXPECT_TRUE(Save("meter_waiting.png"));
    meter->SetRunState(0);
}

// A scale run either way (200 down to 110 as well as 110 up to 200), on a small and a large dial: both ends
// are numbered, the steps between them keep even steps, and no number comes near another.
TEST_F(MeterDraw, ScaleNumbersKeepEvenStepsAndApartEitherWay) {
    Source s(u"Thermometer", kTime, kTemperature, {{0, 150}});
    ASSERT_EQ(Add(s), 0);
    const struct {
        double low, high;
        Rect area;
    } cases[] = {{200, 110, {0, 0, 230, 270}},
                 {110, 200, {0, 0, 230, 270}},
                 {200, 110, {0, 0, 600, 560}},
                 {-5, 5, {0, 0, 230, 270}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high) + " in " + std::to_string(c.area.right));
        Rect area = c.area;
        meter->SetRect(&area);
        Style(DialStyle::ThreeQuarter, 0, 0, c.low, c.high);
        std::vector<double> steps;
        int ends = 0;
        for (const Mark& m : Marks())
            if (m.label) IsEnd(m) ? ++ends : (steps.push_back(m.value), 0);
        EXPECT_TRUE(Save("meter_scale_" + std::to_string(int(c.low)) + "_" + std::to_string(c.area.right) + ".png"));
        EXPECT_EQ(ends, 2);
        ASSERT_GE(steps.size(), 1u);
        std::sort(steps.begin(), steps.end());
        for (size_t k = 2; k < steps.size(); ++k)
            EXPECT_NEAR(steps[k] - steps[k - 1], steps[1] - steps[0], 1e-9) << steps[k];
        // Every number written, the boxes where the dial wrote them three pixels apart at least.
        const std::vector<Rect>& boxes = meter->dialLabelBoxes;
        EXPECT_EQ(boxes.size(), steps.size() + 2);
        for (size_t a = 0; a < boxes.size(); ++a) {
            EXPECT_GT(boxes[a].right - boxes[a].left, 4);  // measured, not the failed measure
            for (size_t b = a + 1; b < boxes.size(); ++b)
                EXPECT_FALSE(boxes[a].left < boxes[b].right + 3 && boxes[b].left < boxes[a].right + 3 &&
                             boxes[a].top < boxes[b].bottom + 3 && boxes[b].top < boxes[a].bottom + 3)
                    << a << " and " << b;
        }
    }
}

// A scale to 1e11 (or of nanovolts) is numbered with the graphs' short scientific numbers ("2.0E+10", zero
// as "0"), each drawn box that of such a number, none touching another (they were "9.5000e10" and ran into
// each other).
TEST_F(MeterDraw, HugeAndTinyScalesAreNumberedShortAndApart) {
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(Open(420, 440));
    Source s(u"Thermometer", kTime, kTemperature, {{0, 3}});
    ASSERT_EQ(Add(s), 0);
    const struct {
        double low, high;
    } cases[] = {{0, 1e11}, {9e10, 1e11}, {0, 5e-8}, {0, 1e12}, {0, 9e11}, {1e11, 9e11}, {0, 8.5e11}, {0, 1.6e12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.high - c.low);
        Rect area{0, 0, 420, 440};
        meter->SetRect(&area);
        Style(DialStyle::ThreeQuarter, 0, 0, c.low, c.high);
        std::vector<Mark> numbered;
        for (const Mark& m : Marks())
            if (m.label) numbered.push_back(m);
        EXPECT_TRUE(Save("meter_scale_scientific_" + std::to_string(int(std::log10(c.high - c.low))) + ".png"));
        ASSERT_GE(numbered.size(), 2u);
        const std::vector<Rect> drawn = meter->dialLabelBoxes;
        std::vector<double> steps;
        for (const Mark& m : numbered)
            if (!IsEnd(m)) steps.push_back(m.value);
        std::sort(steps.begin(), steps.end());
        // Every step numbered: none left out between two that are.
        for (size_t k = 2; k < steps.size(); ++k)
            EXPECT_NEAR(steps[k] - steps[k - 1], steps[1] - steps[0], (steps[1] - steps[0]) * 1e-9) << steps[k];
        const MeterInput& in = meter->inputs[0];
        const MeterScale& sc = in.scales[1];
        std::vector<Rect> expected;
        meter->LockDC();
        for (const Mark& m : numbered) {
            if (m.value != 0) {
                EXPECT_NE(m.text.ToU16().find(u'E'), std::u16string::npos) << m.text.ToUtf8();
            }
            EXPECT_LE(m.text.GetLength(), 7) << m.text.ToUtf8();
            EXPECT_TRUE(ReadsAs(m.text, m.value));
            int x = 0, y = 0;
            expected.push_back(meter->DialLabelBox(m.angle, sc.centreX, sc.centreY, sc.innerRadius, m.text, &x, &y));
        }
        meter->UnlockDC();
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t k = 0; k < drawn.size(); ++k) EXPECT_TRUE(drawn[k] == expected[k]) << k;
        for (size_t a = 0; a < drawn.size(); ++a)
            for (size_t b = a + 1; b < drawn.size(); ++b)
                EXPECT_FALSE(drawn[a].left < drawn[b].right && drawn[b].left < drawn[a].right &&
                             drawn[a].top < drawn[b].bottom && drawn[b].top < drawn[a].bottom)
                    << numbered[a].value << " and " << numbered[b].value;
    }
}

// Every dial, at the display's default size and maximised, numbers both ends of its scale and as many even
// steps between them as keep apart: each number written whole inside the dial's cell, where the needle
// points for its value, and reading that value. At the default size a 1e11 to 9e11 dial was numbered at 1e11
// alone, one of -1e308 to 1e308 was cut at its edge, and typed 1 to 16 showed 5, 10, 15 without its ends.
TEST_F(MeterDraw, EveryDialNumbersBothEndsWholeAtTheDefaultSizeAndMaximised) {
    Rect preferred{}, least{};
    ASSERT_EQ(meter->GetDefaultSize(&preferred, &least), 0);
    // The default size, maximised, and a dial as narrow as one of two side by side at the default size.
    for (const Rect size : {preferred, Rect{0, 0, 1400, 850}, Rect{0, 0, preferred.right / 2, preferred.bottom}}) {
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(Open(size.right, size.bottom));
        Source s(u"Entered data", kTime, kTemperature, {{0, 3}});
        ASSERT_EQ(Add(s), 0);
        for (int style : {DialStyle::TopArc, DialStyle::HalfCircle, DialStyle::ThreeQuarter, DialStyle::Vertical,
                          DialStyle::Horizontal})
            for (auto [low, high] : {std::pair{-1e308, 1e308},
                                     {0.0, 1e11},
                                     {0.0, 8.5e11},
                                     {1e11, 9e11},
                                     {1.0, 16.0},
                                     {22.5, 37.25},
                                     {110.0, 200.0}}) {
                char name[64];
                std::snprintf(name, sizeof name, "%d_%d_%g_%g", int(size.right), style, low, high);
                SCOPED_TRACE(name);
                Rect area = size;
                meter->SetRect(&area);
                Style(style, 0, 0, low, high);
                const std::vector<Mark> marks = Marks();
                Save(std::string("meter_dial_numbers_") + name + ".png");
                const MeterInput& in = meter->inputs[0];
                int meant = 0, ends = 0;
                std::vector<double> steps;
                for (const Mark& m : marks) {
                    if (!m.label) continue;
                    ++meant;
                    IsEnd(m) ? ++ends : (steps.push_back(m.value), 0);
                    EXPECT_TRUE(ReadsAs(m.text, m.value));
                    EXPECT_NEAR(m.angle, MeterDisplay::ValueToAngle(m.value, in, 1), 1e-9) << m.text.ToUtf8();
                }
                EXPECT_EQ(ends, 2);
                EXPECT_EQ(int(meter->dialLabelBoxes.size()), meant);
                const Rect cell = in.dials[1].dialRect;
                for (const Rect& b : meter->dialLabelBoxes)
                    EXPECT_TRUE(b.left >= cell.left && b.right <= cell.right && b.top >= cell.top &&
                                b.bottom <= cell.bottom)
                        << b.left << "," << b.top << " " << b.right << "," << b.bottom;
                std::sort(steps.begin(), steps.end());
                for (size_t k = 2; k < steps.size(); ++k)
                    EXPECT_NEAR(steps[k] / 2 - steps[k - 1] / 2, steps[1] / 2 - steps[0] / 2,
                                std::fabs(steps[1]) * 1e-9)
                        << steps[k];
            }
        ASSERT_EQ(meter->RemoveInput(0), 0);
    }
}

}  // namespace
}  // namespace meter_test
