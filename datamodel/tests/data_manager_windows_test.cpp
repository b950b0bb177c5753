// The data manager's start-up sequence and window operations, on a fake shell and fake tool-window
// dialogs: which pages and displays are made with what titles, rectangles and data, what the start-up
// actions, the interface change and the dialogs do with the answers they get.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/store/MeasurementProperties.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/StartupActions.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "VeltrixTexts.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
using testsupport::ScriptedUi;

namespace {

const char16_t* kTableClsid = u"{1D3D2003-AD5E-11D1-918B-006008C60881}";
const char16_t* kGraphClsid = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
const char16_t* kPlainClsid = u"{0B5D2A1C-2222-4A2B-9C3D-00AA00BB00CC}";

std::u16string DisplayKey(const std::u16string& name) { return std::u16string(kDisplayPluginsKey) + u"\\" + name; }

void RegisterDisplay(const std::u16string& name, const char16_t* clsid, const char16_t* id) {
    RegistryWriteString((DisplayKey(name) + u"\\CLSID").c_str(), clsid, nullptr, HKEY_CURRENT_USER);
    RegistryWriteString(DisplayKey(name).c_str(), id, u"ID", HKEY_CURRENT_USER);
}

std::u16string ReadValue(const std::u16string& key, const char16_t* name) {
    WString v;
    if (RegistryReadString(key.c_str(), v, 64, name, HKEY_CURRENT_USER) != 0) return u"<missing>";
    return v.ToU16();
}

class FakePage : public testsupport::TestPage {
public:
    WString title;
    std::u16string classId = u"<none>";
    int displayId = -1;
    platform::Rect frame{};
    bool moved = false;
    std::vector<std::pair<Publisher*, DataStore*>> data;
    void AddData(Publisher* p, DataStore* d) override { data.emplace_back(p, d); }
    // Whether the page's display is of the class a measurement asks for.
    bool AddDataIfTitled(const char16_t* wanted, Publisher* p) override {
        if (classId != wanted) return false;
        AddData(p, nullptr);
        return true;
    }
};

class FakeShell : public WorkbookShell {
public:
    bool mainWindow = true, mainFrame = true, hasTemplate = true, maximized = false;
    platform::Rect client{4, 4, 804, 604};
    std::vector<std::unique_ptr<FakePage>> pages;
    std::vector<std::string> calls;
    WString title;
    Calculation* calculation = nullptr;
    bool setupShown = false;
    double outputValue = 0.0;

    bool HasMainWindow() override { return mainWindow; }
    bool IsMainFrame() override { return mainWindow && mainFrame; }
    void SetMainWindowTitle(const WString& t) override { title = t; }
    WorkbookPage* OpenWorkbookDocument(const WString& t, bool) override {
        if (!hasTemplate) return nullptr;
        pages.push_back(std::make_unique<FakePage>());
        pages.back()->title = t;
        return pages.back().get();
    }
    int MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int displayId) override {
        auto* p = static_cast<FakePage*>(page);
        p->classId = classId ? classId->ToU16() : u"<none>";
        p->displayId = displayId;
        return 0;
    }
    bool HasWorkbookFrame(WorkbookPage*) override { return true; }
    void MoveWorkbookFrame(WorkbookPage* page, int x, int y, int w, int h) override {
        auto* p = static_cast<FakePage*>(page);
        p->frame = {x, y, x + w, y + h};
        p->moved = true;
    }
    bool IsWorkbookFrameMaximized(WorkbookPage*) override { return maximized; }
    void RestoreMaximizedFrames(WorkbookPage*) override { calls.push_back("restore"); }
    platform::Rect GetMDIClientArea() override { return client; }
    void HideExperimentBar() override { calls.push_back("hide bar"); }
    platform::Rect ShowCalculatorAt(int x, int y) override {
        calls.push_back("calculator");
        return {x, y, x + 300, y + 150};
    }
    Calculation* NewCalculatorCalculation() override { return calculation; }
    void ActivateCalculator() override { calls.push_back("activate calculator"); }
    void PlaceSetupWindow(bool show) override {
        calls.push_back("setup");
        setupShown = show;
    }
    bool PrintSetupView() override { return calls.push_back("print"), true; }
    bool SignalGeneratorOnRunStarted() override { return calls.push_back("sg started"), true; }
    bool SignalGeneratorOnRunStopped() override { return calls.push_back("sg stopped"), true; }
    bool SignalGeneratorSetOutputValue(double v) override { return outputValue = v, true; }
};

