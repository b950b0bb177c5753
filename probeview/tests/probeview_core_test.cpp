// The tool's facts without windows: versions read from module files, the probes' rules, the settings
// lists, the category tree, the report byte for byte and its safe save, and the temporary files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/devices/scsi.h"
#include "platform/file.h"
#include "platform/text.h"
#include "probeview/Inspector.h"
#include "probeview/Probes.h"
#include "probeview/TempFiles.h"
#include "probeview/Versions.h"
#include "probeview_fixtures.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace probeview;
using namespace probeview_test;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would keep matching.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::u16string U(const std::string& s) { return platform::Utf8ToUtf16(s); }

// The platform's shared library row: the C library, current from the version the tool was built against.
TEST(ProbeviewVersions, ThePlatformLibraryIsCurrentFromTheOneBuiltAgainst) {
    // The cases are built around this version instead of fixed numbers, so the test holds
    // whichever C library it is compiled against.
    const LibraryVersion built = PlatformLibraryBuiltAgainst();
    auto text = [](uint32_t major, uint32_t minor, uint32_t build) {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    };
    // Builds the expected row apart from FormatVersion, with the single blank before "Build" that
    // this row uses and the mark an old version carries in the report.
    auto shown = [](uint32_t major, uint32_t minor, uint32_t build, bool old) {
        char b[96];
        std::snprintf(b, sizeof b, "Version = %u.%02u Build # = %u%s", major, minor, build,
                      old ? " !!! Old Version !!!" : "");
        return std::string(b);
    };
    struct Case {
        std::string text;
        bool valid;
        bool current;
        std::string shown;
    };
    // One minor lower with build 9 is still old, because the minor is compared before the build;
    // one major lower with minor 99 is old for the same reason. "2.40" has only two parts and must
    // give the error text.
    const Case cases[] = {
        {text(built.major, built.minor, 0), true, true, shown(built.major, built.minor, 0, false)},
        {text(built.major, built.minor + 1, 0), true, true, shown(built.major, built.minor + 1, 0, false)},
        {text(built.major, built.minor - 1, 9), true, false, shown(built.major, built.minor - 1, 9, true)},
        {text(built.major - 1, 99, 0), true, false, shown(built.major - 1, 99, 0, true)},
        {"2.40", false, false, "Error getting version information"},
    };
    for (const Case& c : cases) {
        LibraryVersion v;
        ParseFileVersion(U(c.text), &v);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        if (v.valid) {
            EXPECT_EQ(IsPlatformLibraryCurrent(v), c.current) << c.text;
        }
        // The row as the report writes it and the list's colour.
        FixedMachine m;
        m.library = v;
        Inspector in(m);
        ReportFacts report;
        in.ShowSystemInformation(report);
        EXPECT_NE(report.Text().find(u"libc.so.6:\t\t" + U(c.shown) + u"\r\n"), std::u16string::npos) << c.text;
        ListFacts list;
        in.ShowSystemInformation(list);
        // A version that could not be read does not raise the alarm; only a readable and older one
        // does.
        EXPECT_EQ(list.alarm, c.valid && !c.current) << c.text;
        // The list cell leaves out the mark that the report row has. Where the expected text has
        // no mark, find returns npos and substr keeps all of it.
        EXPECT_EQ(list.rows.back(),
                  (std::vector<std::u16string>{u"libc.so.6:", U(c.shown).substr(0, U(c.shown).find(u" !!!"))}));
    }
    // The result is invalid, yet major 2 and minor 40 are stored: 2 * 100 + 40 = 240.
    LibraryVersion partial;
    ParseFileVersion(u"2.40", &partial);
    EXPECT_EQ(partial.major * 100 + partial.minor, 240u);  // the numbers read so far are kept
}

