// The detection: what a newly attached sensor leads to, and the interfaces and ports as devicesim serves
// them (plugged, sensors attached and removed, a datalogger holding a new file, a removal query).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "plindowatch/SensorDetection.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "plindowatch_fixtures.h"

namespace {

namespace fs = std::filesystem;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

const platform::ipc::PeerId kSelf{"ep-self", 1}, kVeltrixPeer{"ep-veltrix", 2}, kOtherPeer{"ep-other", 3};

// The window's side, recorded: the programs the bus would answer, and every launch asked for.
struct RecordingHost : DetectionHost {
    std::vector<std::pair<uint32_t, platform::ipc::PeerId>> running{{kPlindowatchAppId, kSelf}};
    std::vector<std::string> calls;

    RunningAppList FindRunningApp(uint32_t wanted) override { return SelectRunningApps(running, wanted); }
    void SetForeground(const RunningApp& app) override { calls.push_back("front " + app.peer.name); }
    int StartVeltrix(const WString& path) override {
        calls.push_back("veltrix " + path.ToUtf8());
        return 1;
    }
    int OpenWithFullScreenApp(int32_t id) override {
        calls.push_back("program " + std::to_string(id));
        return 0;  // nothing could be started: the generic program is tried next
    }
    void ShowChooser(int32_t id, bool hasProgram) override {
        calls.push_back("choose " + std::to_string(id) + (hasProgram ? " with program" : ""));
    }
};

using plindowatch_test::RegisterProgram;

// An index file's text naming one workbook for a sensor.
std::vector<uint8_t> IndexOf(int32_t sensorId, const std::u16string& path) {
    const std::u16string line = platform::Utf8ToUtf16(std::to_string(sensorId)) + u"\t" + path + u"\r\n";
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : line) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

std::string LastInterface() {
    WString value;
    RegistryReadString(kLastInterfaceKey, value, 260, nullptr, HKEY_CURRENT_USER);
    return value.ToUtf8();
}

TEST(SensorDecision, WhatANewSensorLeadsTo) {
    struct Row {
        const char* what;
        bool veltrix;         // Veltrix.exe registered
        uint32_t programFor;  // a full-screen program registered for this id (0: none)
        bool generic;         // Quickdeck registered
        int32_t workbookFor;  // a workbook indexed for this id (0: none)
        uint32_t runningId;   // another program answering (0: none)
        int32_t sensor;
        const char* call;
    };
    const Row rows[] = {
        {"Veltrix only: a new experiment", true, 0, false, 0, 0, 136, "veltrix "},
        {"a program of its own, no Veltrix", false, 136, false, 0, 0, 136, "program 136; program 65535"},
        {"only the generic program: started for any sensor", false, 0, true, 0, 0, 148, "program 148; program 65535"},
        {"Veltrix and a program: the user chooses", true, 136, false, 0, 0, 136, "choose 136 with program"},
        {"Veltrix and a workbook: the user chooses", true, 0, false, 136, 0, 136, "choose 136"},
        {"a timer sensor does not count the generic program", true, 0, true, 0, 0, 1128, "veltrix "},
        {"nor does 221", true, 0, true, 0, 0, 221, "veltrix "},
        {"but another sensor does", true, 0, true, 0, 0, 148, "choose 148 with program"},
        {"Veltrix runs: it comes to the front, never this program", true, 136, false, 0, kVeltrixAppId, 136,
         "front ep-veltrix"},
        {"a full-screen program runs", true, 0, false, 0, kFullScreenAppBase + 148, 136, "front ep-other"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::SettingsSandbox settings;
        if (row.veltrix) RegisterProgram(u"Veltrix.exe", u"/opt/bin/veltrix", 0);
        if (row.programFor) RegisterProgram(u"QdProgram.exe", u"/opt/bin/qdprogram", row.programFor);
        if (row.generic) RegisterProgram(u"Quickdeck.exe", u"/opt/bin/quickdeck", 65535);
        SensorWorkbookMap map;
        map.Load();
        if (row.workbookFor) {
            const auto index = IndexOf(row.workbookFor, u"/wb/a.vx");
            map.AddIndex(index.data(), index.size());
        }
        RecordingHost host;
        if (row.runningId)
            host.running.push_back({row.runningId, row.runningId == kVeltrixAppId ? kVeltrixPeer : kOtherPeer});
        SensorDetection detection(host, map);
        EXPECT_EQ(detection.HandleSensor(row.sensor), 1);
        std::string calls;
        for (const std::string& c : host.calls) calls += (calls.empty() ? "" : "; ") + c;
        EXPECT_EQ(calls, row.call);
    }
}

TEST(SensorDecision, RunningAppsAreFilteredAndBounded) {
    std::vector<std::pair<uint32_t, platform::ipc::PeerId>> replies;
    replies.push_back({0, {"ep-silent", 9}});
    replies.push_back({0x12345678, {"ep-stranger", 8}});
    for (int i = 0; i < 10; ++i) replies.push_back({kFullScreenAppBase + uint32_t(i), {"ep-" + std::to_string(i), i}});
    EXPECT_EQ(SelectRunningApps(replies, 0).size(), size_t(kMaxRunningApps));
    const RunningAppList one = SelectRunningApps(replies, kFullScreenAppBase + 3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].peer.name, "ep-3");
    EXPECT_TRUE(SelectRunningApps(replies, kVeltrixAppId).empty());
}

TEST(SensorDecision, AStatusIsKeptPerSender) {
    VeltrixStatusBoard board;
    EXPECT_TRUE(board.Update(100, 1));  // Veltrix
    EXPECT_TRUE(board.Update(200, 1));  // the simulator
    EXPECT_TRUE(board.Update(200, 0));  // its 0 leaves Veltrix running
    EXPECT_FALSE(board.Update(100, 0));
    EXPECT_FALSE(board.Update(300, 0));  // a 0 from a sender never heard of
}

// The detection against a devicesim process on the stepped clock; the id reads' waits pass on the test's
// manual clock.
class DetectionOnDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        SetUsbDeviceMask(kPlindowatchDeviceMask);
        std::string error;
        ASSERT_TRUE(sim_.Start(
            VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir_.path() / "devices", settings_.dir()), &error))
            << error;
        RegisterProgram(u"Veltrix.exe", u"/opt/bin/veltrix", 0);
        RegisterProgram(u"QdTemperature.exe", u"/opt/bin/qdtemperature", 136);
        map_.Load();
    }
    void TearDown() override {
        detection_.reset();
        sim_.Stop();
        ResetLinkStateForTests();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // A sensor whose memory begins with its id.
    void Attach(int device, int port, int id, bool present = true) {
        Control(plindowatch_test::SensorCommand(dir_.path(), device, port, id, present));
    }
    SensorDetection& Detection() {
        if (!detection_) detection_ = std::make_unique<SensorDetection>(host_, map_);
        return *detection_;
    }

    testsupport::SettingsSandbox settings_;
    testsupport::TempFolder dir_{"zpw"};
    testsupport::InstalledClock clock_;
    testsupport::DevicesimLauncher sim_;
    SensorWorkbookMap map_;
    RecordingHost host_;
    std::unique_ptr<SensorDetection> detection_;
};