class FakeDialogs : public ToolWindowDialogs {
public:
    bool accept = true;
    int choseInterface = 0;
    int samplingFirstPage = -1, propertiesFirstPage = -1;
    std::function<void(SamplingOptions&)> editSampling;
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    int excludedKey = -1;

    bool ChooseDisplayPlugin(WString& classId, int& displayId, WString& name) override {
        if (!accept) return false;
        classId = kGraphClsid;
        displayId = 7;
        name = u"Graph";
        return true;
    }
    bool ChooseInterface(const std::function<void()>& beforeConnecting) override {
        ++choseInterface;
        if (!accept) return false;
        if (beforeConnecting) beforeConnecting();
        return true;
    }
    bool EditSamplingOptions(const WString&, int firstPage, SamplingOptions& options) override {
        samplingFirstPage = firstPage;
        if (editSampling) editSampling(options);
        return accept;
    }
    bool EditMeasurementProperties(const WString&, int firstPage, MeasurementProperties&) override {
        propertiesFirstPage = firstPage;
        return accept;
    }
    bool ChoosePublisher(int key, Publisher*, Publisher*& p, DataStore*& d) override {
        excludedKey = key;
        p = publisher;
        d = dataSet;
        return accept;
    }
    bool ChooseConstant(CalculatorConstant*&) override { return false; }
    bool KeyboardPrompt(Publisher*, double* value, int) override {
        *value = 42.0;  // edits even when cancelled: the caller must not take it
        return accept;
    }
};

class DataManagerWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "store");
        fs::create_directories(dir_ / "user");
        fs::create_directories(dir_ / "plugins");
        reg::SetStoreFolder(dir_ / "store");
        const std::u16string user = (dir_ / "user").u16string() + u"/";
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", user.c_str(), u"UserPath",
                            HKEY_LOCAL_MACHINE);
        SetUiServices(&ui_);
        dm_.SetObjects(&objects_);
        dm_.SetWorkbookShell(&shell_);
        dm_.SetToolWindows(&dialogs_);
    }
    void TearDown() override {
        SetUiServices(nullptr);
        reg::SetStoreFolder({});
    }
    FakePage* Page(size_t i) { return shell_.pages.at(i).get(); }

    testsupport::TempFolder scratch_{"dm-windows"};
    fs::path dir_ = scratch_.path();
    ScriptedUi ui_;
    FakeShell shell_;
    FakeDialogs dialogs_;
    DataModelObjects objects_;
    DataManager dm_;
};

// A source that records how it was connected.
class InterfaceSource : public testsupport::TestSource {
public:
    InterfaceSource(bool detected, std::u16string accepts) : detected_(detected), accepts_(std::move(accepts)) {}
    std::vector<int> connects;
    bool Detect() override { return detected_; }
    bool AcceptsInterfaceType(const char16_t* type) override { return type && accepts_ == type; }
    void Connect(int kind) override { connects.push_back(kind); }

private:
    bool detected_;
    std::u16string accepts_;
};

class CountingFactory : public DataSourceFactory {
public:
    std::vector<std::string> made;
    InterfaceSource* pnp = nullptr;
    ScriptedUi* ui = nullptr;
    size_t shownAtSort = 0;
    void SortSensorIndex() override {
        made.push_back("sort");
        if (ui) shownAtSort = ui->shown.size();
    }
    DataSource* CreatePlugAndPlay() override { return made.push_back("pnp"), pnp = new InterfaceSource(false, u"PNP"); }
    DataSource* CreateClassicInterface() override {
        return made.push_back("classic"), new InterfaceSource(false, u"C");
    }
    DataSource* CreateMicrophone() override { return made.push_back("mic"), new InterfaceSource(false, u"MIC"); }
};

