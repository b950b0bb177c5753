// The setup pages hosted as the setup window hosts them, on the classic source with its test driver
// plug-in and on publishers of the data manager.
#include <cmath>

#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/publishers/Subscriber.h"
#include "platform/gui/controls.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows/SetupPages.h"
#include "toolwindows_fixture.h"

using namespace toolwindows_test;

namespace {

// A source that records the changes the data manager hands it.
class ChangeRecorder : public testsupport::TestSource {
public:
    explicit ChangeRecorder(int key) : TestSource(key) {}
    void SampleRateChanged(SensorSetupRecord*, int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// A display's end of a subscription.
class Follower : public Subscriber {
public:
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord*, bool) override {}
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    void Notify(DataHandle*, int) override {}
};

class SetupPagesTest : public ToolWindowsFixture {
protected:
    ChangeRecorder* Recorder(int key = 1001) {
        auto* r = new ChangeRecorder(key);
        dm_.SetDataSources(dm_.GetSignalInterface(), r, nullptr);
        return r;
    }
    // A page of the setup window: created from its template as a child of the window, then shown.
    template <class Page>
    std::unique_ptr<Page> Host(SensorSetupRecord* setup) {
        auto page = std::make_unique<Page>();
        EXPECT_TRUE(page->CreateModeless(&host_));
        // On screen, as in the setup window, so that typing and leaving a field is the user's.
        host_.Show(gui::SW_SHOW);
        page->Show(gui::SW_SHOW);
        page->setup = setup;
        page->Refresh();
        return page;
    }
    static bool Enabled(gui::Window* page, uint32_t id) { return page->GetDlgItem(id)->IsEnabled(); }
    // Shown by the page (the page itself is not on screen).
    static bool Visible(gui::Window* page, uint32_t id) {
        return (page->GetDlgItem(id)->GetStyle() & gui::WS_VISIBLE) != 0;
    }
    static std::u16string Text(gui::Window* page, uint32_t id) { return gui::GetDlgItemText(page, id); }
    static int Count(gui::Window* page, uint32_t id) {
        return static_cast<int>(gui::SendDlgItemMessage(page, id, gui::CB_GETCOUNT));
    }
    static int Selection(gui::Window* page, uint32_t id) {
        return static_cast<int>(gui::SendDlgItemMessage(page, id, gui::CB_GETCURSEL));
    }
    // The user picks item `item` of a combo box.
    static void Pick(gui::Window* page, uint32_t id, int item) {
        gui::SendDlgItemMessage(page, id, gui::CB_SETCURSEL, static_cast<gui::WPARAM>(item));
        gui::Window* combo = page->GetDlgItem(id);
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(gui::CBN_SELCHANGE)),
                   static_cast<gui::LPARAM>(combo->Handle()));
    }
    static void Click(gui::Window* page, uint32_t id) { gui::SendDlgItemMessage(page, id, gui::BM_CLICK); }
    // The user types a text into an edit key by key, then leaves it.
    static void Type(gui::Dialog* page, uint32_t id, const char16_t* text) {
        ASSERT_TRUE(testsupport::TypeIntoField(*page, id, text));
    }
};

}  // namespace

