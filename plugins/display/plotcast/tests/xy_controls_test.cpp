// What the user does to an XY graph and what is kept of it: the saved state and defaults, the tool
// bar and its commands, keys and data commands, the mouse and drops, and the settings dialog.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "PlotSavedState.h"
#include "PlotcastTexts.h"
#include "base/TaggedFile.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "plotcast_test_support.h"

using namespace plotcast_test;
namespace gui = platform::gui;

uint8_t& PlotcastApplyToAll();

namespace {

std::vector<std::pair<double, double>> Ramp(int n, double x0 = 1, double y0 = 2) {
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(x0 + i, y0 + 0.5 * i);
    return v;
}

void MakeEditable(Source& s, const char16_t* name) {
    ChannelSensorInfo info{};
    WString(name).CopyTo(info.name, 128);
    info.enabled = 1;
    info.dimensionCount = 2;
    info.editable = 1;
    info.sourceKey = SourceKey::EnteredData;
    s.publisher.SetDescription(&info);
}

// The fields of a record as written: (tag, type, data bytes), in file order.
struct Field {
    uint16_t tag, type;
    std::vector<uint8_t> data;
};
std::vector<Field> Fields(const uint8_t* p, uint32_t size) {
    std::vector<Field> out;
    uint32_t at = 5;
    while (at + 8 <= size) {
        uint32_t n;
        uint16_t type, tag;
        std::memcpy(&n, p + at, 4), std::memcpy(&type, p + at + 4, 2), std::memcpy(&tag, p + at + 6, 2);
        out.push_back({tag, type, std::vector<uint8_t>(p + at + 8, p + at + 8 + n)});
        at += 8 + n;
    }
    return out;
}
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class ControlsFixture : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        services.endSubscriptions = true;
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        GraphFixture::TearDown();
    }
    std::vector<int> ButtonKeys() const {
        std::vector<int> keys;
        for (const auto& b : services.buttons) keys.push_back(b.record.type >= 3 ? -b.record.type : b.record.key);
        return keys;
    }
    std::vector<int> Entries(int key) const {
        std::vector<int> ids;
        for (const auto& [k, e] : services.menuItems)
            if (k == key) ids.push_back(e.itemId);
        return ids;
    }
    int Checked(int key, int item) { return services.menuChecks[{key, item}]; }
    void Click(int x, int y) {
        graph->MouseButton(1, 1, 0, x, y);
        graph->MouseButton(1, 0, 0, x, y);
    }
    std::string Out(const std::string& name) const { return std::string(VX_PLOTCAST_TEST_OUT) + "/" + name; }
    // The first point (in rows) where a hit test as a move finds that kind.
    bool FindHit(int kind, platform::Point& at, const PlotInput* input = nullptr, bool last = false) {
        bool found = false;
        for (int y = 0; y < 300; y += 2)
            for (int x = 0; x < 550; x += 2)
                if (graph->HitTest(false, x, y) && graph->hitKind == kind && (!input || graph->hitInput == input)) {
                    at = {x, y};
                    if (!last) return true;
                    found = true;
                }
        return found;
    }
    // The page dialog inside the settings dialog.
    static gui::Dialog* Page(gui::Dialog& d) { return display_test::ShownPage(d); }
    static void Command(gui::Window* dialog, int id, uint32_t code) { display_test::SendCommand(dialog, id, code); }
    static void Tab(gui::Dialog& d, int index) { display_test::ChooseTab(d, index); }
};

// Each group of tests runs under a fixture of its own name, so a filter on the group finds it.
class XySavedState : public ControlsFixture {};
class XyToolBar : public ControlsFixture {};
class XyKeys : public ControlsFixture {};
class XyMouse : public ControlsFixture {};
class XySettings : public ControlsFixture {};
class XyEditPreferences : public ControlsFixture {};

// ---------------------------------------------------------------- saved state

