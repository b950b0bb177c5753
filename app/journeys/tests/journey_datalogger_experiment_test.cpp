// A run recorded in the datalogger and opened in Veltrix, as a person does it: Wayvin Ostro (the program the run
// command starts) on a display of the journey's own, with devicesim's temperature probe on its sensor link,
// worked by its keys: Start/Stop, a while, Start/Stop; in its Table a new data column typed in (5, 7.5, an empty
// cell, 10); Data Files > Save, then Files > Copy to Disk [Simulator] into the user's folder. Veltrix's File >
// Open of that file shows the run under the temperature in its Data pane with every reading the probe sent, in
// °C, at the time it sent it, and the typed column with its empty cell, on the graph and the table the datalogger
// had.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DisplayItem.h"
#include "app/ExperimentWindow.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/VirtualDisplay.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;
using OnScreen = testsupport::VirtualDisplay::ShownWindow;

// The probe on the simulator's sensor link (the link index its own unit does not take), as the run command
// plugs it, its counts a ramp.
const std::vector<std::string> kProbeOnTheSimulatorsLink = {
    "plug 4 product=5",
    "sensor 4 0 image=$STAGE/datasheets/Temperature.sds size=2 values=ramp:57 period=500",
    "sensor 4 1 present=0",
};
// The datalogger's screen (320 × 240), its top-left corner found by its background; its status line above
// and its soft keys' bar below what is compared.
constexpr uint32_t kLcdBackground = 0xD2E1D2;
constexpr int kLcdWidth = 320, kLcdHeight = 240, kStatusLine = 20, kSoftKeys = 19;
// The readings the run holds at least.
constexpr size_t kReadings = 8;

class JourneyDataloggerExperiment : public Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        driver.MarkStartedBefore();
    }
    void TearDown() override {
        if (ostro.Pid() > 0) {
            ostro.Kill();
            ostro.Wait(5000);
        }
        Journey::TearDown();
    }
    // devicesim's record of what it sent.
    testsupport::DevicesimRecord Record() {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(driver.Devices().Record(&record, &error)) << error;
        return record;
    }
    // Waits, as long as the datalogger works, until `done` holds.
    testing::AssertionResult Until(const std::string& what, const std::function<bool()>& done) {
        std::string error;
        if (testsupport::WaitForChild(ostro, what, done, &error)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << error;
    }
    // The datalogger's screen below its status line (whose clock changes every second), as the display
    // shows it now.
    testsupport::VirtualDisplay::Picture Screen() {
        const testsupport::VirtualDisplay::Picture p = display.Capture(face.id);
        testsupport::VirtualDisplay::Picture out;
        if (p.width < lcd.left + kLcdWidth || p.height < lcd.top + kLcdHeight) return out;
        out.width = kLcdWidth;
        out.height = kLcdHeight - kStatusLine - kSoftKeys;
        for (int y = lcd.top + kStatusLine; y < lcd.top + kLcdHeight - kSoftKeys; ++y)
            for (int x = lcd.left; x < lcd.left + kLcdWidth; ++x)
                out.pixels.push_back(p.pixels[size_t(y * p.width + x)]);
        return out;
    }
    // Keys given to the datalogger's window, one by one, each once its screen has shown the one before.
    testing::AssertionResult Keys(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            const std::vector<uint32_t> before = Screen().pixels;
            if (!display.KeysTo(face.id, {key})) return testing::AssertionFailure() << display.Said();
            if (auto shown = Until("the datalogger's screen after " + key, [&] { return Screen().pixels != before; });
                !shown)
                return shown;
        }
        return testing::AssertionSuccess();
    }
    // The Data pane's entries as the person reads them: each top-level entry with the entries below it.
    std::vector<std::pair<std::string, std::vector<std::string>>> DataPane() {
        driver.Pump();
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        ExpFrameWindow* experiment = driver.Frame()->experimentWindow.frame.get();
        ExpWindowTreeCtrl* tree = experiment ? experiment->sections[0].tree : nullptr;
        if (!tree) return out;
        for (auto item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item)) {
            auto& entry = out.emplace_back(WString(std::u16string_view(tree->GetItemText(item))).ToUtf8(),
                                           std::vector<std::string>{});
            for (auto child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
                entry.second.push_back(WString(std::u16string_view(tree->GetItemText(child))).ToUtf8());
        }
        return out;
    }

    testsupport::VirtualDisplay display;
    platform::Process ostro;
    OnScreen face;
    struct {
        int left = 0, top = 0;
    } lcd;
};