TEST_F(DetectionOnDevices, AnInterfaceArrivingWithASensorIsHandledOnce) {
    Control("plug 0 product=5");
    Attach(0, 0, 136);
    Detection().ScanInterfaces();
    ASSERT_NE(Detection().Driver(0), nullptr);
    EXPECT_EQ(Detection().KnownId(0, 0), 136);
    EXPECT_EQ(host_.calls, std::vector<std::string>{"choose 136 with program"});
    EXPECT_EQ(LastInterface(), "{A4CAA30B-6AED-4188-8663-0333188ACA08}");
    // Nothing new: neither the next scan nor the tick acts again.
    Detection().ScanInterfaces();
    Detection().OnTimer();
    EXPECT_EQ(host_.calls.size(), 1u);
    // Pulled: the known id goes, and the same sensor attached again is new again.
    Attach(0, 0, 136, false);
    EXPECT_EQ(Detection().PollSensorPorts(Detection().Driver(0)), -2);
    EXPECT_EQ(Detection().KnownId(0, 0), 0);
    Attach(0, 0, 136);
    Detection().OnTimer();
    EXPECT_EQ(host_.calls.size(), 2u);
    // The interface unplugged: its slot is emptied at the next scan.
    Control("unplug 0");
    Detection().ScanInterfaces();
    EXPECT_EQ(Detection().Driver(0), nullptr);
}

TEST_F(DetectionOnDevices, TwoSensorsInOneRoundAreBothKnownAndTheLowerPortIsHandled) {
    Control("plug 0 product=3");  // four ports
    Detection().ScanInterfaces();
    ASSERT_NE(Detection().Driver(0), nullptr);
    Attach(0, 1, 148);
    Attach(0, 3, 136);
    Detection().OnTimer();
    EXPECT_EQ(Detection().KnownId(0, 1), 148);
    EXPECT_EQ(Detection().KnownId(0, 3), 136);
    EXPECT_EQ(host_.calls, std::vector<std::string>{"choose 148 with program"});
}