TEST_F(XySavedState, ThreeInputsWriteHeaderThenOneRecordWithNotesEach) {
    Source a(u"A", kTime, kTemperature, Ramp(5)), b(u"B", kTime, kPressure, Ramp(5)), c(u"C", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(graph->SaveState(&record), 0);
    const std::vector<uint8_t> bytes = Bytes(record);
    const std::vector<Field> fields = Fields(bytes.data(), uint32_t(bytes.size()));
    std::vector<uint16_t> tags;
    for (const Field& f : fields) tags.push_back(f.tag);
    const std::vector<uint16_t> header = {2,  3,  4,  5,  1069, 1070, 6,  7,  8,  9,  10, 11,   12,   13,  14,
                                          15, 16, 17, 18, 19,   20,   21, 22, 23, 24, 25, 1000, 1000, 1000};
    EXPECT_EQ(tags, header);
    auto Int = [](const Field& f) {
        int32_t v;
        std::memcpy(&v, f.data.data(), 4);
        return v;
    };
    EXPECT_EQ(fields[0].type, kTfInt);
    EXPECT_EQ(Int(fields[1]), 0);  // layoutMode
    EXPECT_EQ(fields[4].type, kTfBool);
    EXPECT_EQ(Int(fields[4]), 1);                           // axesAtEdges
    EXPECT_EQ(Int(fields[8]), 10);                          // pickTolerance
    EXPECT_EQ(Int(fields[10]), graph->activeInput->index);  // active id
    const std::vector<uint16_t> input = {
        1001, 1002, 1003, 1004, 1005, 1056, 1006, 1057, 1058, 1059, 1007, 1060, 1061, 1009, 1062, 1008, 1063, 1064,
        1009, 1010, 1065, 1011, 1012, 1013, 1067, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024,
        1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1071, 1068, 1035, 1036, 1037, 1038, 1039, 1040,
        1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055, 1066};
    for (int k = 26; k < 29; ++k) {
        ASSERT_EQ(fields[k].type, kTfRecord);
        const std::vector<uint8_t>& child = fields[k].data;
        ASSERT_GE(child.size(), 7u);
        // A nested record starts with its own mark.
        const std::vector<Field> in = Fields(child.data() + 2, uint32_t(child.size() - 2));
        std::vector<uint16_t> got;
        for (const Field& f : in) got.push_back(f.tag);
        EXPECT_EQ(got, input) << "input " << k - 26;
        EXPECT_EQ(in.back().type, kTfRecord);
    }
}

TEST_F(XySavedState, RestoredIntoANewGraphSavesTheSameBytesAndPaintsTheSamePicture) {
    Source a(u"A", kTime, kTemperature, Ramp(8)), b(u"B", kTime, kPressure, Ramp(8, 0, -1));
    Add(a);
    Add(b);
    graph->ToolBarCommand(1201, 0);  // markers off
    graph->ToolBarCommand(1213, 0);  // layout mode 1
    graph->KeyDown(0, u'E', 0);
    graph->inputs[0].options.title = WString(u"Kept title");
    TaggedFile first;
    ASSERT_EQ(first.Create(0, false), 0);
    ASSERT_EQ(graph->SaveState(&first), 0);
    platform::Rect area{0, 0, 550, 300};
    graph->Draw(&area);
    ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), Out("xy_state_before.png")));
    const std::vector<uint8_t> saved = Bytes(first);

    services.display = nullptr;
    graph.reset();
    graph = std::make_unique<TestPlotcast>();
    ASSERT_EQ(graph->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
    services.display = graph.get();
    Add(a);
    Add(b);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(saved.data(), uint32_t(saved.size())), 0);
    ASSERT_EQ(graph->RestoreState(&back), 0);
    EXPECT_EQ(graph->zoomLimited, 0);
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    ASSERT_EQ(graph->SaveState(&again), 0);
    EXPECT_EQ(Bytes(again), saved);
    graph->Draw(&area);
    ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), Out("xy_state_after.png")));
    EXPECT_EQ(FileBytes(Out("xy_state_before.png")), FileBytes(Out("xy_state_after.png")));
}

TEST_F(XySavedState, ButtonPresenceAndActiveId) {
    Source a(u"A", kTime, kTemperature, Ramp(3)), b(u"B", kTime, kPressure, Ramp(3)), c(u"C", kTime, kTemperature);
    Add(a), Add(b), Add(c);
    {
        // A header without tag 25: the sketch button (key 14) goes.
        TaggedFile r;
        ASSERT_EQ(r.Create(0, false), 0);
        for (uint16_t tag = 11; tag <= 24; ++tag) r.WriteBool(tag, true);
        r.WriteInt(10, 2);
        ASSERT_EQ(graph->RestoreState(&r), 0);
        std::vector<int> keys = ButtonKeys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 14), 0);
        EXPECT_EQ(keys.size(), 14u);
        EXPECT_EQ(graph->activeInput, &graph->inputs[2]);
    }
    {
        // The empty record keeps every button; an id beyond the inputs falls back to input 0.
        TaggedFile r;
        ASSERT_EQ(r.Create(0, false), 0);
        ASSERT_EQ(graph->RestoreState(&r), 0);
        EXPECT_EQ(services.buttons.size(), 14u);  // as they were: the sketch button stays hidden
        TaggedFile all;
        ASSERT_EQ(all.Create(0, false), 0);
        for (uint16_t tag = 11; tag <= 25; ++tag) all.WriteBool(tag, true);
        all.WriteInt(10, 7);
        ASSERT_EQ(graph->RestoreState(&all), 0);
        EXPECT_EQ(services.buttons.size(), 15u);
        EXPECT_EQ(graph->activeInput, &graph->inputs[0]);
    }
}