TEST(ProbeviewVersions, TheBlockIsFoundInAnyFileWithoutLoadingIt) {
    // Filler without the block's magic, so in the first case the block starts at offset 64 and the
    // search has to find it.
    const std::string elf(64, '\x7F');
    struct Case {
        std::string bytes;
        bool found;
        const char16_t* text;
    };
    // In the damaged case the length bytes are all FF, which is 4294967295 and more than the bytes
    // that remain, so the search steps on to the good block. The 0407 row has the right code page
    // but the wrong language, and a block cut off after 50 bytes must not be taken for a whole
    // one.
    const Case cases[] = {
        {elf + VersionBlock(u"3.1.24") + elf, true, u"3.1.24"},
        // A damaged block first: the search goes on to the next one.
        {std::string("VXRSRC\x1A\n", 8) + std::string(40, '\xFF') + VersionBlock(u"1.2.3"), true, u"1.2.3"},
        // 040904E4 is asked before 040904B0.
        {VersionBlock(u"9.0.0", 0x0409, 0x04B0) + VersionBlock(u"1.0.0"), true, u"1.0.0"},
        {VersionBlock(u"9.0.0", 0x0407, 0x04E4), false, u""},
        {VersionBlock(u"1.0.0").substr(0, 50), false, u""},
        {"", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string text;
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(FindFileVersionText(std::span(p, c.bytes.size()), &text), c.found);
        // The text is compared only for a found block; the rows that fail check the return value
        // alone.
        if (c.found) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(ProbeviewProbes, RepliesEachProbeAccepts) {
    struct Case {
        int probe;
        std::string reply;
        bool accepted;
    };
    // In the first reply the maker's name is at byte 0; in the second it follows 8 header bytes,
    // so the prefix test fails. "QK-1170 1.00" has the 12 bytes probe 3 wants, but probe 2 looks
    // at the name and not at the length.
    const Case cases[] = {
        {1, "VEDOVozaVEDOVozaDorvix          D26 ", true},
        {1, std::string("\x03\0\x02\x02\x1F\0\0\0VEDOVoza", 16), false},  // the inquiry header does not do
        {2, "Brovix-1.0-A", true},
        {2, "QK-1170 1.00", false},
        {3, "QX-1190 1.00", true},
        {3, "QX-1190 1.0", false},    // 11 bytes
        {3, "QX-1190 1.000", false},  // 13 bytes
        {3, "QX-1191 1.00", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AcceptReply(c.probe, c.reply), c.accepted) << c.probe << " " << c.reply;
    // The explicit length of 14 keeps the NUL and the four letters behind it in the string, so the
    // test shows that ReplyText cuts there. The byte E9 is é in code page 1252.
    EXPECT_EQ(ReplyText(std::string("QX-1190 \xE9\0junk", 14)), u"QX-1190 \u00e9");
    EXPECT_EQ(ProbeSettingsText(1, u"COM2"), "COM2: baud=19200 parity=N data=8 stop=1");
    EXPECT_EQ(ProbeSettingsText(3, u"COM1"), "COM1: baud=9600 parity=N data=8 stop=2");
    // The two blanks at the end are the message's CR and LF, each replaced on its own.
    EXPECT_EQ(SystemErrorText(5), u"Access is denied.  ");
    EXPECT_EQ(SystemErrorText(2), u"The system cannot find the file specified.  ");
    EXPECT_EQ(SystemErrorText(123456), u"");
    // The handshake of each probe over the settings its text made.
    struct Shake {
        int probe;
        platform::devices::DtrControl dtr;
        platform::devices::RtsControl rts;
        bool abort;
        // Expected in xonLim. Only probe 2 sets it, so 0 for the others shows that the handshake
        // left it alone.
        uint16_t limits;
    };
    const Shake shakes[] = {
        {1, platform::devices::DtrControl::Handshake, platform::devices::RtsControl::Disable, false, 0},
        {2, platform::devices::DtrControl::Handshake, platform::devices::RtsControl::Toggle, true, 500},
        {3, platform::devices::DtrControl::Disable, platform::devices::RtsControl::Disable, false, 0},
    };
    for (const Shake& s : shakes) {
        platform::devices::CommSettings cs;
        // Set before the parse and the handshake, so the false expected for outxCtsFlow below is a
        // real change and not just its default.
        cs.outxCtsFlow = cs.outX = true;
        ASSERT_TRUE(platform::devices::BuildCommSettings(ProbeSettingsText(s.probe, u"COM1"), &cs));
        ApplyProbeHandshake(s.probe, &cs);
        EXPECT_EQ(cs.baudRate, s.probe == 3 ? 9600u : 19200u);
        EXPECT_EQ(cs.stopBits, s.probe == 3 ? platform::devices::StopBits::Two : platform::devices::StopBits::One);
        EXPECT_FALSE(cs.outxCtsFlow || cs.outxDsrFlow);
        EXPECT_EQ(cs.dtrControl, s.dtr);
        EXPECT_EQ(cs.rtsControl, s.rts);
        EXPECT_EQ(cs.abortOnError, s.abort);
        // The OR of both characters is 0 only when each of them is 0.
        EXPECT_EQ(cs.xonChar | cs.xoffChar, 0);
        EXPECT_EQ(cs.xonLim, s.limits);
    }
}

TEST(ProbeviewProbes, ScsiTargetsThroughTheAspiLayer) {
    platform::devices::ScsiSimBackend sim;
    // The last number is the target, which is why the answer is expected at index 2 of the
    // adapter's list and the other places hold no device.
    sim.Attach(0, 0, 2, std::make_shared<InquiryTarget>());
    platform::devices::SetScsiBackend(&sim);
    platform::devices::SetAspiAvailable(true);
    std::vector<ScsiAdapterFacts> adapters;
    ASSERT_TRUE(ProbeScsi(&adapters));
    ASSERT_EQ(adapters.size(), 1u);
    // The padding blanks belong to the expected text, because only a NUL ends an identifier field.
    EXPECT_EQ(adapters[0].name, u"Scsi0           ");
    EXPECT_EQ(adapters[0].manager, u"ZARVO ASPI      ");
    ASSERT_EQ(adapters[0].targets.size(), 7u);
    // These are 28 characters, the 36 bytes asked for less the 8-byte header: 8 for the maker, 16
    // for the product and 4 for the revision.
    EXPECT_EQ(adapters[0].targets[2], u"VEDOVozaDorvix          D26 ");
    EXPECT_EQ(adapters[0].targets[0], kNoDevice);
    EXPECT_EQ(platform::devices::AspiLoadCount(), 0);  // the library was freed again
    // Without ASPI the section keeps only its heading; without adapters the list only its columns.
    platform::devices::SetAspiAvailable(false);
    EXPECT_FALSE(ProbeScsi(&adapters));
    platform::devices::SetAspiAvailable(true);
    // With its only device detached the simulated bus has no adapter left, so the list is set up
    // with its two columns but gets no rows.
    sim.Detach(0, 0, 2);
    FixedMachine m;
    Inspector in(m);
    ListFacts list;
    in.ShowScsi(list);
    EXPECT_EQ(list.columns.size(), 2u);
    EXPECT_TRUE(list.rows.empty());
    platform::devices::SetAspiAvailable(false);
    // The backend is a local object of this test, so the global pointer to it has to be taken back
    // before the test returns.
    platform::devices::SetScsiBackend(nullptr);
}

TEST(ProbeviewTree, NodesAndWhatASelectionShows) {
    testsupport::SettingsSandbox settings;
    RegisterPlugins();
    // The two names passed in are the printers; they must turn up directly below "Printer" and in
    // this order.
    const std::vector<TreeNode> tree = BuildCategoryTree({u"PDF", u"Office"});
    // Gives the index of a node by its text. The counter drops only on a text match, because the
    // && stops before it otherwise, so an nth of 1 picks the second "Plugins". A text that does
    // not occur gives -1.
    auto find = [&](const std::u16string& text, int nth = 0) {
        for (size_t i = 0; i < tree.size(); ++i)
            if (tree[i].text == text && nth-- == 0) return int(i);
        return -1;
    };
    std::vector<std::u16string> texts;
    for (const TreeNode& n : tree) texts.push_back(n.text);
    // The nodes are one flat list with each parent directly before its children, so this
    // comparison fixes both the order and the set of nodes.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"System Information",
                                                  u"Screen",
                                                  u"Printer",
                                                  u"PDF",
                                                  u"Office",
                                                  u"Registry",
                                                  u"Ask",
                                                  u"Plugins",
                                                  u"Data Sources",
                                                  u"Ardix",
                                                  u"Display",
                                                  u"Plotcast",
                                                  u"Interface",
                                                  u"Dorvix",
                                                  u"Sensors",
                                                  u"Thermo",
                                                  u"Recent File List",
                                                  u"Disk",
                                                  u"SCSI",
                                                  u"Comm Port",
                                                  u"File List",
                                                  u"Help",
                                                  u"Option",
                                                  u"Plugins",
                                                  u"Library"}));
    struct Case {
        std::u16string node;
        int nth;
        int32_t category, detail;
    };
    // A detail of -1 stands for a whole category, and a printer's detail counts from 0, so
    // "Office" is 1. "Data Sources" is category 4 with detail 8, while its child "Ardix" is entry
    // 0 of category 8. The second "Plugins" lies among the folder nodes and must not be confused
    // with the first, which is a registry node.
    const Case cases[] = {
        {u"System Information", 0, 0, -1},
        {u"Printer", 0, 2, -1},
        {u"Office", 0, 2, 1},
        {u"Registry", 0, 3, -1},
        {u"Ask", 0, 3, 0},
        {u"Data Sources", 0, 4, 8},
        {u"Ardix", 0, 8, 0},
        {u"Plotcast", 0, 9, 0},
        {u"Thermo", 0, 11, 0},
        {u"Screen", 0, 1, -1},
        {u"Comm Port", 0, 7, -1},
        {u"File List", 0, 12, -1},
        {u"Help", 0, 12, 13},
        {u"Plugins", 1, 12, 15},
        {u"Recent File List", 0, 3, 3},
    };
    for (const Case& c : cases) {
        const Selection s = SelectCategory(tree, find(c.node, c.nth));
        EXPECT_EQ(s.category, c.category) << platform::Utf16ToUtf8(c.node);
        EXPECT_EQ(s.detail, c.detail) << platform::Utf16ToUtf8(c.node);
    }
}

TEST(ProbeviewListings, KeyValuesInTheListAndTheReport) {
    testsupport::SettingsSandbox settings;
    using platform::registry::Key;
    using platform::registry::Root;
    Key k;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Wide", &k),
              platform::registry::Status::Ok);
    ASSERT_EQ(k.SetString(u"Abcdef", u"six"), platform::registry::Status::Ok);
    ASSERT_EQ(k.SetString(u"Abcdefg", u"seven"), platform::registry::Status::Ok);
    // Comes back as 259 characters in both outputs, which is a buffer of 260 less its terminator;
    // the longer value is cut, not dropped.
    const std::u16string longText(400, u'x');
    ASSERT_EQ(k.SetString(u"Big", longText), platform::registry::Status::Ok);  // longer than the buffers
    // Above 2147483647, so it would come out negative if it were printed as a signed number.
    ASSERT_EQ(k.SetDWord(u"Count", 4000000000u), platform::registry::Status::Ok);
    ASSERT_EQ(k.SetString(u"Zed", u"last"), platform::registry::Status::Ok);
    Key c;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Wide\\CLSID", &c),
              platform::registry::Status::Ok);
    ASSERT_EQ(c.SetString(u"", u"{01234567-89AB-CDEF-0123-456789ABCDEF}"), platform::registry::Status::Ok);

    FixedMachine m;
    Inspector in(m);
    in.category = kDisplays;
    in.selectedText = u"Wide";
    ListFacts list;
    in.Fill(list);
    // Five values plus one row for the CLSID subkey, which the list shows first and with an empty
    // name.
    ASSERT_EQ(list.rows.size(), 6u);
    EXPECT_EQ(list.rows[0], (std::vector<std::u16string>{u"", u"{01234567-89AB-CDEF-0123-456789ABCDEF}"}));
    EXPECT_EQ(list.rows[1][0], u"Abcdef");
    EXPECT_EQ(list.rows[3][1], std::u16string(259, u'x'));
    EXPECT_EQ(list.rows[4][1], u"4000000000");
    EXPECT_EQ(list.rows[5][1], u"last");
    ReportFacts report;
    in.WritePluginKind(report, PluginKindKey(kDisplays), true);
    // The report puts the CLSID last, unlike the list. A name of up to six characters is followed
    // by two tabs and the seven of "Abcdefg" by one, which keeps the values in one column.
    EXPECT_EQ(report.Text(),
              u"Wide\r\n\tAbcdef\t\tsix\r\n\tAbcdefg\tseven\r\n\tBig\t\t" + std::u16string(259, u'x') +
                  u"\r\n\tCount\t\t4000000000\r\n\tZed\t\tlast\r\n\t\t\t{01234567-89AB-CDEF-0123-456789ABCDEF}"
                  u"\r\n\r\n");
    // A key that is missing lists nothing, not even its CLSID.
    ListFacts none;
    in.selectedText = u"Missing";
    in.Fill(none);
    EXPECT_TRUE(none.rows.empty());
    // Type 3 is binary data in the registry's numbering; it is shown as two-digit hex bytes with
    // blanks between them.
    EXPECT_EQ(ValueText(3, {0x01, 0xA0, 0xFF}), u"01 A0 FF");
}