TEST_F(SetupPagesTest, SamplingPageStepsTheClassicSensorsRate) {
    Script(u"MinPeriod", 1000);  // 1 kHz
    const int key = Place(kTemperatureSensor, 0);
    ASSERT_GT(key, 0);
    std::unique_ptr<SensorSetupRecord> setup(Classic().CreateSensorSetup(key));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->highestGain, 100);
    auto page = Host<SetupSamplingPage>(setup.get());

    int low = -1, high = -1;
    page->SendDlgItemMessage(1042, gui::UDM_GETRANGE32, reinterpret_cast<gui::WPARAM>(&low),
                             reinterpret_cast<gui::LPARAM>(&high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 12);
    EXPECT_EQ(Count(page.get(), 1037), 4);
    EXPECT_EQ(Selection(page.get(), 1037), 0);
    EXPECT_TRUE(Visible(page.get(), 1685));
    EXPECT_FALSE(Visible(page.get(), 1684));
    EXPECT_EQ(Count(page.get(), 1685), 3);
    EXPECT_EQ(gui::GetListText(page->GetDlgItem(1685), 2), u"Gain 100");

    // The arrow key on the spin control: one step faster.
    gui::Window* spin = page->GetDlgItem(1042);
    const int step = setup->GetRateIndex();
    ASSERT_LT(step, 12);
    spin->Send(gui::WM_KEYDOWN, gui::VK_UP);
    EXPECT_EQ(setup->GetRateIndex(), step + 1);
    EXPECT_DOUBLE_EQ(Classic().GetSampleRate(), 1.0 / SensorSetupRecord::kRatePeriods[step + 1]);

    // The spin control's step 12: 1000 Hz at once in the classic source and its driver.
    ClearCalls();
    spin->Send(gui::UDM_SETPOS32, 0, 12);
    page->Send(gui::WM_VSCROLL, gui::MAKEWPARAM(gui::SB_THUMBPOSITION, 12), static_cast<gui::LPARAM>(spin->Handle()));
    EXPECT_DOUBLE_EQ(setup->period, 0.001);
    EXPECT_DOUBLE_EQ(Classic().GetSampleRate(), 1000.0);
    EXPECT_NE(Calls().find(u"SetSampleRate 1000"), std::u16string::npos);
    EXPECT_EQ(Text(page.get(), 1670), u"1000");
    // The same position again changes nothing.
    ClearCalls();
    page->Send(gui::WM_VSCROLL, gui::MAKEWPARAM(gui::SB_THUMBPOSITION, 12), static_cast<gui::LPARAM>(spin->Handle()));
    EXPECT_EQ(Calls(), u"");

    // Gain 100 through the combo box reaches the driver.
    EXPECT_EQ(Selection(page.get(), 1685), 1);
    Pick(page.get(), 1685, 2);
    EXPECT_EQ(setup->gain, 100);
    EXPECT_NE(Calls().find(u"SetGain 0 100;"), std::u16string::npos);

    // Seconds: the period starts at 2 s and the spin runs over the counts.
    Pick(page.get(), 1037, 1);
    EXPECT_DOUBLE_EQ(setup->period, 2.0);
    EXPECT_EQ(Text(page.get(), 1670), u"2");
    page->SendDlgItemMessage(1042, gui::UDM_GETRANGE32, reinterpret_cast<gui::WPARAM>(&low),
                             reinterpret_cast<gui::LPARAM>(&high));
    EXPECT_EQ(high, 6);

    page->SetRunning(true);
    for (uint32_t id : {1037u, 1042u, 1685u, 1045u, 1046u}) EXPECT_FALSE(Enabled(page.get(), id)) << id;
    page->SampleRateChanged(1.0);  // a refresh during the run keeps the unit locked
    EXPECT_FALSE(Enabled(page.get(), 1037));
    page->SetRunning(false);
    EXPECT_TRUE(Enabled(page.get(), 1037));
    EXPECT_TRUE(Enabled(page.get(), 1042));
    EXPECT_FALSE(Enabled(page.get(), 1045));  // the sensor offers no zeroing
}

TEST_F(SetupPagesTest, SamplingPageOptionsAveragingAndNoSetup) {
    ChangeRecorder* rec = Recorder();
    SensorSetupRecord r;
    r.SetSamplePeriod(0.1);
    r.shortestPeriod = r.longestPeriod = 0.1;
    r.rateDivisor = 4;
    r.zeroAtStartOffered = 1;
    r.choices.push_back({20, {10, 20, 30}, {WString(u"Low"), WString(u"Mid"), WString(u"High")}});
    auto page = Host<SetupSamplingPage>(&r);
    EXPECT_FALSE(Enabled(page.get(), 1037));  // one period only
    EXPECT_FALSE(Visible(page.get(), 1685));
    EXPECT_TRUE(Visible(page.get(), 1684));
    EXPECT_EQ(Selection(page.get(), 1684), 1);
    EXPECT_EQ(page->IsDlgButtonChecked(1043), gui::BST_CHECKED);
    EXPECT_EQ(Text(page.get(), 1671), u"4");
    EXPECT_EQ(Text(page.get(), 1672), u"2");
    Pick(page.get(), 1684, 2);
    EXPECT_EQ(r.choices[0].selected, 30);
    Click(page.get(), 1045);
    EXPECT_EQ(r.zeroAtStart, 1);
    Click(page.get(), 1046);
    EXPECT_EQ(rec->codes, (std::vector<int>{7, 10, 11}));

    page->setup = nullptr;
    page->Refresh();
    EXPECT_EQ(Text(page.get(), 1670), u"");
    EXPECT_EQ(Selection(page.get(), 1037), -1);
    EXPECT_FALSE(Enabled(page.get(), 1045));
    EXPECT_EQ(Text(page.get(), 1671), u"");
}