TEST_F(XySavedState, ValuesOutOfRangeAreIgnored) {
    Source a(u"A", kTime, kTemperature, Ramp(3));
    Add(a);
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    r.WriteInt(3, 7);   // layout mode
    r.WriteInt(8, -4);  // pick tolerance
    TaggedFile in;
    ASSERT_EQ(in.Create(0, false), 0);
    in.WriteInt(1056, 9);
    in.WriteDouble(1031, std::nan(""));
    in.WriteInt(1010, 12);
    in.WriteDouble(1052, -3.5);
    r.WriteRecord(1000, in);
    ASSERT_EQ(graph->RestoreState(&r), 0);
    EXPECT_EQ(graph->settings.layoutMode, 0);
    EXPECT_EQ(graph->settings.pickTolerance, 10);
    const PlotInput& p = graph->inputs[0];
    EXPECT_EQ(p.lineSettings.lineWidth, 3);
    EXPECT_DOUBLE_EQ(p.options.legendX, 0.9);
    EXPECT_EQ(p.lineSettings.deltaTextKind, 3);
}

// ---------------------------------------------------------------- tool bar

TEST_F(XyToolBar, ButtonsAndEntriesInOrder) {
    // The host's curve-fit button is -4, its data button -3.
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{1, 3, 4, 2, 8, 6, 7, -4, 10, 5, 14, 11, -3, 12, 13}));
    EXPECT_EQ(Entries(11), (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1006, 1007, 1008, -1, 1005}));
    EXPECT_EQ(Entries(13), (std::vector<int>{1218, -1, 1200, 1201, 1202, 1206, 1207, 1208, 1204, 1205, 1210, -1, 1213,
                                             1214, -1, 1215}));
    // A separator carries the text of the entry before it.
    for (size_t i = 1; i < services.menuItems.size(); ++i) {
        if (services.menuItems[i].second.itemId != -1) continue;
        EXPECT_EQ(std::u16string(services.menuItems[i].second.text),
                  std::u16string(services.menuItems[i - 1].second.text));
    }
    for (const auto& b : services.buttons) {
        if (b.record.type >= 3) continue;
        EXPECT_TRUE(b.hasImage) << b.record.key;
        EXPECT_NE(b.record.name[0], 0) << b.record.key;
        EXPECT_NE(b.record.tip[0], 0) << b.record.key;
        EXPECT_EQ(b.record.reserved[0], b.record.key == 11 ? 1 : 0);
    }
    // Right after Initialize the check marks are the active input's.
    EXPECT_EQ(Checked(13, 1206), 1);
    EXPECT_EQ(Checked(13, 1201), 1);
    EXPECT_EQ(Checked(11, 1008), 1);
    EXPECT_EQ(services.buttonStates[8], 1);
}

TEST_F(XyToolBar, Commands) {
    Source a(u"A", kTime, kTemperature, Ramp(4));
    Add(a);
    PlotInput& in = *graph->activeInput;
    in.lineSettings.markersShown = 0;
    graph->ToolBarCommand(1202, 0);  // lines off while markers are off: markers come back
    EXPECT_EQ(in.lineSettings.linesShown, 0);
    EXPECT_EQ(in.lineSettings.markersShown, 1);
    EXPECT_EQ(Checked(13, 1201), 1);
    graph->ToolBarCommand(1213, 0);
    EXPECT_EQ(graph->settings.layoutMode, 1);
    EXPECT_EQ(Checked(13, 1213), 1);
    graph->ToolBarCommand(1213, 0);
    EXPECT_EQ(graph->settings.layoutMode, 0);
    EXPECT_EQ(Checked(13, 1213), 0);
    graph->settings.axisSharing = 1;
    graph->ToolBarCommand(1215, 0);
    EXPECT_EQ(graph->settings.axisSharing, 0);
    graph->ToolBarCommand(1215, 0);
    EXPECT_EQ(graph->settings.axisSharing, 1);
    graph->ToolBarCommand(1005, 0);  // area on: the statistics box opens with the legend
    EXPECT_EQ(graph->activeInput->options.flag16, 1);
    graph->ToolBarCommand(1007, 0);
    EXPECT_EQ(graph->activeInput->options.flag16, 1);
    EXPECT_EQ(graph->activeInput->drawFlags[0], 0);
    graph->ToolBarCommand(2, 0);
    EXPECT_EQ(graph->boxTool, 1);
    graph->ToolBarCommand(14, 0);
    EXPECT_EQ(graph->boxTool, 0);
    EXPECT_EQ(graph->sketchTool, 1);
    EXPECT_EQ(services.buttonStates[14], 1);
}