TEST(ProbeviewListings, FolderEntriesWithTheirVersions) {
    testsupport::TempFolder home("pvhome");
    MakeInstallation(home.path());
    FixedMachine m;
    m.home = home.path();
    Inspector in(m);
    struct Case {
        int32_t detail;
        std::vector<std::vector<std::u16string>> rows;
    };
    // A minor of 1 is padded to "3.01". "readme.so.txt" gets a zero version although it is no
    // module, while "LIBX.SO" has a name and no version cell. Capitals sort before small letters,
    // so "LIBX.SO" precedes "old.so". An empty folder gives no rows, but the columns are still
    // checked for it. In the top folder the version of "probeview" appears as plain text, not in
    // the "Version =" form.
    const Case cases[] = {
        {kPluginFolder,
         {{u"Plotcast.so", u"Version = 3.01  Build # = 24"},
          {u"Scope.so", u"Version = 2.20  Build # = 4049"},
          {u"readme.so.txt", u"Version = 0.00  Build # = 0"}}},
        {kLibraryFolder, {{u"LIBX.SO"}, {u"old.so", u"Version = 2.40  Build # = 0"}}},
        {kOptionFolder, {}},
        {-1,
         {{u"Help"},
          {u"Library"},
          {u"Options"},
          {u"Plugins"},
          {u"probeview", u"1.0.0.0"},
          {u"readme.txt"},
          {u"veltrix", u""}}},
    };
    for (const Case& c : cases) {
        in.category = kFolder;
        in.detail = c.detail;
        ListFacts list;
        in.Fill(list);
        EXPECT_EQ(list.rows, c.rows) << c.detail;
        ASSERT_EQ(list.columns.size(), 2u);
        EXPECT_EQ(list.columns[1].title, u"Version");
    }
    // Without the tool's own path nothing is written, not even the heading.
    m.home.clear();
    ReportFacts nothing;
    in.ShowFolder(nothing);
    EXPECT_EQ(nothing.Text(), u"");
}

