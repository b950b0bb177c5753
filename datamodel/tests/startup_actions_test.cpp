// Start-up actions and the data manager's dialog rules: reconnecting the last interface, the `Ask`
// values, the main window's title, the data-entry rectangles and the sampling options record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/StartupActions.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "VeltrixTexts.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
using testsupport::ScriptedUi;
using testsupport::TestSource;

namespace {

// A source that records how it was connected.
class StartupInterfaceSource : public TestSource {
public:
    StartupInterfaceSource(bool detected, std::u16string accepts) : detected_(detected), accepts_(std::move(accepts)) {}
    std::vector<int> connects;
    bool Detect() override { return detected_; }
    // An empty accepts_ matches no type, not even an empty one. The null test must come before the
    // comparison, which would read through the pointer.
    bool AcceptsInterfaceType(const char16_t* type) override { return !accepts_.empty() && type && accepts_ == type; }
    // What each Connect call found: the kind while the connected flag is set, -1 when it is cleared.
    void Connect(int kind) override { connects.push_back(IsConnected() ? kind : -1); }

private:
    bool detected_;
    std::u16string accepts_;
};

class StartupActionsTest : public ::testing::Test {
protected:
    // Points the registry store at the test's own scratch folder, so the keys written below start
    // out absent and do not outlast the test. TearDown resets it while scratch_ still exists.
    void SetUp() override { reg::SetStoreFolder(dir_); }
    void TearDown() override { reg::SetStoreFolder({}); }
    // Must stay declared before dir_, whose initializer reads its path; members are initialized in
    // the order of declaration.
    testsupport::TempFolder scratch_{"dm-startup"};
    fs::path dir_ = scratch_.path();
};

TEST_F(StartupActionsTest, ReconnectLastInterface) {
    struct Case {
        const char* name;
        const char16_t* last;  // null: no LastInterface key
        bool pnpDetected, classicDetected;
        int calls;  // the outcome of the last of that many calls
        // Expected Connect calls of the last call, per source (-1 = disconnect: flag cleared, then Connect(0);
        // otherwise the flag is set first), and whether the choice ran.
        std::vector<int> pnp, classic, mic;
        bool chose;
    };
    // An empty list means Connect was not called at all, which differs from -1, a disconnect.
    // Detection counts on the first call only: with CLASSIC stored and only plug-and-play hardware
    // found, the first call connects plug-and-play, the second the stored classic type. Kind 77
    // appears only where CLASSIC is stored; the other classic connections carry 4096.
    const Case cases[] = {
        {"first call, nothing stored, only classic hardware", nullptr, false, true, 1, {}, {4096}, {-1}, false},
        {"later call, same answers: plug-and-play", nullptr, false, true, 2, {0}, {}, {-1}, false},
        {"nothing stored, plug-and-play hardware", nullptr, true, true, 1, {0}, {}, {-1}, false},
        {"sound input stored", u"MIC", true, true, 1, {-1}, {-1}, {0}, false},
        {"unknown interface: the choice", u"XYZ", true, true, 1, {}, {}, {-1}, true},
        {"classic type, classic hardware", u"CLASSIC", true, true, 1, {}, {77}, {-1}, false},
        {"classic type, only plug-and-play hardware, first call", u"CLASSIC", true, false, 1, {0}, {}, {-1}, false},
        {"classic type, only plug-and-play hardware, later call", u"CLASSIC", true, false, 2, {}, {77}, {-1}, false},
        {"plug-and-play type", u"PNP", false, true, 1, {}, {4096}, {-1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store lives through the whole loop, so the key of the case before must go, or the
        // cases with nothing stored would find it.
        RegistryDeleteKeyTree(kLastInterfaceKey, HKEY_CURRENT_USER);
        if (c.last) RegistryWriteString(kLastInterfaceKey, c.last, nullptr, HKEY_CURRENT_USER);
        // The sound input is never detected, yet its case expects a connection: the stored type
        // alone is enough for it.
        StartupInterfaceSource pnp(c.pnpDetected, u"PNP"), classic(c.classicDetected, u"CLASSIC"), mic(false, u"MIC");
        bool chose = false;
        // A new reconnector for each case, because it remembers whether it has been called. The
        // second function maps a type to its kind and answers -1 for a type it does not know.
        InterfaceReconnector reconnector([&] { chose = true; },
                                         [](const WString& type) { return type == u"CLASSIC" ? 77 : -1; });
        for (int i = 0; i < c.calls; ++i) {
            // Only the recordings are cleared, so the last call alone is compared; the sources
            // themselves carry their connected state over from the call before.
            pnp.connects.clear();
            classic.connects.clear();
            mic.connects.clear();
            reconnector.ReconnectLastInterface(&pnp, &classic, &mic);
        }
        EXPECT_FALSE(reconnector.IsFirstCall());
        EXPECT_EQ(pnp.connects, c.pnp);
        EXPECT_EQ(classic.connects, c.classic);
        EXPECT_EQ(mic.connects, c.mic.empty() ? std::vector<int>{} : c.mic);
        EXPECT_EQ(chose, c.chose);
    }
}

TEST_F(StartupActionsTest, AskValuesAreReadBackByTheOptionFile) {
    ASSERT_EQ(WriteAskValues(false, kStartCalculation), 0);
    WString text;
    // Reads the key by its full path, so a writer and reader that agreed on a wrong place would
    // still fail here. The false passed above is stored as the text 0.
    ASSERT_EQ(RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Ask", text, 260, nullptr, HKEY_CURRENT_USER),
              0);
    EXPECT_EQ(text.ToU16(), u"0");
    DataManagerOptions options;
    options.ReadAskAction();
    EXPECT_EQ(options.startCalculation, 1);
    // The sum of the other flags being 0 shows that the calculation is the one start action
    // chosen.
    EXPECT_EQ(options.startOpenFile + options.startReconnect + options.startDataEntry, 0);

    WString last;
    GetLastInterface(last);
    EXPECT_TRUE(last.IsEmpty());
    RegistryWriteString(kLastInterfaceKey, u"{ABC}", nullptr, HKEY_CURRENT_USER);
    GetLastInterface(last);
    EXPECT_EQ(last.ToU16(), u"{ABC}");
}

TEST_F(StartupActionsTest, TitleAndDataEntryRectangles) {
    // Taken from the resource rather than written out, so the checks hold whether or not a
    // language module supplies the text.
    const std::u16string base = LoadResString(veltrix_texts::kTextMainTitle).ToU16();  // the module's text, if loaded
    EXPECT_EQ(MakeWindowTitle(WString()).ToU16(), base);
    // Only the last part of the path enters the title, with its extension; without a file, as
    // above, the separator is left out too.
    EXPECT_EQ(MakeWindowTitle(u"/home/me/runs/pendulum.vx").ToU16(), base + u" - pendulum.vx");

    platform::Rect table, graph;
    // The area is 803 - 4 = 799 wide and the table gets 199, a quarter rounded down. The graph
    // starts where the table ends, at 203, and takes the remaining 600, so no gap or overlap
    // arises from the rounding.
    DataEntryRectangles({4, 4, 803, 500}, &table, &graph);
    EXPECT_EQ(table.left, 4);
    EXPECT_EQ(table.right, 4 + 199);
    EXPECT_EQ(graph.left, table.right);
    EXPECT_EQ(graph.right, 803);
    EXPECT_EQ(graph.top, 4);
    EXPECT_EQ(table.bottom, 500);
}

TEST_F(StartupActionsTest, SamplingOptionsRecord) {
    SamplingOptions o;
    EXPECT_EQ(SamplingStartPage(o), kManualPage);
    o.stopMode = kConditionTime;
    EXPECT_EQ(SamplingStartPage(o), kStopPage);
    // The stop condition is still set, so this shows the order of precedence: a start condition
    // decides the page first, then a stop condition, and the manual page is left for neither.
    o.startMode = kConditionAbove;
    EXPECT_EQ(SamplingStartPage(o), kStartPage);

    ScriptedUi ui;
    // Set before the data manager exists and cleared only after the inner block has destroyed it,
    // so the manager never outlives the services it may call.
    SetUiServices(&ui);
    {
        DataManager dm;
        Publisher* a = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
        Publisher* b = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
        Publisher* c = dm.NewDataPublisher(nullptr, nullptr, nullptr, 2, false, true, false, false);
        ASSERT_TRUE(a && b && c);
        dm.SetStartCondition(kConditionAbove, a, 1.0, 0.5);
        dm.SetStopCondition(kConditionBelow, b, -1.0);
        dm.SetSignalOutputAtStart(true);
        // The snapshot serves twice: as the base of both edited copies and as the old state that
        // ApplySamplingOptions is given beside the new one. It must therefore stay unchanged.
        const SamplingOptions before = FillSamplingOptions(dm);
        EXPECT_EQ(before.startMode, kConditionAbove);
        EXPECT_EQ(before.startPublisher, a);
        EXPECT_EQ(before.startThreshold, 1.0);
        EXPECT_EQ(before.preTrigger, 0.5);
        EXPECT_EQ(before.stopMode, kConditionBelow);
        EXPECT_EQ(before.stopPublisher, b);
        EXPECT_EQ(before.stopThreshold, -1.0);
        EXPECT_EQ(before.keepMode, 0);
        EXPECT_EQ(before.signalOutputAtStart, 1);
        EXPECT_EQ(before.createdCount, 0);

        // Manual keeping chosen while the pages had set conditions: both are cleared.
        SamplingOptions keep = before;
        keep.keepMode = 1;
        keep.keepPublisher = c;
        keep.keepPrompt = 1;
        keep.signalOutputAtStart = 1;
        // Signal output at start is dropped together with the start and stop conditions, though it
        // was set explicitly just above; the keep publisher stays.
        SettleSamplingOptions(keep);
        EXPECT_EQ(keep.startMode, 0);
        EXPECT_EQ(keep.stopMode, 0);
        EXPECT_EQ(keep.startPublisher, nullptr);
        EXPECT_EQ(keep.signalOutputAtStart, 0);
        EXPECT_EQ(keep.keepPublisher, c);

        // Start moves from a to c; b stays the stop publisher.
        SamplingOptions after = before;
        after.startPublisher = c;
        after.keepPublisher = a;  // dropped: no manual keeping
        SettleSamplingOptions(after);
        EXPECT_EQ(after.keepPublisher, nullptr);
        // Building the publishers and conditions may already have marked the experiment, so the
        // mark is cleared to show that applying the options sets it.
        dm.ClearModified();
        ApplySamplingOptions(dm, before, after);
        EXPECT_TRUE(dm.IsModified());
        // Publisher a has lost its only role and with it its subscription; c has gained one as the
        // new start, and b keeps its own as the unchanged stop.
        EXPECT_EQ(dm.FindSubscription(a, nullptr), nullptr);
        EXPECT_NE(dm.FindSubscription(b, nullptr), nullptr);
        EXPECT_NE(dm.FindSubscription(c, nullptr), nullptr);
        EXPECT_EQ(dm.GetStartPublisher(), c);
        EXPECT_EQ(dm.GetStopPublisher(), b);
        EXPECT_FALSE(dm.GetKeepMode());
    }
    SetUiServices(nullptr);
}

TEST_F(StartupActionsTest, HintsAfterTheFirstMeasurement) {
    ScriptedUi ui;
    SetUiServices(&ui);
    {
        DataManager dm;
        EXPECT_FALSE(ShowFirstMeasurementHint(dm));  // no source at all
        auto* source = new TestSource(1001);
        dm.SetDataSources(nullptr, source, nullptr);
        int32_t index = -1;
        ASSERT_EQ(source->AddMeasurement(1, &index), 0);
        // Drops whatever the set-up itself may have shown, so the counts below cover the hint
        // alone.
        ui.shown.clear();

        dm.SetLoading(true);
        EXPECT_FALSE(ShowFirstMeasurementHint(dm));
        dm.SetLoading(false);
        // The refusals before, without a source and while loading, have not used the hint up: it
        // still appears once loading ends.
        EXPECT_TRUE(ShowFirstMeasurementHint(dm));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].id, veltrix_texts::kTextFirstMeasurementHint);
        EXPECT_EQ(ui.shown[0].kind, kMessageTip);

        // A live sensor and no run: the notice.
        ui.shown.clear();
        EXPECT_TRUE(ShowNoRunNotice(dm));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].id, veltrix_texts::kTextNoRunNotice);