// The checks and button states follow the input that becomes active, and a stopped run shows the autoscale
// it switched back on, for the active input.
TEST_F(XyToolBar, ChecksFollowTheActiveInputAndTheStoppedRun) {
    Source a(u"A", kTime, kTemperature, Ramp(4)), b(u"B", kTime, kPressure, Ramp(4));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    PlotInput& first = graph->inputs[0];
    PlotInput& second = graph->inputs[1];
    ASSERT_EQ(graph->activeInput, &second);
    first.lineSettings.markersShown = 1, first.lineSettings.lineWidth = 1;
    graph->ToolBarCommand(1201, 0);  // the second input's markers off
    graph->ToolBarCommand(1208, 0);  // and width 3
    graph->ToolBarCommand(6, 0);     // and its examine point on
    ASSERT_EQ(second.lineSettings.markersShown, 0);
    ASSERT_EQ(Checked(13, 1208), 1);
    ASSERT_EQ(services.buttonStates[6], 1);
    graph->SelectActiveInput(first);
    EXPECT_EQ(Checked(13, 1201), 1);
    EXPECT_EQ(Checked(13, 1206), 1);
    EXPECT_EQ(Checked(13, 1208), 0);
    EXPECT_EQ(services.buttonStates[6], 0);
    // A run stopped: autoscale is on again for every input, and the menu says so for the active one.
    graph->SelectActiveInput(second);
    graph->ToolBarCommand(1218, 0);
    ASSERT_EQ(Checked(13, 1218), 0);
    graph->SetRunState(1);
    graph->SetRunState(0);
    EXPECT_EQ(Checked(13, 1218), 1);
    EXPECT_EQ(Checked(13, 1201), 0);
    EXPECT_EQ(Checked(13, 1208), 1);
}

// ---------------------------------------------------------------- keys

TEST_F(XyKeys, ShiftEnteredDataInPlace) {
    struct Case {
        char16_t key;
        double x0, y0;  // the first sample after the key
        int count;
    } cases[] = {{u'Z', 0, 2, 6}, {u'z', 0, 0, 6}, {u'K', 0, 0, 3}, {u'k', 0, 2.5, 3}};
    for (const Case& c : cases) {
        Source s(u"Entered", kTime, kTemperature, Ramp(6));
        MakeEditable(s, u"Entered");
        const int id = Add(s);
        PlotInput& in = graph->inputs[id];
        ASSERT_TRUE(graph->IsEditable(in));
        if (c.key == u'K' || c.key == u'k') {
            // A box around samples 1 to 3 (x 2..4, y 2.5..3.5).
            in.selection.exists = 1;
            in.selection.xLow = 1.5, in.selection.xHigh = 4.5, in.selection.yLow = 2.2, in.selection.yHigh = 3.7;
            SampleRecord lo{2, {1.5, 2.2}}, hi{2, {4.5, 3.7}};
            s.store->SelectByValue(&lo, &hi);
        }
        graph->SelectActiveInput(in);
        log.clear();
        graph->KeyDown(0, c.key, 0);
        ASSERT_EQ(int(s.store->GetCount()), c.count) << char(c.key);
        // Six sample writes, each telling the graph; it learns the input anew once (once more after
        // cropping).
        EXPECT_EQ(Count("svc:SetSample"), c.count) << char(c.key);
        EXPECT_EQ(Count("svc:GetSourceInfo"), c.count == 6 ? 1 : 2) << char(c.key);
        SampleRecord first{};
        s.store->GetSample(0, &first);
        EXPECT_DOUBLE_EQ(first.values[0], c.x0) << char(c.key);
        EXPECT_DOUBLE_EQ(first.values[1], c.y0) << char(c.key);
        graph->RemoveInput(id);
    }
}

TEST_F(XyKeys, ShiftMeasuredDataIntoACopyAndRemoveTheInput) {
    Source s(u"Measured", kTime, kTemperature, Ramp(5, 3, 4));
    Add(s);
    graph->KeyDown(0, u'z', 0);
    ASSERT_EQ(services.generated.size(), 1u);
    DataStore* copy = services.generated[0]->store;
    ASSERT_EQ(copy->GetCount(), 5u);
    SampleRecord r{};
    copy->GetSample(4, &r);
    EXPECT_DOUBLE_EQ(r.values[0], 4);
    EXPECT_DOUBLE_EQ(r.values[1], 2);
    EXPECT_EQ(Count("svc:CreateDataSource(-102)"), 1);
    EXPECT_EQ(graph->inputCount, 1);
    EXPECT_EQ(graph->inputs[0].handle, &services.generated[0]->handle);
    SampleRecord kept{};
    s.store->GetSample(0, &kept);
    EXPECT_DOUBLE_EQ(kept.values[0], 3);  // the measured data stay as they were
}

