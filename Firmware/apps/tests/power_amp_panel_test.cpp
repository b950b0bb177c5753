// The Graph page's power-amplifier panel: opened by the Output app's "Graph" key or command 66, its rows
// from the signal generator with the Output app's steps (or 10.0 and 0.5 without it), a refused value
// reloaded, and Left and Right between its two forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/apps/output_app.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/app.h"
#include "fw/ui/form_list.h"
#include "output_fixture.h"

using namespace fw;

namespace {

// Checks the amplifier panel inside the Graph page against the signal generator behind it. The
// tests reach the panel by a posted menu command or through the Output app's key, then look up its
// two forms among the current window's children and read their rows. Edits are made as a form
// would report them, by setting the page's field and calling OnPanelItemChanged, after which the
// generator and the page must agree. The route has to be the amplifier before the panel is opened,
// which the tests do on the generator or through OpenOutput.
class FwPowerAmpPanel : public fwtest::OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        RegisterGraphApp();
    }
    // Null when the current window is not the Graph app, so the tests assert it before they use
    // the page.
    static GraphView* Page() {
        auto* app = dynamic_cast<GraphApp*>(CurrentWindow());
        return app ? app->current : nullptr;
    }
    // Looked up afresh at each call because the forms come and go with the panel; null once it is
    // closed.
    static FormList* Form(uint16_t id) { return dynamic_cast<FormList*>(CurrentWindow()->children.FindById(id)); }
    static FormItem* Row(uint16_t form, uint16_t row) { return Form(form) ? Form(form)->FindItem(row) : nullptr; }
    // The Graph app with the panel opened as the Tools command does.
    void OpenPanel() {
        // The command is posted after the app is open and takes effect in Handle, so the panel can
        // be examined when this returns.
        Open(kAppGraph);
        Post(kEventMenuCommand, OutputApp::kGraphAmplifierPanel);
        Handle();
    }
};

TEST_F(FwPowerAmpPanel, WithoutTheOutputAppItStepsByTenAndAHalf) {
    generator().SetOutputRoute(kRouteAmplifier);
    OpenPanel();
    ASSERT_NE(Page(), nullptr);
    // panelKind is 2 while the amplifier panel is open and 0 when there is none.
    EXPECT_EQ(Page()->panelKind, 2);
    EXPECT_EQ(RowIds(Form(GraphView::kAmpLeftForm)), (std::vector<uint16_t>{98, 101}));
    EXPECT_EQ(RowIds(Form(GraphView::kAmpRightForm)), (std::vector<uint16_t>{99, 100}));
    EXPECT_EQ(std::u16string(Row(GraphView::kAmpLeftForm, 98)->label.c_str()), u"Frequency");
    const struct {
        uint16_t form, row;
        double step;
    } steps[] = {
        {GraphView::kAmpLeftForm, 98, 10.0}, {GraphView::kAmpRightForm, 99, 0.5}, {GraphView::kAmpRightForm, 100, 0.5}};
    for (const auto& s : steps) EXPECT_EQ(Row(s.form, s.row)->step, s.step) << s.row;
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kAmpLeftForm);
    EXPECT_LT(Page()->rect.height, AppClientRect().height) << "the plot gives the panel its room";
    EXPECT_TRUE(Golden("output", "panel"));
}

TEST_F(FwPowerAmpPanel, TheOutputAppsGraphKeyOpensItWithTheOutputAppsSteps) {
    OutputApp* output = OpenOutput(kRouteAmplifier);
    ASSERT_NE(output, nullptr);
    Commit(output, output->amp.periodUnits, int32_t(1), OutputApp::kRowPeriodUnits);
    Handle();
    for (const auto& [row, command] : {std::pair<uint16_t, uint16_t>{OutputApp::kRowPeriod, 107},
                                       std::pair<uint16_t, uint16_t>{OutputApp::kRowAmplitude, 102}}) {
        // The step command applies to the selected row, so the row is selected first. 107 gives
        // the period a step of 2, and 102 gives the amplitude 0.1.
        output->settingsList->SelectItem(output->FindRow(row), false);
        output->OnMenuCommand(command, false);
    }
    output->OnMenuCommand(OutputApp::kCommandGraph, false);
    Handle();
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->panelKind, 2);
    EXPECT_EQ(std::u16string(Row(GraphView::kAmpLeftForm, 98)->label.c_str()), u"Period");
    EXPECT_EQ(Row(GraphView::kAmpLeftForm, 98)->step, 2.0);
    // Compared in float precision, since 0.1 has no exact binary form. The offset's step was not
    // touched, so the next line expects the Output app's default of 0.5.
    EXPECT_FLOAT_EQ(float(Row(GraphView::kAmpRightForm, 99)->step), 0.1f);
    EXPECT_EQ(Row(GraphView::kAmpRightForm, 100)->step, 0.5);

    // Its menu item unchecked while the panel is open leaves it open; checked, it closes it.
    Post(kEventMenuCommand, OutputApp::kGraphAmplifierPanel, 0);
    Handle();
    EXPECT_EQ(Page()->panelKind, 2);
    Post(kEventMenuCommand, OutputApp::kGraphAmplifierPanel, kItemChecked);
    Handle();
    EXPECT_EQ(Page()->panelKind, 0);
    EXPECT_EQ(Form(GraphView::kAmpLeftForm), nullptr);
    EXPECT_EQ(Page()->rect.height, AppClientRect().height);
}

TEST_F(FwPowerAmpPanel, ARefusedAmplitudeIsReloadedAndSidewaysKeysSwapForms) {
    generator().SetOutputRoute(kRouteAmplifier);
    OpenPanel();
    GraphView* page = Page();
    ASSERT_NE(page, nullptr);
    // An offset of 3 is accepted because it makes 8 V with the amplitude of 5. It then leaves room
    // for 7 V, so the 8 asked for below would reach 11 and is refused.
    page->ampOffset = 3;
    page->OnPanelItemChanged(GraphView::kAmpRowOffset);
    EXPECT_EQ(generator().amplifierOffset(), 3);
    page->ampAmplitude = 8;  // with the offset beyond 10 V
    page->OnPanelItemChanged(GraphView::kAmpRowAmplitude);
    EXPECT_EQ(generator().amplifierAmplitude(), 5);
    // The field was set to 8 by hand, so 5 shows that the page reloaded it from the generator, and
    // the row's text with it.
    EXPECT_EQ(page->ampAmplitude, 5);
    EXPECT_EQ(std::u16string(Row(GraphView::kAmpRightForm, 99)->control->GetText()), u"5.0");
    page->ampOutputOn = 1;
    page->OnPanelItemChanged(GraphView::kAmpRowOutput);
    EXPECT_TRUE(generator().outputOn());

    Press(kKeyDown);  // the Output row
    // Output is the second row on the left, so Right lands on the second row on the right, the
    // offset, 100. Left takes the same way back to 101.
    Press(kKeyRight);
    Handle();
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kAmpRightForm);
    EXPECT_EQ(Form(GraphView::kAmpRightForm)->GetSelectedId(), 100) << "the row at the same position";
    Press(kKeyLeft);
    Handle();
    EXPECT_EQ(CurrentWindow()->focusId, GraphView::kAmpLeftForm);
    EXPECT_EQ(Form(GraphView::kAmpLeftForm)->GetSelectedId(), 101);
}

}  // namespace