TEST_F(SetupPagesTest, MeasurementPageRowsOfSix) {
    constexpr int kKey = 1001;
    Recorder(kKey);
    // Seven measurements, the first in two units.
    auto add = [&](const char16_t* name, const char16_t* variable, const char16_t* units, bool enabled) {
        auto* p = new DataPublisher();
        EXPECT_EQ(p->Register(), 0);
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        info.sourceKey = kKey;
        info.enabled = enabled ? 1 : 0;
        CopyText(info.name, 128, name);
        CopyText(info.variableName, 32, variable);
        p->SetDescription(&info);
        p->SetDimensionCount(2);
        ChannelMeasurementInfo y{};
        CopyText(y.units, 128, units);
        p->SetDimension(1, &y);
        return p;
    };
    Publisher* metres = add(u"A&B&C", u"x", u"m", true);
    Publisher* feet = add(u"A&B&C", u"xft", u"ft", false);
    for (const char16_t* n : {u"B", u"C", u"D", u"E", u"F"}) add(n, n, u"V", true);
    Publisher* last = add(u"G", u"g", u"K", false);
    add(u"Unnamed", u"", u"V", true);  // no variable name: not listed
    DataStore* run = nullptr;
    ASSERT_EQ(metres->BeginDataSet(1, &run, nullptr), 0);
    DataStore* feetRun = nullptr;
    ASSERT_EQ(feet->BeginDataSet(1, &feetRun, nullptr), 0);
    Follower display;
    ASSERT_EQ(display.Subscribe(metres, run), 0);

    SensorSetupRecord r;
    r.sourceKey = kKey;
    auto page = Host<SetupMeasurementPage>(&r);
    ASSERT_TRUE(page->groups);
    EXPECT_EQ(page->groups->size(), 7u);
    EXPECT_EQ(page->PageCount(), 2);
    EXPECT_EQ(Text(page.get(), 1039), u"A&&B&C");
    EXPECT_EQ(page->IsDlgButtonChecked(1039), gui::BST_CHECKED);
    EXPECT_EQ(Count(page.get(), 1037), 2);
    EXPECT_TRUE(Enabled(page.get(), 1037));
    EXPECT_FALSE(Enabled(page.get(), 1041));  // one unit only
    EXPECT_TRUE(Visible(page.get(), 1051));

    page->ShowPage(1);
    EXPECT_EQ(page->firstGroup, 6);
    EXPECT_TRUE(Visible(page.get(), 1039));
    EXPECT_EQ(page->IsDlgButtonChecked(1039), gui::BST_UNCHECKED);
    for (uint32_t id : {1040u, 1043u, 1046u, 1048u, 1050u, 1041u, 1051u}) EXPECT_FALSE(Visible(page.get(), id)) << id;
    // Checking the unchecked row enables its only publisher.
    Click(page.get(), 1039);
    EXPECT_TRUE(last->IsEnabled());

    // Back on page 0: unchecking the first row turns both units off; choosing feet enables the group on
    // feet, and the display of metres follows.
    page->ShowPage(0);
    Click(page.get(), 1039);
    EXPECT_FALSE(metres->IsEnabled());
    EXPECT_FALSE(feet->IsEnabled());
    EXPECT_EQ(page->IsDlgButtonChecked(1039), gui::BST_UNCHECKED);
    Pick(page.get(), 1037, 1);
    EXPECT_EQ(page->IsDlgButtonChecked(1039), gui::BST_CHECKED);
    EXPECT_TRUE(feet->IsEnabled());
    EXPECT_FALSE(metres->IsEnabled());
    EXPECT_EQ(display.Subscriber::NextSubscription(nullptr)->publisher, feet);
    EXPECT_NE(dm_.GetChangeFlags() & kChangeExperiment, 0);
}

TEST_F(SetupPagesTest, ConstantPageShowsWithoutStoringBack) {
    ChangeRecorder* rec = Recorder();
    SensorSetupRecord r;
    for (double v : {0.00123, 9.8, 1.5})
        r.constants.push_back({WString(u"c"), 0, WString(u"Constant"), WString(u"m"), v});
    auto page = Host<SetupConstantPage>(&r);
    EXPECT_EQ(Text(page.get(), 1716), u"0.001");
    for (uint32_t id : {1719u, 1718u, 1720u, 1722u, 1721u, 1723u}) EXPECT_TRUE(Visible(page.get(), id)) << id;
    for (uint32_t id : {1725u, 1724u, 1726u, 1728u, 1727u, 1729u}) EXPECT_FALSE(Visible(page.get(), id)) << id;
    // The shown 0.001 never replaces 0.00123.
    EXPECT_EQ(r.constants[0].value, 0.00123);
    EXPECT_TRUE(rec->codes.empty());
    Type(page.get(), 1718, u"9.81");
    EXPECT_EQ(r.constants[1].value, 9.81);
    EXPECT_EQ(rec->codes, (std::vector<int>{5}));
}