TEST_F(XyKeys, ArrowsPanOneTwentiethAndDeleteAsks) {
    Source s(u"A", kTime, kTemperature, Ramp(10));
    Add(s);
    graph->settings.axesAtEdges = 0;
    PlotInput& in = *graph->activeInput;
    const double w = in.plotArea.right - in.plotArea.left;
    const double min = in.xAxis.min, scale = in.xAxis.scale;
    graph->KeyDown(int32_t(gui::VK_RIGHT), 0, 0);
    EXPECT_NEAR(in.xAxis.min, min - int(w) / 20 / scale, 1e-9);

    // A selected note goes alone.
    GraphNote* n = graph->CreateNote(&in.notes, 2, 3, 50, 50, in.plotArea, WString(u"note"), false);
    n->selected = true;
    graph->KeyDown(int32_t(gui::VK_DELETE), 0, 0);
    EXPECT_EQ(in.notes, nullptr);
    EXPECT_EQ(Count("svc:RemoveInputData"), 0);
    EXPECT_EQ(graph->inputCount, 1);
    // Without a box the user is asked; the answer 2 keeps the input.
    services.scriptedAnswer = 2;
    graph->KeyDown(int32_t(gui::VK_DELETE), 0, 0);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages.back().first, 4);
    EXPECT_EQ(WString(services.messages.back().second.c_str()), DisplayBase::LoadText(2049));
    EXPECT_EQ(Count("svc:RemoveInputData"), 0);
    services.scriptedAnswer = 1;
    graph->KeyDown(int32_t(gui::VK_BACK), 0, 0);
    EXPECT_EQ(Count("svc:RemoveInputData"), 1);
    EXPECT_EQ(graph->inputs[0].handle, nullptr);
}

// ---------------------------------------------------------------- mouse

// The second point, pressed, dragged and dropped with the mouse: dropped 14 pixels right of the first point
// it goes, 15 pixels right it stays.
TEST_F(XyMouse, SecondPointGoesWithin15Pixels) {
    Source s(u"A", kTime, kTemperature, Ramp(10));
    Add(s);
    PlotInput& in = *graph->activeInput;
    graph->settings.pickTolerance = 0;  // no sample pulls the dragged point: it lands under the pointer
    for (int dx : {14, 15}) {
        graph->StartExamine(in);
        graph->SetPoint1(in, 5, 4);
        const int px = in.point1.px, py = in.point1.py;
        graph->StartSecondPoint(in, px + 40, py);
        ASSERT_EQ(in.secondPointActive, 1);
        graph->MouseButton(1, 1, 0, in.point2.px, in.point2.py);
        ASSERT_EQ(graph->mouseMode, 15) << dx;  // the press found the second point
        graph->MouseMove(1, px + dx, py);
        EXPECT_EQ(in.point2.px, px + dx);
        graph->MouseButton(1, 0, 0, px + dx, py);
        EXPECT_EQ(graph->mouseMode, 0);
        EXPECT_EQ(in.secondPointActive, dx == 14 ? 0 : 1) << dx;
        graph->EndExamine(in);
    }
}

TEST_F(XyMouse, DropsTitlesAndSketch) {
    Source s(u"Probe", kTime, kTemperature, Ramp(10));
    Add(s);
    PlotInput& in = *graph->activeInput;
    // "@TIME@" dropped on the X strip goes to ReplaceInputData.
    const platform::Rect x = in.xAxis.axisRect;
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    WString(kDropTextTime).CopyTo(record.text, 128);
    bool found = false;
    for (int px = x.left; px <= x.right && !found; px += 3)
        for (int py = x.top; py <= x.bottom && !found; ++py)
            if (graph->HitTest(false, px, py) && graph->cursorIndex >= 3 && graph->cursorIndex <= 5) {
                graph->DragDrop(px, py, 1, &record);
                graph->DragDrop(px, py, 4, &record);
                found = true;
            }
    ASSERT_TRUE(found);
    EXPECT_EQ(Count("svc:ReplaceInputData"), 1);
    EXPECT_EQ(Count("svc:SetIndependentData"), 0);
    // A double click with 0x40 opens nothing; without it the dialog comes (answered by Cancel).
    int dialogs = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++dialogs;
        d.EndDialog(gui::IDCANCEL);
    });
    const platform::Rect p = in.plotArea;
    graph->MouseDoubleClick(0x40, (p.left + p.right) / 2, (p.top + p.bottom) / 2);
    EXPECT_EQ(dialogs, 0);
    graph->MouseDoubleClick(0, (p.left + p.right) / 2, (p.top + p.bottom) / 2);
    EXPECT_EQ(dialogs, 1);
    // The sketch tool makes a data set named by 20031 and switches itself off.
    graph->ToolBarCommand(14, 0);
    const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
    graph->MouseButton(1, 1, 0, cx, cy);
    graph->MouseMove(0, cx + 10, cy - 5);
    graph->MouseMove(0, cx + 20, cy - 8);
    graph->MouseButton(1, 0, 0, cx + 30, cy);
    ASSERT_EQ(services.generated.size(), 1u);
    EXPECT_EQ(services.generated[0]->store->GetCount(), 4u);
    ChannelSensorInfo info{};
    services.generated[0]->publisher->GetDescription(&info);
    EXPECT_EQ(WString(info.name), DisplayBase::FormatText(20031, u"Probe"));
    EXPECT_EQ(graph->sketchTool, 0);
}

