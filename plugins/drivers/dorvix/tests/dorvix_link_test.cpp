// The Dorvix driver against devicesim's Dorvix box on each of its links: its own USB port, the SCSI
// bus, the USB-serial adapter and a pty listed as a COM port. The box runs on devicesim's wall clock;
// the driver's waits run on a stepping clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "acquisition/link/ScsiProbe.h"
#include "devicesim_process.h"
#include "dorvix_test_support.h"
#include "platform/devices/scsi.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;

class DorvixConnect : public dorvix_test::DorvixDevicesimFixture {
protected:
    // A command, then a second round trip: the loop that served it has then also refreshed the SCSI ports.
    void Send(const std::string& command) {
        bool ok = false;
        std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        sim.Send("status");
    }
    // The box's memories as devicesim dumps them.
    std::filesystem::path Dump(const std::string& attachment) {
        const std::filesystem::path folder = sim.Scratch() / ("dump-" + std::to_string(++dumps_));
        bool ok = false;
        std::string answer = sim.Send("dorvix-dump " + attachment + " " + folder.string(), &ok);
        EXPECT_TRUE(ok) << answer;
        return folder;
    }
    // "AAAAAAAA BB" lines of a program image's S3 data (the form of devicesim's dump).
    static std::string ProgramLines(const char* image) {
        std::vector<dorvix::SRecord> records;
        dorvix::ImageError error;
        EXPECT_TRUE(dorvix::ParseProgramImage(dorvix_test::ReadFile(std::string(VX_DORVIX_FIRMWARE) + "/" + image), 5,
                                              255, &records, &error));
        std::map<uint32_t, uint8_t> bytes;
        for (const dorvix::SRecord& r : records) {
            const uint32_t address =
                uint32_t(r.bytes[0]) << 24 | uint32_t(r.bytes[1]) << 16 | uint32_t(r.bytes[2]) << 8 | r.bytes[3];
            for (int i = 4; i + 1 < r.count; ++i) bytes[address + uint32_t(i - 4)] = r.bytes[size_t(i)];
        }
        std::string text;
        for (const auto& [a, b] : bytes) {
            char line[16];
            std::snprintf(line, sizeof line, "%08X %02X\n", a, b);
            text += line;
        }
        return text;
    }
    int Questions() const { return services.questions; }
    // Each FPGA slot holds its image's packed bits and, in its last two bytes, their count.
    static void ExpectFpgaSlots(const std::string& fpga) {
        ASSERT_EQ(fpga.size(), 32768u);
        const char* images[4] = {"NCO.txt", "diocntrl.txt", "clkgen.txt", "auxclks.txt"};
        for (int slot = 0; slot < 4; ++slot) {
            std::vector<uint8_t> packed;
            dorvix::ImageError error;
            ASSERT_TRUE(dorvix::PackFpgaBits(
                dorvix_test::ReadFile(std::string(VX_DORVIX_FIRMWARE) + "/" + images[slot]), &packed, &error));
            EXPECT_EQ(fpga.substr(size_t(slot) * 8192, packed.size()), std::string(packed.begin(), packed.end()))
                << images[slot];
            EXPECT_EQ(uint8_t(fpga[size_t(slot) * 8192 + 8190]) << 8 | uint8_t(fpga[size_t(slot) * 8192 + 8191]),
                      int(packed.size()));
        }
    }
    std::string Messages() const {
        std::string text;
        for (const std::u16string& m : services.messages) text += std::string(m.begin(), m.end()) + "\n";
        return text;
    }

    int dumps_ = 0;
};

// Loading and recovery use the same set-up.
class DorvixFirmware : public DorvixConnect {};

TEST_F(DorvixConnect, ConnectsOnItsOwnUsbPort) {
    Send("dorvix usb0");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(services.messages.front(), u"Looking for the Dorvix interface...");
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"USB");
    EXPECT_EQ(Text(&DorvixInterface::GetDeviceName), u"Dorvix");
    EXPECT_EQ(Text(&DorvixInterface::GetDeviceName, 4), u"Dor");
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"U05 ");
    EXPECT_EQ(Questions(), 0);
    EXPECT_NE(driver->Usb(), nullptr);
}