// Gives each report test the same plugins, installation folder and SCSI device, so the reports
// differ only in what a test changes itself.
class ProbeviewReport : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPlugins();
        MakeInstallation(home.path());
        machine.home = home.path();
        sim.Attach(0, 0, 2, std::make_shared<InquiryTarget>());
        platform::devices::SetScsiBackend(&sim);
        platform::devices::SetAspiAvailable(true);
    }
    // Runs before the members are destroyed, so the global backend pointer is cleared while the
    // simulator it refers to still exists.
    void TearDown() override {
        platform::devices::SetAspiAvailable(false);
        platform::devices::SetScsiBackend(nullptr);
    }
    // The installation folder has a different path on each run, so the stored report holds a
    // placeholder that is filled in here before the comparison.
    std::string Expected(const std::string& golden) {
        return ReplaceAll(testsupport::ReadFile(testsupport::SourcePath("probeview/tests/data/" + golden)), "@HOME@",
                          home.path().string());
    }
    testsupport::SettingsSandbox settings;
    testsupport::TempFolder home{"pvhome"};
    testsupport::TempFolder out{"pvout"};
    FixedMachine machine;
    platform::devices::ScsiSimBackend sim;
};

TEST_F(ProbeviewReport, TheWholeReportByteForByte) {
    Inspector in(machine);
    // A value chosen only to be recognised again: writing the folders changes the detail, and the
    // check below expects it back.
    in.detail = 14;
    const std::filesystem::path target = out.path() / "ProbescopeReport.txt";
    ASSERT_TRUE(SaveReport(in, true, target).ok());
    const std::string bytes = testsupport::ReadFile(target);
    // With the variable set to exactly "1" the stored report is rewritten from this run, the
    // folder path turned back into the placeholder. The comparison below then reads the new file.
    if (const char* update = std::getenv("OSTRO_UPDATE_GOLDENS"); update && std::string(update) == "1")
        testsupport::WriteFile(testsupport::SourcePath("probeview/tests/data/report.golden"),
                               ReplaceAll(bytes, home.path().string(), "@HOME@"));
    EXPECT_EQ(bytes, Expected("report.golden"));
    EXPECT_EQ(in.detail, 14);  // restored after the folders
    // 8-bit text: "é" is one byte, a character outside the code page a "?".
    EXPECT_NE(bytes.find("Dorvix \xE9?\r\n"), std::string::npos);
}

