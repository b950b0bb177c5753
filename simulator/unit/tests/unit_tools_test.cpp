// The shell's tools against an ostro-unit process: the versions line of a running unit and the
// datasheet upload into its flash, keeping what its sensors wrote back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "ostro/unit_links.h"
#include "ostro/unit_program.h"
#include "ostro/unit_tools.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;

// The same number goes to the unit process as its index, into its control name and into
// link_.Open, so the three must agree; the poll test also expects to find the unit on this slot.
constexpr int kIndex = 6;

// Each test gets its own unit process, started in SetUp and asked to quit in TearDown, with fresh
// temporary folders. The tests reach it two ways: over link_ for files and versions, and over the
// link server's control channel for "status" and "quit".
class SimRealUnitTools : public ::testing::Test {
protected:
    void SetUp() override {
        unit_ = platform::Process::Start(
            VX_OSTRO_UNIT, {"--folder", folder_.str(), "--index", std::to_string(kIndex), "--data", data_.str()});
        ASSERT_TRUE(unit_.has_value());
        std::string answer;
        std::string why;
        // The server has to be up before the status request and the link opening below, since the
        // process starting says nothing about its server being ready.
        ASSERT_TRUE(
            testsupport::WaitForServerOf(*unit_, "ostro-unit", folder_.path(), ostro::UnitControlName(kIndex), &why))
            << why;
        // Only an answer within the bound matters here; its text is not looked at.
        ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder_.str(), "status", &answer, testsupport::kControlBoundMs,
                                                    ostro::UnitControlName(kIndex)));
        ASSERT_TRUE(link_.Open(kIndex));
    }
    void TearDown() override {
        // The link is closed while the unit still runs, before it is told to quit.
        link_.Close();
        // Empty when the process never started, as googletest calls TearDown even after a fatal
        // failure in SetUp, and when a test has already ended the unit itself and reset it.
        if (!unit_) return;
        std::string answer;
        dev::UsbLinkServer::SendControl(folder_.str(), "quit", &answer, testsupport::kControlBoundMs,
                                        ostro::UnitControlName(kIndex));
        // Starts at a value that is not success, so an exit code that was never filled in cannot
        // pass the check for 0.
        int code = -1;
        EXPECT_TRUE(unit_ && testsupport::Ended(*unit_, "ostro-unit", &code));
        EXPECT_EQ(code, 0);
    }

    // The unit's datasheet folder: each name with its content.
    std::vector<std::pair<std::u16string, std::string>> UnitFiles() {
        // Works in two passes: the directory handle is read to its end and closed, then each file
        // found is opened by path. The listed sizes are kept from the first pass because the
        // second needs them to cut the contents.
        std::vector<std::pair<std::u16string, std::string>> out;
        const uint16_t dir = link_.FileOpen(ostro::kUnitDatasheetFolder, 0, 0, false);
        // Handle 0 means the folder could not be opened; the caller then sees an empty list and
        // its comparison fails there.
        if (dir == 0) return out;
        std::vector<std::pair<std::u16string, uint32_t>> names;
        for (uint16_t entry; (entry = link_.NextDirectoryEntry(dir)) != 0;) {
            uint8_t bytes[kPlindoFileRecordSize] = {};
            if (!link_.FindFile(entry, bytes)) break;
            const PlindoFileRecord r = PlindoFileRecord::Decode(bytes, sizeof bytes);
            // The name is built from its explicit length, so it does not depend on a terminator in
            // the record.
            names.emplace_back(std::u16string(r.name, size_t(r.NameLength())), r.size);
        }
        link_.FileClose(dir);
        // Files the unit wrote itself may list whole flash pages: the erased tail is cut here; no file of
        // these tests ends in 0xFF.
        for (const auto& [name, size] : names) {
            const std::u16string path = std::u16string(ostro::kUnitDatasheetFolder) + u"\\" + name;
            const uint16_t h = link_.FileOpen(path.c_str(), 0, 0, false);
            std::string content;
            char piece[1024];
            // Reading stops at a failed read or at one that yields nothing. A file that did not
            // open has h == 0, which skips the loop and leaves its content empty.
            for (uint32_t got = 0; h && link_.FileRead(h, piece, sizeof piece, &got) && got > 0;)
                content.append(piece, got);
            if (h) link_.FileClose(h);
            // The min keeps resize from growing the string: a file that read shorter than listed
            // stays short and is not padded with zero bytes.
            content.resize(std::min<size_t>(content.size(), size));
            // "ab" followed by two 0xFF bytes gives index 1, so erasing starts at 2 and leaves
            // "ab". When nothing but 0xFF is there, or nothing at all, npos + 1 wraps to 0 and the
            // whole string goes.
            content.erase(content.find_last_not_of('\xFF') + 1);
            out.emplace_back(name, content);
        }
        // Order is by code unit, so capitals come before small letters: "Temp.qkr" sorts ahead of
        // "datasheet.lang". Expected lists must be written in that order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Puts a file on the unit over the plain link, without the tools under test, so a test can set
    // up what was there before an upload.
    bool PutOnUnit(const std::u16string& name, const std::string& content) {
        const std::u16string path = std::u16string(ostro::kUnitDatasheetFolder) + u"\\" + name;
        const uint16_t h = link_.FileOpen(path.c_str(), 100, 100, true);
        return h && link_.FileWrite(h, content.data(), uint32_t(content.size())) && link_.FileClose(h);
    }

    testsupport::TempFolder folder_{"unit-tools"}, data_{"unit-tools-data"}, install_{"unit-tools-install"};
    // Must stay below folder_, whose path it reads, and above link_, so the variable is already
    // set when the driver is constructed and is still set when it is destroyed.
    testsupport::ScopedEnv env_{dev::kUsbLinkDirVariable, folder_.str().c_str()};
    std::optional<platform::Process> unit_;
    PlindoDriver link_{false};
};

