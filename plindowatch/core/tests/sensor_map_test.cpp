// The sensor workbook map: the ids a workbook names, the index files of the workbook folders (byte for
// byte), the index lines read back, and the programs registered under App Paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/registry.h"
#include "plindowatch/SensorWorkbookMap.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TaggedBytes.h"
#include "testsupport/TempFolder.h"
#include "plindowatch_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace tb = testsupport::tagged;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;
using Ids = std::vector<int32_t>;

using plindowatch_test::Workbook;

Ids IdsOf(const tb::Bytes& b) { return WorkbookSensorIds(reinterpret_cast<const uint8_t*>(b.data()), b.size()); }

TEST(SensorMap, TheIdsAWorkbookNames) {
    const tb::Bytes good = Workbook({136}, false);
    tb::Bytes zeroLength = good;
    zeroLength.replace(12, 4, tb::U32(0));  // the header item's length
    struct Row {
        const char* what;
        tb::Bytes bytes;
        Ids ids;
    };
    const Row rows[] = {
        {"one sensor", good, {136}},
        {"repeats once, in order of first appearance", Workbook({136, 148, 136}, false), {136, 148}},
        {"a timer set-up alone", Workbook({}, true), {1128, 1129}},
        {"neither", Workbook({}, false), {}},
        {"the first nine sensor records",
         Workbook({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"ten slots: the eleventh candidate dropped",
         Workbook({1, 2, 3, 4, 5, 6, 7, 8, 9}, true),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 1128}},
        {"an 8-bit file", Workbook({148}, true, false), {148, 1128, 1129}},
        {"not a workbook", "QK31" + good.substr(4), {}},
        {"an item of length 0 ends the walk", zeroLength, {}},
        {"cut inside the interface item", good.substr(0, good.size() - 3), {}},
        {"empty", "", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(IdsOf(r.bytes), r.ids) << r.what;
}

TEST(SensorMap, IndexLinesInTheirShapes) {
    struct Row {
        std::u16string line;
        bool used;
        Ids ids;
        std::u16string path;
    };
    const Row rows[] = {
        {u"136\t148\t1128\t1129\t/w/a.vx\r", true, {136, 148, 1128, 1129}, u"/w/a.vx"},
        {u"136.9\t/w/b.vx", true, {136}, u"/w/b.vx"},
        {u"0\t136\t/w/c.vx", true, {136}, u"/w/c.vx"},
        {u"/w/only.vx", false, {}, u""},
        {u"136\t148", false, {}, u""},
        {u"", false, {}, u""},
        {std::u16string(u"136\t/w/e.vx\0\t148", 15), true, {136}, u"/w/e.vx"},
        {std::u16string(u"136\t\0/w/e.vx", 13), false, {}, u""},
        // A relative path would be found from the working folder: what a name cut at a tab of an older index
        // leaves ("/w/a<tab>b.vx" reads as the path "b.vx").
        {u"136\t/w/a\tb.vx", false, {}, u""},
        {u"136\tevil.vx", false, {}, u""},
        {u"136\t../w/f.vx", false, {}, u""},
    };
    for (const Row& r : rows) {
        Ids ids;
        WString path;
        ASSERT_EQ(ParseSensorMapLine(r.line, &ids, &path), r.used) << WString(r.line).ToUtf8();
        if (!r.used) continue;
        EXPECT_EQ(ids, r.ids);
        EXPECT_EQ(path.ToU16(), r.path);
    }
}

class SensorMapFolders : public ::testing::Test {
protected:
    void SetFolder(int d, const fs::path& folder) {
        WString keyPath;
        keyPath.Format(kWorkbookDirKeyFormat, d);
        Key key;
        ASSERT_EQ(Key::Create(Root::LocalMachine, keyPath.ToU16(), &key), Status::Ok);
        ASSERT_EQ(key.SetString(u"", platform::FromHostPath(folder)), Status::Ok);
    }
    void Register(const std::u16string& name, const std::u16string& program, bool withId, uint32_t id) {
        Key key;
        ASSERT_EQ(Key::Create(Root::LocalMachine, std::u16string(kAppPathsKey) + u"\\" + name, &key), Status::Ok);
        ASSERT_EQ(key.SetString(u"", program), Status::Ok);
        if (withId) {
            ASSERT_EQ(key.SetDWord(u"SensorID", id), Status::Ok);
        }
    }
    static std::string Utf16(const std::u16string& text) {
        std::string out;
        for (char16_t c : text) out += tb::U16(c);
        return out;
    }
    static std::u16string Host(const fs::path& p) { return platform::FromHostPath(p); }

    testsupport::SettingsSandbox settings_;
    testsupport::TempFolder root_{"vxworkbooks"};
};

TEST_F(SensorMapFolders, IndexFilesAreRewrittenAndReadBackInFolderOrder) {
    const fs::path a = root_.path() / "a", b = root_.path() / "b", empty = root_.path() / "empty";
    fs::create_directories(a / "sub");
    fs::create_directories(b);
    fs::create_directories(empty);
    testsupport::WriteFile(a / "Heat.vx", Workbook({136}, false));
    testsupport::WriteFile(a / "sub" / "Pulse.vx", Workbook({148, 136}, true));
    testsupport::WriteFile(a / "notes.txt", "not a workbook");
    testsupport::WriteFile(a / "Broken.vx", "QK30 but nothing else");
    testsupport::WriteFile(b / "Heat.vx", Workbook({136}, false, false));
    testsupport::WriteFile(empty / "sensormap.smp", "old contents");
    SetFolder(0, a);
    SetFolder(1, b);
    SetFolder(2, empty);

    BuildSensorMaps();
    EXPECT_EQ(testsupport::ReadFile(a / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(a / "Heat.vx") + u"\r\n148\t136\t1128\t1129\t" +
                                 Host(a / "sub" / "Pulse.vx") + u"\r\n"));
    EXPECT_EQ(testsupport::ReadFile(b / "sensormap.smp"), "\xFF\xFE" + Utf16(u"136\t" + Host(b / "Heat.vx") + u"\r\n"));
    EXPECT_EQ(testsupport::ReadFile(empty / "sensormap.smp"), "\xFF\xFE") << "a folder without workbooks";

    Register(u"Veltrix.exe", u"/opt/veltrix/bin/veltrix", false, 0);
    Register(u"QdTemperature.exe", u"/opt/veltrix/bin/qdtemperature", true, 136);
    Register(u"Quickdeck.exe", u"/opt/veltrix/bin/quickdeck", true, 65535);
    Register(u"Other.exe", u"/opt/other", true, 0);
    SensorWorkbookMap map;
    map.Load();
    EXPECT_EQ(map.VeltrixPath().ToU16(), u"/opt/veltrix/bin/veltrix");
    const WorkbookList* heat = map.FindWorkbooks(136);
    ASSERT_NE(heat, nullptr);
    std::vector<std::u16string> paths;
    for (const WorkbookEntry& e : *heat) paths.push_back(e.path.ToU16());
    EXPECT_EQ(paths,
              (std::vector<std::u16string>{Host(a / "Heat.vx"), Host(a / "sub" / "Pulse.vx"), Host(b / "Heat.vx")}));
    ASSERT_NE(map.FindWorkbooks(1129), nullptr);
    EXPECT_EQ(map.FindWorkbooks(1129)->front().sensorId, 1129);
    EXPECT_EQ(map.FindWorkbooks(221), nullptr);
    ASSERT_NE(map.FindFullScreenApp(136), nullptr);
    EXPECT_EQ(map.FindFullScreenApp(136)->path.ToU16(), u"/opt/veltrix/bin/qdtemperature");
    ASSERT_NE(map.FindFullScreenApp(65535), nullptr);
    EXPECT_EQ(map.FindFullScreenApp(0), nullptr) << "a program without a sensor id is no full-screen program";
    EXPECT_EQ(map.Programs().size(), 2u);

    // A reload starts afresh; the Veltrix path is only ever replaced.
    map.Clear();
    EXPECT_EQ(map.FindWorkbooks(136), nullptr);
    EXPECT_EQ(map.VeltrixPath().ToU16(), u"/opt/veltrix/bin/veltrix");
}

// The walk stays inside the workbook folder: a link to "/" or to a folder or workbook outside it is not
// followed (the index is made at once, without walking the machine).
TEST_F(SensorMapFolders, TheIndexDoesNotFollowLinksOutOfTheFolder) {
    const fs::path folder = root_.path() / "books", outside = root_.path() / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    testsupport::WriteFile(folder / "sub" / "Inside.vx", Workbook({136}, false));
    testsupport::WriteFile(outside / "Outside.vx", Workbook({148}, false));
    fs::create_directory_symlink("/", folder / "root");
    fs::create_directory_symlink(outside, folder / "elsewhere");
    fs::create_symlink(outside / "Outside.vx", folder / "Linked.vx");
    SetFolder(0, folder);
    BuildSensorMaps();
    EXPECT_EQ(testsupport::ReadFile(folder / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(folder / "sub" / "Inside.vx") + u"\r\n"));
    std::atomic<bool> cancel{true};
    EXPECT_EQ(IndexWorkbookFolder(WString(Host(folder)), &cancel), u"") << "a cancelled walk ends at once";
}

// An index that cannot be written (a link another user planted at its name in a shared, sticky and
// world-writable workbook folder; a folder at its name; a folder the user may not write) is named by the
// build, and the other folders are indexed. The planted link's target keeps its bytes and is not read
// back as an index either (the map names it; it is a private index of the user's, readable by all, listing
// a workbook no folder holds), and nothing is made beside it.
TEST_F(SensorMapFolders, AnIndexThatCannotBeWrittenOrReadIsNamedAndAPlantedLinkIsNotFollowed) {
    const bool root = ::geteuid() == 0;
    const fs::path shared = root_.path() / "shared", mine = root_.path() / "mine", taken = root_.path() / "taken",
                   locked = root_.path() / "locked", fine = root_.path() / "fine";
    for (const fs::path& f : {shared, mine, taken, locked, fine}) fs::create_directories(f);
    for (const fs::path& f : {shared, taken, locked, fine})
        testsupport::WriteFile(f / "Heat.vx", Workbook({136}, false));
    const std::string privateIndex = "\xFF\xFE" + Utf16(u"148\t/elsewhere/Private.vx\r\n");
    testsupport::WriteFile(mine / "index", privateIndex);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((mine / "index").c_str(), 0644), 0);
    fs::create_directories(taken / "sensormap.smp");
    struct Case {
        const char* what;
        fs::path folder;
        bool used;
    } cases[] = {{"a link another user planted", shared, root},
                 {"a folder at the index's name", taken, true},
                 {"a folder the user may not write", locked, !root}};
    if (root) {
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_symlink(mine / "index", shared / "sensormap.smp");
        ASSERT_EQ(::lchown((shared / "sensormap.smp").c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    }
    int d = 0;
    for (const Case& c : cases)
        if (c.used) SetFolder(d++, c.folder);
    SetFolder(d, fine);
    const std::vector<std::string> unsaved = BuildSensorMaps();
    ASSERT_EQ(unsaved.size(), size_t(d));
    int at = 0;
    for (const Case& c : cases) {
        if (!c.used) continue;
        EXPECT_NE(unsaved[size_t(at++)].find((c.folder / "sensormap.smp").string()), std::string::npos)
            << c.what << ": " << unsaved[size_t(at - 1)];
    }
    EXPECT_EQ(testsupport::ReadFile(fine / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(fine / "Heat.vx") + u"\r\n"));
    SensorWorkbookMap map;
    map.Load();
    EXPECT_EQ(map.FindWorkbooks(148), nullptr) << "the planted link's target was read as an index";
    ASSERT_NE(map.FindWorkbooks(136), nullptr);
    EXPECT_EQ(map.FindWorkbooks(136)->size(), 1u);
    if (root) {
        EXPECT_TRUE(fs::is_symlink(shared / "sensormap.smp"));
        EXPECT_EQ(testsupport::ReadFile(mine / "index"), privateIndex);
        ASSERT_EQ(map.Unread().size(), 2u);  // the link and the folder at the index's name
        EXPECT_NE(map.Unread()[0].find((shared / "sensormap.smp").string()), std::string::npos) << map.Unread()[0];
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 2) << "the workbook and the link";
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
}

// A workbook whose name holds a tab or a line break has no line in the index (its line would name another
// path, a relative one, or give a second line with ids of its own): the build leaves it out and names it, and
// the other workbooks of the folder are indexed as ever. The map never offers a path that is not whole.
TEST_F(SensorMapFolders, AWorkbookNameTheIndexCannotHoldIsLeftOutAndNamed) {
    const fs::path folder = root_.path() / "books";
    fs::create_directories(folder);
    testsupport::WriteFile(folder / "Heat.vx", Workbook({136}, false));
    testsupport::WriteFile(folder / "a\tb.vx", Workbook({136}, false));
    testsupport::WriteFile(folder / "x\n9\tevil.vx", Workbook({148}, false));
    SetFolder(0, folder);
    std::vector<WString> leftOut;
    EXPECT_TRUE(BuildSensorMaps(WorkbookFolders(), nullptr, &leftOut).empty());
    std::vector<std::u16string> named;
    for (const WString& w : leftOut) named.push_back(ShownPath(w.View()));
    EXPECT_EQ(named, (std::vector<std::u16string>{Host(folder) + u"/a\\tb.vx", Host(folder) + u"/x\\n9\\tevil.vx"}));
    EXPECT_EQ(testsupport::ReadFile(folder / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(folder / "Heat.vx") + u"\r\n"));
    // An index written before (or by someone else) with such lines offers only whole paths.
    testsupport::WriteFile(folder / "sensormap.smp", "\xFF\xFE" + Utf16(u"136\t" + Host(folder) + u"/a\tb.vx\r\n148\t" +
                                                                        Host(folder) + u"/x\n9\tevil.vx\r\n"));
    SensorWorkbookMap map;
    map.Load();
    EXPECT_EQ(map.FindWorkbooks(136), nullptr) << "\"b.vx\" from the working folder";
    EXPECT_EQ(map.FindWorkbooks(9), nullptr) << "\"evil.vx\" from the working folder";
}

// An index another user left as a file of their own in a shared (sticky, world-writable) workbook folder is
// neither read (its workbooks are not offered: they could be anything of that user's choosing) nor replaced;
// the build and the map name it and say why.
TEST_F(SensorMapFolders, AnIndexAnotherUserLeftInASharedFolderIsNeitherReadNorReplaced) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path shared = root_.path() / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(shared / "Heat.vx", Workbook({136}, false));
    testsupport::WriteFile(root_.path() / "theirs.smp", "\xFF\xFE" + Utf16(u"148\t/their/Trap.vx\r\n"));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(root_.path() / "theirs.smp", shared / "sensormap.smp"));
    SetFolder(0, shared);
    const std::vector<std::string> unsaved = BuildSensorMaps();
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0], (shared / "sensormap.smp").string() +
                              ": another user's file in a folder others can write is not trusted");
    SensorWorkbookMap map;
    map.Load();
    EXPECT_EQ(map.FindWorkbooks(148), nullptr);
    ASSERT_EQ(map.Unread().size(), 1u);
    EXPECT_EQ(map.Unread()[0], unsaved[0]);
    EXPECT_EQ(testsupport::ReadFile(shared / "sensormap.smp"), "\xFF\xFE" + Utf16(u"148\t/their/Trap.vx\r\n"));
}