TEST_F(ProbeviewReport, WithoutSensorsTheReportEndsAfterTheSignalInterfaces) {
    Inspector in(machine);
    ReportFacts with, without;
    in.WriteReport(with, true);
    in.WriteReport(without, false);
    const std::u16string& a = with.Text();
    const size_t sensors = a.find(u"Sensors:\r\n\r\n");
    // Stops the test if the heading is missing; otherwise substr would take the whole text and the
    // next check would compare the wrong thing.
    ASSERT_NE(sensors, std::u16string::npos);
    EXPECT_EQ(without.Text(), a.substr(0, sensors));
    // The two values of the last plugin may be listed in either order, so both endings are
    // accepted. The second character of the caption stays intact here, because this text has not
    // yet been turned into 8-bit output.
    EXPECT_TRUE(
        without.Text().ends_with(u"Signal Interface:\r\n\r\nDorvix\r\n\tFlags\t\t01 A0 FF\r\n\tCaption\t"
                                 u"Dorvix \u00e9\u4e2d\r\n\r\n") ||
        without.Text().ends_with(
            u"Signal Interface:\r\n\r\nDorvix\r\n\tCaption\tDorvix \u00e9\u4e2d\r\n\tFlags\t\t01 A0 FF\r\n\r\n"));
}

TEST_F(ProbeviewReport, AFailedSaveKeepsTheOldReport) {
    Inspector in(machine);
    const std::filesystem::path target = out.path() / "ProbescopeReport.txt";
    platform::devices::SetAspiAvailable(false);  // quicker: the loop saves many times
    platform_test::ScopedTempFolder tmp(out.path());
    // This content must exist before the loop starts, since it is what a failed save has to leave
    // in place.
    testsupport::WriteFile(target, "the old report");
    const auto result =
        platform_test::RunFaultLoop(target, {out.path()}, [&] { return SaveReport(in, true, target).ok(); });
    // Without at least one failure point no save would have been interrupted and the test would
    // prove nothing. The last save, with no fault in its way, has to succeed.
    EXPECT_GT(result.failurePoints, 0);
    EXPECT_TRUE(result.finalSaveOk);
}