#ifdef DMTEST_PLUGINS
TEST_F(DataManagerWindowsTest, InitializeRebuildsThePluginListThenAppliesTheOptionFile) {
    // Last start's option set: the plain display switched off, start action 2 (reconnect), no question.
    {
        RegisterDisplay(u"Plain Display", kPlainClsid, u"2");
        RegistryWriteString(DisplayKey(u"Plain Display").c_str(), u"0", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
        DataManagerOptions options;
        options.startReconnect = 1;
        options.askAtStart = 0;
        options.saveFolder = u"/saved";
        auto* settings = new TaggedFile;
        ASSERT_EQ(settings->Create(9, false), 0);
        settings->WriteInt(1, 5);
        options.AddDisplaySettings(kPlainClsid, settings);
        const WString master(((dir_ / "user") / "Master.opt").u16string().c_str());
        ASSERT_EQ(options.SaveOptions(master), 0);
        if (const char* corpus = std::getenv("VX_OPT_CORPUS"))
            fs::copy_file(dir_ / "user" / "Master.opt", fs::path(corpus) / "master_reconnect.opt",
                          fs::copy_options::overwrite_existing);
    }
    // A key of a plug-in that is gone must not survive the start.
    RegisterDisplay(u"Gone", kTableClsid, u"5");
    fs::copy_file(fs::path(DMTEST_PLUGINS) / "dmtest_plain.so", dir_ / "plugins" / "dmtest_plain.so");

    CountingFactory factory;
    factory.ui = &ui_;
    CountingImageLists lists;
    dm_.SetDataSourceFactory(&factory);
    dm_.SetStartupServices(nullptr, &lists, nullptr, nullptr);
    dm_.GetPluginRegistry()->SetPluginsFolder(WString((dir_ / "plugins").u16string().c_str()));
    ASSERT_EQ(dm_.Initialize(), 0);

    EXPECT_EQ(ReadValue(DisplayKey(u"Gone"), u"ID"), u"<missing>");
    // The plug-in registered itself again, then the option file switched it off once more.
    EXPECT_NE(ReadValue(DisplayKey(u"Plain Display"), u"ID"), u"<missing>");
    EXPECT_EQ(ReadValue(DisplayKey(u"Plain Display"), u"SHOW_DISPLAY"), u"0");
    EXPECT_EQ(dm_.GetOptions()->saveFolder.ToU16(), u"/saved");
    EXPECT_NE(dm_.GetOptions()->FindDisplaySettings(kPlainClsid), nullptr);
    EXPECT_EQ(ReadValue(DisplayKey(u"Plain Display"), u"HAS_PREFERENCE"), u"1");
    EXPECT_TRUE(
        ui_.WasShown(veltrix_texts::kTextFolderOptions));  // the option file's records were read, with their tips
    EXPECT_EQ(dm_.GetStartAction(), kStartReconnect);
    EXPECT_EQ(dm_.GetOptions()->askAtStart, 0);
    // The sensor index is sorted after the plug-ins registered and before the option file was read.
    EXPECT_EQ(factory.made, (std::vector<std::string>{"sort", "pnp", "classic", "mic"}));
    EXPECT_GT(factory.shownAtSort, 0u);
    EXPECT_LT(factory.shownAtSort, ui_.shown.size());
    // The start action: no interface stored, no hardware: the plug-and-play manager is connected.
    EXPECT_EQ(dm_.RunStartAction(), kStartReconnect);
    EXPECT_EQ(factory.pnp->connects, (std::vector<int>{0}));

    // A new experiment reads the option file again.
    dm_.GetOptions()->saveFolder = u"/changed";
    ASSERT_EQ(dm_.CloseExperiment(false, false, false), 0);
    EXPECT_EQ(dm_.GetOptions()->saveFolder.ToU16(), u"/saved");
}
#endif

TEST_F(DataManagerWindowsTest, FirstStartWithoutAnOptionFileAsksAtStart) {
    CountingFactory factory;
    dm_.SetDataSourceFactory(&factory);
    dm_.SetStartupServices(nullptr, nullptr, nullptr, nullptr);
    dm_.GetPluginRegistry()->SetPluginsFolder(WString((dir_ / "plugins").u16string().c_str()));
    RegisterDisplay(u"Graph", kGraphClsid, u"7");  // left from an earlier installation
    ASSERT_EQ(dm_.Initialize(), 0);
    EXPECT_EQ(ReadValue(DisplayKey(u"Graph"), u"ID"), u"<missing>");
    EXPECT_EQ(dm_.GetStartAction(), kStartNone);
    EXPECT_EQ(dm_.GetOptions()->askAtStart, 1);
    EXPECT_EQ(dm_.RunStartAction(), 0);
    EXPECT_TRUE(shell_.pages.empty());
    EXPECT_EQ(factory.made.size(), 4u);
}

#ifdef DMTEST_PLUGINS
// What a start cannot use of its own is told at start, naming it and why: a settings store that cannot be
// used (without it no plug-in is listed: the Displays list would be empty without a word), and a plug-ins
// folder that others can write (no code of it is loaded). The start goes on.
TEST_F(DataManagerWindowsTest, AStartTellsWhatItCannotUseOfItsOwn) {
    CountingFactory factory;
    dm_.SetDataSourceFactory(&factory);
    dm_.SetStartupServices(nullptr, nullptr, nullptr, nullptr);
    const fs::path plugins = dir_ / "plugins";
    fs::copy_file(fs::path(DMTEST_PLUGINS) / "dmtest_plain.so", plugins / "dmtest_plain.so");
    dm_.GetPluginRegistry()->SetPluginsFolder(WString(plugins.u16string().c_str()));
    ASSERT_EQ(::chmod(plugins.c_str(), 0777), 0);
    const fs::path store = dir_ / "store" / "user.settings";
    fs::remove(store);
    std::ofstream(store) << "not a settings store";
    auto shown = [&](unsigned id, const std::u16string& what) {
        WString text;
        text.Format(LoadResString(id).c_str(), WString(what.c_str()).c_str());
        return std::any_of(ui_.shown.begin(), ui_.shown.end(),
                           [&](const ScriptedUi::Shown& s) { return s.text.ToU16() == text.ToU16(); });
    };
    ASSERT_EQ(dm_.Initialize(), 0);
    EXPECT_TRUE(shown(veltrix_texts::kTextSettingsUnusable,
                      u"settings store " + store.u16string() + u": not a settings store (not an SQLite database)"));
    EXPECT_TRUE(shown(veltrix_texts::kTextPluginsNotLoaded,
                      plugins.u16string() +
                          u": others can write it: code is loaded only from files and folders no one else can write"));
    EXPECT_EQ(factory.made.size(), 4u);
    ASSERT_EQ(::chmod(plugins.c_str(), 0755), 0);
}
#endif

TEST_F(DataManagerWindowsTest, PagesAndDisplays) {
    RegisterDisplay(u"Graph", kGraphClsid, u"7");
    DataStore* set = nullptr;
    Publisher* pub = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
    ASSERT_NE(pub, nullptr);

    // An empty name makes an empty page with display number 1.
    WorkbookPage* page = nullptr;
    const platform::Rect r{10, 20, 110, 220};
    EXPECT_EQ(dm_.CreateDisplay(WString(), nullptr, nullptr, &r, &page), 0);
    ASSERT_EQ(shell_.pages.size(), 1u);
    EXPECT_EQ(page, Page(0));
    EXPECT_EQ(Page(0)->title.ToU16(), LoadResString(veltrix_texts::kTextEmptyPage).ToU16());
    EXPECT_EQ(Page(0)->classId, u"<none>");
    EXPECT_EQ(Page(0)->displayId, 1);
    EXPECT_EQ(Page(0)->frame.right, 110);
    EXPECT_EQ(Page(0)->frame.bottom, 220);

    // A registered display shows the publisher's data set; an unknown one makes nothing.
    EXPECT_EQ(dm_.CreateDisplay(u"Graph", pub, set, nullptr, &page), 0);
    EXPECT_EQ(Page(1)->classId, kGraphClsid);
    EXPECT_EQ(Page(1)->displayId, 7);
    EXPECT_EQ(Page(1)->title.ToU16(), u"Graph");
    EXPECT_FALSE(Page(1)->moved);
    ASSERT_EQ(Page(1)->data.size(), 1u);
    EXPECT_EQ(Page(1)->data[0], std::make_pair(pub, set));
    EXPECT_EQ(dm_.CreateDisplay(u"Nothing", pub, set, nullptr, &page), -1);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(shell_.pages.size(), 2u);

    // By class identifier: titled with the plug-in's name unless a title is given.
    ASSERT_NE(dm_.OpenDisplayPage(kGraphClsid, nullptr), nullptr);
    EXPECT_EQ(Page(2)->title.ToU16(), u"Graph");
    const WString mine(u"Mine");
    ASSERT_NE(dm_.OpenDisplayPage(kGraphClsid, &mine), nullptr);
    EXPECT_EQ(Page(3)->title.ToU16(), u"Mine");
    EXPECT_EQ(dm_.OpenDisplayPage(kTableClsid, nullptr), nullptr);
    EXPECT_EQ(dm_.NewWorkbookPage(u"not a class", u"x", 1, nullptr, true), nullptr);

    // Command 32843 through the display plug-in dialog; a cancel makes nothing.
    dialogs_.accept = false;
    dm_.NewDisplayPage();
    EXPECT_EQ(shell_.pages.size(), 4u);
    dialogs_.accept = true;
    shell_.maximized = true;
    dm_.NewDisplayPage();
    ASSERT_EQ(shell_.pages.size(), 5u);
    EXPECT_EQ(Page(4)->displayId, 7);
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"restore"}));

    // Every page is listed in its order until the 20 places are used; later ones are shown only.
    dm_.ClearModified();
    while (shell_.pages.size() < 21) dm_.CreateDisplay(WString(), nullptr, nullptr, nullptr, nullptr);
    int listed = 0;
    for (WorkbookPage* p = dm_.NextDisplayContainer(0, nullptr); p; p = dm_.NextDisplayContainer(0, p)) {
        EXPECT_EQ(p, Page(static_cast<size_t>(listed)));
        ++listed;
    }
    EXPECT_EQ(listed, 20);
    EXPECT_TRUE(dm_.IsModified());

    // Without the workbook template: no page, but the display list is still marked changed.
    shell_.hasTemplate = false;
    EXPECT_EQ(dm_.CreateDisplay(u"Graph", pub, set, nullptr, &page), 0);
    EXPECT_EQ(page, nullptr);
}

