// The tips of the tool bars as a person meets them: the pointer resting on a button of the main tool bar
// or of a display window's bar shows that button's tip after the bars' delay, and moving on to the next
// button of the same bar shows the next button's own tip.
#include <string>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/MainFrame.h"
#include "base/LanguageResources.h"
#include "journey_fixture.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/gui/tooltip.h"
#include "platform/gui/window.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyToolTips : public Journey {
protected:
    // The pointer moved onto the window and left there past the bars' 200 ms delay: the tip's text, empty
    // when none shows.
    std::string RestOn(gui::Window* window, const gui::ToolTipCtrl* tips) {
        gui::testing::InjectMouse(window, gui::WM_MOUSEMOVE, {5, 5});
        driver.Pump();
        driver.Advance(300);
        if (!tips || !tips->IsShowing()) return {};
        return WString(tips->ShownText().c_str()).ToUtf8();
    }
};

TEST_F(JourneyToolTips, RestingOnABarButtonShowsItsTip) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);

    // The main tool bar's Setup button.
    MainToolbar& bar = driver.Frame()->toolbar;
    ASSERT_TRUE(bar.tooltip);
    EXPECT_EQ(RestOn(&bar.buttons[MainToolbar::kSetupButton], bar.tooltip.get()),
              LoadResString(veltrix_texts::kTextSetupButtonTip).ToUtf8());
    // On along the same bar to the Calculator: its own tip, not the Setup button's.
    ASSERT_TRUE(bar.buttons[MainToolbar::kCalculatorButton].IsVisible());
    EXPECT_EQ(RestOn(&bar.buttons[MainToolbar::kCalculatorButton], bar.tooltip.get()),
              LoadResString(veltrix_texts::kTextCalculatorButtonTip).ToUtf8());

    // A display window's bar: the graph's first button shows the tip the graph gave it.
    gui::MDIChildWnd* graph = OpenDisplay(u"XY Graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(DropSensor(sensor, graph->GetActiveView()));
    auto* frame = dynamic_cast<CChildFrame*>(graph);
    ASSERT_NE(frame, nullptr);
    DisplayContainerToolbar& displayBar = frame->displayToolbar;
    const DisplayButtonSlots::Slot& first = displayBar.buttons.slots[0];
    ASSERT_TRUE(first.button && first.button->IsVisible()) << Shown();
    ASSERT_FALSE(first.tip.IsEmpty());
    EXPECT_EQ(RestOn(first.button.get(), displayBar.tooltip.get()), first.tip.ToUtf8()) << Shown();
    // On to the graph's second button.
    const DisplayButtonSlots::Slot& second = displayBar.buttons.slots[1];
    ASSERT_TRUE(second.button && second.button->IsVisible()) << Shown();
    ASSERT_NE(second.tip, first.tip);
    EXPECT_EQ(RestOn(second.button.get(), displayBar.tooltip.get()), second.tip.ToUtf8()) << Shown();
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