TEST(ProbeviewTempFiles, OnlyTheUsersOwnFilesThatNoProgramHolds) {
    testsupport::TempFolder tmp("pvtmp");
    testsupport::TempFolder elsewhere("pvelse");
    const auto& d = tmp.path();
    // The returned file must stay open until the end of the test, because its being held is what
    // puts "TF-held.tmp" among the files in use.
    platform::File held = PlaceTempFiles(d, elsewhere.path() / "target");
    ASSERT_TRUE(held.IsOpen());
    // Mixed case must still match. The next two names each meet only one half of the rule: the
    // right start with the wrong ending, and the reverse.
    PlaceFile(d / "tf9.TMP", "b");
    PlaceFile(d / "TFnot.txt", "d");
    PlaceFile(d / "other.tmp", "e");
    const TempFileScan scan = FindVeltrixTempFiles(d);
    // Both lists are sorted by path, so the capital "TF1A2B3C.tmp" comes before "tf9.TMP" whatever
    // order the folder returned them in.
    EXPECT_EQ(scan.deletable, (std::vector<std::filesystem::path>{d / "TF1A2B3C.tmp", d / "tf9.TMP"}));
    EXPECT_EQ(scan.inUse, (std::vector<std::filesystem::path>{d / "TF-held.tmp"}));
    EXPECT_TRUE(DeleteFiles(scan.deletable).empty());
    EXPECT_FALSE(std::filesystem::exists(d / "TF1A2B3C.tmp"));
    EXPECT_TRUE(std::filesystem::exists(d / "TF-held.tmp"));
    // The link has a matching name but is no regular file, so neither it nor its target may be
    // touched.
    EXPECT_TRUE(std::filesystem::is_symlink(d / "TFlink.tmp"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "target"));
    EXPECT_TRUE(std::filesystem::exists(d / "other.tmp"));
}

