// The calculator's graph as the graph application makes it: shown below the editor with the current
// formula bound, and dropped again.
#include <memory>
#include <string>

#include "fw/apps/graph_app.h"
#include "fw/measurement/calculation.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/calculator_app.h"
#include "graph_fixture.h"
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

}  // namespace
