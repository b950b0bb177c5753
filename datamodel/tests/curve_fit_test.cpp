// The curve fit: models and their terms, the straight line in closed form, the solver path with its
// results and failures, the curve, subscriptions and refits, result texts and records, persistence.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/TaggedFile.h"
#include "curve_fit_fixture.h"
#include "testsupport/TempFolder.h"

namespace cftest {
namespace {

using Points = std::vector<std::pair<double, double>>;

double Eval(int model, std::vector<double> values, double x, char* valid) {
    ModelParameters b;
    b.count = static_cast<int>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) b.values[i] = values[i];
    *valid = 7;
    return CurveFit::ModelFunction(model)(x, &b, valid);
}

TEST(CurveFitModels, ValuesAndDomains) {
    struct Case {
        int model;
        std::vector<double> p;
        double x;
        bool valid;
        double y;
    };
    const Case cases[] = {
        {1, {2}, 3, true, 6},
        {2, {2, 1}, 3, true, 7},
        {3, {1, 2, 3}, 2, true, 11},
        {4, {1, 2, 3}, 2, true, 17},  // 1 + 2x + 3x^2
        {4, {5}, 100, true, 5},       // one coefficient: a constant
        {5, {3, 0.5, 1}, -2, false, 0},
        {5, {3, 2, 1}, -2, true, 13},  // 4 P0 + P2
        {5, {3, -1, 1}, 0, false, 0},
        {6, {2, 1}, 0, false, 0},
        {6, {2, 1}, 4, true, 1.5},
        {7, {8, 1}, 2, true, 3},
        {8, {8, 3, 1}, 2, true, 2},
        {8, {8, 0.5, 1}, -4, false, 0},
        {9, {2, 1, 0.5}, 0, true, 3},
        {9, {1, 0, -1e3}, 1e3, false, 0},  // e^(1e6) overflows
        {10, {3, -2}, -1, true, 3 * std::log(2.0)},
        {10, {3, -2}, 0, false, 0},
        {10, {3, 2}, -1, false, 0},
        {11, {2, 1}, 2, true, 200},
        {11, {1, 400}, 1, false, 0},
        {12, {2, 10}, 10, true, 4},
        {13, {2, 1, 1}, 0, true, 1},
        {14, {2, 4, 1, 0.5}, 2, true, 2 * std::sin(6.283185308 * 1 / 4) + 0.5},
        {15, {1, 4, 0, 1, 2, 0, 0.25}, 1, true, std::sin(6.283185308 / 4) + std::sin(6.283185308 / 2) + 0.25},
    };
    for (const Case& c : cases) {
        char valid = 0;
        const double y = Eval(c.model, c.p, c.x, &valid);
        EXPECT_EQ(valid != 0, c.valid) << "model " << c.model << " at " << c.x;
        if (c.valid) {
            EXPECT_NEAR(y, c.y, 1e-12 * std::max(1.0, std::fabs(c.y))) << "model " << c.model;
        }
    }
    // The vertical line: not valid, and the extreme value on either side of its x.
    char valid = 1;
    EXPECT_EQ(Eval(2, {DBL_MAX, 1}, 1, &valid), DBL_MAX);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(Eval(2, {DBL_MAX, 1}, 0.5, &valid), -DBL_MAX);
    EXPECT_EQ(CurveFit::ModelFunction(16), nullptr);
    EXPECT_EQ(CurveFit::ModelFunction(19), nullptr);
}

TEST(CurveFitModels, Commands) {
    InstallTexts();
    EXPECT_EQ(CurveFitModelFromCommand(15932), 1);
    EXPECT_EQ(CurveFitModelFromCommand(15946), 15);
    EXPECT_EQ(CurveFitModelFromCommand(15947), 17);
    EXPECT_EQ(CurveFitModelFromCommand(15948), 19);
    EXPECT_EQ(CurveFitModelFromCommand(15931), 0);
    WString name(u"keep");
    CurveFitModelName(15948, name);
    EXPECT_EQ(Utf8(name), "no data");
    CurveFitModelName(15933, name);
    EXPECT_EQ(Utf8(name), "Linear");
    CurveFitModelName(1, name);
    EXPECT_EQ(Utf8(name), "Linear");
    EXPECT_EQ(Utf8(CurveFit::GetModelName(14)), "Sine");
    EXPECT_TRUE(CurveFit::GetModelName(18).IsEmpty());
}

class CurveFitTest : public FitFixture {};

TEST_F(CurveFitTest, NewFitAndModelChanges) {
    CurveFit* f = NewFit();
    EXPECT_EQ(f->GetModel(), 2);
    EXPECT_EQ(f->GetKind(), PublisherKind::CurveFit);
    EXPECT_EQ(f->GetSourceKey(), SourceKey::CurveFit);
    EXPECT_FALSE(f->Publisher::IsActive());
    EXPECT_EQ(Utf8(f->GetIndependentName()), "x");
    EXPECT_EQ(Utf8(f->Parameter(0).name), "Slope");

    // The same model keeps the values; a change of model takes the defaults and its offset switch.
    f->SetParameterValue(0, 5);
    f->SetModel(2);
    EXPECT_EQ(f->Parameter(0).startValue, 5);
    f->SetMode(kCurveFitManual);
    f->SetModel(9);
    EXPECT_EQ(f->GetMode(), kCurveFitAuto);
    EXPECT_EQ(f->GetParameterCount(), 3);
    EXPECT_TRUE(f->GetUseXOffset());
    EXPECT_EQ(f->Parameter(2).startValue, 0);
    EXPECT_EQ(f->Parameter(0).manual, 0);
    EXPECT_EQ(f->SetParameterValue(3, 1), -1);

    // Polynomial: 4 coefficients, 1 to 10.
    f->SetModel(4);
    EXPECT_EQ(f->GetParameterCount(), 4);
    EXPECT_EQ(f->Parameter(0).defaultValue, 0);
    EXPECT_EQ(f->Parameter(3).defaultValue, 1);
    for (int i = 0; i < 10; ++i) f->AddTerm();
    EXPECT_EQ(f->GetParameterCount(), 10);
    EXPECT_EQ(Utf8(f->Parameter(9).name), "P9");
    for (int i = 0; i < 12; ++i) f->RemoveTerm();
    EXPECT_EQ(f->GetParameterCount(), 1);
    EXPECT_EQ(f->GetTermCount(), 1);

    // Sine series: 2 terms (7 parameters), 3 terms are 10, D always last.
    f->SetModel(15);
    EXPECT_EQ(f->GetParameterCount(), 7);
    EXPECT_EQ(Utf8(f->Parameter(3).name), "A1");
    f->AddTerm();
    f->AddTerm();
    EXPECT_EQ(f->GetParameterCount(), 10);
    EXPECT_EQ(Utf8(f->Parameter(6).name), "A2");
    EXPECT_EQ(Utf8(f->Parameter(8).name), "C2");
    EXPECT_EQ(Utf8(f->Parameter(9).name), "Offset");
    f->RemoveTerm();
    EXPECT_EQ(f->GetParameterCount(), 7);
    EXPECT_EQ(Utf8(f->Parameter(6).name), "Offset");
    f->SetModel(18);  // no such model
    EXPECT_EQ(f->GetModel(), 15);
}

TEST_F(CurveFitTest, StraightLineClosedForm) {
    // y = 2x + 1 with known scatter.
    const Points pts = {{0, 1.1}, {1, 2.9}, {2, 5.2}, {3, 6.8}, {4, 9.1}};
    DataPublisher* m = Data(pts);
    CurveFit* f = NewFit();
    ASSERT_EQ(f->SetInput(m, nullptr), 0);
    ASSERT_TRUE(f->Succeeded());
    // The textbook formulas.
    double n = 5, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (auto [x, y] : pts) {
        sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
    }
    const double Sxx = sxx - sx * sx / n, slope = (sxy - sx * sy / n) / Sxx, icpt = (sy - slope * sx) / n;
    double sse = 0;
    for (auto [x, y] : pts) sse += (y - icpt - slope * x) * (y - icpt - slope * x);
    const double sigma = std::sqrt(sse / (n - 2));
    EXPECT_NEAR(f->Parameter(0).fittedValue, slope, 1e-12);
    EXPECT_NEAR(f->Parameter(1).fittedValue, icpt, 1e-12);
    EXPECT_NEAR(f->Parameter(0).uncertainty, sigma / std::sqrt(Sxx), 1e-12);
    EXPECT_NEAR(f->Parameter(1).uncertainty, sigma * std::sqrt(1 / n + (sx / n) * (sx / n) / Sxx), 1e-12);
    EXPECT_NEAR(f->GetMeanSquareError(), sse / n, 1e-12);
    EXPECT_NEAR(f->GetCorrelation(), (n * sxy - sx * sy) / std::sqrt((n * syy - sy * sy) * (n * sxx - sx * sx)), 1e-12);
    EXPECT_TRUE(f->UncertaintiesValid());
    EXPECT_EQ(f->GetLastResult(), 0);
    EXPECT_EQ(Utf8(f->Parameter(1).name), "Y-intercept");
    // One curve point per sample, at its x, marked as a model of this fit.
    const Points curve = Curve(f);
    ASSERT_EQ(curve.size(), pts.size());
    EXPECT_NEAR(curve[2].second, slope * 2 + icpt, 1e-12);
    EXPECT_EQ(f->GetDataSet(0)->GetModel(), static_cast<MathModel*>(f));
    EXPECT_TRUE(f->GetDataSet(0)->Style().isModel);
    EXPECT_EQ(f->GetDataSet(0)->GetRunNumber(), 1u);
    // Status: correlation, mean square error and its root.
    EXPECT_NE(Utf8(f->GetStatus()).find("Correlation = "), std::string::npos);
    EXPECT_NE(Utf8(f->GetStatus()).find(", Root mean square error = "), std::string::npos);
}

// The parameters' units come from the fitted data: a temperature over time gives the slope in °C/s and
// the intercept in °C, in the graph's result box, the printed results and the window's rows alike; data
// without units leave the unit out rather than show a placeholder.
TEST_F(CurveFitTest, ParameterUnitsAreThoseOfTheFittedData) {
    DataPublisher* m = Measurement(u"T");
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        m->GetDimension(d, &info);
        CopyText(info.units, 128, d == 0 ? u"s" : u"\u00b0C");
        m->SetDimension(d, &info);
    }
    Begin(m, 1);
    for (int i = 0; i < 5; ++i) Add(m, 0.5 * i, 20.0 + i);
    CurveFit* f = NewFit();
    ASSERT_EQ(f->SetInput(m, nullptr), 0);
    EXPECT_EQ(f->ParameterUnit(0).ToU16(), u"\u00b0C/s");
    EXPECT_EQ(f->ParameterUnit(1).ToU16(), u"\u00b0C");
    CurveFitInfo info{};
    f->GetInfo(&info);
    EXPECT_EQ(std::u16string(info.lines[0].label), u"Slope (\u00b0C/s)");
    EXPECT_EQ(std::u16string(info.lines[1].label), u"Y-intercept (\u00b0C)");
    WString results;
    f->FormatResults(results);
    EXPECT_NE(results.ToU16().find(u"Slope (\u00b0C/s)"), std::u16string::npos);
    // The exponential's rate is per unit of x; the sine's period is in x's unit, its amplitude in y's.
    f->SetModel(kModelNaturalExponent);
    EXPECT_EQ(f->ParameterUnit(2).ToU16(), u"1/s");
    f->SetModel(kModelSine);
    EXPECT_EQ(f->ParameterUnit(0).ToU16(), u"\u00b0C");
    EXPECT_EQ(f->ParameterUnit(1).ToU16(), u"s");
    // The inverse fits' A carries y times x, or x squared; no model shows a placeholder for a unit.
    f->SetModel(kModelInverse);
    EXPECT_EQ(f->ParameterUnit(0).ToU16(), u"\u00b0C\u00b7s");
    f->SetModel(kModelInverseSquare);
    EXPECT_EQ(f->ParameterUnit(0).ToU16(), u"\u00b0C\u00b7s\u00b2");
    for (int model = kModelProportional; model <= kModelSineSeries; ++model) {
        f->SetModel(model);
        for (int i = 0; i < f->GetParameterCount(); ++i)
            EXPECT_EQ(f->ParameterUnit(i).ToU16().find(u"units"), std::u16string::npos) << model << " " << i;
    }