TEST(ProbeviewMachine, MemoryAndMountsFromTheKernelsText) {
    platform::MemoryStatus m;
    ASSERT_TRUE(platform::ParseMemInfo(
        "MemTotal:       16384000 kB\nMemFree:  1000 kB\nMemAvailable:    4096000 kB\nSwapTotal: 8000000 kB\n"
        "SwapFree: 2000000 kB\n",
        &m));
    // 16384000 kB is 16777216000 bytes, while 32 bits end at 4294967295.
    EXPECT_EQ(m.totalPhys, 16384000ull * 1024);  // beyond 32 bits
    EXPECT_EQ(m.availPhys, 4096000ull * 1024);
    // Load counts what is not available: (16384000 - 4096000) / 16384000 is 75 percent. The
    // MemFree figure of 1000 kB would give almost 100.
    EXPECT_EQ(m.load, 75u);
    EXPECT_EQ(m.totalPageFile, 8000000ull * 1024);  // the swap alone
    EXPECT_EQ(m.availPageFile, 2000000ull * 1024);
    EXPECT_FALSE(platform::ParseMemInfo("nothing here\n", &m));
    struct Case {
        const char* type;
        const char* device;
        bool removable;
        platform::DriveType kind;
    };
    // The type decides for network, CD and memory file systems; for an ordinary disk type the
    // removable flag makes the difference. "proc" has no device, like "tmpfs", but is no drive at
    // all and stays unknown.
    const Case cases[] = {
        {"ext4", "/dev/sda1", false, platform::DriveType::Fixed},
        {"vfat", "/dev/sdb1", true, platform::DriveType::Removable},
        {"nfs4", "server:/x", false, platform::DriveType::Remote},
        {"iso9660", "/dev/sr0", true, platform::DriveType::CdRom},
        {"tmpfs", "", false, platform::DriveType::RamDisk},
        {"proc", "", false, platform::DriveType::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ClassifyMount(c.type, c.device, c.removable), c.kind) << c.type;
}

}  // namespace
