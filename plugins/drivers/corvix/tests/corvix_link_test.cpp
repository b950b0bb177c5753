// Connecting the Corvix driver to the simulated box in-process: the search by method, identification,
// the firmware download from the file beside the module or the built-in text, and their failures.
#include <fstream>

#include "corvix_test_support.h"
#include "testsupport/TempFolder.h"

namespace {

using corvix_test::CorvixFixture;

// The key query is installed as a plain function pointer, so the simulated key state lives in
// globals. They outlast a test, which is why SetUp clears them.
bool g_aHeld = false, g_sHeld = false;
bool HeldKeys(int key) { return (key == 'A' && g_aHeld) || (key == 'S' && g_sHeld); }

// Points the driver at a temporary firmware folder that starts empty, so a test that writes no
// file exercises the built-in program.
class CorvixConnect : public CorvixFixture {
protected:
    void SetUp() override {
        CorvixFixture::SetUp();
        g_aHeld = g_sHeld = false;
        driver_module::SetKeyStateQuery(&HeldKeys);
        CorvixInterface::SetFirmwareFolder(folder.path().u16string());
    }
    // Binary mode keeps the line ends and the byte count exactly as given, which the size-limit
    // tests rely on. The temporary stream closes at the end of the statement, so the file is
    // complete before the driver opens it.
    void WriteFirmware(const std::string& text) {
        std::ofstream(folder.path() / "CorvixRAM.S28", std::ios::binary) << text;
    }
    // Calls one of the driver's text getters through a member pointer. The size may be smaller
    // than the buffer, to test truncation, but must not exceed 64.
    std::u16string Text(int32_t (CorvixInterface::*get)(int32_t, char16_t*), int size = 64) {
        char16_t buffer[64] = {};
        (driver.get()->*get)(size, buffer);
        return buffer;
    }
    int Count(const std::string& prefix) {
        int n = 0;
        // rfind with position 0 can match only at the start of the line, so this counts the lines
        // that begin with the prefix.
        for (const std::string& line : Log()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    testsupport::TempFolder folder{"corvix"};
};

// Two records from 0x010000 and the end record.
const char kFirmware[] = "S00600004844521B\r\nS20801000001020304EC\r\nS2050100040AEB\r\nS804010000FA\r\n";

TEST_F(CorvixConnect, ABoxWithoutItsProgramReceivesTheFileAndRuns) {
    WriteFirmware(kFirmware);
    devicesim::CorvixTarget::Config config;
    config.revision = "2.10";
    Attach(false, config);
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(services.calls[0], "Message 1");
    EXPECT_EQ(services.messages[0], u"Looking for the Corvix interface on the SCSI bus...");
    EXPECT_EQ(services.calls[1], "Message 2");
    EXPECT_TRUE(target->Running());
    EXPECT_EQ(target->LoadedRecords(), 2);
    const std::vector<std::string> log = Log();
    // Inquiries by the probe and the driver, then the records, the start, and the inquiry that finds 'R'.
    std::vector<std::string> after;
    for (const std::string& l : log)
        if (l.rfind("C7", 0) == 0) after.push_back(l);
    // The third byte of a load block is the record's count: 08 and 05 match the two S2 lines of
    // kFirmware. The S0 and S8 lines cause no block; the start is the separate C7 02.
    EXPECT_EQ(after, (std::vector<std::string>{"C7 01 08 00 00 00 00 00 00 00", "C7 01 05 00 00 00 00 00 00 00",
                                               "C7 02 00 00 00 00 00 00 00 00"}));
    EXPECT_EQ(log.back(), "12 00 00 00 24 00");
    EXPECT_EQ(Text(&CorvixInterface::GetConnectionName), u"SCSI 0s");
    EXPECT_EQ(Text(&CorvixInterface::GetDeviceName), u"QX-1180");
    // The size includes the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(Text(&CorvixInterface::GetDeviceName, 4), u"QX-");
    EXPECT_EQ(Text(&CorvixInterface::GetRevision), u"2.10");
    // Mode 2 has nothing left to load.
    target->ClearLog();
    EXPECT_EQ(driver->Connect(2, 0), 0);
    // An empty log shows that the second connection sent no command at all, not even an inquiry.
    EXPECT_TRUE(Log().empty());
}

// With both ways available, the last letter of the connection name tells which one was taken: s
// without a key, a while A is held.
TEST_F(CorvixConnect, ARunningBoxIsNotLoadedAndTheKeysChooseTheWay) {
    platform::devices::SetAspiAvailable(true);
    Attach(true);
    ASSERT_EQ(driver->Connect(1, 0), 0);
    EXPECT_EQ(Count("C7"), 0);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(Text(&CorvixInterface::GetConnectionName), u"SCSI 0s");

    g_aHeld = true;  // the ASPI layer only
    ASSERT_EQ(driver->Connect(1, 0), 0);
    EXPECT_EQ(Text(&CorvixInterface::GetConnectionName), u"SCSI 0a");

    g_aHeld = false;
    g_sHeld = true;  // the port driver only: without it nothing is found
    platform::devices::SetScsiBackend(nullptr);
    // This backend has no box attached, so the search ends in kNoBox.
    platform::devices::ScsiSimBackend empty;
    platform::devices::SetScsiBackend(&empty);
    EXPECT_EQ(driver->Connect(1, 0), corvix::kNoBox);
    // The failed search also gave up the earlier connection, so a command returns -1 instead of
    // reaching the box found before.
    EXPECT_EQ(driver->ExecuteCommand(corvix::MakeCdb(corvix::kStopOutput), 0, nullptr, 0), -1);  // no probe left
    EXPECT_EQ(driver->Connect(7, 0), -1);
}

// The fixture's folder holds no firmware file here, so the 16 records come from the text inside
// the driver.
TEST_F(CorvixConnect, TheBuiltInProgramLoadsWithoutAFile) {
    Attach(false);
    ASSERT_EQ(driver->Connect(1, 0), 0);
    EXPECT_TRUE(target->Running());
    EXPECT_EQ(target->LoadedRecords(), 16);
}

// Four of the texts start with a good record, yet no C7 block may appear: the whole text has to be
// parsed before the first record is sent. Otherwise the box would be left with part of a program.
TEST_F(CorvixConnect, BadFirmwareSendsNothing) {
    const std::string good = "S20801000001020304EC\r\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"blank line", good + "\r\n" + good, corvix::kFirmwareBadLine},
        {"S1", good + "S1030000FC\r\n", corvix::kFirmwareBadRecord},
        {"S2 past its line", good + "S2FF01000001\r\n", corvix::kFirmwareBadRecord},
        {"bad checksum", good + "S20801000001020304ED\r\n", corvix::kFirmwareBadRecord},
        {"empty", "", corvix::kFirmwareReadFailed},
        {"over 51200 bytes", std::string(51201, 'S'), corvix::kFirmwareReadFailed},
    };
    for (const Case& c : cases) {
        WriteFirmware(c.text);
        Attach(false);
        // Cleared for each case so that back() below is this case's message, which must name the
        // file.
        services.messages.clear();
        EXPECT_EQ(driver->DownloadFirmware(), c.result) << c.name;
        EXPECT_EQ(Count("C7"), 0) << c.name;
        ASSERT_FALSE(services.messages.empty()) << c.name;
        EXPECT_NE(services.messages.back().find(u"CorvixRAM.S28"), std::u16string::npos) << c.name;
        // The same failed load is reported differently by mode: mode 1 gives kNoBox, mode 2 gives
        // kNoProgram.
        EXPECT_EQ(driver->Connect(1, 0), corvix::kNoBox) << c.name;
        EXPECT_EQ(driver->Connect(2, 0), corvix::kNoProgram) << c.name;
        EXPECT_FALSE(target->Running()) << c.name;
    }
}

// A directory bearing the firmware's name counts as a present but unreadable file. Only a missing
// file leads to the built-in text.
TEST_F(CorvixConnect, OnlyARegularFileIsRead) {
    std::filesystem::create_directory(folder.path() / "CorvixRAM.S28");
    Attach(false);
    EXPECT_EQ(driver->DownloadFirmware(), corvix::kFirmwareReadFailed);  // not the built-in text either
    EXPECT_EQ(Count("C7"), 0);
}

// This is the accepted side of the limit; BadFirmwareSendsNothing covers 51201 bytes.
TEST_F(CorvixConnect, AFileOfExactly51200BytesIsReadWhole) {
    // Records of 32 zero bytes from 0x010000, then an S8 line padded with spaces to the 51200th byte.
    const std::string record = "S224010000" + std::string(64, '0') + "DA\r\n";
    std::string text;
    int records = 0;
    // The 14 bytes kept free are the 12 characters of the S8 line and its line end. Records are 78
    // bytes long, so 656 of them take 51168 bytes and leave 32 for the last line.
    while (text.size() + record.size() + 14 <= 51200) {
        text += record;
        ++records;
    }
    std::string tail = "S804010000FA";
    // The padding does no harm because the parser skips S8 lines by their type. If the file were
    // cut short, fewer records would reach the box.
    tail.resize(51200 - text.size() - 2, ' ');
    text += tail + "\r\n";
    ASSERT_EQ(text.size(), 51200u);
    WriteFirmware(text);
    Attach(false);
    ASSERT_EQ(driver->Connect(1, 0), 0);
    EXPECT_EQ(target->LoadedRecords(), records);
}

TEST_F(CorvixConnect, ARecordTheBoxRefusesEndsTheDownload) {
    Attach(false);
    ASSERT_EQ(driver->Connect(1, 0), 0);  // the probe is there; now the box refuses a record
    // Answers inquiries normally and returns status 2 for every other command, so the first record
    // already fails.
    class Refusing : public platform::devices::ScsiTargetModel {
    public:
        std::vector<uint8_t> Inquiry() override { return inquiry; }
        uint8_t Execute(platform::devices::ScsiCommand& c) override {
            if (c.cdb[0] == 0x12) return ScsiTargetModel::Execute(c);
            return 2;
        }
        std::vector<uint8_t> inquiry;
    };
    auto refusing = std::make_shared<Refusing>();
    // The real box's identification is reused so that the replacement at the same address looks
    // like the same device.
    refusing->inquiry = target->Inquiry();
    scsi.Attach(0, 0, 3, refusing);
    WriteFirmware(kFirmware);
    EXPECT_EQ(driver->DownloadFirmware(), corvix::kFirmwareRefused);
}

}  // namespace