TEST_F(SimRealUnitTools, ArrivalShowsTheRunningUnitsVersions) {
    ostro::UnitArrival arrival;
    ASSERT_TRUE(ostro::ReadUnitArrival(link_, &arrival));
    EXPECT_TRUE(arrival.running);
    EXPECT_EQ(arrival.mode, 'G');
    // Only the fixed beginning is compared, as the numbers depend on the running unit; the line
    // below checks the formatting with known values.
    EXPECT_EQ(arrival.status.rfind(u"Ostro Versions:  Firmware ", 0), 0u);
    // The high byte is the part before the point and the low byte the two digits after it, both in
    // decimal: 0x010A gives 1 and 10, so "1.10".
    EXPECT_EQ(ostro::UnitVersionsText(0x0203, 0x010A, 0x0C00),
              u"Ostro Versions:  Firmware 2.03, Core 1.10, Pwr Mgr 12.00");
}

TEST_F(SimRealUnitTools, UploadKeepsSensorFilesAndRunsOnceUnlessForced) {
    install_.Put("datasheets/Motion.sds", std::string(2500, 'm'));  // three pieces
    // Must not be sent: its name is one that sensors write, so it counts neither in the three sent
    // nor in the reported lines.
    install_.Put("datasheets/Sensor3.sds", "from the installation");
    install_.Put("datasheets/notes.txt", "not a datasheet");
    install_.Put("lang/enu/datasheet.lang", "lang");
    install_.Put("lang/deu/Temp.qkr", "qkr");
    ASSERT_TRUE(PutOnUnit(u"Sensor12.sds", "written back by a sensor"));
    // Differs from the installation's "Motion.sds" only in case. The list expected after the
    // upload has the new name and content alone, so this one has to be gone.
    ASSERT_TRUE(PutOnUnit(u"MOTION.SDS", "old"));

    // The rule is "sensor" in any case followed by a digit: "SENSOR1x.sds" fits, "Sensors.sds" has
    // a letter there and "sensor" has nothing.
    EXPECT_TRUE(ostro::IsSensorWrittenName(u"SENSOR1x.sds"));
    EXPECT_FALSE(ostro::IsSensorWrittenName(u"Sensors.sds"));
    EXPECT_FALSE(ostro::IsSensorWrittenName(u"sensor"));

    std::vector<std::u16string> lines;
    const ostro::DatasheetUploadResult first = ostro::UploadDatasheets(
        link_, install_.path(), false, [&](const std::u16string& line, int) { lines.push_back(line); });
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.sent, 3);
    EXPECT_EQ(first.errors, 0);
    EXPECT_EQ(first.Summary(), u"Datasheet upload complete. Restarting Ostro...");
    EXPECT_EQ(lines,
              (std::vector<std::u16string>{u"Uploading datasheet: Motion.sds", u"Uploading datasheet: datasheet.lang",
                                           u"Uploading datasheet: Temp.qkr"}));
    const std::vector<std::pair<std::u16string, std::string>> want = {
        {u"Motion.sds", std::string(2500, 'm')},
        {u"Sensor12.sds", "written back by a sensor"},
        {u"Temp.qkr", "qkr"},
        {u"datasheet.lang", "lang"},
    };
    EXPECT_EQ(UnitFiles(), want);

    // "datasheet.lang" is there now: only the forced upload sends again.
    install_.Put("datasheets/Motion.sds", "new");
    EXPECT_FALSE(ostro::UploadDatasheets(link_, install_.path(), false).ran);
    EXPECT_EQ(UnitFiles(), want);
    // All three files go again, not just the changed one.
    EXPECT_EQ(ostro::UploadDatasheets(link_, install_.path(), true).sent, 3);
    EXPECT_EQ(UnitFiles().front(), (std::pair<std::u16string, std::string>{u"Motion.sds", "new"}));
}