TEST_F(XyMouse, PressesOnDataNotesAxesAndBorders) {
    Source a(u"A", kTime, kTemperature, Ramp(10)), b(u"B", kTime, kPressure, Ramp(10, 1, -3));
    Add(a), Add(b);
    PlotInput& first = graph->inputs[0];
    PlotInput& second = graph->inputs[1];
    graph->SelectActiveInput(first);
    // A press on the data of a boxed input that is not active only activates it.
    second.selection.exists = 1;
    second.selection.xLow = 2, second.selection.xHigh = 4, second.selection.yLow = -3, second.selection.yHigh = 0;
    platform::Point at;
    ASSERT_TRUE(FindHit(2, at, &second));
    graph->MouseButton(1, 1, 0, at.x, at.y);
    EXPECT_EQ(graph->activeInput, &second);
    EXPECT_EQ(graph->mouseMode, 0);
    graph->MouseButton(1, 0, 0, at.x, at.y);
    EXPECT_EQ(second.selection.exists, 1);
    EXPECT_DOUBLE_EQ(second.selection.xLow, 2);
    // A press on data while a note is selected only unselects the note; the box starts with a move.
    GraphNote* n = graph->CreateNote(&second.notes, 5, -1, 60, 60, second.plotArea, WString(u"n"), false);
    n->selected = true;
    graph->MouseButton(1, 1, 0, at.x, at.y);
    EXPECT_FALSE(n->selected);
    EXPECT_EQ(graph->mouseMode, 2);
    graph->MouseMove(0, at.x + 20, at.y + 10);
    EXPECT_EQ(graph->mouseMode, 10);
    graph->MouseButton(1, 0, 0, at.x + 20, at.y + 10);
    EXPECT_EQ(graph->mouseMode, 0);

    // The border of a graph dragged onto the other graph moves it there and renumbers the inputs.
    graph->SelectActiveInput(first);
    ASSERT_TRUE(FindHit(1, at, &first));
    platform::Point target;
    ASSERT_TRUE(FindHit(2, target, &second));
    DataHandle* moved = first.handle;
    graph->MouseButton(1, 1, 0, at.x, at.y);
    ASSERT_EQ(graph->mouseMode, 1);
    graph->MouseMove(0, target.x, target.y);
    graph->MouseButton(1, 0, 0, target.x, target.y);
    EXPECT_EQ(Count("svc:SetInputID(0)"), 1);
    EXPECT_EQ(Count("svc:SetInputID(1)"), 1);
    EXPECT_EQ(graph->inputs[1].handle, moved);
    EXPECT_EQ(moved->inputId, 1);
    EXPECT_EQ(graph->activeInput, &graph->inputs[1]);
}

TEST_F(XyMouse, PanSnapsToZeroAndHoldsAndStretchWidens) {
    Source a(u"A", kTime, kTemperature, Ramp(10));
    Add(a);
    PlotInput& in = graph->inputs[0];
    in.xAxis.min = 0.1, in.xAxis.max = 10.1;
    graph->RecomputeAxes(in);
    graph->LayoutGraphs();
    platform::Rect area{0, 0, 550, 300};
    graph->Draw(&area);
    platform::Point at;
    ASSERT_TRUE(FindHit(4, at));
    graph->MouseButton(1, 1, 0, at.x, at.y);
    ASSERT_EQ(graph->mouseMode, 4);
    // A few pixels to the right: the X range lands on zero and stays there while the pointer is near.
    graph->MouseMove(0, at.x + 3, at.y);
    EXPECT_DOUBLE_EQ(in.xAxis.min, 0);
    graph->MouseMove(0, at.x + 5, at.y);
    EXPECT_DOUBLE_EQ(in.xAxis.min, 0);
    graph->MouseButton(1, 0, 0, at.x + 5, at.y);
    graph->Draw(&area);
    ASSERT_TRUE(FindHit(8, at, nullptr, true));
    const double span = in.xAxis.max - in.xAxis.min;
    graph->MouseButton(1, 1, 0, at.x, at.y);
    ASSERT_EQ(graph->mouseMode, 8);
    EXPECT_EQ(in.options.autoscale, 0);
    // The last label dragged toward the left end: its value follows the pointer, the span grows.
    graph->MouseMove(0, at.x - 40, at.y);
    graph->MouseButton(1, 0, 0, at.x - 40, at.y);
    EXPECT_GT(in.xAxis.max - in.xAxis.min, span);
}

// ---------------------------------------------------------------- settings dialog

TEST_F(XySettings, PageInForceIsTheHelpContextUntilTheDialogCloses) {
    Source a(u"A", kTime, kTemperature, Ramp(5));
    Add(a);
    const std::string file = DisplayBase::LoadText(plotcast_texts::kTextHelpFile).ToUtf8();
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        graph->ShowGraphHelp();
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(graph->EditSettings(3), 4);
    EXPECT_EQ(Count("svc:ShowHelp(" + file + ",13)"), 1);  // the fourth page's context
    graph->ShowGraphHelp();
    EXPECT_EQ(Count("svc:ShowHelp(" + file + ",0)"), 1);
}