// A measurement's request for its default display opens one when no page of that class has it, with
// every run of the measurement; a page of that class takes the next request; an unregistered class,
// a loading experiment or no main window open nothing.
TEST_F(DataManagerWindowsTest, MeasurementsDefaultDisplayOpensOnANewPageOrJoinsOneOfItsClass) {
    RegisterDisplay(u"Graph", kGraphClsid, u"7");
    Publisher* first = dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    Publisher* second = dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    ASSERT_TRUE(first && second);

    EXPECT_EQ(dm_.ShowMeasurement(kTableClsid, first), -1);
    EXPECT_TRUE(shell_.pages.empty());
    shell_.mainWindow = false;
    EXPECT_EQ(dm_.ShowMeasurement(kGraphClsid, first), -1);
    EXPECT_TRUE(shell_.pages.empty());
    shell_.mainWindow = true;

    EXPECT_EQ(dm_.ShowMeasurement(kGraphClsid, first), -1);
    ASSERT_EQ(shell_.pages.size(), 1u);
    EXPECT_EQ(Page(0)->classId, kGraphClsid);
    EXPECT_EQ(Page(0)->title.ToU16(), u"Graph");
    EXPECT_EQ(Page(0)->data, (std::vector<std::pair<Publisher*, DataStore*>>{{first, nullptr}}));

    EXPECT_EQ(dm_.ShowMeasurement(kGraphClsid, second), 0);
    EXPECT_EQ(shell_.pages.size(), 1u);
    EXPECT_EQ(Page(0)->data.size(), 2u);
    EXPECT_EQ(Page(0)->data[1].first, second);
}