// The shell's poll finds the unit on its slot and shows its versions; the unit is then due for its
// datasheets, whose load restarts it (not due again once back); a unit that stays away after a restart
// is given up after 20 polls.
TEST_F(SimRealUnitTools, PollFindsTheUnitLoadsItAndRestarts) {
    install_.Put("datasheets/Motion.sds", "m");
    install_.Put("lang/enu/datasheet.lang", "lang");
    std::vector<std::u16string> lines, messages;
    int sleeps = 0;
    ostro::RealUnitLinks links;
    links.installation = install_.path();
    links.status = [&](const std::u16string& text, int) { lines.push_back(text); };
    links.message = [&](const std::u16string& text) { messages.push_back(text); };
    // Counts instead of waiting, so giving up on a unit costs the test no real time.
    links.sleep = [&](uint32_t ms) {
        EXPECT_EQ(ms, 500u);
        ++sleeps;
    };
    links.Poll();
    ASSERT_TRUE(links.HasUnit());
    EXPECT_EQ(links.slot(), kIndex);
    EXPECT_FALSE(links.inBootMode());
    ASSERT_EQ(lines.size(), 1u) << "the poll sends nothing";
    // Asking also clears the mark, which is why the second call must say no.
    ASSERT_TRUE(links.TakeDatasheetsDue());
    EXPECT_FALSE(links.TakeDatasheetsDue());
    links.Poll();
    EXPECT_FALSE(links.TakeDatasheetsDue()) << "due once per arrival";
    ASSERT_TRUE(links.LoadDatasheets(false));
    EXPECT_FALSE(links.TakeDatasheetsDue()) << "back from the load's restart";
    // One line from the first poll and four from the load: two files, the completion and the
    // versions of the returned unit. The second poll added none.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind(u"Ostro Versions:  Firmware ", 0), 0u);
    EXPECT_EQ(lines[1], u"Uploading datasheet: Motion.sds");
    EXPECT_EQ(lines[2], u"Uploading datasheet: datasheet.lang");
    EXPECT_EQ(lines[3], u"Datasheet upload complete. Restarting Ostro...");
    EXPECT_EQ(lines[4].rfind(u"Ostro Versions:  Firmware ", 0), 0u);  // back after the restart, nothing sent
    EXPECT_TRUE(messages.empty());
    // UnitFiles goes through the fixture's own link_, not through links, so this also shows that
    // link working after the restart.
    EXPECT_EQ(UnitFiles().size(), 2u);

    EXPECT_TRUE(links.SendLinkSwitch(true));
    EXPECT_TRUE(links.SendLinkSwitch(false));

    // The firmware's printer requests reach the unit (which has no printer: refused, not crashed).
    uint8_t status = 0;
    uint32_t got = 0;
    const uint8_t portStatus[8] = {0xA1, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(links.PrinterRead(&status, 1, &got, portStatus));

    std::string answer;
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder_.str(), "quit", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(kIndex)));
    int code = -1;
    EXPECT_TRUE(testsupport::Ended(*unit_, "ostro-unit", &code));
    // Tells TearDown that the process has already ended, so it does not send a second "quit".
    unit_.reset();
    EXPECT_FALSE(links.Restart(false));
    // The counter runs from the start of the test, so a sleep during the earlier polls or the load
    // would show here too.
    EXPECT_EQ(sleeps, 20);
    EXPECT_EQ(messages, std::vector<std::u16string>{u"Failed to restart Ostro"});
    EXPECT_FALSE(links.HasUnit());
    // With no unit held, the forwarding calls report failure through their return values: false
    // here and for the link switch, -1 for the vendor request.
    EXPECT_EQ(links.PrinterWrite(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), false);
    EXPECT_EQ(links.ForwardVendorRequest(true, 242, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_FALSE(links.SendLinkSwitch(true));
}

// The file tree's transfers: uploads lose an ending ".ostro" (only in that case), downloads come back
// whole, a failed download keeps the computer's old file, and a delete removes the unit's file.
TEST_F(SimRealUnitTools, TreeUploadsDownloadsAndDeletes) {
    // An empty path is the root, a single backslash; otherwise the parts are joined by backslashes
    // behind a leading pair.
    EXPECT_EQ(ostro::UnitItemPath({}), u"\\");
    EXPECT_EQ(ostro::UnitItemPath({u"__ram", u"experiments"}), u"\\\\__ram\\experiments");
    const struct {
        const char16_t* path;
        const char16_t* name;
    } names[] = {{u"C:\\data\\a.ostro", u"a"},
                 {u"/home/u/A.OSTRO", u"A.OSTRO"},
                 {u"b.x.ostro", u"b.x"},
                 {u"dir/c.ostro.txt", u"c.ostro.txt"},
                 {u"dir\\", u""}};
    // The name is what follows the last slash or backslash, so a path ending in a separator gives
    // an empty one. Only one ending is dropped: "b.x.ostro" becomes "b.x".
    for (const auto& n : names) EXPECT_EQ(ostro::UnitUploadName(n.path), n.name);

    const std::u16string folder = u"\\\\__ram";
    std::string big(2600, '\0');
    // As 7 is odd, every byte value occurs, zero and 0xFF included, so a transfer that treats the
    // content as text would be noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    const auto upA = install_.Put("a.ostro", big), upB = install_.Put("A.OSTRO", "upper");
    std::u16string message;
    std::vector<int> steps;
    ASSERT_TRUE(ostro::UploadUnitFile(link_, folder, upA, &message, [&](int p) { steps.push_back(p); }));
    EXPECT_EQ(message, u"Upload complete");
    // Percentages after each piece of 1024 bytes, rounded down: 1024 of 2600 is 39, 2048 is 78,
    // and the last 552 bytes make 100.
    EXPECT_EQ(steps, (std::vector<int>{39, 78, 100}));
    ASSERT_TRUE(ostro::UploadUnitFile(link_, folder, upB, &message));
    std::vector<std::u16string> listed;
    for (const ostro::UnitEntry& e : ostro::ListUnitEntries(link_, folder)) listed.push_back(e.name);
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"a"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"A.OSTRO"), listed.end());
    // The target is the file uploaded above, not a folder, so the upload is refused.
    EXPECT_FALSE(ostro::UploadUnitFile(link_, folder + u"\\a", upB, &message));
    EXPECT_EQ(message, u"Can only save to a Ostro directory");

    const auto down = install_.path() / "down.bin";
    ASSERT_TRUE(ostro::DownloadUnitFile(link_, folder + u"\\a", down, &message));
    EXPECT_EQ(message, u"Download complete");
    EXPECT_EQ(testsupport::ReadFile(down), big);
    // Asked before a file is replaced: "no" keeps it.
    EXPECT_FALSE(ostro::DownloadUnitFile(link_, folder + u"\\A.OSTRO", down, &message, [] { return false; }));
    EXPECT_EQ(testsupport::ReadFile(down), big);

    ASSERT_TRUE(link_.FileDelete((folder + u"\\a").c_str()));
    // The source no longer opens, and "down" must still hold the earlier download afterwards.
    EXPECT_FALSE(ostro::DownloadUnitFile(link_, folder + u"\\a", down, &message));
    EXPECT_EQ(message, u"Could not open Ostro src file");
    EXPECT_EQ(testsupport::ReadFile(down), big);
}

}  // namespace

