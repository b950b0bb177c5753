// Logged data in the program: an interface that holds two log files is found, the program asks how to
// fetch them; Yes brings the two runs with their samples, No fetches nothing.
#include <filesystem>
#include <fstream>

#include "acquisition/ui/LogRetrievalDialog.h"
#include "journey_fixture.h"
#include "log_file_writer.h"
#include "platform/gui/dialog.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyLogRetrieval : public Journey {
protected:
    // devicesim's interface, no sensor plugged, holding the temperature datasheet and two data files
    // (two samples, then three, an hour and a half apart).
    void StartInterfaceWithLogs() {
        const std::filesystem::path folder = driver.Scratch() / "logs";
        std::filesystem::create_directories(folder);
        std::vector<std::string> lines = {"plug 0 product=5", "sensor 0 0 present=0", "sensor 0 1 present=0",
                                          "logfile 0 datasheet image=$STAGE/datasheets/Temperature.sds"};
        const std::vector<std::vector<int16_t>> sets = {{100, 200}, {300, 400, 500}};
        for (size_t i = 0; i < sets.size(); ++i) {
            const auto bytes = logfiles::TemperatureLog(logfiles::kT0 + uint32_t(i) * 5000, sets[i]);
            const std::filesystem::path file = folder / ("data" + std::to_string(i) + ".bin");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            lines.push_back("logfile 0 data image=" + file.string());
        }
        StartDevices(lines);
    }
    // The program as a returning user starts it on the plug-and-play interface.
    bool StartOnInterface() {
        driver.MarkStartedBefore();
        driver.SetStartupDialog(false, kStartNone);
        RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
        return driver.Start({u"/newexp"});
    }
    bool Asked() const {
        for (const std::string& type : driver.DialogsShown())
            if (type.find("LogRetrievalDialog") != std::string::npos) return true;
        return false;
    }
    // The samples of the first sensor's data set of a run (0: none).
    size_t RunSamples(uint32_t run) {
        Publisher* sensor = FirstSensor(driver.Dm());
        DataStore* ds = sensor ? sensor->FindDataSet(run) : nullptr;
        return ds ? ds->GetCount() : 0;
    }
    int Runs() {
        int n = 0;
        RunRecord record{};
        while (driver.Dm() && driver.Dm()->GetRunByIndex(n, &record) == 0) ++n;
        return n;
    }
};

TEST_F(JourneyLogRetrieval, YesBringsTheLoggedRuns) {
    StartInterfaceWithLogs();
    bool bothChecked = false;
    driver.OnDialog<acquisition_ui::LogRetrievalDialog>([&](acquisition_ui::LogRetrievalDialog& d) {
        bothChecked = d.IsDlgButtonChecked(acquisition_ui::LogRetrievalDialog::kMergeBox) == gui::BST_CHECKED &&
                      d.IsDlgButtonChecked(acquisition_ui::LogRetrievalDialog::kEraseBox) == gui::BST_CHECKED;
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ASSERT_TRUE(StartOnInterface());
    ASSERT_TRUE(driver.WaitUntil([&] { return RunSamples(2) == 3; }))
        << "dialogs: " << testing::PrintToString(driver.DialogsShown())
        << " unexpected: " << testing::PrintToString(driver.UnexpectedDialogs()) << " runs: " << Runs();
    EXPECT_TRUE(Asked());
    EXPECT_TRUE(bothChecked);
    EXPECT_EQ(Runs(), 2);
    EXPECT_EQ(RunSamples(1), 2u);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

TEST_F(JourneyLogRetrieval, NoFetchesNothing) {
    StartInterfaceWithLogs();
    driver.OnDialog<acquisition_ui::LogRetrievalDialog>(
        [](acquisition_ui::LogRetrievalDialog& d) { JourneyDriver::ClickControl(&d, gui::IDCANCEL); });
    ASSERT_TRUE(StartOnInterface());
    ASSERT_TRUE(driver.WaitUntil([&] { return Asked(); }))
        << "dialogs: " << testing::PrintToString(driver.DialogsShown());
    driver.Advance(3000);  // further services
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(FirstSensor(driver.Dm()), nullptr);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