// The graph's numbers, typed key by key, are judged as a whole: a text that is no number, a number out
// of the field's range (a whole pixel count for the tools), or a minimum not below its maximum is refused
// with a message naming the field; the text stays and the graph is unchanged.
TEST_F(XySettings, TypedNumbersAreJudgedAsAWhole) {
    Source a(u"A", kTime, kTemperature, Ramp(5));
    Add(a);
    struct Case {
        int tab, id;
        const char16_t* typed;
        bool accepted;
        size_t messages;
        const char16_t* name;
    } cases[] = {
        {2, 236, u"1,5", false, 2, u"\"Y max\""},
        {2, 237, u"1e999", false, 2, u"\"Y min\""},
        {2, 242, u"abc", false, 2, u"\"X max\""},
        {2, 243, u"", false, 2, u"\"X min\""},
        {2, 237, u"1e300", false, 1, u"\"Y min\""},
        {2, 236, u"1e300", true, 0, nullptr},
        {2, 237, u"-0", true, 0, nullptr},
        {3, 240, u"x", false, 2, u"error below\""},
        {3, 239, u"0.25", true, 0, nullptr},
        {4, 295, u"2.5", false, 2, u"\"Pick distance\""},
        {4, 335, u"3e9", false, 2, u"\"Tangent width\""},
        {4, 295, u"-0", true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " in " + std::to_string(c.id));
        graph->inputs[0].yAxis.min = -1, graph->inputs[0].yAxis.max = 10;
        const double yMin = graph->inputs[0].yAxis.min, yMax = graph->inputs[0].yAxis.max;
        const display_test::TypedNumber r =
            display_test::TypeNumber([&] { graph->EditSettings(c.tab); }, c.tab, c.id, c.typed);
        EXPECT_EQ(r.accepted, c.accepted);
        ASSERT_EQ(r.messages.size(), c.messages);
        if (c.accepted) {
            const double expected = c.id == 236 ? 1e300 : c.id == 237 ? 0.0 : yMin;
            EXPECT_DOUBLE_EQ(c.id == 236 ? graph->inputs[0].yAxis.max : graph->inputs[0].yAxis.min, expected);
            continue;
        }
        EXPECT_EQ(graph->inputs[0].yAxis.min, yMin);
        EXPECT_EQ(graph->inputs[0].yAxis.max, yMax);
        EXPECT_EQ(r.textKept, c.typed);
        for (const std::u16string& m : r.messages) EXPECT_NE(m.find(c.name), std::u16string::npos);
    }
}

TEST_F(XySettings, DialogAppliesToAllOrToOneAndDropsRangesOnInputChange) {
    Source a(u"A", kTime, kTemperature, Ramp(5)), b(u"B", kTime, kPressure, Ramp(5));
    Add(a), Add(b);
    graph->SelectActiveInput(graph->inputs[0]);
    int step = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* page = gui::DialogOf(d.GetWindow(gui::GW_CHILD));
        (void)page;
        auto* tab = static_cast<gui::TabControl*>(d.Item(249));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetItemCount(), 6);
        for (gui::Window* w : d.ControlsInOrder()) (void)w;
        // The current page is the dialog's one child dialog.
        gui::Dialog* current = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w)) current = dd;
        ASSERT_NE(current, nullptr);
        if (step == 0) {
            d.CheckDlgButton(266, 0);  // this input only
            current->CheckDlgButton(226, 0);
            current->Send(gui::WM_COMMAND, gui::MAKEWPARAM(226, gui::BN_CLICKED),
                          gui::LPARAM(current->Item(226)->Handle()));
        }
        d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(gui::IDOK, gui::BN_CLICKED), gui::LPARAM(d.Item(gui::IDOK)->Handle()));
    });
    EXPECT_EQ(PlotcastApplyToAll(), 1);  // its first state
    ASSERT_EQ(graph->EditSettings(0), 0);
    EXPECT_EQ(graph->inputs[0].lineSettings.linesShown, 0);
    EXPECT_EQ(graph->inputs[1].lineSettings.linesShown, 1);
    EXPECT_EQ(PlotcastApplyToAll(), 0);

    // Applied to all: every input takes the change.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        d.CheckDlgButton(266, 1);
        gui::Dialog* page = Page(d);
        page->CheckDlgButton(340, 1);
        Command(page, 340, gui::BN_CLICKED);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(graph->EditSettings(0), 0);
    EXPECT_EQ(graph->inputs[0].lineSettings.lineWidth, 2);
    EXPECT_EQ(graph->inputs[1].lineSettings.lineWidth, 2);
    EXPECT_EQ(PlotcastApplyToAll(), 1);

    // A range edit, then another input chosen: the edit is dropped. An edit that stays is applied; a
    // page shown again after another tab shows the values as edited.
    const double xMax = graph->inputs[0].xAxis.max;
    std::u16string shownAgain;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        page->SetDlgItemText(242, u"77");
        Command(page, 242, gui::EN_CHANGE);
        d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 1);
        Command(&d, 259, gui::CBN_SELCHANGE);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(graph->EditSettings(2), 0);
    EXPECT_DOUBLE_EQ(graph->inputs[0].xAxis.max, xMax);
    EXPECT_EQ(graph->activeInput, &graph->inputs[1]);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        page->SetDlgItemText(237, u"-40");
        Command(page, 237, gui::EN_CHANGE);
        Tab(d, 0);
        Tab(d, 2);
        shownAgain = Page(d)->GetDlgItemText(237);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(graph->EditSettings(2), 0);
    bool bad = false, exponent = false;
    int decimals = 0;
    EXPECT_DOUBLE_EQ(WString(shownAgain.c_str()).ParseDouble(&bad, &decimals, &exponent), -40);
    EXPECT_LE(graph->Primary(*graph->activeInput)->yAxis.min, -40);
}