TEST_F(SetupPagesTest, RotaryPageResolutionAndCustomDistance) {
    ChangeRecorder* rec = Recorder();
    SensorSetupRecord r;
    r.divisions = 4000;
    r.calibrationDistance = 0.12345;  // a custom one: shown with four decimals, kept as it is
    auto page = Host<SetupRotaryMotionPage>(&r);
    EXPECT_EQ(Selection(page.get(), 1337), 1);
    EXPECT_FALSE(Enabled(page.get(), 1337));
    EXPECT_EQ(Text(page.get(), 1691), u"4000");
    EXPECT_EQ(Count(page.get(), 1689), 6);
    EXPECT_EQ(Selection(page.get(), 1689), 5);
    EXPECT_TRUE(Enabled(page.get(), 1690));
    EXPECT_EQ(Text(page.get(), 1690), u"0.1235");
    EXPECT_EQ(r.calibrationDistance, 0.12345);
    EXPECT_TRUE(rec->codes.empty());

    Pick(page.get(), 1689, 2);
    EXPECT_EQ(r.calibrationDistance, 0.09);
    EXPECT_FALSE(Enabled(page.get(), 1690));
    Pick(page.get(), 1689, 5);
    EXPECT_EQ(r.calibrationDistance, 0.25);
    EXPECT_EQ(Text(page.get(), 1690), u"0.2500");
    EXPECT_TRUE(Enabled(page.get(), 1690));
    Type(page.get(), 1690, u"0.3");
    EXPECT_EQ(r.calibrationDistance, 0.3);
    // A preset's value typed keeps the custom choice.
    Type(page.get(), 1690, u"0.09");
    EXPECT_EQ(Selection(page.get(), 1689), 5);
    Type(page.get(), 1690, u"0.095");
    EXPECT_EQ(r.calibrationDistance, 0.095);
    EXPECT_EQ(rec->codes, (std::vector<int>{4, 4, 4, 4, 4}));

    r.divisions = 360;
    page->Refresh();
    EXPECT_TRUE(Enabled(page.get(), 1337));
    Pick(page.get(), 1337, 1);
    EXPECT_EQ(r.divisions, 1440);
    EXPECT_EQ(Text(page.get(), 1691), u"1440");
    page->SetRunning(true);
    EXPECT_FALSE(Enabled(page.get(), 1337));
    EXPECT_FALSE(Enabled(page.get(), 1689));
}

