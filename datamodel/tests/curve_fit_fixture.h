// Shared by the curve-fit tests: the English texts of the program (read from its resource script), a
// data manager, a scripted UI on a manual clock, and helpers that make measurements with data sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/WString.h"
#include "datamodel/Calculation.h"
#include "datamodel/CurveFit.h"
#include "datamodel/DataManager.h"
#include "datamodel/DataStore.h"
#include "datamodel/ExperimentObjects.h"
#include "datamodel/Publisher.h"
#include "dm_test_support.h"
#include "platform/clock.h"
#include "text_table_module.h"

namespace cftest {

// The source tree: VX_SOURCE_DIR when the environment has it, else found from this file's own path
// (ctest does not always pass the whole environment list through test discovery).
inline std::filesystem::path SourceDir() {
    if (const char* src = std::getenv("VX_SOURCE_DIR"); src && *src) return std::filesystem::path(src);
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The program's English texts, as its resource script holds them.
class ScriptTexts : public dmtexts::TextTable {
public:
    ScriptTexts() {
        std::ifstream in(SourceDir() / "resources" / "enu" / "Veltrix.zrc");
        const std::regex line(R"re(^\s*(\d+)\s+"(.*)"\s*$)re");
        std::smatch m;
        for (std::string s; std::getline(in, s);) {
            if (!std::regex_match(s, m, line)) continue;
            std::string text;
            const std::string raw = m[2];
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    const char e = raw[++i];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
                    text += '"';
                    ++i;
                } else {
                    text += raw[i];
                }
            }
            texts[static_cast<unsigned>(std::stoul(m[1]))] = FromUtf8(text);
        }
    }
};

inline void InstallTexts() {
    static ScriptTexts texts;
    dmtexts::InstallLanguageModule(texts, u"/nonexistent-curve-fit-test/");
}

inline std::string Utf8(const WString& s) { return s.ToUtf8(); }

// The scripted UI that also keeps the texts of the messages shown.
class FitUi : public dmtest::ScriptedUi {
public:
    std::vector<std::string> texts;
    std::function<void()> onStep;  // runs inside the progress display's message handling
    int StepProgress(int position, int pumpOnly) override {
        if (onStep) {
            auto step = std::move(onStep);
            onStep = nullptr;
            step();
        }
        return dmtest::ScriptedUi::StepProgress(position, pumpOnly);
    }
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* help) override {
        texts.push_back(text.ToUtf8());
        return dmtest::ScriptedUi::ShowMessage(text, kind, options, help);
    }
};

// Makes and deletes the curve fits the data manager keeps.
class FitObjects : public ExperimentObjects {
public:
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
        s.valueCount = p->GetDimensionCount();
        s.values[0] = x;
        s.values[1] = y;
        s.values[2] = z;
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
        CurveFit* f = nullptr;
        EXPECT_EQ(dm.NewCurveFit(&f), 0);
        return f;
    }

    static std::vector<std::pair<double, double>> Curve(CurveFit* f) {
        std::vector<std::pair<double, double>> out;
        DataStore* ds = f->GetDataSet(0);
        if (!ds) return out;
        for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
            SampleRecord s{};
            if (ds->GetSample(i, &s) != 0) break;
            out.emplace_back(s.values[0], s.values[1]);
        }
        return out;
    }

    platform::ManualClock clock;
    FitUi ui;
    FitObjects objects;
    DataManager dm;
    std::vector<std::unique_ptr<DataPublisher>> owned;
};

}  // namespace cftest