// In a shared (sticky, world-writable) workbook folder, a workbook another user put there (as a file of theirs,
// or in a folder of theirs) is not indexed, so it is never offered for a sensor; the build names it and says
// why. The user's own workbook beside it is indexed as ever.
TEST_F(SensorMapFolders, AWorkbookAnotherUserPutInASharedFolderIsNotIndexed) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path shared = root_.path() / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(shared / "Heat.vx", Workbook({136}, false));
    testsupport::WriteFile(root_.path() / "trap.vx", Workbook({148}, false));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(root_.path() / "trap.vx", shared / "Trap.vx"));
    fs::create_directories(shared / "theirs");
    testsupport::WriteFile(shared / "theirs" / "Pulse.vx", Workbook({148}, false));
    ASSERT_TRUE(testsupport::GiveToAnotherUser(shared / "theirs"));
    SetFolder(0, shared);
    std::vector<WString> leftOut;
    std::vector<std::string> refused;
    EXPECT_TRUE(BuildSensorMaps(WorkbookFolders(), nullptr, &leftOut, &refused).empty());
    EXPECT_TRUE(leftOut.empty());
    EXPECT_EQ(
        refused,
        (std::vector<std::string>{
            (shared / "Trap.vx").string() + ": another user's file in a folder others can write is not trusted",
            (shared / "theirs").string() + ": another user's folder in a folder others can write is not trusted"}));
    EXPECT_EQ(testsupport::ReadFile(shared / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(shared / "Heat.vx") + u"\r\n"));
    SensorWorkbookMap map;
    map.Load();
    EXPECT_EQ(map.FindWorkbooks(148), nullptr);
}

