// Shared pieces of the Table display's tests: data sources of any number of measurements on real
// publishers and data sets, and a table made in-process with recording services and an offscreen window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TableDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

namespace table_test {

using Axis = display_test::Axis;

// Supplies the tests with input data and a running table. A Source publishes samples through a
// real DataPublisher and holds the handle that TableFixture::Add passes to the table. The fixture
// opens the window, installs a manual clock and connects the table to services that write their
// calls to a log, which Count and Entries then search. TestTable also notes the page layout
// whenever it draws for print or copy, since that layout can be read only during the drawing.
inline const Axis kTime{u"Time", u"s", 0.01, 1};
inline const Axis kTemperature{u"Temperature", u"C"};
inline const Axis kPressure{u"Pressure", u"kPa"};
inline const Axis kHeight{u"Height", u"m"};

class TestTable final : public TableDisplay {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    // The count never changes and Release never deletes, so the unique_ptr or the test's own scope
    // decides how long the table lives.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    using DisplayBase::rightToLeft;
    using TableDisplay::CellText;
    using TableDisplay::GridColor;
    using TableDisplay::StatisticText;
    // While printed or copied: each column's rectangle, header lines and sub-columns as the page lays them
    // out, and how a value given here would show in each sub-column (whole or marked) and where.
    struct PrintedColumn {
        platform::Rect rect, sourceName, runName;
        // Only placed sub-columns get an entry here and in value, so an index counts the placed
        // ones: with sub-column 0 left out, data[0] belongs to sub-column 1.
        std::vector<platform::Rect> data;
        std::vector<std::pair<WString, platform::Rect>> value;  // the shown text and its box
    };
    HRESULT Draw(platform::Rect* r) override {
        // The base class draws first, because the rectangles copied below are the ones it has just
        // laid out.
        const HRESULT result = TableDisplay::Draw(r);
        if (!rendering) return result;
        // Each rendered draw starts the list afresh, so it describes the latest one only.
        printed.clear();
        printedNote = printNote;
        LockDC();
        // Text widths depend on the font, so the appearance is set before anything is measured.
        ApplyAppearance(15);
        for (int k = 0; k < count; ++k) {
            TableColumn& c = columns[k];
            PrintedColumn p{c.rect, c.sourceName, c.runName, {}, {}};
            for (int m = 0; m < kTableMaxMeasurements; ++m) {
                if (c.sub[m].data.left == kNotPlaced) continue;
                WString text;
                CellText(c, m, printedValue, text);
                const int x = PlaceCellText(c, m, text);
                p.data.push_back(c.sub[m].data);
                // Only left and right are meaningful in this box; top and bottom stay 0.
                p.value.push_back({text, {x, 0, x + GetTextWidth(text), 0}});
            }
            printed.push_back(p);
        }
        UnlockDC();
        return result;
    }
    // Set by a test before the drawing, to see how that number would show in each column.
    double printedValue = 0;
    std::vector<PrintedColumn> printed;
    bool printedNote = false;
};

// A source of any number of measurements with stored samples; editable when asked.
class Source {
public:
    Source(const char16_t* name, std::vector<Axis> axes, std::vector<std::vector<double>> samples = {},
           bool editable = false) {
        ChannelSensorInfo info{};
        WString(name).CopyTo(info.name, 128);
        info.enabled = 1;
        info.dimensionCount = int32_t(axes.size());
        info.editable = editable ? 1 : 0;
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(int(axes.size()));
        for (size_t d = 0; d < axes.size(); ++d) {
            ChannelMeasurementInfo m{};
            WString(axes[d].name).CopyTo(m.name, 128);
            WString(axes[d].units).CopyTo(m.units, 128);
            m.upperLimit = 10, m.lowerLimit = -2;
            m.resolution = axes[d].resolution;
            m.kind = axes[d].kind;
            publisher.SetDimension(int(d), &m);
        }
        // Fills in store, so it has to come before the samples are added and before the handle is
        // made.
        publisher.BeginDataSet(1, &store, nullptr);
        for (const auto& values : samples) Add(values);
        // Points at this object's own publisher, so a Source has to stay where it was made.
        handle = DataHandle{&publisher, store, 0};
    }
    // There must be no more values than a SampleRecord has room for; nothing checks this.
    void Add(const std::vector<double>& values) {
        SampleRecord s{};
        s.valueCount = int32_t(values.size());
        for (size_t i = 0; i < values.size(); ++i) s.values[i] = values[i];
        publisher.AddDataPoint(&s);
    }
    double Value(uint32_t row, int m) const {
        SampleRecord s{};
        store->GetSample(row, &s);
        return s.values[m];
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
    DataHandle handle{};
};

// Samples (t, v) for t = 0, 1, ... n - 1.
inline std::vector<std::vector<double>> Ramp(int n, double scale = 1.5) {
    // Ramp(3) gives (0, 0), (1, 1.5) and (2, 3); an n of 0 gives no samples.
    std::vector<std::vector<double>> out;
    for (int i = 0; i < n; ++i) out.push_back({double(i), i * scale});
    return out;
}

// The table in-process on a window of the given size.
class TableFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(311, 350)); }
    void Open(int width, int height) {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_TABLE_TESTLANG, width, height));
        // Installed before the table is made, so that Initialize already runs on the manual clock.
        platform::SetClock(&clock);
        table = std::make_unique<TestTable>();
        platform::Rect r{0, 0, width, height};
        ASSERT_EQ(table->Initialize(&services, &GetAppearanceManager(), &r, window.get(), nullptr, 0), 0);
        services.display = table.get();
    }
    void TearDown() override {
        // The order matters: the services let go of the table before it is destroyed, the clock is
        // taken out while the fixture that owns it still exists, and the window closes last
        // because the table draws on it.
        platform::gui::SetModalDialogHook(nullptr);
        services.display = nullptr;
        table.reset();
        platform::SetClock(nullptr);
        CloseWindow();
    }
    // Returns the id the table gave the input, or AddInput's nonzero result if it was refused; the
    // handle takes the id only on success.
    int Add(Source& s, int option = 1) {
        int32_t id = -1;
        const int r = table->AddInput(&s.handle, &id, option);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : r;
    }
    int Count(const std::string& prefix) const {
        // Matches the start of an entry, so a service's name without arguments counts its calls
        // whatever they were given.
        return int(
            std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> Entries(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    void PaintAll() {
        const platform::Rect c = window->GetClientRect();
        platform::Rect all{0, 0, c.right, c.bottom};
        table->Draw(&all);
        platform::gui::testing::RunUntilIdle();
    }
    bool Save(const std::string& name) {
        return platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_TABLE_TEST_OUT) + "/" + name);
    }
    // Sends a key code without a character, while Type sends characters without a key code.
    void Key(int vk, int flags = 0) { table->KeyDown(vk, 0, flags); }
    void Type(const std::u16string& text) {
        for (char16_t ch : text) table->KeyDown(0, ch, 0);
    }
    // The middle of a cell of the current column's sub-column m in visible slot k.
    platform::Point CellPoint(const TableColumn& c, int m, int k) const {
        const platform::Rect& d = c.sub[m].data;
        // With the data starting at 100 and rows 20 high, slot 2 gives y = 100 + 40 + 10 = 150.
        // Slots count from the first visible row, not from the first row of the data.
        return {d.left + (d.right - d.left) / 2, d.top + k * table->rowHeight + table->rowHeight / 2};
    }

    platform::ManualClock clock{1000};
    std::vector<std::string> log;
    // Keeps a pointer to log, which is therefore declared before it and outlives it.
    display_test::RecordingServices services{&log};
    std::unique_ptr<TestTable> table;
};

}  // namespace table_test
