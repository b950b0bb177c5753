// A check of a window test that fails while the firmware runs: the test ends, the firmware is still told to
// end and the window goes, and the program goes on to its next test. The check fails in a child run of this
// program (the test below, disabled in a run of its own), which must end by itself with the failure told.
// And the firmware ended while a run goes on (as after a check that failed mid-run) stops the run first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "platform/file.h"
#include "platform/gui/messages.h"
#include "platform/process.h"
#include "sim_apps_fixture.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/Waits.h"

namespace simteardowntest {

class SimFailedCheck : public simtest::SimAppsTest {
protected:
    static constexpr uint32_t kChildWorkMs = 30000;
};

// Run only as the child below: a check fails with the firmware running and showing Home.
TEST_F(SimFailedCheck, DISABLED_FailsWhileTheFirmwareRuns) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    FAIL() << "a check failed while the firmware ran";
}

TEST_F(SimFailedCheck, EndsTheFirmwareAndTheProgramGoesOn) {
    const testsupport::TempFolder out{"sim-failed-check"};
    const std::filesystem::path log = out.path() / "child.txt";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    platform::Process child;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const platform::Result started = platform::Process::Start(
        self,
        {"--gtest_also_run_disabled_tests",
         "--gtest_filter=SimFailedCheck.DISABLED_FailsWhileTheFirmwareRuns:SimFailedCheck.DISABLED_ThenTheNext"},
        {}, {{fd, STDOUT_FILENO}}, &child);
    ::close(fd);
    ASSERT_TRUE(started.ok()) << started.message();
    // Its firmware polls while it runs, so the child never looks stuck: it has ended once it used far more
    // processor time than its two tests need.
    int code = -1;
    std::string why;
    ASSERT_TRUE(
        testsupport::WaitForEndWithin(child, "the test program with the failed check", kChildWorkMs, &code, &why))
        << why;
    std::string said;
    ASSERT_TRUE(platform::ReadWholeFile(log, 1 << 20, &said).ok());
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("a check failed while the firmware ran"), std::string::npos) << said;
    EXPECT_NE(said.find("[       OK ] SimFailedCheck.DISABLED_ThenTheNext"), std::string::npos)
        << "the next test ran: " << said;
}

// Run only as the child above, after the failed check: the program goes on.
TEST_F(SimFailedCheck, DISABLED_ThenTheNext) { SUCCEED(); }

// The firmware's loop ended with a run of the link's two sensors going in Graph: the run stops before the
// sensors and the disks go (the tick went on filling the ports' blocks the firmware had freed, and the
// program crashed), and the link's stream is stopped.
class SimEndWhileSampling : public simtest::SimLinkTest {};

TEST_F(SimEndWhileSampling, TheRunStopsBeforeTheSensorsAndDisksGo) {
    ASSERT_TRUE(Start(std::filesystem::path(VX_DATASHEET_DIR).parent_path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    const std::string sheets = std::string(VX_DATASHEET_DIR) + "/";
    ASSERT_TRUE(sim.Command("plug 4 product=5"));
    ASSERT_TRUE(sim.Command("sensor 4 0 image=" + sheets + "Temperature.sds size=2 values=const:20000"));
    ASSERT_TRUE(sim.Command("sensor 4 1 image=" + sheets + "MotionSensor.sds size=4 values=list:5831,6997"));
    ASSERT_TRUE(RunUntilFirmware([] { return SensorIdAt(0) != 0 && SensorIdAt(1) != 0; }));
    fw::Kernel().events.Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppGraph), 0);
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppGraph; }));
    Key(platform::gui::VK_F1 + 4);  // the PC's key for Start/Stop
    ASSERT_TRUE(RunUntilFirmware([] {
        fw::Sensor* probe = fw::TheSensorManager()->FindSensorByPort(0);
        return fw::App().IsSampling() && probe && probe->firstRaw && probe->firstRaw->latest.kind == fw::kSampleValid;
    }));
    ASSERT_TRUE(EndFirmware());
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    std::string last;
    for (const testsupport::RecordedLine& l : record.lines)
        if (l.what == "start" || l.what == "stop") last = l.what;
    EXPECT_EQ(last, "stop") << "the link's stream after the firmware ended";
}

}  // namespace simteardowntest
