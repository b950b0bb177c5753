// Shared by the curve-fit tests: the English texts of the program (its English module), a
// data manager, a scripted UI on a manual clock, and helpers that make measurements with data sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/WString.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/ExperimentObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/clock.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"

namespace cftest {

// The table is static, so it lives on after the call and every test installs the same one.
inline void InstallTexts() {
    static testsupport::TextTable texts;
    testsupport::InstallLanguageModule(texts, u"/nonexistent-curve-fit-test/");
}

inline std::string Utf8(const WString& s) { return s.ToUtf8(); }

// The scripted UI that also keeps the texts of the messages shown.
class FitUi : public testsupport::ScriptedUi {
public:
    std::vector<std::string> texts;
    std::function<void()> onStep;  // runs inside the progress display's message handling
    int StepProgress(int position, int pumpOnly) override {
        // The callback is moved out and cleared before it runs. It therefore fires once, even if
        // it leads to another progress step from inside itself.
        if (onStep) {
            auto step = std::move(onStep);
            onStep = nullptr;
            step();
        }
        return testsupport::ScriptedUi::StepProgress(position, pumpOnly);
    }
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* help) override {
        texts.push_back(text.ToUtf8());
        return testsupport::ScriptedUi::ShowMessage(text, kind, options, help);
    }
};

// Makes and deletes the curve fits the data manager keeps.
class FitObjects : public ExperimentObjects {
public:
    // A fit that cannot be initialised is deleted here and its error code passed on. The output
    // pointer is then left as it was.
    int NewCurveFit(CurveFit** out) override {
        auto* f = new CurveFit();
        if (int r = f->Initialize(); r != 0) {
            delete f;
            return r;
        }
        *out = f;
        return 0;
    }
    void DeleteCurveFit(CurveFit* f) override { delete f; }
    Publisher* CurveFitPublisher(CurveFit* f) override { return f; }
    void BindCurveFitToCurrent(CurveFit* f) override { f->BindToCurrent(); }
    void RefitCurveFitForRun(CurveFit* f, uint32_t run) override { f->RefitForRun(run); }
};

class FitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTexts();
        platform::SetClock(&clock);
        clock.SetTick(100000);
        dm.SetObjects(&objects);
        SetUiServices(&ui);
    }
    // The clock and the UI are members of this fixture but are reached through global pointers, so
    // those are cleared before the members go. The workspace limit is global too and is put back
    // to 0 so that one test's limit does not reach the next.
    void TearDown() override {
        SetUiServices(nullptr);
        CurveFit::SetWorkspaceLimit(0);
        platform::SetClock(nullptr);
    }

    // A registered raw measurement with `dims` dimensions.
    DataPublisher* Measurement(const char16_t* var, int dims = 2) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info{};
        CopyText(info.name, 128, var);
        CopyText(info.variableName, 32, var);
        info.enabled = 1;
        info.sourceKey = 1001;
        info.dimensionCount = dims;
        p->SetDimensionCount(dims);
        p->SetDescription(&info);
        EXPECT_EQ(p->Register(), 0);
        // The fixture owns the measurement. Tests use the returned pointer and must not delete it.
        owned.emplace_back(p);
        return p;
    }

    static DataStore* Begin(Publisher* p, uint32_t run) {
        DataStore* ds = nullptr;
        EXPECT_EQ(p->BeginDataSet(run, &ds, nullptr), 0);
        return ds;
    }

    static void Add(Publisher* p, double x, double y, double z = 0.0) {
        SampleRecord s{};
        // The count follows the dimensions of the publisher, so z is written but does not count
        // for a measurement with two.
        s.valueCount = p->GetDimensionCount();
        s.values[0] = x;
        s.values[1] = y;
        s.values[2] = z;
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(p->AddDataPoint(&s), 0);
    }

    // A measurement of run 1 holding the points.
    DataPublisher* Data(const std::vector<std::pair<double, double>>& points, const char16_t* var = u"M") {
        DataPublisher* p = Measurement(var);
        Begin(p, 1);
        for (auto [x, y] : points) Add(p, x, y);
        return p;
    }

    CurveFit* NewFit() {
        // The fit is created through the data manager, so it is registered there and the test does
        // not delete it.
        CurveFit* f = nullptr;
        EXPECT_EQ(dm.NewCurveFit(&f), 0);
        return f;
    }

    static std::vector<std::pair<double, double>> Curve(CurveFit* f) {
        std::vector<std::pair<double, double>> out;
        // Without a data set the list is empty. A sample that cannot be read ends it early, so the
        // size is worth checking before the points are.
        DataStore* ds = f->GetDataSet(0);
        if (!ds) return out;
        for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
            SampleRecord s{};
            if (ds->GetSample(i, &s) != 0) break;
            out.emplace_back(s.values[0], s.values[1]);
        }
        return out;
    }

    // The order matters, as members are destroyed from the last to the first: the measurements go
    // before the data manager, and the data manager goes before the objects, UI and clock that
    // were handed out in SetUp.
    platform::ManualClock clock;
    FitUi ui;
    FitObjects objects;
    DataManager dm;
    std::vector<std::unique_ptr<DataPublisher>> owned;
};

}  // namespace cftest