    CurveFit* g = NewFit();
    ASSERT_EQ(g->SetInput(Data({{0, 1}, {1, 3}, {2, 5}}, u"N"), nullptr), 0);
    EXPECT_TRUE(g->ParameterUnit(0).IsEmpty());
    CurveFitInfo bare{};
    g->GetInfo(&bare);
    EXPECT_EQ(std::u16string(bare.lines[0].label), u"Slope");
}

// The status line's statistics are not measurements: a mean square error far below the data's zero band, or
// below what the y format's decimals show, is shown as its value, not as zero.
TEST_F(CurveFitTest, TheMeanSquareErrorIsShownBesideItsRoot) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed, two decimals" : "three significant digits, zero band");
        DataPublisher* m = Measurement(fixed ? u"F" : u"S");
        ChannelMeasurementInfo info{};
        m->GetDimension(1, &info);
        info.numberFormat = nullptr;
        m->SetDimension(1, &info);
        NumberFormat* y = m->GetFormat(1);
        if (fixed) {
            y->SetNotation(NotationFixed);
            y->SetDecimalPlaces(2);
        } else {
            y->SetNotation(NotationSignificant);
            y->SetSignificantDigits(3);
            y->SetZeroBand(1e-5);
            y->SetZeroSnap(true);
        }
        Begin(m, 1);
        const double noise[6] = {0.0019, -0.0019, -0.0019, 0.0019, 0.0019, -0.0019};
        for (int i = 0; i < 6; ++i) Add(m, i, 20.0 + 0.5 * i + noise[i]);
        CurveFit* f = NewFit();
        ASSERT_EQ(f->SetInput(m, nullptr), 0);
        ASSERT_TRUE(f->Succeeded()) << Utf8(f->GetStatus());
        ASSERT_GT(f->GetMeanSquareError(), 1e-6);
        ASSERT_LT(f->GetMeanSquareError(), 1e-5);
        const std::string status = Utf8(f->GetStatus());
        const size_t at = status.find("Mean square error = ");
        ASSERT_NE(at, std::string::npos) << status;
        const std::string mse = status.substr(at + 20, status.find(',', at) - at - 20);
        EXPECT_NEAR(std::stod(mse), f->GetMeanSquareError(), f->GetMeanSquareError() * 0.01) << status;
    }
}