// Each of the six tabs shows its own page: a control only that page has, the input chooser and apply-to-all
// disabled on the graph-wide page only, and a picture unlike every other page's.
TEST_F(XySettings, DialogPagesAndPreferences) {
    Source a(u"A", kTime, kTemperature, Ramp(5));
    Add(a);
    // Display options, arrangement, axes, error bars, tools, legend.
    constexpr int kOwnControl[6] = {278, 229, 242, 255, 295, 311};
    int tabs = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* tab = static_cast<gui::TabControl*>(d.Item(249));
        ASSERT_NE(tab, nullptr);
        tabs = tab->GetItemCount();
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            tab->SetCurSel(i);
            gui::NMHDR hdr{};
            hdr.idFrom = 249;
            hdr.code = gui::TCN_SELCHANGE;
            d.Send(gui::WM_NOTIFY, 249, gui::LPARAM(&hdr));
            gui::testing::RunUntilIdle();
            gui::Window* page = nullptr;
            for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
                if (dynamic_cast<gui::Dialog*>(w) && w->IsVisible()) page = w;
            ASSERT_NE(page, nullptr);
            for (int k = 0; k < 6; ++k) {
                gui::Window* own = page->GetDlgItem(kOwnControl[k]);
                EXPECT_EQ(own != nullptr && own->IsVisible(), k == i) << kOwnControl[k];
            }
            EXPECT_EQ(d.Item(259)->IsEnabled(), i != 1);
            EXPECT_EQ(d.Item(266)->IsEnabled(), i != 1);
            gui::testing::SaveWindowPng(&d, Out("xy_settings_page" + std::to_string(i) + ".png"));
        }
        d.EndDialog(gui::IDCANCEL);
    });
    EXPECT_EQ(graph->EditSettings(0), 4);
    EXPECT_EQ(tabs, 6);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(FileBytes(Out("xy_settings_page" + std::to_string(i) + ".png")));
        EXPECT_FALSE(pictures[i].empty()) << i;
        for (int j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << j << " and " << i;
    }
}

TEST_F(XyEditPreferences, CancelsOrWritesDefaultsThatANewGraphShows) {
    auto prefs = std::make_unique<TestPlotcast>();
    display_test::PreferenceStubServices stub;
    TaggedFile defaults;
    ASSERT_EQ(defaults.Create(0, false), 0);
    defaults.WriteInt(3, 0);
    const std::vector<uint8_t> before = Bytes(defaults);
    bool hidden = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        hidden = !d.Item(259)->IsVisible() && !d.Item(266)->IsVisible();
        d.EndDialog(gui::IDCANCEL);
    });
    EXPECT_EQ(prefs->EditPreferences(&defaults, &stub), 4);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(Bytes(defaults), before);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Window* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (dynamic_cast<gui::Dialog*>(w)) page = w;
        ASSERT_NE(page, nullptr);
        gui::CheckDlgButton(page, 265, 1);  // no grid
        gui::CheckDlgButton(page, 263, 0);
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(265, gui::BN_CLICKED),
                   gui::LPARAM(page->GetDlgItem(265)->Handle()));
        d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(gui::IDOK, gui::BN_CLICKED), gui::LPARAM(d.Item(gui::IDOK)->Handle()));
    });
    const int drawsBefore = graph->draws;
    EXPECT_EQ(prefs->EditPreferences(&defaults, &stub), 0);
    EXPECT_EQ(prefs->HostWindow(), nullptr);  // nothing on the screen belongs to the preferences form
    gui::testing::RunUntilIdle();
    EXPECT_EQ(graph->draws, drawsBefore);
    prefs.reset();
    TaggedFile read;
    const std::vector<uint8_t> written = Bytes(defaults);
    ASSERT_EQ(read.OpenMemory(written.data(), uint32_t(written.size())), 0);
    TestPlotcast fresh;
    platform::Rect area{0, 0, 550, 300};
    ASSERT_EQ(fresh.Initialize(&services, &GetAppearanceManager(), &area, window.get(), &read, 0), 0);
    EXPECT_EQ(fresh.inputs[0].options.grid, 0);
    EXPECT_EQ(fresh.templateInput.options.grid, 0);
}

}  // namespace