// While Veltrix runs nothing is polled; once the last program that said it runs has ended, the moment after
// its end takes nothing up, and then the sensors still plugged in are offered again: the one Veltrix was
// started for as well as one plugged in meanwhile (the lower port first, as in any round).
TEST_F(DetectionOnDevices, WhileVeltrixRunsNothingIsHandledAndAfterwardsTheSensorsStillPluggedInAreOffered) {
    Control("plug 0 product=3");
    Detection().ScanInterfaces();
    Attach(0, 1, 136);
    Detection().OnTimer();
    EXPECT_EQ(host_.calls, std::vector<std::string>{"choose 136 with program"});  // Veltrix is chosen for it
    host_.calls.clear();
    Detection().OnVeltrixStatus(100, 1);
    Attach(0, 3, 148);
    Detection().OnTimer();
    EXPECT_EQ(Detection().KnownId(0, 3), 0);  // not polled while Veltrix runs
    Detection().OnVeltrixStatus(200, 0);      // the simulator's 0
    EXPECT_TRUE(Detection().VeltrixRunning());
    Detection().OnVeltrixStatus(100, 0);
    EXPECT_TRUE(Detection().Quiet());
    // The moment after Veltrix's end: nothing is taken up or started.
    Detection().OnTimer();
    EXPECT_FALSE(Detection().Quiet());
    EXPECT_EQ(Detection().KnownId(0, 1), 0);
    EXPECT_TRUE(host_.calls.empty());
    // Then the sensors still plugged in are found anew, and the lower port's is offered.
    Detection().OnTimer();
    EXPECT_EQ(Detection().KnownId(0, 1), 136);
    EXPECT_EQ(Detection().KnownId(0, 3), 148);
    EXPECT_EQ(host_.calls, std::vector<std::string>{"choose 136 with program"});
    // Offered once: the next tick finds nothing new, and a sensor pulled meanwhile is pulled.
    Detection().OnTimer();
    EXPECT_EQ(host_.calls.size(), 1u);
    Attach(0, 3, 148, false);
    EXPECT_EQ(Detection().PollSensorPorts(Detection().Driver(0)), -2);
}

TEST_F(DetectionOnDevices, ADataloggerHoldingANewFileStartsVeltrixAndItsSensorsAreNotHandled) {
    Control("plug 0 product=6");
    Control("file 0 \\settings\\NewFileSave");
    Attach(0, 0, 136);
    Detection().ScanInterfaces();
    EXPECT_EQ(host_.calls, std::vector<std::string>{"veltrix "});
    EXPECT_EQ(LastInterface(), "{A4CAA30B-6AED-4188-8663-0333188ACA08}");
    EXPECT_EQ(Detection().KnownId(0, 0), 136);
}

TEST_F(DetectionOnDevices, ADataloggerWithVeltrixRunningBringsItForward) {
    host_.running.push_back({kVeltrixAppId, kVeltrixPeer});
    Control("plug 0 product=6");
    Control("file 0 \\settings\\NewFileSave");
    Detection().ScanInterfaces();
    EXPECT_EQ(host_.calls, std::vector<std::string>{"front ep-veltrix"});
}

TEST_F(DetectionOnDevices, ARemovalQueryClosesTheLinkItNamesAndHoldsTheScans) {
    Control("plug 0 product=5");
    Detection().ScanInterfaces();
    ASSERT_NE(Detection().Driver(0), nullptr);
    Detection().OnDeviceChange(0x8001, Detection().Driver(0)->GetHandle());
    EXPECT_EQ(Detection().Driver(0), nullptr);
    EXPECT_TRUE(Detection().DeviceChangePending());
    Detection().OnDeviceChange(0x8002);
    EXPECT_FALSE(Detection().DeviceChangePending());
    // The device stayed (the query failed): it is marked present, so it is not opened again until it is
    // plugged anew.
    EXPECT_EQ(Detection().Driver(0), nullptr);
    Control("unplug 0");
    Detection().OnDeviceChange(0x8004);
    Control("plug 0 product=5");
    Attach(0, 1, 136);
    Detection().OnDeviceChange(0x8000);
    ASSERT_NE(Detection().Driver(0), nullptr);
    EXPECT_EQ(host_.calls, std::vector<std::string>{"choose 136 with program"});
}

}  // namespace