TEST_F(CurveFitTest, StraightLineSpecialCases) {
    CurveFit* f = NewFit();
    // Vertical: all x equal.
    f->SetInput(Data({{1, 1}, {1, 2}, {1, 3}}, u"V"), nullptr);
    EXPECT_EQ(f->Parameter(0).fittedValue, DBL_MAX);
    EXPECT_EQ(f->Parameter(1).fittedValue, 1);
    EXPECT_EQ(f->GetCorrelation(), 1.0);
    EXPECT_EQ(Utf8(f->Parameter(1).name), "X");
    EXPECT_TRUE(Curve(f).empty());
    // Two points: sigma 0, so no uncertainty and no error.
    f->SetInput(Data({{0, 1}, {2, 5}}, u"T"), nullptr);
    EXPECT_EQ(f->Parameter(0).fittedValue, 2);
    EXPECT_EQ(f->Parameter(0).uncertainty, 0);
    EXPECT_EQ(f->Parameter(1).uncertainty, 0);
    EXPECT_EQ(f->GetMeanSquareError(), 0);
    EXPECT_EQ(Utf8(f->Parameter(1).name), "Y-intercept");
    // Constant y: R = 0, r = 1.
    f->SetInput(Data({{0, 3}, {1, 3}, {2, 3}}, u"C"), nullptr);
    EXPECT_EQ(f->GetCorrelation(), 1.0);
    EXPECT_EQ(f->Parameter(0).fittedValue, 0);
}

TEST_F(CurveFitTest, StraightLineWithOffsetWorksOnShiftedX) {
    // y = 3 (x - 10) + 2 exactly; the selection starts at x = 10.
    Points pts;
    for (int i = 0; i < 20; ++i) pts.push_back({5.0 + i, 3 * (5.0 + i - 10) + 2});
    DataPublisher* m = Data(pts);
    m->GetDataSet(0)->SetSelection(5, 19);
    CurveFit* f = NewFit();
    f->SetXOffset(1);
    f->SetInput(m, nullptr);
    EXPECT_EQ(f->GetXOffset(), 10);
    EXPECT_NEAR(f->Parameter(0).fittedValue, 3, 1e-12);
    EXPECT_NEAR(f->Parameter(1).fittedValue, 2, 1e-12);  // the intercept at x0, not at 0
    EXPECT_NEAR(f->GetMeanSquareError(), 0, 1e-20);
    const Points curve = Curve(f);
    ASSERT_EQ(curve.size(), 15u);
    EXPECT_EQ(curve[0].first, 10);
    EXPECT_NEAR(curve[0].second, 2, 1e-12);
    char valid = 0;
    EXPECT_NEAR(f->Evaluate(12, &valid), 8, 1e-12);
    EXPECT_EQ(valid, 1);
}

TEST_F(CurveFitTest, PreconditionsKeepTheOldCurve) {
    CurveFit* f = NewFit();
    EXPECT_EQ(f->Fit(), -1);
    EXPECT_EQ(Utf8(f->GetStatus()), "There is no data to fit.");
    DataPublisher* m = Data({{0, 1}, {1, 3}, {2, 5}});
    f->SetInput(m, nullptr);
    ASSERT_EQ(Curve(f).size(), 3u);
    m->GetDataSet(0)->SetSelection(1, 1);
    EXPECT_EQ(f->Fit(), -1);
    EXPECT_EQ(Utf8(f->GetStatus()), "A fit needs more than one selected sample.");
    EXPECT_FALSE(f->Succeeded());
    EXPECT_EQ(Curve(f).size(), 3u);

    DataPublisher* one = Measurement(u"One", 1);
    Begin(one, 1);
    SampleRecord s{};
    s.valueCount = 1;
    one->AddDataPoint(&s);
    s.values[0] = 1;
    one->AddDataPoint(&s);
    CurveFit* g = NewFit();
    g->SetInput(one, nullptr);
    EXPECT_EQ(Utf8(g->GetStatus()), "A fit needs data with two dimensions.");
}