TEST_F(JourneyDataloggerExperiment, ARunSavedInTheDataloggerOpensInVeltrixWithItsReadingsAndTypedColumn) {
    ASSERT_NO_FATAL_FAILURE(StartDevices(kProbeOnTheSimulatorsLink, {.wall = true}));
    // Wayvin Ostro as the run command starts it, keeping its disks in a folder of its own.
    const fs::path disks = driver.UserFolder() / "ostro";
    fs::create_directories(disks);
    std::vector<std::string> env = display.Environment();
    env.push_back("ZARVO_SETTINGS_DIR=" + driver.SettingsFolder().string());
    const platform::Result started = platform::Process::Start(
        platform::FindProgramOnPath("env"),
        {"-C", disks.string(), (JourneyDriver::StageFolder() / "bin" / "wayvin-ostro").string()}, env, &ostro);
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(Until("the datalogger's window", [&] {
        for (const OnScreen& w : display.Windows(ostro.Pid()))
            if (w.title == "WayvinOstro Simulator") face = w;
        return face.id != 0;
    }));
    // Its screen, found by its background; the probe found once the datalogger shows its graph (as one sensor
    // plugged in at Home opens it).
    ASSERT_TRUE(Until("the datalogger's screen", [&] {
        const testsupport::VirtualDisplay::Picture p = display.Capture(face.id);
        int right = 0;
        lcd = {p.width, p.height};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.pixels[size_t(y * p.width + x)] == kLcdBackground) {
                    lcd.left = std::min(lcd.left, x), lcd.top = std::min(lcd.top, y), right = std::max(right, x + 1);
                }
        return right - lcd.left == kLcdWidth;
    }));
    ASSERT_TRUE(Until("the datalogger's graph of the probe", [&] {
        return driver.DifferenceFromReference(PictureOf(Screen()), "journey_datalogger_graph_ready") < 0.002;
    }));

    // Start/Stop, the readings coming in, Start/Stop.
    ASSERT_TRUE(display.KeysTo(face.id, {"F5"})) << display.Said();
    ASSERT_TRUE(Until("the run's readings", [&] { return Record().LatestStream("usb4/0").size() >= kReadings; }));
    ASSERT_TRUE(display.KeysTo(face.id, {"F5"})) << display.Said();
    ASSERT_TRUE(Until("the run's end", [&] {
        const testsupport::DevicesimRecord r = Record();
        return !r.lines.empty() && r.lines.back().source == "usb4/0" && r.lines.back().what == "stop";
    }));
    const std::vector<testsupport::RecordedLine> sent = Record().LatestStream("usb4/0");

    // Table (Home, its second soft key); Edit > New Data Column; 5, 7.5, an empty cell, 10.
    ASSERT_TRUE(Keys(
        {"Home", "F2", "F3", "Return", "5", "Return", "7", "period", "5", "Return", "Return", "1", "0", "Return"}));
    // The datalogger's table, for the person to look at.
    platform::gui::testing::SaveBitmapPng(PictureOf(display.Capture(face.id)),
                                          (driver.UserFolder() / "journey_datalogger_table.png").string());
    JourneyDriver::KeepCopy(driver.UserFolder() / "journey_datalogger_table.png");
    // Data Files (Home's first entry): Save; Files > Copy to Disk [Simulator], into the user's folder.
    ASSERT_TRUE(Keys({"Home", "Return", "F2", "F4", "5"}));
    OnScreen dialog;
    ASSERT_TRUE(Until("the Copy to Disk dialog", [&] {
        for (const OnScreen& w : display.Windows(ostro.Pid()))
            if (w.title == "Copy to Disk [Simulator]") dialog = w;
        return dialog.id != 0;
    }));
    // A window is shown before it takes the keyboard: keys sent to it until then go to the window that
    // still has the focus, the datalogger's, as a person's typing would.
    ASSERT_TRUE(Until("the Copy to Disk dialog to take the keyboard", [&] { return display.Focus() == dialog.id; }));
    const fs::path copied = driver.UserFolder() / "lab.ostro";
    ASSERT_TRUE(display.KeysTo(dialog.id, {"ctrl+a"})) << display.Said();
    ASSERT_TRUE(display.TypeTo(dialog.id, copied.string())) << display.Said();
    // Return closes the dialog as it goes down: it is pressed where the keyboard is, as a person's is. Sent to
    // the dialog's window, its release could find that window gone.
    ASSERT_TRUE(display.Keys({"Return"})) << display.Said();
    ASSERT_TRUE(Until("the copy on the computer", [&] { return fs::exists(copied); }));
    ostro.Kill();
    ostro.Wait(5000);

    // Veltrix: File > Open of the copy.
    ASSERT_TRUE(StartPlain());
    driver.ChooseFile(copied);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    driver.SavePng(driver.Frame(), "journey_datalogger_in_veltrix");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());

    // The Data pane: the temperature with the datalogger's run, and the typed column.
    const auto pane = DataPane();
    const auto entry = [&](const std::string& name) {
        for (const auto& e : pane)
            if (e.first == name) return e.second;
        return std::vector<std::string>{"<not listed>"};
    };
    EXPECT_EQ(entry("Temperature (\u00b0C)"), std::vector<std::string>{"Run #1"}) << testing::PrintToString(pane);
    EXPECT_NE(entry("Data 1"), std::vector<std::string>{"<not listed>"}) << testing::PrintToString(pane);

    // The graph shows the run: every reading the probe sent, in °C, at the time it sent it (the datalogger
    // keeps them as 32-bit floats).
    platform::gui::MDIChildWnd* graph = WindowTitled(driver.Frame(), "Graph 1");
    ASSERT_NE(graph, nullptr);
    DisplayItem* plotted = FirstDisplayItem(graph);
    ASSERT_NE(plotted, nullptr);
    DataHandle* shown = plotted->NextSubscription(nullptr);
    ASSERT_TRUE(shown && shown->dataSet);
    EXPECT_EQ(WString(shown->dataSet->GetName()).ToUtf8(), "Run #1");
    const std::vector<double> samples = SamplesOf(shown->dataSet);
    ASSERT_EQ(samples.size(), 2 * sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const double celsius = 25.0 * double(int16_t(uint16_t(sent[i].value))) * 20.0 / 65536.0;
        EXPECT_NEAR(samples[2 * i + 1], celsius, 1e-5) << i;
        EXPECT_NEAR(samples[2 * i], double(sent[i].timeUs - sent[0].timeUs) * 1e-6, 1e-6) << i;
    }

    // The table shows the run and the typed column beside it: 5, 7.5, the empty cell, 10.
    platform::gui::MDIChildWnd* table = nullptr;
    for (platform::gui::MDIChildWnd* child : driver.Frame()->Children())
        if (child != graph && child->IsVisible() && FirstDisplayItem(child)) table = child;
    ASSERT_NE(table, nullptr);
    std::vector<std::vector<double>> columns;
    for (DataHandle* h = FirstDisplayItem(table)->NextSubscription(nullptr); h;
         h = FirstDisplayItem(table)->NextSubscription(h))
        columns.push_back(SamplesOf(h->dataSet ? h->dataSet : h->publisher->GetDataSet(0)));
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0], samples);
    ASSERT_EQ(columns[1].size(), 8u);
    EXPECT_EQ(columns[1][1], 5.0);
    EXPECT_EQ(columns[1][3], 7.5);
    EXPECT_TRUE(std::isnan(columns[1][5])) << "the empty cell";
    EXPECT_EQ(columns[1][7], 10.0);
}

}  // namespace
}  // namespace journeys