TEST_F(SetupPagesTest, MotionPageCalibratesTheClassicSensorsSpeedOfSound) {
    const int key = Place(kQXTypeMotion, 0);
    ASSERT_GT(key, 0);
    std::unique_ptr<SensorSetupRecord> setup(Classic().CreateSensorSetup(key));
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->setupType, 1);
    ASSERT_TRUE(setup->connected);
    ScriptText(u"Reading", u"0.0058");
    auto page = Host<SetupMotionSensorPage>(setup.get());
    EXPECT_EQ(Text(page.get(), 1686), u"1.000");
    EXPECT_TRUE(Enabled(page.get(), 1688));
    page->OnSetActive();
    ASSERT_TRUE(page->TimerRunning());
    gui::testing::RunFor(400);
    EXPECT_DOUBLE_EQ(page->echoTime, 0.0058);
    EXPECT_FALSE(Text(page.get(), 1687).empty());
    Click(page.get(), 1688);
    EXPECT_NEAR(setup->speedOfSound, 344.83, 0.005);
    CalculatorConstant* speed = dm_.FindConstant(key, WString(u"speedOfSound"));
    ASSERT_NE(speed, nullptr);
    EXPECT_NEAR(speed->GetValue(), 344.83, 0.005);
    // The live distance uses the new speed: 0.0058 s × 0.5 × 344.83 m/s.
    gui::testing::RunFor(400);
    EXPECT_EQ(Text(page.get(), 1687), u"1.000");
    // Distances outside 0 < d < 10 leave the speed alone: refused, named with their range, at Calibrate.
    const std::vector<std::u16string> messages = testsupport::MessagesWhile([&] {
        Type(page.get(), 1686, u"12");
        Click(page.get(), 1688);
    });
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(u"from 0 to 10"), std::u16string::npos) << WString(messages.back()).ToUtf8();
    EXPECT_EQ(Text(page.get(), 1686), u"12");
    EXPECT_NEAR(setup->speedOfSound, 344.83, 0.005);

    // A failed reading stops the timer and leaves the page not ready.
    Script(u"ReadResult", 704);
    gui::testing::RunFor(400);
    EXPECT_FALSE(page->TimerRunning());
    EXPECT_EQ(setup->connected, 0);
    EXPECT_EQ(Text(page.get(), 1687), u"");
    EXPECT_FALSE(Enabled(page.get(), 1688));
    page->OnSetActive();
    EXPECT_FALSE(page->TimerRunning());

    // A run stops the timer at the next tick; leaving the page stops it too.
    Script(u"ReadResult", 0);
    setup->connected = 1;
    page->Refresh();
    page->OnSetActive();
    ASSERT_TRUE(page->TimerRunning());
    dm_.ChangeRunState(kRunRecording, nullptr);
    gui::testing::RunFor(400);
    EXPECT_FALSE(page->TimerRunning());
    EXPECT_FALSE(Enabled(page.get(), 1688));
    dm_.ResetRunState(true);
    page->OnSetActive();
    ASSERT_TRUE(page->TimerRunning());
    page->OnKillActive();
    EXPECT_FALSE(page->TimerRunning());
}

// The sensor pages' numbers typed key by key (a constant, the custom distance, the known distance):
// taken whole when the field is left, or refused with a message naming the field, the typed text kept and
// the sensor's value unchanged.
TEST_F(SetupPagesTest, SensorNumbersTypedKeyByKeyAreTakenWholeOrRefused) {
    Recorder();
    struct Case {
        int page;  // 0 constants, 1 rotary motion
        const char16_t* typed;
        bool taken;
        double value;
        const char16_t* said;
    } cases[] = {
        {0, u"-0", true, 0, nullptr},
        {0, u"-2.5E3", true, -2500, nullptr},
        {0, u"1,5", false, 9.8, u"\"Gravity\" takes a number"},
        {0, u"1e999", false, 9.8, u"\"Gravity\""},
        {0, u"abc", false, 9.8, u"\"Gravity\""},
        {0, u"", false, 9.8, u"\"Gravity\""},
        {1, u"0.5", true, 0.5, nullptr},
        {1, u"1,5", false, 0.25, u"from 0.0001 to 10"},
        {1, u"1e999", false, 0.25, u"from 0.0001 to 10"},
        {1, u"abc", false, 0.25, nullptr},
        {1, u"", false, 0.25, nullptr},
        {1, u"-0", false, 0.25, nullptr},
        {1, u"11", false, 0.25, u"from 0.0001 to 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " on page " + std::to_string(c.page));
        SensorSetupRecord r;
        r.constants.push_back({WString(u"g"), 0, WString(u"Gravity"), WString(u"m/s2"), 9.8});
        r.constants.push_back({WString(u"h"), 0, WString(u"Height"), WString(u"m"), 2});  // the next field
        r.calibrationDistance = 0.25;
        std::unique_ptr<gui::PropertyPage> page;
        uint32_t id = 0;
        if (c.page == 0) {
            page = Host<SetupConstantPage>(&r);
            id = SetupConstantPage::kValueIds[0];
        } else {
            page = Host<SetupRotaryMotionPage>(&r);
            id = 1690;
        }
        const std::vector<std::u16string> messages =
            testsupport::MessagesWhile([&] { ASSERT_TRUE(testsupport::TypeIntoField(*page, id, c.typed)); });
        const double now = c.page == 0 ? r.constants[0].value : r.calibrationDistance;
        EXPECT_EQ(now, c.value);
        EXPECT_EQ(messages.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(Text(page.get(), id), c.typed);
        }
        if (c.said && !messages.empty()) {
            EXPECT_NE(messages[0].find(c.said), std::u16string::npos) << WString(messages[0]).ToUtf8();
        }
        // The setup window has no Cancel button: its refusals offer none.
        for (const std::u16string& m : messages)
            EXPECT_EQ(m.find(u"Cancel"), std::u16string::npos) << WString(m).ToUtf8();
    }
}