TEST_F(CurveFitTest, ThreeValueSourceStillGivesACurve) {
    DataPublisher* m = Measurement(u"Three", 3);
    Begin(m, 1);
    for (int i = 0; i < 5; ++i) Add(m, i, 2 * i + 1, 99);
    CurveFit* f = NewFit();
    f->SetInput(m, nullptr);
    const Points curve = Curve(f);
    ASSERT_EQ(curve.size(), 5u);
    EXPECT_NEAR(curve[4].second, 9, 1e-12);
}

TEST_F(CurveFitTest, NonlinearFitRecoversParametersAndErrors) {
    // y = 5 e^(-0.4 x) + 1 with deterministic scatter.
    Points pts;
    for (int i = 0; i < 40; ++i) {
        const double x = 0.25 * i;
        pts.push_back({x, 5 * std::exp(-0.4 * x) + 1 + 0.01 * ((i * 7) % 5 - 2)});
    }
    DataPublisher* m = Data(pts);
    CurveFit* f = NewFit();
    f->SetModel(kModelNaturalExponent);
    f->SetParameterValue(0, 4);
    f->SetParameterValue(2, 0.3);
    f->SetXOffset(0);
    ASSERT_EQ(f->SetInput(m, nullptr), 0);
    ASSERT_TRUE(f->Succeeded()) << Utf8(f->GetStatus());
    EXPECT_GT(f->GetLastResult(), 0);
    EXPECT_NEAR(f->Parameter(0).fittedValue, 5, 0.05);
    EXPECT_NEAR(f->Parameter(2).fittedValue, 0.4, 0.01);
    ASSERT_TRUE(f->UncertaintiesValid());
    // The standard errors of a regression: sigma^2 (J^T J)^-1 with sigma^2 = SSE / (N - P).
    const double a = f->Parameter(0).fittedValue, b = f->Parameter(1).fittedValue, c = f->Parameter(2).fittedValue;
    double jtj[3][3] = {}, sse = 0;
    for (auto [x, y] : pts) {
        const double e = std::exp(-c * x), j[3] = {e, 1, -a * x * e};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) jtj[r][k] += j[r] * j[k];
        sse += (a * e + b - y) * (a * e + b - y);
    }
    // Inverse of the 3x3 by cofactors.
    auto& M = jtj;
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    const double inv00 = (M[1][1] * M[2][2] - M[1][2] * M[2][1]) / det;
    const double inv22 = (M[0][0] * M[1][1] - M[0][1] * M[1][0]) / det;
    const double s2 = sse / (pts.size() - 3);
    EXPECT_NEAR(f->Parameter(0).uncertainty, std::sqrt(s2 * inv00), 1e-6 * std::sqrt(s2 * inv00));
    EXPECT_NEAR(f->Parameter(2).uncertainty, std::sqrt(s2 * inv22), 1e-6 * std::sqrt(s2 * inv22));
    EXPECT_NEAR(f->GetMeanSquareError(), sse / pts.size(), 1e-9);
    EXPECT_EQ(Curve(f).size(), pts.size());
    EXPECT_TRUE(ui.texts.empty());
}

TEST_F(CurveFitTest, ManualModeComputesOnlyTheError) {
    // The model is not defined at x = 0: that curve point is left out.
    DataPublisher* m = Data({{0, 9}, {1, 3}, {2, 2}, {4, 1.5}});
    CurveFit* f = NewFit();
    f->SetModel(kModelInverse);
    f->SetMode(kCurveFitManual);
    f->SetParameterValue(0, 2);
    f->SetParameterValue(1, 1);
    EXPECT_EQ(f->Parameter(0).manual, 1);
    f->SetInput(m, nullptr);
    EXPECT_EQ(f->GetLastResult(), 7);
    EXPECT_TRUE(f->Succeeded());
    EXPECT_FALSE(f->UncertaintiesValid());
    EXPECT_EQ(f->Parameter(0).fittedValue, 2);
    const Points curve = Curve(f);
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_EQ(curve[0].first, 1);
    // Manual line: the error of the user's line, nothing fitted.
    CurveFit* g = NewFit();
    g->SetMode(kCurveFitManual);
    g->SetParameterValue(0, 1);
    g->SetParameterValue(1, 0);
    g->SetInput(Data({{1, 2}, {2, 2}, {3, 3}}, u"L"), nullptr);
    EXPECT_NEAR(g->GetMeanSquareError(), (1.0 + 0 + 0) / 3, 1e-15);
    EXPECT_EQ(g->Parameter(0).fittedValue, 1);
    EXPECT_FALSE(g->UncertaintiesValid());
}

TEST_F(CurveFitTest, SolverFailuresStillDrawTheCurve) {
    Points pts;
    for (int i = 0; i < 30; ++i) pts.push_back({double(i), 2 * std::exp(-0.1 * i)});
    DataPublisher* m = Data(pts);

    // No workspace: the memory message, the start values, the curve from them.
    CurveFit::SetWorkspaceLimit(10);
    CurveFit* f = NewFit();
    f->SetModel(kModelNaturalExponent);
    f->SetInput(m, nullptr);
    EXPECT_EQ(f->GetLastResult(), -9);
    EXPECT_FALSE(f->Succeeded());
    EXPECT_EQ(Utf8(f->GetStatus()), "The fit did not succeed");
    ASSERT_EQ(ui.texts.size(), 2u);
    EXPECT_EQ(ui.texts[0], "There is not enough memory for the fit.");
    EXPECT_EQ(ui.texts[1], "The fit did not succeed : NLFIT_INSUFFICIENT_MEMORY");
    EXPECT_EQ(f->Parameter(0).fittedValue, 1);
    EXPECT_EQ(Curve(f).size(), pts.size());
    CurveFit::SetWorkspaceLimit(0);

    // A cancel in the progress display while solving ends with "bad parameter values".
    ui.texts.clear();
    ui.progressAnswers = {0, -1};
    f->SetModel(kModelInverseExponent);
    EXPECT_EQ(f->Fit(), 0);
    EXPECT_EQ(f->GetLastResult(), -3);
    EXPECT_FALSE(f->Succeeded());
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "The fit did not succeed : NLFIT_BAD_PARAMETER_VALUES");
    EXPECT_TRUE(f->GetLiveRefit());
    EXPECT_EQ(Curve(f).size(), pts.size());
    EXPECT_EQ(ui.depth, 0);

    // No residual at the start: a model undefined at a sample.
    ui.texts.clear();
    CurveFit* g = NewFit();
    g->SetModel(kModelInverse);
    g->SetInput(m, nullptr);  // x = 0 is a sample
    EXPECT_EQ(g->GetLastResult(), -2);
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "The fit did not succeed : NLFIT_CANT_COMPUTE_FUNCTION");
    EXPECT_EQ(Curve(g).size(), pts.size() - 1);
}

