// Option files and the start-up choices: the bytes an option file is written as, loading it back into
// the tool bar, the experiment window, the display keys and the display-settings list, the `Ask`
// values, and replacing "Master.opt" with a chosen option set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "platform/registry.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/PlantedLink.h"
#include "VeltrixTexts.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// Checks DataManagerOptions by letting it write, read and replace option files while its
// surroundings are kept in memory or in a temporary folder. The fixture points the registry store
// and UserPath into that folder, registers two displays and installs a message recorder, and
// FakeHost plays the windows and the sensor index. A test then produces a file, through
// SaveOptions or from hand-built bytes, runs LoadOptions or ApplyPreferenceFile, and compares
// option fields, host state, registry values, messages and file bytes. Since host, recorder and
// registry live for the whole test, several tests reset them between steps.
const char16_t* kGraphClsid = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
const char16_t* kTableClsid = u"{1D3D2003-AD5E-11D1-918B-006008C60881}";
const char16_t* kAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";
const char16_t* kOptionsKey = u"Software\\Zarvo Scientific\\Veltrix\\Options";

class OptionRecordingUi : public UiServices {
public:
    std::vector<std::u16string> texts;
    std::vector<unsigned> ids;
    int hides = 0;
    int answered = 0;  // messages shown in a box the user answers (with buttons), not in the help window
    // Only the text and the presence of options are kept, and each call answers 1 at once, so the
    // code under test never waits for a user.
    int ShowMessage(const WString& text, int, MessageOptions* options, const void*) override {
        texts.push_back(text.ToU16());
        if (options) ++answered;
        return 1;
    }
    int ShowMessageById(unsigned id, int, MessageOptions*, const void*) override {
        ids.push_back(id);
        return 1;
    }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return ++hides, 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

// The windows and the classic sensor index, in memory.
class FakeHost : public OptionHost {
public:
    bool groups[8] = {};
    bool hasToolbar = true;
    bool hasExperimentWindow = true;
    int dataStyle = 1, displayStyle = 1;
    std::vector<int> commands;
    bool questions = true, tips = true;
    struct Sensor {
        uint32_t type;
        bool listed;
    };
    std::vector<Sensor> sensors;
    WString chosen;
    int relayouts = 0;