TEST_F(DorvixConnect, UsbRevisionsAreCurrentByHardwareVariant) {
    struct Case {
        const char* options;
        int questions;
        const char16_t* revision;
    };
    const Case cases[] = {
        {"revision=U04_ variant=0", 0, u"U04 "},
        {"revision=U04_ variant=1", 1, u"U04 N"},
        {"revision=U05_ variant=1", 0, u"U05 N"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Send("dorvix usb" + std::to_string(index++) + " " + c.options);
        services.questions = 0;
        services.answers = {2};  // keep the firmware
        driver = std::make_unique<DorvixInterface>();
        driver->SetDataServices(&services);
        ASSERT_EQ(driver->Connect(0, 0), 0);
        EXPECT_EQ(Questions(), c.questions);
        EXPECT_EQ(Text(&DorvixInterface::GetRevision), c.revision);
        EXPECT_EQ(Text(&DorvixInterface::GetRevision, 3), std::u16string(c.revision).substr(0, 2));
        driver.reset();
        Send("unplug " + std::to_string(index - 1));
    }
}

TEST_F(DorvixConnect, ConnectsOnScsiByEitherAccessMethod) {
    Send("dorvix scsi0:0:3");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"SCSI 0s");
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"D26 ");
    EXPECT_NE(driver->Scsi(), nullptr);

    dev::SetAspiAvailable(true);
    held = 'A';
    driver = std::make_unique<DorvixInterface>();
    driver->SetDataServices(&services);
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"SCSI 0a");
}

TEST_F(DorvixConnect, AnOldScsiBoxAsksAndKeepingItLoadsNothing) {
    Send("dorvix scsi0:0:1 revision=D25_");
    services.answers = {2};
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Questions(), 1);
    EXPECT_EQ(services.lastQuestionPreset, 1);
    EXPECT_EQ(services.lastButton1, u"Update");
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"D25 ");
    EXPECT_TRUE(dorvix_test::ReadFile(Dump("scsi0:0:1") / "program.txt").empty());

    // Shift held: even a current box asks.
    Send("dorvix scsi0:0:2");
    Send("scsi-remove 0 0 1");
    held = 0x10;
    services.answers = {2};
    driver = std::make_unique<DorvixInterface>();
    driver->SetDataServices(&services);
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Questions(), 2);
    EXPECT_TRUE(dorvix_test::ReadFile(Dump("scsi0:0:2") / "program.txt").empty());
}

TEST_F(DorvixConnect, TheAdapterSwitchesASlowBoxToItsFastRate) {
    Send("dorvix adapter1");
    EXPECT_NE(sim.Send("status").find("dorvix adapter1 19200"), std::string::npos);
    ASSERT_EQ(driver->Connect(0, 0), 0) << sim.Send("status");
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"USB");
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"D26 ");
    EXPECT_NE(driver->Line().Usb(), nullptr);
    EXPECT_NE(sim.Send("status").find("dorvix adapter1 fast"), std::string::npos) << sim.Send("status");
    // It answers at the fast rate now.
    dorvix::Identification id;
    EXPECT_EQ(driver->Inquire(&id), 0);

    // Connecting again, with a box on USB too: the adapter of the first connection does not stay.
    Send("dorvix usb0");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(driver->Line().Usb(), nullptr);
    EXPECT_NE(driver->Usb(), nullptr);
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"U05 ");
}

TEST_F(DorvixConnect, ConnectsOnAComPortAndShowsItsDiagnosticText) {
    Send("dorvix COM2");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"COM2");
    EXPECT_EQ(Text(&DorvixInterface::GetDeviceName), u"Dorvix");

    driver = std::make_unique<DorvixInterface>();
    driver->SetDataServices(&services);
    ASSERT_EQ(driver->Connect(99, 0), 0);
    EXPECT_EQ(services.messages.back().substr(0, 18), u"Dorvix diagnostics");
    EXPECT_NE(services.messages.back().find(u"revision D26 "), std::u16string::npos);
}

TEST_F(DorvixConnect, NothingAttachedIsNoBox) {
    EXPECT_EQ(driver->Connect(0, 0), dorvix::kNoBox);
    EXPECT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"");
    EXPECT_EQ(driver->Usb(), nullptr);
    EXPECT_EQ(driver->Scsi(), nullptr);
    EXPECT_EQ(driver->Line().Usb(), nullptr);
    EXPECT_EQ(driver->Connect(98, 0), -1);
    EXPECT_EQ(driver->Connect(99, 0), -1);
    EXPECT_EQ(services.messages.back(), u"Connection Failed!");
}