TEST_F(CurveFitTest, CancelWhileDrawingStopsLiveRefits) {
    Points pts;
    for (int i = 0; i < 3000; ++i) pts.push_back({double(i), 2.0 * i});
    DataPublisher* m = Data(pts);
    ui.progressAnswers = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};  // nine polls in the line's passes, then the curve
    CurveFit* f = NewFit();
    f->SetInput(m, nullptr);
    EXPECT_TRUE(f->Succeeded());
    EXPECT_FALSE(f->GetLiveRefit());
    EXPECT_EQ(Curve(f).size(), 1024u);
}

TEST_F(CurveFitTest, InputDeletedWhileFittingEndsTheFitCleanly) {
    Points pts;
    for (int i = 0; i < 30; ++i) pts.push_back({double(i), 2 * std::exp(-0.1 * i) + 0.5});
    DataPublisher* m = Data(pts);
    CurveFit* f = NewFit();
    f->SetModel(kModelNaturalExponent);
    f->SetInput(m, nullptr);
    ASSERT_EQ(Curve(f).size(), pts.size());
    // The user deletes the measurement from inside the progress display of the next fit.
    ui.onStep = [&] {
        for (auto& p : owned)
            if (p.get() == m) p.reset();
    };
    EXPECT_EQ(f->Fit(), -1);
    EXPECT_EQ(f->GetInputPublisher(), nullptr);
    EXPECT_EQ(f->GetDataSetCount(), 0);
    EXPECT_EQ(ui.depth, 0);
}

TEST_F(CurveFitTest, SineStartValuesAndFit) {
    // 64 samples of 1.5 sin(2 pi (x - 0.3) / 2) + 0.5.
    Points pts;
    for (int i = 0; i < 64; ++i) {
        const double x = 0.125 * i;
        pts.push_back({x, 1.5 * std::sin(6.283185308 * (x - 0.3) / 2) + 0.5});
    }
    DataPublisher* m = Data(pts);
    CurveFit* f = NewFit();
    f->SetModel(kModelSine);
    f->SetInput(m, nullptr);
    ASSERT_TRUE(f->Succeeded()) << Utf8(f->GetStatus());
    EXPECT_NEAR(f->Parameter(0).fittedValue, 1.5, 1e-6);
    EXPECT_NEAR(f->Parameter(1).fittedValue, 2, 1e-6);
    EXPECT_NEAR(std::fmod(f->Parameter(2).fittedValue + 20, 2), 0.3, 1e-6);
    EXPECT_NEAR(f->Parameter(3).fittedValue, 0.5, 1e-6);
    // The computed start: half the range, the period of the strongest peak, the mid value.
    double lo = 1e9, hi = -1e9;
    for (auto [x, y] : pts) lo = std::min(lo, y), hi = std::max(hi, y);
    EXPECT_DOUBLE_EQ(f->Parameter(0).startValue, (hi - lo) / 2);
    EXPECT_NEAR(f->Parameter(1).startValue, 2, 0.1);
    EXPECT_DOUBLE_EQ(f->Parameter(3).startValue, (hi + lo) / 2);
}

TEST_F(CurveFitTest, PhaseWalkNeedsFourSamplesBelowMid) {
    // Values: min 0, max 2, mid 1. Four below, then one above at x = 10.5 with period from the start
    // value (too few samples for a spectrum): 10.5 reduced by whole periods of 4 is 2.5.
    auto phase = [&](int below) {
        Points pts;
        double x = 0;
        pts.push_back({x, 2});
        for (int i = 0; i < below; ++i) pts.push_back({x += 1, 0});
        pts.push_back({10.5, 2});
        for (int i = 0; i < 3; ++i) pts.push_back({11.5 + i, 0});
        CurveFit* f = NewFit();
        f->SetModel(kModelSine);
        f->SetParameterValue(1, 4);
        f->SetParameterValue(2, -99);
        DataPublisher* m = Data(pts, below == 4 ? u"P4" : u"P3");
        // Only the start values: a manual run changes nothing else.
        f->SetInput(m, nullptr);
        return f->Parameter(2).startValue;
    };
    EXPECT_DOUBLE_EQ(phase(4), 2.5);
    EXPECT_DOUBLE_EQ(phase(3), -99);
}

