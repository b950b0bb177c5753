// The experiment window's displays tree: a display type double-clicked opens that display on the measurement
// or the run the person chooses in the list of measurements.
#include <algorithm>
#include <vector>

#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/ExperimentWindow.h"
#include "app/MainFrame.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/gui/treeview.h"
#include "toolwindows/OptionSheets.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyDisplayTree : public Journey {
protected:
    static constexpr uint32_t kMeasurementList = 1050;  // the list of measurements' tree

    // The displays tree's item of that text double-clicked on its label; false when there is none.
    bool DoubleClickDisplayType(const char16_t* name) {
        ExpFrameWindow* experiment = driver.Frame()->experimentWindow.frame.get();
        ExpWindowTreeCtrl* tree = experiment ? experiment->sections[1].tree : nullptr;
        if (!tree) return false;
        for (gui::HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item)) {
            if (tree->GetItemText(item) != name) continue;
            platform::Rect r;
            if (!tree->GetItemRect(item, &r, true)) return false;
            JourneyDriver::DoubleClick(tree, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            driver.Pump();
            return true;
        }
        return false;
    }
    // The data sets the active window's display shows, each input's own or its publisher's current one.
    std::vector<DataStore*> ShownDataSets() {
        std::vector<DataStore*> shown;
        gui::MDIChildWnd* window = driver.Frame()->MDIGetActive();
        auto* container = window ? dynamic_cast<DisplayContainer*>(window->GetActiveView()) : nullptr;
        if (!container || !container->pages[0] || container->pages[0]->count < 1) return shown;
        auto* item = dynamic_cast<DisplayItem*>(container->pages[0]->items[0]);
        for (DataHandle* h = item ? item->NextSubscription(nullptr) : nullptr; h; h = item->NextSubscription(h))
            shown.push_back(h->dataSet ? h->dataSet : h->publisher->GetCurrentDataSet());
        return shown;
    }
};

// Two kept runs and a third being recorded; a display type double-clicked and the measurement chosen (not one
// of its runs): a Table shows every run, the one being recorded too; an FFT and a Meter, which show one run of
// a source, show the one being recorded.
TEST_F(JourneyDisplayTree, TheMeasurementChosenDuringARunShowsEveryRunOrTheOneRecording) {
    Publisher* sensor = nullptr;
    ASSERT_NE(StartAndRecord(1000, 2, &sensor), nullptr) << Shown();
    ASSERT_NE(RecordRun(sensor, 1000, 2), nullptr) << Shown();
    ASSERT_NE(StartRunning(sensor, 1000, 2), nullptr) << Shown();
    ASSERT_EQ(sensor->GetDataSetCount(), 3);
    DataStore* recording = sensor->GetCurrentDataSet();
    std::vector<DataStore*> runs;
    for (int i = 0; i < sensor->GetDataSetCount(); ++i) runs.push_back(sensor->GetDataSet(i));
    std::sort(runs.begin(), runs.end());
    const struct {
        const char16_t* display;
        std::vector<DataStore*> shown;
    } cases[] = {{u"Table", runs}, {u"FFT", {recording}}, {u"Meter", {recording}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.display).ToUtf8());
        bool listed = false;
        driver.OnDialog<PublisherListDlg>([&](PublisherListDlg& d) {
            auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kMeasurementList));
            ASSERT_NE(tree, nullptr);
            for (gui::HTREEITEM top = tree->GetRootItem(); top; top = tree->GetNextSiblingItem(top))
                if (tree->GetItemData(top) == reinterpret_cast<gui::LPARAM>(sensor)) {
                    tree->SelectItem(top);
                    listed = true;
                }
            JourneyDriver::ClickControl(&d, gui::IDOK);
        });
        ASSERT_TRUE(DoubleClickDisplayType(c.display));
        ASSERT_TRUE(listed) << Shown();
        std::vector<DataStore*> shown = ShownDataSets();
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown) << Shown();
    }
    ASSERT_TRUE(driver.Menu(cmd::kStop));
}

}  // namespace
}  // namespace journeys