// An update writes some 600 records: the full update runs on the box's own USB port (leaving and rejoining
// the bus after each program start), and the adapter carries the shorter load of a current box.
TEST_F(DorvixFirmware, AnUpdateLoadsProgramFpgasAndTables) {
    Send("dorvix usb0 revision=U02_");
    services.answers = {1};
    ASSERT_EQ(driver->Connect(0, 0), 0) << Messages();
    EXPECT_EQ(Questions(), 1);
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"U05 ");
    const std::filesystem::path dump = Dump("usb0");
    EXPECT_EQ(dorvix_test::ReadFile(dump / "program.txt"),
              ProgramLines("dorvixurom.s28") + ProgramLines("dorvixuram.s28"));
    ExpectFpgaSlots(dorvix_test::ReadFile(dump / "fpga.bin"));
    for (int t = 1; t <= 8; ++t) {
        std::vector<uint8_t> table(dorvix::kTableBytes);
        dorvix::FillWaveformTable(t, table.data());
        EXPECT_EQ(dorvix_test::ReadFile(dump / ("table" + std::to_string(t) + ".bin")),
                  std::string(table.begin(), table.end()))
            << "table " << t;
    }
    const std::string state = dorvix_test::ReadFile(dump / "state.txt");
    EXPECT_NE(state.find("FPGAs configured"), std::string::npos) << state;
    EXPECT_NE(state.find("table commits 1"), std::string::npos) << state;
    EXPECT_NE(state.find("bad records 0"), std::string::npos) << state;
    EXPECT_NE(std::find(services.messages.begin(), services.messages.end(),
                        u"Writing waveform table 8 (rising half ramp)..."),
              services.messages.end());
}

TEST_F(DorvixFirmware, ALoadOverTheAdapterWritesProgramAndFpgas) {
    Send("dorvix adapter0 fast=1");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Questions(), 0);
    // Each record's status byte is waited for 180 ms, as the box's protocol sets; the simulated adapter
    // holds that time-out until the box has answered, however busy the machine.
    ASSERT_NE(driver->IdentifyAndLoad(1), 0) << Messages();
    const std::filesystem::path dump = Dump("adapter0");
    EXPECT_EQ(dorvix_test::ReadFile(dump / "program.txt"), ProgramLines("dorvixrom.s28"));
    ExpectFpgaSlots(dorvix_test::ReadFile(dump / "fpga.bin"));
    const std::string state = dorvix_test::ReadFile(dump / "state.txt");
    EXPECT_NE(state.find("FPGAs configured"), std::string::npos) << state;
    EXPECT_NE(state.find("bad records 0"), std::string::npos) << state;
    EXPECT_EQ(services.messages.back(), u"Loading the auxiliary clock configuration...");
}

TEST_F(DorvixFirmware, ABootLoaderOnComTwoTakesTheProgramRecordByRecord) {
    Send("dorvix COM2 loader=1");
    EXPECT_EQ(driver->Connect(3, 0), -1);  // loaded; the connection ended on a COM port
    EXPECT_EQ(services.messages.front(), u"The Dorvix interface has no program; loading it through its boot loader...");
    EXPECT_EQ(services.messages.back(), u"The Dorvix interface has been loaded. Connect it again to use it.");
    const std::filesystem::path dump = Dump("COM2");
    EXPECT_EQ(dorvix_test::ReadFile(dump / "program.txt"), ProgramLines("dorvixram.s28"));
    EXPECT_NE(dorvix_test::ReadFile(dump / "state.txt").find("revision D26 \r\n"), std::string::npos);
}

TEST_F(DorvixFirmware, AUsbBoxWithoutProgramGetsItAndIsFoundAfterRejoining) {
    Send("dorvix usb3 loader=1");
    EXPECT_EQ(driver->Connect(3, 0), 0);
    EXPECT_EQ(Text(&DorvixInterface::GetConnectionName), u"USB");
    EXPECT_EQ(Text(&DorvixInterface::GetRevision), u"U05 ");
    EXPECT_EQ(dorvix_test::ReadFile(Dump("usb3") / "program.txt"), ProgramLines("dorvixuram.s28"));
}

}  // namespace