TEST_F(DataManagerWindowsTest, StartDataEntryLaysOutTableAndGraph) {
    RegisterDisplay(u"Table", kTableClsid, u"3");
    RegisterDisplay(u"Graph", kGraphClsid, u"7");
    ui_.answers = {5};
    EXPECT_EQ(dm_.StartDataEntry(false), 5);  // the answer of message kTextDataEntryStarted
    EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextDataEntryStarted));
    ASSERT_EQ(shell_.pages.size(), 1u);
    EXPECT_EQ(Page(0)->classId, kTableClsid);
    EXPECT_EQ(Page(0)->frame.left, 4);
    EXPECT_EQ(Page(0)->frame.right, 4 + 200);
    ASSERT_EQ(Page(0)->data.size(), 1u);
    EXPECT_NE(Page(0)->data[0].second, nullptr);
    EXPECT_TRUE(shell_.calls.empty());

    EXPECT_EQ(dm_.StartDataEntry(true), 1);
    ASSERT_EQ(shell_.pages.size(), 3u);
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"hide bar"}));
    EXPECT_EQ(Page(2)->classId, kGraphClsid);
    EXPECT_EQ(Page(2)->frame.left, 204);
    EXPECT_EQ(Page(2)->frame.right, 804);
    // Both pages show the one new publisher's data set.
    EXPECT_EQ(Page(1)->data, Page(2)->data);
    EXPECT_NE(Page(1)->data[0].first, Page(0)->data[0].first);

    // Without a main window only the publisher is made.
    shell_.mainWindow = false;
    const int before = dm_.CountPublishers(false);
    EXPECT_EQ(dm_.StartDataEntry(true), 0);
    EXPECT_EQ(dm_.CountPublishers(false), before + 1);
    EXPECT_EQ(shell_.pages.size(), 3u);
}