// Files copied to the unit and back through the link are the same files, on flash (which keeps no length
// until one is written) as on the RAM disk: the listed size is the file's length, not its pages'.
TEST_F(SimRealUnitTools, FilesCopiedToTheUnitAndBackAreTheSameFiles) {
    for (const std::u16string volume : {u"\\\\__flash", u"\\\\__ram"}) {
        // The lengths cover an empty file, a single byte, exactly one 1024-byte piece, sizes that
        // end inside a piece, and one too large for a 16-bit length.
        for (const size_t length : {size_t(0), size_t(1), size_t(339), size_t(1024), size_t(3839), size_t(70000)}) {
            SCOPED_TRACE(std::to_string(length) + " bytes");
            std::string content(length, '\0');
            // The shifted term changes every 256 bytes, where i * 13 alone would repeat: byte 0 is
            // 0 and byte 256 is 1. Pieces written in the wrong order therefore show up.
            for (size_t i = 0; i < length; ++i) content[i] = char(i * 13 + (i >> 8));
            if (length > 1) content.back() = '\xFF';  // an erased byte at the end is the file's own
            const std::string name = "copy" + std::to_string(length) + ".bin";
            const auto up = install_.Put(name, content);
            std::u16string message;
            ASSERT_TRUE(ostro::UploadUnitFile(link_, volume, up, &message)) << platform::Utf16ToUtf8(message);

            const std::u16string unitPath = volume + u"\\" + platform::Utf8ToUtf16(name);
            const uint16_t h = link_.FileOpen(unitPath.c_str(), 0, 0, false);
            ASSERT_NE(h, 0);
            uint8_t record[kPlindoFileRecordSize] = {};
            // Asked on the file's own handle, not on a directory entry as in UnitFiles.
            ASSERT_TRUE(link_.FindFile(h, record));
            link_.FileClose(h);
            EXPECT_EQ(PlindoFileRecord::Decode(record, sizeof record).size, length);

            const auto down = install_.path() / ("back-" + name);
            ASSERT_TRUE(ostro::DownloadUnitFile(link_, unitPath, down, &message)) << platform::Utf16ToUtf8(message);
            // Compared inside EXPECT_TRUE so that a failure prints the short text and not up to
            // 70000 bytes of content.
            EXPECT_TRUE(testsupport::ReadFile(down) == content) << "the copy differs";
        }
    }
}