TEST_F(CurveFitTest, UserFormula) {
    CurveFit* f = NewFit();
    f->SetModel(kModelUserFormula);
    ASSERT_NE(f->GetCalculation(), nullptr);
    EXPECT_EQ(f->GetParameterCount(), 0);
    EXPECT_EQ(f->SetUserFormula(WString(u"a*x+b"), 2), 0);
    ASSERT_EQ(f->GetParameterCount(), 2);
    EXPECT_EQ(Utf8(f->Parameter(0).name), "a");
    EXPECT_EQ(Utf8(f->Parameter(1).name), "b");
    EXPECT_EQ(f->GetIndependentIndex(), 1);
    // Upper-case X is the independent variable too.
    EXPECT_EQ(f->SetUserFormula(WString(u"k*X^2"), 2), 0);
    EXPECT_EQ(f->GetParameterCount(), 1);
    // A formula without x.
    EXPECT_EQ(f->SetUserFormula(WString(u"a+b"), 2), -1);
    EXPECT_TRUE(f->HasFormulaError());
    EXPECT_EQ(Utf8(f->GetStatus()), "The formula does not use the independent variable.");
    DataPublisher* m = Data({{1, 3}, {2, 5}, {3, 7.5}, {4, 9}});
    EXPECT_EQ(f->SetInput(m, nullptr), 0);
    EXPECT_FALSE(f->Succeeded());
    char valid = 1;
    f->Evaluate(1, &valid);
    EXPECT_EQ(valid, 0);

    ASSERT_EQ(f->SetUserFormula(WString(u"a*x+b"), 2), 0);
    EXPECT_EQ(f->Fit(), 0);
    ASSERT_TRUE(f->Succeeded()) << Utf8(f->GetStatus());
    EXPECT_NEAR(f->Parameter(0).fittedValue, 2.05, 1e-9);
    EXPECT_NEAR(f->Parameter(1).fittedValue, 1.0, 1e-9);
    EXPECT_NEAR(f->Evaluate(10, &valid), 21.5, 1e-9);
    EXPECT_EQ(valid, 1);
    // The calculation alone draws the fitted formula.
    char ok = 0;
    EXPECT_NEAR(f->GetCalculation()->Evaluate(10, &ok), 21.5, 1e-9);
    // The same as the closed-form line, uncertainties included.
    CurveFit* line = NewFit();
    line->SetInput(m, nullptr);
    EXPECT_NEAR(f->Parameter(0).uncertainty, line->Parameter(0).uncertainty, 1e-7);
    EXPECT_NEAR(f->Parameter(1).uncertainty, line->Parameter(1).uncertainty, 1e-7);

    // A formula without parameters: its error only, result 1.
    ASSERT_EQ(f->SetUserFormula(WString(u"2*x+1"), 2), 0);
    EXPECT_EQ(f->Fit(), 0);
    EXPECT_EQ(f->GetLastResult(), 1);
    EXPECT_TRUE(f->Succeeded());  // the same code as a stall, but nothing to fit is no failure
    EXPECT_NEAR(f->GetMeanSquareError(), 0.25 / 4, 1e-12);
}

// A user formula that gives no value at any sample, or that no longer applies, is a failed fit: the result
// record a graph shows says so with its reason, never a statistic of nothing or of the formula before.
TEST_F(CurveFitTest, AUserFormulaThatGivesNoCurveIsAFailedFit) {
    DataPublisher* m = Data({{1, 3}, {2, 5}, {3, 7.5}, {4, 9}});
    auto info = std::make_unique<CurveFitInfo>();

    // Chosen from a graph: the formula not typed yet gives nothing anywhere.
    CurveFit* f = NewFit();
    f->SetModel(kModelUserFormula);
    f->SetInput(m, nullptr);
    EXPECT_FALSE(f->Succeeded());
    EXPECT_EQ(f->GetLastResult(), CurveFit::kResultCantComputeFunction);
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "The fit did not succeed : NLFIT_CANT_COMPUTE_FUNCTION");
    f->GetInfo(info.get());
    EXPECT_EQ(info->succeeded, 0);
    EXPECT_EQ(std::u16string(info->status), u"The fit did not succeed");
    EXPECT_TRUE(Curve(f).empty());

    // A parameterless formula defined nowhere among the samples fails the same way.
    ui.texts.clear();
    ASSERT_EQ(f->SetUserFormula(WString(u"ln(x-10)"), 2), 0);
    EXPECT_EQ(f->Fit(), 0);
    EXPECT_FALSE(f->Succeeded());
    EXPECT_EQ(ui.texts, std::vector<std::string>{"The fit did not succeed : NLFIT_CANT_COMPUTE_FUNCTION"});

    // Fitted, then a formula that cannot apply: the fit before is gone, the formula's reason is shown.
    ASSERT_EQ(f->SetUserFormula(WString(u"a*x+b"), 2), 0);
    EXPECT_EQ(f->Fit(), 0);
    ASSERT_TRUE(f->Succeeded());
    EXPECT_EQ(f->SetUserFormula(WString(u"a+b"), 2), -1);
    EXPECT_FALSE(f->Succeeded());
    f->GetInfo(info.get());
    EXPECT_EQ(info->succeeded, 0);
    EXPECT_EQ(std::u16string(info->status), u"The formula does not use the independent variable.");
}