TEST_F(DataManagerWindowsTest, ChangeInterfaceClosesOrKeepsTheExperiment) {
    platform::ManualClock clock;
    testsupport::ManualTimers timers(clock);
    dm_.SetTimerHost(&timers);

    // Nothing to keep: closed without a question.
    dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    dm_.ClearModified();
    EXPECT_EQ(dm_.ChangeInterface(), 1);
    EXPECT_EQ(dm_.CountPublishers(false), 0);
    EXPECT_FALSE(ui_.WasShown(0));
    EXPECT_EQ(dialogs_.choseInterface, 1);
    EXPECT_EQ(shell_.calls.back(), "setup");
    EXPECT_FALSE(shell_.setupShown);
    EXPECT_TRUE(timers.IsRunning(kServiceTimerId));

    // With a page: answer 1 keeps the experiment, 3 cancels before the dialog, 2 closes it.
    dm_.CreateDisplay(WString(), nullptr, nullptr, nullptr, nullptr);
    dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    dm_.ClearModified();
    ui_.answers = {1};
    EXPECT_EQ(dm_.ChangeInterface(), 1);
    EXPECT_EQ(dm_.CountPublishers(false), 1);
    EXPECT_EQ(dialogs_.choseInterface, 2);
    for (const int cancel : {3, testsupport::ScriptedUi::kEsc}) {  // Cancel, or Esc
        ui_.answers = {cancel};
        EXPECT_EQ(dm_.ChangeInterface(), 0);
        EXPECT_EQ(dm_.CountPublishers(false), 1);
        EXPECT_EQ(dialogs_.choseInterface, 2);
    }
    ui_.answers = {2};
    EXPECT_EQ(dm_.ChangeInterface(), 1);
    EXPECT_EQ(dm_.CountPublishers(false), 0);
    EXPECT_EQ(dialogs_.choseInterface, 3);

    // The choice cancelled: nothing closes, whatever was answered before, and the setup window stays.
    for (bool page : {false, true}) {
        SCOPED_TRACE(page ? "with a page, answered close" : "nothing to keep");
        if (page) dm_.CreateDisplay(WString(), nullptr, nullptr, nullptr, nullptr);
        dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
        dm_.ClearModified();
        const int publishers = dm_.CountPublishers(false);
        const size_t calls = shell_.calls.size();
        ui_.answers = {2};
        dialogs_.accept = false;
        EXPECT_EQ(dm_.ChangeInterface(), 0);
        dialogs_.accept = true;
        EXPECT_EQ(dm_.CountPublishers(false), publishers);
        EXPECT_EQ(shell_.calls.size(), calls);
    }
}