        // Once a page exists, no more hint.
        testsupport::TestPage page;
        dm.AddDisplayContainer(&page);
        EXPECT_FALSE(ShowFirstMeasurementHint(dm));
        // Taken out again so that the run is the only reason left for the refusals below, and
        // because page is destroyed before dm.
        dm.RemoveDisplayContainer(&page);
        // Once a run exists, neither.
        int run = 0;
        ASSERT_EQ(dm.NewRun(&run, WString(), WString()), 0);
        EXPECT_FALSE(ShowFirstMeasurementHint(dm));
        EXPECT_FALSE(ShowNoRunNotice(dm));
    }
    SetUiServices(nullptr);
}

TEST_F(StartupActionsTest, ReadDisplayPluginEntry) {
    // An entry has two parts: the ID is a named value on this key, the class identifier the
    // unnamed value of its CLSID subkey. Either one missing or malformed makes the read answer -1.
    const std::u16string key = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Table";
    WString clsid;
    int id = -1;
    EXPECT_EQ(ReadDisplayPluginEntry(u"Table", clsid, id), -1);
    RegistryWriteString((key + u"\\CLSID").c_str(), u"{1D3D2003-AD5E-11D1-918B-006008C60881}", nullptr,
                        HKEY_CURRENT_USER);
    EXPECT_EQ(ReadDisplayPluginEntry(u"Table", clsid, id), -1);  // no ID yet
    // Empty, negative, followed by a letter, and too large: 99999999999 exceeds the 2147483647 a
    // 32-bit int can hold. The whole text has to be a number, so 7x is not read as 7.
    for (const char16_t* bad : {u"", u"-1", u"7x", u"99999999999"}) {
        RegistryWriteString(key.c_str(), bad, u"ID", HKEY_CURRENT_USER);
        EXPECT_EQ(ReadDisplayPluginEntry(u"Table", clsid, id), -1);
    }
    RegistryWriteString(key.c_str(), u"12", u"ID", HKEY_CURRENT_USER);
    EXPECT_EQ(ReadDisplayPluginEntry(u"Table", clsid, id), 0);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(clsid.ToU16(), u"{1D3D2003-AD5E-11D1-918B-006008C60881}");
    // This name leads to a key that exists, but one without an ID or a CLSID subkey of its own, so
    // it is no plugin entry.
    EXPECT_EQ(ReadDisplayPluginEntry(u"Table\\CLSID", clsid, id), -1);
    // The ID is still the valid 12, so only the malformed class identifier can cause this refusal.
    RegistryWriteString((key + u"\\CLSID").c_str(), u"not a guid", nullptr, HKEY_CURRENT_USER);
    EXPECT_EQ(ReadDisplayPluginEntry(u"Table", clsid, id), -1);
}

}  // namespace