TEST_F(CurveFitTest, EvaluateWithoutDataIsNotValid) {
    CurveFit* f = NewFit();
    char valid = 1;
    EXPECT_EQ(f->Evaluate(1, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(Utf8(f->GetStatus()), "There is no data to fit.");
}

TEST_F(CurveFitTest, SetInputKeepsTheRefittedCurveOfTheSameRun) {
    DataPublisher* a = Data({{0, 1}, {1, 2}, {2, 3}}, u"A");
    DataPublisher* b = Data({{0, 1}, {1, 3}, {2, 5}}, u"B");
    CurveFit* f = NewFit();
    f->SetInput(a, nullptr);
    DataStore* first = f->GetDataSet(0);
    ASSERT_NE(first, nullptr);
    f->SetInput(b, nullptr);  // also run 1: the curve is reused, not lost
    ASSERT_EQ(f->GetDataSetCount(), 1);
    EXPECT_EQ(Curve(f).size(), 3u);
    EXPECT_NEAR(f->Parameter(0).fittedValue, 2, 1e-12);
    // A data set of another run: a second curve, and the first goes.
    DataStore* run2 = Begin(b, 2);
    for (int i = 0; i < 4; ++i) Add(b, i, 4.0 * i);
    f->SetInput(b, run2);
    ASSERT_EQ(f->GetDataSetCount(), 1);
    EXPECT_EQ(f->GetDataSet(0)->GetRunNumber(), 2u);
    EXPECT_EQ(Curve(f).size(), 4u);
}

TEST_F(CurveFitTest, RefitsFollowTheInput) {
    DataPublisher* m = Measurement(u"Live");
    CurveFit* f = NewFit();
    ASSERT_EQ(f->SetInput(m, nullptr), 0);  // no data set yet: waits for the next run
    EXPECT_TRUE(f->IsActive());
    Begin(m, 1);
    EXPECT_FALSE(f->IsActive());
    EXPECT_EQ(f->GetInputDataSet(), m->GetDataSet(0));
    Add(m, 0, 1);
    Add(m, 1, 3);  // the first fit with two samples
    EXPECT_EQ(Curve(f).size(), 2u);
    Add(m, 2, 5);  // too soon after it
    EXPECT_EQ(Curve(f).size(), 2u);
    clock.Advance(500);
    Add(m, 3, 7);
    EXPECT_EQ(Curve(f).size(), 4u);
    // A kept value refits at once; other notices after 100 ms.
    Add(m, 4, 9);
    m->NotifySubscribers(m->GetDataSet(0), 3);
    EXPECT_EQ(Curve(f).size(), 5u);
    Add(m, 5, 11);
    m->NotifySubscribers(m->GetDataSet(0), 1);
    EXPECT_EQ(Curve(f).size(), 5u);
    clock.Advance(100);
    m->NotifySubscribers(m->GetDataSet(0), 1);
    EXPECT_EQ(Curve(f).size(), 6u);
    // The run's end refits the whole data.
    Add(m, 6, 13);
    f->RefitForRun(1);
    EXPECT_EQ(Curve(f).size(), 7u);
    Begin(m, 2);
    EXPECT_EQ(f->GetInputDataSet()->GetRunNumber(), 1u);
    // A deleted input data set takes the curve with it.
    m->DeleteDataSet(m->FindDataSet(1));
    EXPECT_EQ(f->GetDataSetCount(), 0);
}

TEST_F(CurveFitTest, InfoAndResultText) {
    DataPublisher* m = Data({{0, 1.1}, {1, 2.9}, {2, 5.2}, {3, 6.8}});
    CurveFit* f = NewFit();
    f->SetName(WString(u"Fit A"));
    f->SetInput(m, nullptr);
    f->SetParameterShown(1, 0);
    CurveFitInfo info{};
    info.inputId = 42;
    f->GetInfo(&info);
    EXPECT_EQ(info.inputId, 42);
    EXPECT_EQ(std::u16string(info.name), u"Fit A");
    ASSERT_EQ(info.lineCount, 4);  // slope, correlation, error and its root
    EXPECT_EQ(std::u16string(info.lines[0].label), u"Slope");
    EXPECT_EQ(info.lines[0].value, f->Parameter(0).fittedValue);
    EXPECT_EQ(info.lines[0].showUncertainty, 1);
    EXPECT_EQ(std::u16string(info.lines[1].label), u"Correlation");
    EXPECT_EQ(std::u16string(info.lines[3].label), u"Root mean square error");
    EXPECT_EQ(info.lines[3].showUncertainty, 0);
    EXPECT_EQ(info.succeeded, 1);
    EXPECT_EQ(info.status[0], 0);
    EXPECT_EQ(info.format, f->GetFormat(1));

    WString text;
    f->FormatResults(text);
    const std::string s = Utf8(text);
    EXPECT_EQ(s.rfind("Fit A\r\nLinear\r\nM", 0), 0u) << s;
    EXPECT_NE(s.find("\r\nSlope = 1.94 \xC2\xB1 0.0"), std::string::npos) << s;
    EXPECT_NE(s.find("\r\nY-intercept = "), std::string::npos) << s;
}

TEST_F(CurveFitTest, SaveAndLoad) {
    DataPublisher* m = Data({{0, 1}, {1, 2.5}, {2, 4.5}, {3, 7}}, u"SRC");
    CurveFit* f = NewFit();
    f->SetModel(kModelPolynomial);
    f->RemoveTerm();
    f->SetParameterValue(1, 0.5);
    f->SetParameterShown(2, 0);
    f->SetShowUncertainties(0);
    f->SetInput(m, nullptr);
    testsupport::TempFolder folder("curve-fit");
    const std::filesystem::path path = folder / "curve_fit_test.rec";
    {
        TaggedFile file;
        ASSERT_EQ(file.Open(WString(path.u16string().c_str()), true), 0);
        ASSERT_EQ(f->Save(&file), 0);
    }
    TaggedFile in;
    ASSERT_EQ(in.Open(WString(path.u16string().c_str()), false), 0);
    // The fields in the order written, with their types.
    std::vector<std::pair<uint16_t, uint16_t>> fields;
    for (const TaggedFieldEntry& e : in.Index())
        for (uint32_t r = 0; r <= e.repeats; ++r) fields.push_back({e.tag, e.type});
    std::sort(fields.begin(), fields.end());
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {1, kTfInt},     {2, kTfInt},     {3, kTfInt},       {5, kTfLong},      {6, kTfText},      {7, kTfHandle},
        {8, kTfBool},    {9, kTfBool},    {1000, kTfDouble}, {1000, kTfDouble}, {1000, kTfDouble}, {1003, kTfText},
        {1004, kTfBool}, {1004, kTfBool}, {1004, kTfBool},   {1005, kTfBool},   {1005, kTfBool},   {1005, kTfBool}};
    EXPECT_EQ(fields, expected);

    CurveFit* g = NewFit();
    ASSERT_EQ(g->Load(&in), 0);
    EXPECT_EQ(g->GetModel(), kModelPolynomial);
    EXPECT_EQ(g->GetTermCount(), 3);
    EXPECT_EQ(g->GetParameterCount(), 3);
    EXPECT_EQ(g->Parameter(1).startValue, 0.5);
    EXPECT_EQ(g->Parameter(2).shown, 0);
    EXPECT_FALSE(g->GetShowUncertainties());
    EXPECT_EQ(g->GetInputPublisher(), m);
    EXPECT_EQ(g->GetInputDataSet(), m->GetDataSet(0));
    EXPECT_NEAR(g->Parameter(2).fittedValue, f->Parameter(2).fittedValue, 1e-9);
    EXPECT_EQ(std::u16string(g->Description().variableName), std::u16string(f->Description().variableName));
}

// The item body byte for byte: each field is u32 length, u16 type, u16 tag and its data, little-endian.
TEST_F(CurveFitTest, SavedBodyBytes) {
    CurveFit* f = NewFit();
    ChannelSensorInfo info{};
    f->GetDescription(&info);
    CopyText(info.variableName, 32, u"F1");
    f->SetDescription(&info);
    f->SetModel(kModelProportional);
    f->SetParameterValue(0, 1.5);
    testsupport::TempFolder folder("curve-fit");
    const std::filesystem::path path = folder / "curve_fit_bytes.rec";
    {
        TaggedFile file;
        ASSERT_EQ(file.Open(WString(path.u16string().c_str()), true), 0);
        ASSERT_EQ(f->Save(&file), 0);
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected = {0xFF, 0xFE};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto field = [&](uint16_t type, uint16_t tag, std::vector<uint8_t> data) {
        u32(static_cast<uint32_t>(data.size()));
        expected.push_back(static_cast<uint8_t>(type));
        expected.push_back(static_cast<uint8_t>(type >> 8));
        expected.push_back(static_cast<uint8_t>(tag));
        expected.push_back(static_cast<uint8_t>(tag >> 8));
        expected.insert(expected.end(), data.begin(), data.end());
    };
    auto i32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const double start = 1.5;
    std::vector<uint8_t> dbl(8);
    std::memcpy(dbl.data(), &start, 8);
    u32(0);                 // total length, filled in below
    expected.push_back(0);  // kind
    field(kTfText, 1003, {'F', 0, '1', 0, 0, 0});
    field(kTfInt, 1, i32(1));
    field(kTfInt, 2, i32(1));
    field(kTfBool, 8, i32(0));
    field(kTfBool, 9, i32(1));
    field(kTfDouble, 1000, dbl);
    field(kTfBool, 1004, i32(0));
    field(kTfBool, 1005, i32(1));
    const uint32_t length = static_cast<uint32_t>(expected.size() - 2);
    for (int i = 0; i < 4; ++i) expected[2 + i] = static_cast<uint8_t>(length >> (8 * i));
    EXPECT_EQ(bytes, expected);
}

TEST_F(CurveFitTest, SaveAndLoadUserFormula) {
    CurveFit* f = NewFit();
    f->SetModel(kModelUserFormula);
    ASSERT_EQ(f->SetUserFormula(WString(u"a*sin(x)+c"), 1), 0);
    f->SetMode(kCurveFitManual);
    f->SetParameterValue(0, 3);
    f->SetParameterValue(1, 0.25);
    testsupport::TempFolder folder("curve-fit");
    const std::filesystem::path path = folder / "curve_fit_formula.rec";
    {
        TaggedFile file;
        ASSERT_EQ(file.Open(WString(path.u16string().c_str()), true), 0);
        ASSERT_EQ(f->Save(&file), 0);
    }
    TaggedFile in;
    ASSERT_EQ(in.Open(WString(path.u16string().c_str()), false), 0);
    CurveFit* g = NewFit();
    ASSERT_EQ(g->Load(&in), 0);
    WString formula;
    int angle = 0;
    g->GetUserFormula(formula, &angle);
    EXPECT_EQ(Utf8(formula), "a*sin(x)+c");
    EXPECT_EQ(angle, 1);
    ASSERT_EQ(g->GetParameterCount(), 2);
    EXPECT_EQ(g->GetMode(), kCurveFitManual);
    EXPECT_EQ(g->Parameter(0).startValue, 3);
    EXPECT_EQ(g->Parameter(0).fittedValue, 3);  // manual: the start value is the value
    EXPECT_EQ(g->Parameter(1).manual, 1);
}

}  // namespace
}  // namespace cftest