TEST_F(DataManagerWindowsTest, SaveQuestionGoesToTheOwnedDocument) {
    dm_.SetStartupServices(nullptr, nullptr, nullptr, nullptr);
    dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    dm_.SetModified();
    // The save question (text kTextSaveQuestion) answered Cancel, or Esc: the interface and the experiment stay
    // as they are.
    for (const int cancel : {3, testsupport::ScriptedUi::kEsc}) {
        ui_.answers = {cancel};
        EXPECT_EQ(dm_.ChangeInterface(), 0);
        EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextSaveQuestion));
        EXPECT_EQ(dialogs_.choseInterface, 0);
        EXPECT_EQ(dm_.CountPublishers(false), 1);
        EXPECT_TRUE(dm_.IsModified());
    }
    // Answered No: the experiment goes without being saved.
    ui_.answers = {2};
    EXPECT_EQ(dm_.ChangeInterface(), 1);
    EXPECT_EQ(dm_.CountPublishers(false), 0);
}

TEST_F(DataManagerWindowsTest, DialogsChangeNothingWhenCancelled) {
    DataStore* set = nullptr;
    Publisher* a = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
    Publisher* b = dm_.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
    dm_.SetStartCondition(kConditionAbove, a, 1.5, 0.0);
    dm_.ClearModified();

    // The sampling options: start page first; a cancel leaves the conditions.
    dialogs_.accept = false;
    dialogs_.editSampling = [&](SamplingOptions& o) { o.startPublisher = b; };
    EXPECT_EQ(dm_.EditSamplingOptions(), 0);
    EXPECT_EQ(dialogs_.samplingFirstPage, kStartPage);
    EXPECT_EQ(dm_.GetStartPublisher(), a);
    EXPECT_FALSE(dm_.IsModified());
    // Accepted with manual keeping: both conditions go, even those the pages had set.
    dialogs_.accept = true;
    dialogs_.editSampling = [&](SamplingOptions& o) {
        o.keepMode = 1;
        o.keepPublisher = b;
        o.stopMode = kConditionBelow;
        o.stopPublisher = b;
    };
    EXPECT_EQ(dm_.EditSamplingOptions(), 0);
    EXPECT_EQ(dm_.GetStartMode(), kConditionNone);
    EXPECT_EQ(dm_.GetStopMode(), kConditionNone);
    EXPECT_EQ(dm_.GetStopPublisher(), nullptr);
    EXPECT_EQ(dm_.GetKeepPublisher(), b);
    EXPECT_TRUE(dm_.IsModified());

    // Measurement properties: the visual page first for data sets; OK marks the experiment modified.
    MeasurementProperties props;
    props.dataSetCount = 2;
    dm_.ClearModified();
    dialogs_.accept = false;
    EXPECT_FALSE(dm_.EditMeasurementProperties(&props));
    EXPECT_EQ(dialogs_.propertiesFirstPage, 2);
    EXPECT_FALSE(dm_.IsModified());
    dialogs_.accept = true;
    props.dataSetCount = 0;
    EXPECT_TRUE(dm_.EditMeasurementProperties(&props));
    EXPECT_EQ(dialogs_.propertiesFirstPage, 0);
    EXPECT_TRUE(dm_.IsModified());

    // The publisher list: the chosen data set on OK, nulls on cancel.
    dialogs_.publisher = a;
    dialogs_.dataSet = set;
    DataStore* chosen = nullptr;
    EXPECT_EQ(dm_.ShowPublisherList(&chosen, 3, b), a);
    EXPECT_EQ(chosen, set);
    EXPECT_EQ(dialogs_.excludedKey, 3);
    dialogs_.accept = false;
    EXPECT_EQ(dm_.ShowPublisherList(&chosen, 0, nullptr), nullptr);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(dm_.ChooseConstant(), nullptr);

    // The keep prompt: a cancelled prompt leaves the value.
    double v = 3.0;
    EXPECT_FALSE(dm_.PromptForValue(a, &v, 0));
    EXPECT_EQ(v, 3.0);
    dialogs_.accept = true;
    EXPECT_TRUE(dm_.PromptForValue(a, &v, 1));
    EXPECT_EQ(v, 42.0);
}

