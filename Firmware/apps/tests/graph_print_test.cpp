// Print on the Graph app runs the print manager's job: the "Printing Status" popup names the simulator's
// printer when no real unit's printer is there, and its Print key hands the graph's page, across, to the
// simulator's print dialog.
#include <cstring>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/print_job.h"
#include "graph_fixture.h"
#include "testsupport/Golden.h"

namespace {

class FwGraphPrint : public fwtest::UiTest {};

TEST_F(FwGraphPrint, PrintRunsThePrintJobOnTheGraph) {
    ShowBase();
    fw::RegisterGraphApp();
    fw::GraphApp app;
    ASSERT_TRUE(app.Create(fw::AppClientRect(), false));
    app.OnActivate();
    std::vector<std::vector<uint8_t>> pages;
    host.preview = [&](const uint8_t* page) {
        const int w = page[0] | page[1] << 8, h = page[2] | page[3] << 8;
        pages.emplace_back(page, page + 4 + w * h / 4);
        return true;
    };
    fw::WString title, line;
    host.onIdle = [&] {
        auto* job = dynamic_cast<fw::PrintJob*>(fw::CurrentWindow());
        if (!job) return pages.empty();
        if (title.IsEmpty()) {
            title = job->title;
            line = job->statusLine[0];
            Press(fw::kKeyMenu1);
        }
        return true;
    };
    EXPECT_TRUE(app.OnMenuCommand(fw::kCommandPrint, false));
    EXPECT_EQ(title, fw::WString(u"Printing Status"));
    EXPECT_EQ(line, fw::WString(u"Press F1 to start: Simulator Printer"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0][0] | pages[0][1] << 8, 960);
    EXPECT_EQ(pages[0][2] | pages[0][3] << 8, 800);
    // The graph in the window's rectangle of the page (a window keeps to the screen's size, centred in
    // it), "Experiment:" in the header band (the test's graph has no title and no status bar gives the
    // date) and "Pg. 1 of 1" in the footer band.
    EXPECT_TRUE(
        testsupport::MatchesGolden(pages[0].data() + 4, 960, 800, "Firmware/apps/tests/goldens/graph-print-page.png"));
    EXPECT_EQ(app.printing, 0);
    EXPECT_EQ(app.canvas.data, fw::ScreenCanvas().data);
}

}  // namespace