#include "../src/curvefit/FitEvaluator.h"

namespace cftest {
namespace {

// The column-wise evaluation of a user formula gives the per-sample values and validity exactly, in
// one block and split over threads, in radians and degrees, with domain errors and a formula that
// cannot be batched (a random number) left to the calculation.
TEST_F(CurveFitTest, BatchedFormulaMatchesTheCalculation) {
    const char16_t* formulas[] = {
        u"a*exp(-k*x)*sin(w*x+p)+c",
        u"a*ln(x-k)+sqrt(w-x)/(x-p)+c*arctan(x)^2-cos(x)*tan(x/w)+abs(-x)",
        u"a*x^k/(x-w)+log(x)*arcsin(c/x)",
    };
    std::vector<double> xs;
    for (int i = 0; i < 25000; ++i) xs.push_back(-5.0 + 0.0004 * i);
    for (const char16_t* formula : formulas) {
        for (int angle : {2, 1}) {
            CurveFit* f = NewFit();
            f->SetModel(kModelUserFormula);
            ASSERT_EQ(f->SetUserFormula(WString(formula), angle), 0) << Utf8(f->GetStatus());
            for (int i = 0; i < f->GetParameterCount(); ++i) f->SetParameterValue(i, 0.3 + 0.7 * i);
            Calculation* calc = f->GetCalculation();
            const FitEvaluator evaluator(CurveFit::ModelFunction(kModelUserFormula), calc);
            ASSERT_TRUE(evaluator.IsBatched());
            ModelParameters block;
            block.calculation = calc;
            std::vector<double> out(xs.size());
            std::vector<char> valid(xs.size());
            evaluator.All(xs.data(), 0.5, block, static_cast<uint32_t>(xs.size()), out.data(), valid.data());
            EXPECT_TRUE(evaluator.Parallel(static_cast<uint32_t>(xs.size())) ||
                        std::thread::hardware_concurrency() < 2);
            int invalid = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                char ok = 1;
                const double y = calc->Evaluate(xs[i] - 0.5, &ok);
                const bool good = ok && std::isfinite(y);
                ASSERT_EQ(valid[i] != 0, good) << Utf8(WString(formula)) << " at " << xs[i];
                if (good) {
                    ASSERT_EQ(out[i], y) << Utf8(WString(formula)) << " at " << xs[i];
                }
                invalid += !good;
            }
            if (formula != formulas[0]) {
                EXPECT_GT(invalid, 0);
            }
        }
    }
    CurveFit* f = NewFit();
    f->SetModel(kModelUserFormula);
    ASSERT_EQ(f->SetUserFormula(WString(u"a*x+random()"), 2), 0) << Utf8(f->GetStatus());
    const FitEvaluator evaluator(CurveFit::ModelFunction(kModelUserFormula), f->GetCalculation());
    EXPECT_FALSE(evaluator.IsBatched());
    EXPECT_FALSE(evaluator.Parallel(100000));
}

}  // namespace
}  // namespace cftest
