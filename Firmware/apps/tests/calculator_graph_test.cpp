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

}  // namespace