// In the user's own workbook folder (others cannot write it), a link of the user's that leads to a workbook
// another user put in a folder others can write is not followed and is named with why; a link to the user's own
// workbook is not followed either, without a word, as ever.
TEST_F(SensorMapFolders, AnOwnLinkToAnotherUsersWorkbookIsNamed) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path shared = root_.path() / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(root_.path() / "trap.vx", Workbook({148}, false));
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(root_.path() / "trap.vx", shared / "Trap.vx"));
    const fs::path mine = root_.path() / "mine";
    fs::create_directories(mine);
    ::chmod(mine.c_str(), 0700);
    testsupport::WriteFile(mine / "Heat.vx", Workbook({136}, false));
    testsupport::WriteFile(root_.path() / "Own.vx", Workbook({137}, false));
    fs::create_symlink(shared / "Trap.vx", mine / "Linked.vx");
    fs::create_symlink(root_.path() / "Own.vx", mine / "Own.vx");
    SetFolder(0, mine);
    std::vector<std::string> refused;
    EXPECT_TRUE(BuildSensorMaps(WorkbookFolders(), nullptr, nullptr, &refused).empty());
    EXPECT_EQ(refused, (std::vector<std::string>{(mine / "Linked.vx").string() +
                                                 ": another user's file in a folder others can write is not trusted"}));
    EXPECT_EQ(testsupport::ReadFile(mine / "sensormap.smp"),
              "\xFF\xFE" + Utf16(u"136\t" + Host(mine / "Heat.vx") + u"\r\n"));
}

}  // namespace
