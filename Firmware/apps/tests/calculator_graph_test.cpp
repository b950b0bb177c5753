// The calculator's graph as the graph application makes it: shown below the editor with the current
// formula bound, and dropped again; a formula of a measured column in its own unit is drawn.
#include <memory>
#include <string>

#include "fw/apps/graph_app.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/platform/disks.h"
#include "fw/platform/ram_volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/calculator_app.h"
#include "graph_fixture.h"
#include "record_io.h"
#include "testsupport/Golden.h"

namespace {

class FwCalculatorGraph : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        fw::RegisterGraphApp();
        fw::RegisterCalculatorApp();
        window = fw::App().CreateAppWindow(fw::kAppCalculator);
        ASSERT_NE(window, nullptr);
        window->Show();
        fw::App().PumpEvents();
    }
    void TearDown() override {
        UiTest::TearDown();
        delete window;
        fw::LoggerCalculation::DeleteAll();
        fw::SetCalculatorGraphMaker(nullptr);
    }
    fw::GuiWindow* window = nullptr;
};

// The lit pixels of a frame-buffer rectangle (two bits a pixel, four pixels a byte).
int LitPixels(int x0, int y0, int x1, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t byte = fw::FrameBuffer()[y * fw::kLcdStride + x / 4];
            if ((byte >> (2 * (3 - x % 4))) & 3) ++lit;
        }
    return lit;
}

TEST_F(FwCalculatorGraph, TheGraphViewIsMadeShownAndDropped) {
    for (char16_t c : std::u16string(u"4*sin(2*x)")) Post(fw::kEventCharacter, uint16_t(c));
    Post(fw::kEventKeyDown, fw::kKeyEnter);
    Post(fw::kEventKeyUp, fw::kKeyEnter);
    fw::App().PumpEvents();
    Post(fw::kEventKeyDown, fw::kKeyUp);
    Post(fw::kEventKeyUp, fw::kKeyUp);
    fw::App().PumpEvents();
    window->OnMenuCommand(3, false);
    for (int i = 0; i < 10000; ++i) {
        window->OnIdle();
        if (!window->IsBusy()) break;
    }
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(window->saveState);
    // Hidden again: the view goes with its layers.
    window->OnMenuCommand(3, false);
    EXPECT_FALSE(window->saveState);
}

TEST_F(FwCalculatorGraph, AModelFormulaIsDrawnOverTheXAxis) {
    // A formula of x alone has no input column: its points come from run 0, the model over the axis.
    for (char16_t c : std::u16string(u"4*sin(2*x)")) Post(fw::kEventCharacter, uint16_t(c));
    fw::App().PumpEvents();
    window->OnMenuCommand(3, false);
    for (int i = 0; i < 10000 && window->IsBusy(); ++i) window->OnIdle();
    ASSERT_FALSE(window->IsBusy());
    window->OnIdle();
    // The lower half of the screen holds the graph's plot area: its axes and labels alone light under 1000
    // pixels there, the curve as many again.
    const int top = window->client.y + window->client.height / 2;
    EXPECT_GT(LitPixels(window->client.x + 40, top, window->client.x + window->client.width - 10,
                        window->client.y + window->client.height - 20),
              1500);
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                           "Firmware/apps/tests/golden/graph/calculator_model.png"));
}

// "f = [Temperature (°C)]*9/5+32" over a column of readings in °C: its points are the readings in °F, and
// the graph below the editor draws them (beyond what its axes alone light).
TEST_F(FwCalculatorGraph, AFormulaOfAColumnInItsUnitIsDrawn) {
    const int top = window->client.y + window->client.height / 2;
    const auto plotted = [&] {
        for (int i = 0; i < 10000 && window->IsBusy(); ++i) window->OnIdle();
        window->OnIdle();
        return LitPixels(window->client.x + 40, top, window->client.x + window->client.width - 10,
                         window->client.y + window->client.height - 20);
    };
    auto* empty = new fw::LoggerCalculation(false, true);
    empty->SetText(fw::WString(u"g = "));
    window->OnActivate();
    window->OnMenuCommand(3, false);
    const int axesAlone = plotted();
    window->OnMenuCommand(3, false);
    window->OnMenuCommand(6, false);  // Delete Expression

    fw::UserDataSource readings;
    readings.SetName(fw::WString(u"Temperature"));
    readings.SetUnits(fw::WString(u"°C"));
    for (uint32_t i = 0; i < 20; ++i) readings.SetValue(i, 20.0f + 0.5f * float(i));
    auto* f = new fw::LoggerCalculation(false, true);
    f->SetText(fw::WString(u"f = [Temperature (°C)]*9/5+32"));
    window->OnActivate();
    window->OnMenuCommand(3, false);
    const int withCurve = plotted();
    float points[2 * 20] = {};
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(f->ReadPoints(position, 0, points, 20, got));
    ASSERT_EQ(got, 20);
    EXPECT_FLOAT_EQ(points[1], 68.0f);
    EXPECT_FLOAT_EQ(points[39], 85.1f);
    EXPECT_GT(withCurve, axesAlone + 100) << "axes alone " << axesAlone;
    window->OnMenuCommand(3, false);
}

TEST_F(FwCalculatorGraph, TheCalculatorsStateCarriesItsGraphsPage) {
    // Records are built in temporary files on the RAM disk.
    ASSERT_TRUE(fw::CreateRamDisk());
    fw::RamDisk()->Format();
    for (char16_t c : std::u16string(u"4*sin(2*x)")) Post(fw::kEventCharacter, uint16_t(c));
    fw::App().PumpEvents();
    window->OnMenuCommand(3, false);
    for (int i = 0; i < 10000 && window->IsBusy(); ++i) window->OnIdle();
    {  // the records go before the disk they live on
        fw::RecordSink first;
        ASSERT_EQ(window->SaveState(first), 0);
        const std::vector<uint8_t> bytes = fwtest::StoreBytes(first.GetStore());

        // Read into a calculator without its graph, then saved again: the same page record.
        window->OnMenuCommand(3, false);
        fwtest::RecordReader reader(bytes);
        ASSERT_EQ(window->LoadState(reader.sink), 0);
        fw::RecordSink again;
        ASSERT_EQ(window->SaveState(again), 0);
        EXPECT_EQ(fwtest::StoreBytes(again.GetStore()), bytes);
        fw::RecordSink bare;
        bare.GetStore()->WriteBool(0, true);
        fw::RecordSink emptyView;
        bare.WriteNested(1, emptyView);
        EXPECT_GT(bytes.size(), fwtest::StoreBytes(bare.GetStore()).size()) << "the view's page is inside";
    }
    window->OnMenuCommand(3, false);
    fw::FreeDisks();
}

}  // namespace