TEST_F(DataManagerWindowsTest, TitleSignalGeneratorAndPrinting) {
    dm_.UpdateWindowTitle();
    EXPECT_EQ(shell_.title.ToU16(), LoadResString(veltrix_texts::kTextMainTitle).ToU16());
    dm_.SetExperimentPath(u"/data/runs/pendulum.vx");
    dm_.UpdateWindowTitle();
    EXPECT_EQ(shell_.title.ToU16(), LoadResString(veltrix_texts::kTextMainTitle).ToU16() + u" - pendulum.vx");

    EXPECT_EQ(dm_.SignalGeneratorRunStarted(), 0);
    EXPECT_EQ(dm_.SignalGeneratorRunStopped(), 0);
    EXPECT_EQ(dm_.SetSignalOutputValue(2.5), 0);
    EXPECT_EQ(shell_.outputValue, 2.5);
    dm_.PrintSetupWindow();
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"sg started", "sg stopped", "print"}));

    shell_.mainWindow = false;
    EXPECT_EQ(dm_.SignalGeneratorRunStarted(), -1);
    EXPECT_EQ(dm_.SignalGeneratorRunStopped(), -1);
    EXPECT_EQ(dm_.SetSignalOutputValue(1.0), -1);
    dm_.PrintSetupWindow();
    dm_.SetExperimentPath(WString());
    dm_.UpdateWindowTitle();
    EXPECT_EQ(shell_.calls.size(), 3u);
    EXPECT_EQ(shell_.title.ToU16(), LoadResString(veltrix_texts::kTextMainTitle).ToU16() + u" - pendulum.vx");
}

TEST_F(DataManagerWindowsTest, StartCalculationPutsTheGraphBelowTheCalculator) {
    RegisterDisplay(u"Graph", kGraphClsid, u"7");
    Calculation* calc = nullptr;
    ASSERT_EQ(dm_.NewCalculation(&calc, 0), 0);
    shell_.calculation = calc;
    EXPECT_EQ(dm_.StartCalculation(), 0);
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"hide bar", "calculator", "activate calculator"}));
    ASSERT_EQ(shell_.pages.size(), 1u);
    EXPECT_EQ(Page(0)->frame.top, 150);
    EXPECT_EQ(Page(0)->frame.right, 804);
    ASSERT_EQ(Page(0)->data.size(), 1u);
    EXPECT_EQ(Page(0)->data[0].second, nullptr);
    EXPECT_TRUE(ui_.WasShown(veltrix_texts::kTextCalculationStarted));
}

class ModelFactory : public DataSourceFactory {
public:
    int FindInterfaceType(const WString& type) override { return type.ToU16() == u"CLASSIC" ? 77 : -1; }
};

TEST_F(DataManagerWindowsTest, ReconnectLastInterfaceUsesTheFactoryAndTheDialog) {
    auto* pnp = new InterfaceSource(false, u"PNP");
    auto* classic = new InterfaceSource(true, u"CLASSIC");
    auto* mic = new InterfaceSource(false, u"MIC");
    dm_.SetDataSources(classic, pnp, mic);
    ModelFactory factory;
    dm_.SetDataSourceFactory(&factory);

    // First call, nothing stored, only classic hardware: the classic interface chooses its model.
    dm_.ReconnectLastInterface();
    EXPECT_EQ(classic->connects, (std::vector<int>{InterfaceReconnector::kAutomaticModel}));
    // Later calls take the plug-and-play manager.
    classic->connects.clear();
    dm_.ReconnectLastInterface();
    EXPECT_EQ(pnp->connects.back(), 0);
    EXPECT_TRUE(classic->connects.empty() || classic->connects.back() == 0);
    // A stored classic type connects its model; a type no source accepts runs the interface dialog.
    const char16_t* key = u"Software\\Zarvo Scientific\\Veltrix\\LastInterface";
    RegistryWriteString(key, u"CLASSIC", nullptr, HKEY_CURRENT_USER);
    dm_.ReconnectLastInterface();
    EXPECT_EQ(classic->connects.back(), 77);
    RegistryWriteString(key, u"OTHER", nullptr, HKEY_CURRENT_USER);
    dm_.ReconnectLastInterface();
    EXPECT_EQ(dialogs_.choseInterface, 1);
}

}  // namespace