    bool GetToolbarGroups(bool flags[8]) override {
        if (!hasToolbar) return false;
        for (int i = 0; i < 8; ++i) flags[i] = groups[i];
        return true;
    }
    void SetToolbarGroups(const bool flags[8]) override {
        for (int i = 0; i < 8; ++i) groups[i] = flags[i];
    }
    void RecalcToolbarLayout() override { ++relayouts; }
    bool HasExperimentWindow() override { return hasExperimentWindow; }
    int GetDataListStyle() override { return dataStyle; }
    int GetDisplayListStyle() override { return displayStyle; }
    void ExperimentWindowCommand(int command) override {
        commands.push_back(command);
        // The command numbers run against the styles: 1035, 1036 and 1037 give data list styles 2,
        // 1 and 0, and 1038 to 1040 do the same for the display list. Other commands are only
        // recorded.
        if (command >= 1035 && command <= 1037) dataStyle = 1037 - command;
        if (command >= 1038 && command <= 1040) displayStyle = 1040 - command;
    }
    bool GetMessageSwitch(int kind) override { return kind == kMessageQuestion ? questions : tips; }
    // A kind other than kMessageQuestion is taken as the tips switch; the conditional yields a
    // reference, so the assignment reaches the chosen field.
    void SetMessageSwitch(int kind, bool on) override { (kind == kMessageQuestion ? questions : tips) = on; }
    int SensorCount() override { return static_cast<int>(sensors.size()); }
    // Only the low 16 bits are the type the options see: 0x10005 is reported as 5.
    uint16_t SensorType(int i) override { return static_cast<uint16_t>(sensors[i].type & 0xFFFF); }
    bool SensorListFlag(int i) override { return sensors[i].listed; }
    void SetSensorListFlag(int i, bool on) override { sensors[i].listed = on; }
    // An empty chosen path plays the user cancelling, since false comes back with it.
    bool ChooseOptionSet(WString& path) override {
        path = chosen;
        return !chosen.IsEmpty();
    }
};

// ---- The bytes of an option file, built by hand ----
struct OptionBytes {
    std::vector<uint8_t> b;
    // Low byte first whatever the machine's byte order: 0x1234 becomes 34 12.
    void U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    // A field is an 8-byte header, made of the data length, the type and the tag, and then the
    // data. The length leaves the header out: an Int field states 4 and takes 12 bytes.
    void Field(uint16_t type, uint16_t tag, const std::vector<uint8_t>& data) {
        U32(uint32_t(data.size()));
        U16(type);
        U16(tag);
        b.insert(b.end(), data.begin(), data.end());
    }
    void Int(uint16_t tag, int32_t v, uint16_t type = kTfInt) {
        OptionBytes d;
        d.U32(uint32_t(v));
        Field(type, tag, d.b);
    }
    // The closing zero belongs to the data and is counted: "/s" is three 16-bit units, so the
    // field length is 6.
    void Text(uint16_t tag, const std::u16string& s) {
        OptionBytes d;
        for (char16_t c : s) d.U16(c);
        d.U16(0);
        Field(kTfText, tag, d.b);
    }
};
// Wraps the fields as one record: the mark FF FE, a length, the kind byte and the fields. The
// length counts itself (4) and the kind (1) but not the mark, so one Int field gives 5 + 12 = 17
// in a record of 19 bytes.
std::vector<uint8_t> OptionRecord(uint8_t kind, const OptionBytes& fields) {
    OptionBytes r;
    r.b = {0xFF, 0xFE};
    r.U32(uint32_t(5 + fields.b.size()));
    r.b.push_back(kind);
    r.b.insert(r.b.end(), fields.b.begin(), fields.b.end());
    return r.b;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// code under test opens it.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A null value name reads the key's default value. The two marker texts keep a missing key, a
// missing value and an empty string apart in the comparisons.
std::u16string ReadOptionValue(const std::u16string& key, const char16_t* value) {
    reg::Key k;
    std::u16string out;
    if (reg::Key::Open(reg::Root::CurrentUser, key, &k) != reg::Status::Ok) return u"<no key>";
    if (k.GetString(value ? value : u"", &out) != reg::Status::Ok) return u"<no value>";
    return out;
}
std::u16string OptionDisplayKey(const char16_t* name) { return std::u16string(kDisplayPluginsKey) + u"\\" + name; }
void RegisterOptionDisplay(const char16_t* name, const char16_t* clsid, const char16_t* show) {
    RegistryWriteString((OptionDisplayKey(name) + u"\\CLSID").c_str(), clsid, nullptr, HKEY_CURRENT_USER);
    RegistryWriteString(OptionDisplayKey(name).c_str(), show, u"SHOW_DISPLAY", HKEY_CURRENT_USER);
}
WString W(const fs::path& p) { return WString(std::u16string_view(p.u16string())); }

class OptionFileTest : public ::testing::Test {
protected:
    // The store folder has to be set before the first registry write, or the writes would go to
    // whatever store was in use before. UserPath then leads the options object to user/Master.opt,
    // the path Master() returns.
    void SetUp() override {
        fs::create_directories(dir_ / "store");
        fs::create_directories(dir_ / "user");
        reg::SetStoreFolder(dir_ / "store");
        RegistryWriteString(kOptionsKey, (dir_ / "user").u16string().c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-opt-test/");
        SetUiServices(&ui_);
        RegisterOptionDisplay(u"Graph", kGraphClsid, u"1");
        RegisterOptionDisplay(u"Table", kTableClsid, u"0");
        // The first type has a bit above the low 16, so the tests notice when a sensor is stored
        // under anything but its low half.
        host_.sensors = {{0x10005, true}, {7, false}};
    }
    void TearDown() override {
        SetUiServices(nullptr);
        reg::SetStoreFolder({});
    }
    fs::path Master() const { return dir_ / "user" / "Master.opt"; }

    testsupport::TextTable texts_;
    // Must stay declared before dir_, which is initialised from scratch_.path(); members are built
    // in declaration order.
    testsupport::TempFolder scratch_{"dm-options"};
    fs::path dir_ = scratch_.path();
    OptionRecordingUi ui_;
    FakeHost host_;
};

// The expected file is put together by hand rather than with TaggedFile, so an error shared by
// writer and reader can't hide. Records must come in the order 5, 3, then 2 for each display and
// the workbook, then 4 and 1.
TEST_F(OptionFileTest, SaveOptionsWritesTheRecordsByteForByte) {
    DataManagerOptions options(&host_);
    options.startReconnect = 1;
    options.askAtStart = 0;
    options.showExperimentWindow = 0;
    options.workbookFlag = 1;
    options.mainWindowStyle = 1;
    options.saveFolder = u"/s";
    options.openFolder = u"/o";
    const bool groups[8] = {true, false, true, true, false, true, true, false};
    for (int i = 0; i < 8; ++i) host_.groups[i] = groups[i];
    host_.dataStyle = 2;
    host_.displayStyle = 0;
    host_.questions = false;

    ASSERT_EQ(options.SaveOptions(W(dir_ / "set.opt")), 0);

    // The file has a mark of its own ahead of the first record's mark, so it begins FF FE FF FE.
    std::vector<uint8_t> expected = {0xFF, 0xFE};
    auto append = [&](const std::vector<uint8_t>& r) { expected.insert(expected.end(), r.begin(), r.end()); };
    OptionBytes start;
    // The array shares the loop's declaration and is indexed by tag - 1. The tags stand for data
    // entry, open, reconnect, calculation and ask; only startReconnect was set, giving a single 1
    // at tag 3.
    for (int tag = 1, v[5] = {0, 0, 1, 0, 0}; tag <= 5; ++tag) start.Int(uint16_t(tag), v[tag - 1]);
    append(OptionRecord(5, start));
    OptionBytes window;
    // Tags 0, 1, 2, 3, 4, 5, 8, 9 carry groups 0, 1, 2, 5, 6, 7, 3, 4.
    for (auto [tag, group] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 6}, {5, 7}, {8, 3}, {9, 4}})
        window.Int(uint16_t(tag), groups[group] ? 1 : 0);
    // Fields follow a fixed order that isn't by tag number: after the groups come 10, 6, 7 and
    // then 11 to 13, the last three with the long type. Tag 12 carries the data list style set
    // above, the one 2 among the values.
    window.Int(10, 0);
    window.Int(6, 0);
    window.Int(7, 1);
    window.Int(11, 1, kTfLong);
    window.Int(12, 2, kTfLong);
    window.Int(13, 0, kTfLong);
    append(OptionRecord(3, window));
    OptionBytes graph, table, workbook;
    // Tag 1000 is the shown flag and tag 2000 the class text. Graph and Table take the flag from
    // SHOW_DISPLAY, 1 and 0 as the fixture registered them; the workbook has a fixed text and
    // takes it from workbookFlag.
    graph.Int(1000, 1);
    graph.Text(2000, kGraphClsid);
    table.Int(1000, 0);
    table.Text(2000, kTableClsid);
    workbook.Int(1000, 1);
    workbook.Text(2000, u"Veltrix Workbook GUID");
    append(OptionRecord(2, graph));
    append(OptionRecord(2, table));
    append(OptionRecord(2, workbook));
    OptionBytes sensors;
    // The tag is the sensor type cut to 16 bits, so 0x10005 is written under 5, with its list flag
    // as the value.
    sensors.Int(5, 1, kTfBool);
    sensors.Int(7, 0, kTfBool);
    append(OptionRecord(4, sensors));
    OptionBytes folders;
    folders.Text(1, u"/s");
    folders.Text(2, u"/o");
    append(OptionRecord(1, folders));

    EXPECT_EQ(ReadBytes(dir_ / "set.opt"), expected);
}

TEST_F(OptionFileTest, SavingAndLoadingRestoresTheChoices) {
    {
        DataManagerOptions options(&host_);
        options.startCalculation = 1;
        options.askAtStart = 0;
        options.workbookFlag = 0;
        options.saveFolder = u"/data/save/";
        options.openFolder = u"/data/open/";
        const bool groups[8] = {false, true, false, true, true, false, true, false};
        for (int i = 0; i < 8; ++i) host_.groups[i] = groups[i];
        host_.dataStyle = 0;
        host_.displayStyle = 2;
        host_.tips = false;
        host_.sensors[0].listed = false;
        host_.sensors[1].listed = true;
        // Settings for one display, held in a tagged file of kind 9; the test doesn't delete it,
        // because AddDisplaySettings hands it over to the options object.
        TaggedFile* settings = new TaggedFile;
        ASSERT_EQ(settings->Create(9, false), 0);
        settings->WriteInt(77, 4242);
        ASSERT_EQ(options.AddDisplaySettings(kGraphClsid, settings), 0);
        ASSERT_EQ(options.SaveOptions(W(Master())), 0);
    }
    // Everything back to other values before loading.
    host_ = FakeHost{};
    // The reset emptied the sensor list, and the file stores flags by type, so the same two
    // sensors are put back with the opposite flags.
    host_.sensors = {{0x10005, true}, {7, false}};
    RegistryWriteString(OptionDisplayKey(u"Table").c_str(), u"1", u"SHOW_DISPLAY", HKEY_CURRENT_USER);

    DataManagerOptions options(&host_);
    options.LoadOptions();
    EXPECT_EQ(options.GetStartAction(), kStartCalculation);
    EXPECT_EQ(options.askAtStart, 0);
    EXPECT_EQ(options.workbookFlag, 0);
    EXPECT_EQ(options.saveFolder.ToU16(), u"/data/save/");
    EXPECT_EQ(options.openFolder.ToU16(), u"/data/open/");
    // The tool-bar groups saved in the file come back as they were: the calculation start action does not
    // switch the setup, run and clock groups off over them.
    const bool expected[8] = {false, true, false, true, true, false, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host_.groups[i], expected[i]) << i;
    EXPECT_EQ(host_.dataStyle, 0);
    EXPECT_EQ(host_.displayStyle, 2);
    EXPECT_FALSE(host_.tips);
    EXPECT_TRUE(host_.questions);
    EXPECT_FALSE(host_.sensors[0].listed);
    EXPECT_TRUE(host_.sensors[1].listed);
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Table"), u"SHOW_DISPLAY"), u"0");
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Graph"), u"SHOW_DISPLAY"), u"1");
    // The default settings came back, and the plug-in is marked as having them.
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Graph"), u"HAS_PREFERENCE"), u"1");
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Table"), u"HAS_PREFERENCE"), u"<no value>");
    TaggedFile* settings = options.FindDisplaySettings(kGraphClsid);
    ASSERT_NE(settings, nullptr);
    int32_t v = 0;
    EXPECT_EQ(settings->ReadInt(77, &v), 0);
    EXPECT_EQ(v, 4242);
    EXPECT_EQ(settings->GetKind(), 9);
    EXPECT_EQ(options.DisplaySettings().size(), 1u);
    // The kind-1 messages, in record order: 5 has none, 3, 2 (three times), 4, 1.
    EXPECT_EQ(ui_.ids, (std::vector<unsigned>{veltrix_texts::kTextWindowOptions, veltrix_texts::kTextFolderOptions,
                                              veltrix_texts::kTextFolderOptions, veltrix_texts::kTextFolderOptions,
                                              veltrix_texts::kTextSensorOptions, veltrix_texts::kTextFolderOptions}));
    EXPECT_GE(ui_.hides, 1);
}

TEST_F(OptionFileTest, DisplayRecordsOfUnknownClassesChangeNothing) {
    std::vector<uint8_t> file = {0xFF, 0xFE};
    // Three classes the display keys can't match: an unregistered identifier, a display's name in
    // place of its identifier, and the workbook's fixed text. The workbook comes last, so the
    // reader has to pass the two others to reach it.
    OptionBytes unknown, workbook, badText;
    unknown.Int(1000, 0);
    unknown.Text(2000, u"{00000000-1111-2222-3333-444444444444}");
    badText.Int(1000, 0);
    badText.Text(2000, u"Graph");  // a name, not a class identifier
    workbook.Int(1000, 0);
    workbook.Text(2000, u"Veltrix Workbook GUID");
    for (const OptionBytes* b : {&unknown, &badText, &workbook}) {
        auto r = OptionRecord(2, *b);
        file.insert(file.end(), r.begin(), r.end());
    }
    WriteBytes(Master(), file);
    DataManagerOptions options(&host_);
    options.LoadOptions();
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Graph"), u"SHOW_DISPLAY"), u"1");
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Table"), u"SHOW_DISPLAY"), u"1");  // step 3 offers every display
    EXPECT_EQ(options.workbookFlag, 0);
    EXPECT_TRUE(options.DisplaySettings().empty());
}

TEST_F(OptionFileTest, StartActionFromFlagsAndAskValues) {
    struct Case {
        const char* name;
        bool record5;
        int flags[5];            // data entry, open, reconnect, calculation, ask
        const char16_t* ask;     // default value of Ask (null: missing)
        const char16_t* action;  // Ask\action (null: missing)
        int wantAction;
        int wantAsk;
        bool noFile = false;  // the user folder holds no option file
    };
    // Ask can overrule the file: with text 0, action 2 turns a saved data entry flag into
    // reconnect, and with 1 the action isn't looked at. Text that is no number counts as 0, and
    // with no action value the flags of record 5 stand. An action outside the known ones, here 9,
    // clears the flags and makes the program ask.
    const Case cases[] = {
        {"no record 5, Ask 0 names the action", false, {}, u"0", u"3", kStartDataEntry, 0},
        {"no option file, Ask 0 names the action", false, {}, u"0", u"3", kStartDataEntry, 0, true},
        {"no option file, Ask 0 without an action is asked", false, {}, u"0", u"0", kStartNone, 1, true},
        {"no record 5, Ask missing, action 1", false, {}, nullptr, u"1", kStartOpenFile, 1},
        {"no record 5, Ask 1 keeps the action unread", false, {}, u"1", u"4", kStartNone, 1},
        {"all flags off: action 0 and asked", true, {0, 0, 0, 0, 0}, u"1", nullptr, kStartNone, 1},
        {"open a file wins over the others", true, {1, 1, 1, 1, 0}, u"0", nullptr, kStartOpenFile, 0},
        {"record 5 then Ask 0 with action 2", true, {1, 0, 0, 0, 1}, u"0", u"2", kStartReconnect, 0},
        {"unknown action clears the flags", true, {1, 0, 0, 0, 1}, u"0", u"9", kStartNone, 1},
        {"Ask text is not a number", true, {0, 0, 0, 1, 1}, u"yes", nullptr, kStartCalculation, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reg::Key root;
        ASSERT_EQ(reg::Key::Open(reg::Root::CurrentUser, u"", &root), reg::Status::Ok);
        // Values of the case before would otherwise still be there where this case wants them
        // missing. On the first round the key doesn't exist yet, so NotFound is accepted as well.
        const reg::Status cleared = root.DeleteTree(kAskKey);
        ASSERT_TRUE(cleared == reg::Status::Ok || cleared == reg::Status::NotFound);
        if (c.ask) RegistryWriteString(kAskKey, c.ask, nullptr, HKEY_CURRENT_USER);
        if (c.action) RegistryWriteString(kAskKey, c.action, u"action", HKEY_CURRENT_USER);
        std::vector<uint8_t> file = {0xFF, 0xFE};
        OptionBytes folders;
        // This record is in each written file, so saveFolder tells below whether the file was
        // read: /x when it was, empty when there is none.
        folders.Text(1, u"/x");
        auto r1 = OptionRecord(1, folders);
        file.insert(file.end(), r1.begin(), r1.end());
        if (c.record5) {
            OptionBytes start;
            for (int tag = 1; tag <= 5; ++tag) start.Int(uint16_t(tag), c.flags[tag - 1]);
            auto r = OptionRecord(5, start);
            file.insert(file.end(), r.begin(), r.end());
        }
        std::error_code ec;
        if (c.noFile)
            fs::remove(Master(), ec);
        else
            WriteBytes(Master(), file);
        DataManagerOptions options(&host_);
        options.LoadOptions();
        EXPECT_EQ(options.GetStartAction(), c.wantAction);
        EXPECT_EQ(options.askAtStart, c.wantAsk);
        EXPECT_EQ(options.saveFolder.ToU16(), c.noFile ? u"" : u"/x");
        // Without tool-bar groups in the file, the start action's groups apply.
        if (c.wantAction != kStartNone) {
            // Groups 1 and 7 go with opening or reconnecting and group 3 with data entry or
            // calculation, so one flag decides the three checks.
            const bool files = c.wantAction == kStartOpenFile || c.wantAction == kStartReconnect;
            EXPECT_EQ(host_.groups[1], files);
            EXPECT_EQ(host_.groups[7], files);
            EXPECT_EQ(host_.groups[3], !files);
        }
    }
}

TEST_F(OptionFileTest, SetStartActionSwitchesToolbarGroups) {
    DataManagerOptions options(&host_);
    // Starts with even groups on and odd groups off, a pattern that equals neither group set
    // below, so kStartNone leaving it alone can be seen.
    for (int i = 0; i < 8; ++i) host_.groups[i] = (i % 2) == 0;
    options.SetStartAction(kStartNone, true);
    EXPECT_TRUE(host_.groups[0] && !host_.groups[1]);  // untouched
    // The second argument decides whether the choice reaches the option flags: false changes the
    // action in use but leaves startReconnect at 0.
    options.SetStartAction(kStartReconnect, false);
    EXPECT_EQ(options.GetStartAction(), kStartReconnect);
    EXPECT_EQ(options.startReconnect, 0);
    options.SetStartAction(kStartReconnect, true);
    EXPECT_EQ(options.startReconnect, 1);
    const bool files[8] = {true, true, true, false, false, false, true, true};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host_.groups[i], files[i]) << i;
    options.SetStartAction(kStartDataEntry, true);
    const bool entry[8] = {true, false, false, true, true, false, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host_.groups[i], entry[i]) << i;
}

TEST_F(OptionFileTest, MissingFilesAndKeys) {
    // Without the display key nothing at all is applied.
    {
        reg::Key root;
        ASSERT_EQ(reg::Key::Open(reg::Root::CurrentUser, u"", &root), reg::Status::Ok);
        // The fixture registered two displays, so the tree must exist here. Once it is gone,
        // LoadOptions neither resets fields nor reports a missing file, which is why both values
        // set below survive.
        ASSERT_EQ(root.DeleteTree(kDisplayPluginsKey), reg::Status::Ok);
        DataManagerOptions options(&host_);
        options.saveFolder = u"kept";
        options.askAtStart = 0;
        options.LoadOptions();
        EXPECT_EQ(options.saveFolder.ToU16(), u"kept");
        EXPECT_EQ(options.askAtStart, 0);
        EXPECT_TRUE(ui_.texts.empty());
    }
    // Only Graph comes back, shown as 0, so the 1 read at the end has to come from the defaults.
    RegisterOptionDisplay(u"Graph", kGraphClsid, u"0");
    // A user folder without an option file: the defaults, and nothing said (it is read on every new and
    // opened experiment); one that is there but cannot be opened is told.
    {
        DataManagerOptions options(&host_);
        options.saveFolder = u"gone";
        options.LoadOptions();
        EXPECT_TRUE(options.saveFolder.IsEmpty());
        EXPECT_TRUE(ui_.texts.empty());
    }
    // A folder in the file's place exists but can't be opened as a file, and this holds for root
    // too, where taking away permissions would not be enough.
    fs::create_directories(Master());
    DataManagerOptions options(&host_);
    options.saveFolder = u"gone";
    options.askAtStart = 0;
    host_.sensors[1].listed = false;
    options.LoadOptions();
    EXPECT_EQ(ui_.texts, (std::vector<std::u16string>{u"Unable to open file.\n\n" + Master().u16string() +
                                                      u": it is a folder, not a file."}));
    EXPECT_TRUE(options.saveFolder.IsEmpty());
    EXPECT_EQ(options.askAtStart, 1);
    EXPECT_TRUE(host_.sensors[1].listed);
    EXPECT_EQ(ReadOptionValue(OptionDisplayKey(u"Graph"), u"SHOW_DISPLAY"), u"1");
    const bool defaults[8] = {true, true, true, false, false, true, false, true};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(host_.groups[i], defaults[i]) << i;
}

TEST_F(OptionFileTest, ADamagedRecordIsReportedAndWhatCameBeforeIsKept) {
    std::vector<uint8_t> file = {0xFF, 0xFE};
    OptionBytes folders;
    folders.Text(1, u"/first");
    auto r1 = OptionRecord(1, folders);
    file.insert(file.end(), r1.begin(), r1.end());
    OptionBytes start;
    start.Int(2, 1);
    auto r2 = OptionRecord(5, start);
    // One field makes the length 5 + 12 = 17; byte 2, its low byte, turns that into 240 while only
    // 17 bytes follow the mark.
    r2[2] = 0xF0;  // the length runs far past the end of the file
    file.insert(file.end(), r2.begin(), r2.end());
    WriteBytes(Master(), file);
    DataManagerOptions options(&host_);
    options.LoadOptions();
    EXPECT_EQ(options.saveFolder.ToU16(), u"/first");
    // The flag inside the damaged record isn't taken over, although its own bytes are intact.
    EXPECT_EQ(options.startOpenFile, 0);
    ASSERT_EQ(ui_.texts.size(), 1u);
    EXPECT_NE(ui_.texts[0].find(Master().u16string()), std::u16string::npos);
    EXPECT_NE(ui_.texts[0].find(u"offset"), std::u16string::npos);
}

// A Master.opt of random bytes is no option file: it is said so, naming the file, and the defaults apply.
TEST_F(OptionFileTest, AMasterOfRandomBytesIsToldAndTheDefaultsApply) {
    std::vector<uint8_t> noise(3000);
    // A fixed non-zero start makes the noise the same in each run; from zero these shifts and xors
    // would stay at zero.
    uint32_t x = 2463534242u;
    for (uint8_t& b : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    noise[0] = 'Z';  // no mark of the file's text
    WriteBytes(Master(), noise);
    DataManagerOptions options(&host_);
    options.saveFolder = u"gone";
    options.LoadOptions();
    EXPECT_TRUE(options.saveFolder.IsEmpty());
    ASSERT_EQ(ui_.texts.size(), 1u);
    EXPECT_NE(
        ui_.texts[0].find(Master().u16string() + u": " + LoadResString(veltrix_texts::kTextNotOptionFile).ToU16()),
        std::u16string::npos)
        << WString(ui_.texts[0]).ToUtf8();
}

TEST_F(OptionFileTest, EveryTruncationOfAnOptionFileLoadsSafely) {
    {
        DataManagerOptions options(&host_);
        options.saveFolder = u"/somewhere";
        TaggedFile* settings = new TaggedFile;
        ASSERT_EQ(settings->Create(9, false), 0);
        settings->WriteInt(1, 5);
        options.AddDisplaySettings(kGraphClsid, settings);
        ASSERT_EQ(options.SaveOptions(W(dir_ / "full.opt")), 0);
    }
    const std::vector<uint8_t> full = ReadBytes(dir_ / "full.opt");
    ASSERT_GT(full.size(), 100u);
    // Cuts at 0, 3, 6 and so on, which starts with an empty file and leaves out the whole one.
    for (size_t n = 0; n < full.size(); n += 3) {
        WriteBytes(Master(), std::vector<uint8_t>(full.begin(), full.begin() + std::ptrdiff_t(n)));
        ui_.texts.clear();
        DataManagerOptions options(&host_);
        options.LoadOptions();
        // A cut inside a record is reported once; a cut between records is no damage.
        EXPECT_LE(ui_.texts.size(), 1u) << n;
    }
}

TEST_F(OptionFileTest, APreferenceFileReplacesMasterOnlyWhenItIsAnOptionFile) {
    DataManagerOptions options(&host_);
    options.openFolder = u"/from/set";
    options.startDataEntry = 1;
    ASSERT_EQ(options.SaveOptions(W(dir_ / "chosen.opt")), 0);
    // A small file known byte by byte stands as the present Master.opt; reading it back after each
    // refused choice shows that nothing was written.
    const std::vector<uint8_t> old = {0xFF, 0xFE, 5, 0, 0, 0, 1};
    WriteBytes(Master(), old);

    // Not an option file: refused, named in a box the user answers (at the first start the start-up dialog
    // follows at once and would take the help window's place), and "Master.opt" stays as it was.
    std::ofstream(dir_ / "notes.txt") << "hello";
    host_.chosen = W(dir_ / "notes.txt");
    ui_.answered = 0;
    EXPECT_EQ(options.LoadPreferenceFile(), -1);
    EXPECT_EQ(ReadBytes(Master()), old);
    ASSERT_FALSE(ui_.texts.empty());
    EXPECT_NE(ui_.texts.back().find(u"notes.txt"), std::u16string::npos);
    EXPECT_EQ(ui_.answered, 1);

    // Cancelled: nothing.
    host_.chosen.Empty();
    EXPECT_EQ(options.LoadPreferenceFile(), -1);
    EXPECT_EQ(ReadBytes(Master()), old);

    // A real option set: copied over "Master.opt" and applied.
    host_.chosen = W(dir_ / "chosen.opt");
    RegistryWriteString(OptionDisplayKey(u"Table").c_str(), u"0", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
    EXPECT_EQ(options.LoadPreferenceFile(), 0);
    EXPECT_EQ(ReadBytes(Master()), ReadBytes(dir_ / "chosen.opt"));
    EXPECT_EQ(options.openFolder.ToU16(), u"/from/set");
    EXPECT_EQ(options.GetStartAction(), kStartDataEntry);
    // Counted since the start of the test, so this also shows that the refused and the cancelled
    // choice laid out no tool bar.
    EXPECT_EQ(host_.relayouts, 1);

    // The copy cannot be made (the user folder is gone): -1.
    RegistryWriteString(kOptionsKey, (dir_ / "missing").u16string().c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
    EXPECT_EQ(options.ApplyPreferenceFile(W(dir_ / "chosen.opt")), -1);
}

// In a user folder everyone may write (sticky, as /tmp is), a link another user planted at "Master.opt" or
// at an option set chosen through Options is refused, named with the reason: the private option file it
// points to is neither applied nor written, and the link stays a link.
TEST_F(OptionFileTest, ALinkAnotherUserPlantedAtAnOptionFileIsRefused) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path privateFile = dir_ / "private.opt";
    {
        DataManagerOptions mine(&host_);
        // The private file gets a saveFolder of its own, a value that shows up in the options
        // below only if the link is followed.
        mine.saveFolder = u"/private/folder";
        ASSERT_EQ(mine.SaveOptions(W(privateFile)), 0);
    }
    const std::vector<uint8_t> before = ReadBytes(privateFile);
    const fs::path shared = dir_ / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    RegistryWriteString(kOptionsKey, shared.u16string().c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
    const fs::path master = shared / "Master.opt", chosen = shared / "chosen.opt";
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(privateFile, master));
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(privateFile, chosen));
    const std::u16string why = LoadResString(veltrix_texts::kTextOpenPlantedLink).ToU16();
    const struct {
        const char* what;
        fs::path link;
        std::function<void(DataManagerOptions&)> act;
    } cases[] = {
        {"Master.opt read", master, [](DataManagerOptions& o) { o.LoadOptions(); }},
        {"Master.opt written", master, [&](DataManagerOptions& o) { EXPECT_EQ(o.SaveOptions(W(master)), -1); }},
        {"an option set loaded", chosen,
         [&](DataManagerOptions& o) { EXPECT_EQ(o.ApplyPreferenceFile(W(chosen)), -1); }},
    };
    // Each case gets a new options object and an empty message list, so neither a folder applied
    // nor a message from the case before can decide the checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.texts.clear();
        DataManagerOptions options(&host_);
        c.act(options);
        EXPECT_NE(options.saveFolder.ToU16(), u"/private/folder");
        ASSERT_FALSE(ui_.texts.empty());
        EXPECT_NE(ui_.texts.back().find(c.link.u16string() + u": " + why), std::u16string::npos)
            << WString(ui_.texts.back()).ToUtf8();
        // Replacing a file by renaming a new one over it would swap the link for a regular file;
        // the check on the link catches that, and the bytes of its target catch a write through
        // it.
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(ReadBytes(privateFile), before);
    }
}

// In a user folder everyone may write, a "Master.opt" another user left there as a file of their own is
// neither applied (their settings: a save folder of theirs) nor written into (the user's settings given to
// them), read or saved: each is refused, named with why, once per start however often it is read; the file
// stays as the other user left it.
TEST_F(OptionFileTest, AMasterFileAnotherUserLeftInASharedFolderIsRefusedOnce) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path theirs = dir_ / "theirs.opt";
    {
        DataManagerOptions other(&host_);
        other.saveFolder = u"/their/folder";
        ASSERT_EQ(other.SaveOptions(W(theirs)), 0);
    }
    const fs::path shared = dir_ / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    RegistryWriteString(kOptionsKey, shared.u16string().c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
    const fs::path master = shared / "Master.opt";
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(theirs, master));
    const std::vector<uint8_t> before = ReadBytes(master);
    const std::u16string said =
        master.u16string() + u": " + LoadResString(veltrix_texts::kTextOpenAnotherUsers).ToU16();
    DataManagerOptions options(&host_);
    ui_.texts.clear();
    options.LoadOptions();
    EXPECT_NE(options.saveFolder.ToU16(), u"/their/folder");
    ASSERT_EQ(ui_.texts.size(), 1u);
    EXPECT_NE(ui_.texts.back().find(said), std::u16string::npos) << WString(ui_.texts.back()).ToUtf8();
    // Read again (each experiment opened reads it): the same refusal is not told again.
    options.LoadOptions();
    EXPECT_EQ(ui_.texts.size(), 1u);
    // Saving is refused with a different text from reading, so it is told although the read
    // refusal for this path was already given: the count goes from 1 to 2.
    const std::u16string notWritten =
        master.u16string() + u": " + LoadResString(veltrix_texts::kTextSaveAnotherUsers).ToU16();
    options.saveFolder = u"/my/folder";
    EXPECT_EQ(options.SaveOptions(W(master)), -1);
    ASSERT_EQ(ui_.texts.size(), 2u);
    EXPECT_NE(ui_.texts.back().find(notWritten), std::u16string::npos) << WString(ui_.texts.back()).ToUtf8();
    // Here the refusal comes from the target, since the set would have to be copied over
    // Master.opt, and so the save text is expected again.
    EXPECT_EQ(options.ApplyPreferenceFile(W(theirs)), -1);
    EXPECT_NE(ui_.texts.back().find(notWritten), std::u16string::npos) << WString(ui_.texts.back()).ToUtf8();
    EXPECT_EQ(ReadBytes(master), before);
    // lstat looks at the entry itself and would not follow a link. Owner and permission bits
    // unchanged, besides the bytes, show that the file wasn't swapped for a new one with equal
    // contents.
    struct stat st {};
    ASSERT_EQ(::lstat(master.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// In a user folder everyone may write, an option set another user left there as a file of their own is not
// loaded: it would replace the user's "Master.opt" with their settings. Refused, named with why; the user's
// "Master.opt" stays as it was.
TEST_F(OptionFileTest, AnOptionSetAnotherUserLeftInASharedFolderDoesNotReplaceMaster) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path shared = dir_ / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    RegistryWriteString(kOptionsKey, shared.u16string().c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
    {
        DataManagerOptions mine(&host_);
        mine.saveFolder = u"/my/folder";
        ASSERT_EQ(mine.SaveOptions(W(shared / "Master.opt")), 0);
        // Both files are saved by the same process; only the copy planted below gets the other
        // owner, while Master.opt stays the user's own. The refusal therefore has to come from the
        // source, not from the target.
        DataManagerOptions other(&host_);
        other.saveFolder = u"/their/folder";
        ASSERT_EQ(other.SaveOptions(W(dir_ / "theirs.opt")), 0);
    }
    const fs::path set = shared / "Lab.opt";
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(dir_ / "theirs.opt", set));
    const std::vector<uint8_t> master = ReadBytes(shared / "Master.opt");
    ui_.texts.clear();
    DataManagerOptions options(&host_);
    EXPECT_EQ(options.ApplyPreferenceFile(W(set)), -1);
    EXPECT_NE(options.saveFolder.ToU16(), u"/their/folder");
    ASSERT_EQ(ui_.texts.size(), 1u);
    EXPECT_NE(
        ui_.texts.back().find(set.u16string() + u": " + LoadResString(veltrix_texts::kTextOpenAnotherUsers).ToU16()),
        std::u16string::npos)
        << WString(ui_.texts.back()).ToUtf8();
    EXPECT_EQ(ReadBytes(shared / "Master.opt"), master);
}

TEST_F(OptionFileTest, UserPathAndDisplaySettingsList) {
    WString path;
    EXPECT_EQ(GetUserPath(path).ToU16(), (dir_ / "user").u16string());
    // An empty UserPath counts as none, and DefaultPath takes its place.
    RegistryWriteString(kOptionsKey, u"", u"UserPath", HKEY_LOCAL_MACHINE);
    RegistryWriteString(kOptionsKey, u"/default/", u"DefaultPath", HKEY_LOCAL_MACHINE);
    EXPECT_EQ(GetUserPath(path).ToU16(), u"/default/");
    DataManagerOptions options(&host_);
    // A file path may be given; the folder up to and including the last slash is what comes back.
    options.SetUserPath(u"/home/me/sets/current.opt");
    EXPECT_EQ(GetUserPath(path).ToU16(), u"/home/me/sets/");

    // Bare records without Create are enough, as the list is checked by pointer alone. They are
    // handed over one by one and the test deletes none of them.
    TaggedFile* a = new TaggedFile;
    TaggedFile* b = new TaggedFile;
    TaggedFile* c = new TaggedFile;
    EXPECT_EQ(options.AddDisplaySettings(kGraphClsid, a), 0);
    EXPECT_EQ(options.SetDisplaySettings(kGraphClsid, a), 0);  // the same record stays
    EXPECT_EQ(options.FindDisplaySettings(kGraphClsid), a);
    EXPECT_EQ(options.SetDisplaySettings(kGraphClsid, b), 0);  // replaces (and deletes) a
    EXPECT_EQ(options.FindDisplaySettings(kGraphClsid), b);
    EXPECT_EQ(options.SetDisplaySettings(kTableClsid, c), 0);  // appends
    EXPECT_EQ(options.DisplaySettings().size(), 2u);
    // Exact text only.
    EXPECT_EQ(options.FindDisplaySettings(u"{31b7b559-fd30-11d0-835b-006097df6f3a}"), nullptr);
    // A lookup that ignored case would remove Graph here, and the next call would then fail.
    EXPECT_EQ(options.RemoveDisplaySettings(u"{31b7b559-fd30-11d0-835b-006097df6f3a}"), -1);
    EXPECT_EQ(options.RemoveDisplaySettings(kGraphClsid), 0);
    EXPECT_EQ(options.DisplaySettings().size(), 1u);
    options.ClearDisplaySettings();
    EXPECT_TRUE(options.DisplaySettings().empty());

    // List-style setters: 0, 1, 2 only.
    options.SetDataListStyle(3);
    options.SetDisplayListStyle(-1);
    EXPECT_TRUE(host_.commands.empty());
    // A valid style is sent as a window command, 1037 - 0 and 1040 - 0, the reverse of the mapping
    // in FakeHost.
    options.SetDataListStyle(0);
    options.SetDisplayListStyle(0);
    EXPECT_EQ(host_.commands, (std::vector<int>{1037, 1040}));
}

}  // namespace

// The option file's save through every failure point: each failure is reported, the old file stays
// byte for byte, and no temporary is left beside it or in the temporary folder.
TEST_F(OptionFileTest, EveryFailedSaveKeepsTheOldFile) {
    // Temporary files now go to a folder under dir_, where the loop can look for leftovers without
    // meeting those of other programs.
    platform_test::ScopedTempFolder temp(dir_ / "tmp");
    const fs::path target = dir_ / "user" / "set.opt";
    std::ofstream(target, std::ios::binary) << "the old option file";
    DataManagerOptions options(&host_);
    options.openFolder = u"/from/set";
    // The lambda turns the 0 of SaveOptions into the true that the loop takes as success; both the
    // folder of the target and the temporary folder are handed over to be watched.
    auto loop = platform_test::RunFaultLoop(target, {dir_ / "user", dir_ / "tmp"},
                                            [&] { return options.SaveOptions(W(target)) == 0; });
    EXPECT_TRUE(loop.finalSaveOk);
    // Shows that the last, successful save did write, so the unchanged file in the failed rounds
    // isn't due to a save that does nothing.
    EXPECT_NE(platform_test::BytesOrAbsent(target), "the old option file");
}
