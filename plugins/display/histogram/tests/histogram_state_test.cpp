// The histogram's saved state through the display: the record's bytes, restoring into fewer inputs, a
// missing origin, preferences cancelled, the text export and the data made from the bins.
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HistogramSavedState.h"
#include "base/TaggedFile.h"
#include "histogram_test_support.h"
#include "platform/gui/dialog.h"

namespace histogram_test {
namespace {

namespace gui = platform::gui;
using platform::Rect;

// Turns a record into comparable bytes. The buffer from ReadAll is owned here and freed on return;
// a null one gives an empty vector.
std::vector<uint8_t> AllBytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Adds three data sources to the common fixture, and the cleanup of the dialog hook that the
// preferences test installs. Sources a and c share a sensor name and axes, while b measures
// something else.
class HistogramState : public HistogramFixture {
protected:
    void TearDown() override {
        // The hook's lambda captures a test's local variables by reference, so it must be gone
        // before another test can open a dialog.
        gui::SetModalDialogHook(nullptr);
        HistogramFixture::TearDown();
    }
    // An input record written field by field in the saved order, from the input's own values.
    static void HandBuiltInput(TaggedFile& r, const HistogramInput& in, TaggedFile& notes) {
        const HistogramSettings& g = in.settings;
        r.WriteBool(1001, g.sideBySide);
        r.WriteBool(1002, g.stacked);
        r.WriteBool(1003, g.overlapped);
        r.WriteBool(1004, in.toolActive);
        // The tags do not rise steadily: the tool's points, 1048 to 1051, lie between 1004 and
        // 1006. The records are compared byte for byte, so this order must match the one SaveState
        // uses.
        r.WriteDouble(1048, in.toolPoints[0]);
        r.WriteDouble(1049, in.toolPoints[1]);
        r.WriteBool(1005, in.secondPointSet);
        r.WriteDouble(1050, in.toolPoints[2]);
        r.WriteDouble(1051, in.toolPoints[3]);
        r.WriteInt(1006, in.toolKind);
        r.WriteInt(1007, in.deltaKind);
        // A flag's place in this list decides its tag, 1008 plus the index: legendShown at index
        // 11 gets 1019. The 19 flags fill 1008 to 1026, right up to the title at 1027, so
        // inserting or swapping one shifts the tags.
        const bool flags[] = {g.yTickLabels,  g.yName,        g.yUnit,     g.xTickLabels, g.xNames,
                              g.xUnit,        g.grid,         g.binLines,  g.dottedGrid,  g.horizontalYLabels,
                              g.notesShown,   g.legendShown,  g.spareFlag, g.legendTitle, g.legendFilled,
                              g.legendFramed, g.legendSource, g.legendRun, g.legendUnit};
        for (int i = 0; i < 19; ++i) r.WriteBool(uint16_t(1008 + i), flags[i]);
        r.WriteString(1027, g.title);
        r.WriteDouble(1028, g.legendRight);
        r.WriteDouble(1029, g.legendTop);
        r.WriteBool(1030, g.followData);
        r.WriteBool(1031, g.growAxes);
        r.WriteBool(1032, g.lockAxisLines);
        r.WriteBool(1033, g.lockScales);
        r.WriteBool(1053, g.autoOrigin);
        r.WriteBool(1054, g.wholeNumberBins);
        r.WriteDouble(1055, in.binOrigin);
        r.WriteDouble(1056, in.binWidth);
        r.WriteDouble(1043, in.xMin);
        r.WriteDouble(1044, in.xMax);
        r.WriteDouble(1045, in.yMin);
        r.WriteDouble(1046, in.yMax);
        r.WriteBool(1047, in.spareToggle);
        // The notes are a nested record and come last, although their tag is lower than those of
        // the bins.
        r.WriteRecord(1052, notes);
    }

    // With bins of width 1 starting at 1 these values give the counts 1, 2, 0, 1, which the tests
    // further down rely on.
    Source a{u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 2.5}, {2, 2.5}, {3, 4.5}}};
    Source b{u"Gauge", kTime, kPressure, {{0, 10}, {1, 12}}};
    Source c{u"Probe", kTime, kTemperature, {{0, 3}}};
};

TEST_F(HistogramState, ThreeInputsSaveTheHandBuiltRecordAndTwoReadItBack) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    // The inputs are made to differ from each other, so that records written in the wrong order or
    // from the wrong input change the bytes.
    histogram->inputs[1].settings.sideBySide = true, histogram->inputs[1].settings.stacked = false;
    histogram->inputs[0].settings.title = WString(u"First");
    histogram->inputs[0].spareToggle = true;
    histogram->inputs[2].binWidth = 0.25;
    histogram->MakeActive(histogram->inputs[1]);
    TaggedFile saved;
    ASSERT_EQ(saved.Create(0, true), 0);
    ASSERT_EQ(histogram->SaveState(&saved), 0);

    TaggedFile expected;
    ASSERT_EQ(expected.Create(0, true), 0);
    expected.WriteInt(2, 0);
    expected.WriteInt(3, 0);
    expected.WriteInt(4, 1);
    expected.WriteInt(5, 1);
    expected.WriteBool(6, false);
    expected.WriteBool(7, false);
    expected.WriteInt(8, 10);
    expected.WriteBool(9, true);
    // The position of the active input, made active above.
    expected.WriteInt(10, 1);
    for (uint16_t tag = 11; tag <= 21; ++tag) expected.WriteBool(tag, true);
    // The inputs' records all carry the tag 1000; only their order tells which input they belong
    // to.
    for (int i = 0; i < 3; ++i) {
        TaggedFile child, notes;
        ASSERT_EQ(child.Create(0, true), 0);
        ASSERT_EQ(notes.Create(0, true), 0);
        // None of the inputs has notes, so one made from a null list stands for each of them.
        histogram->SaveNotes(nullptr, notes);
        HandBuiltInput(child, histogram->inputs[i], notes);
        expected.WriteRecord(1000, child);
    }
    EXPECT_EQ(AllBytes(saved), AllBytes(expected));

    // Into a display with two inputs: two records are read, the third passed over.
    histogram.reset();
    histogram = std::make_unique<TestHistogram>();
    Rect area{0, 0, 450, 300};
    ASSERT_EQ(histogram->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
    // The services still point to the display that was just destroyed; they must know the new one
    // before sources are added.
    services.display = histogram.get();
    Source a2{u"Probe", kTime, kTemperature, {{0, 1}}}, b2{u"Gauge", kTime, kPressure, {{0, 1}}};
    ASSERT_EQ(Add(a2), 0);
    ASSERT_EQ(Add(b2), 1);
    std::vector<uint8_t> bytes = AllBytes(saved);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    // Emptied so that the count below covers only the buttons made by the restore.
    services.buttons.clear();
    EXPECT_EQ(histogram->RestoreState(&back), 0);
    EXPECT_EQ(histogram->inputCount, 2);
    EXPECT_EQ(histogram->inputs[0].settings.title, WString(u"First"));
    EXPECT_TRUE(histogram->inputs[0].spareToggle);
    EXPECT_TRUE(histogram->inputs[1].settings.sideBySide);
    // The saved position 1 is turned back into a pointer to this display's own input.
    EXPECT_EQ(histogram->activeInput, &histogram->inputs[1]);
    EXPECT_EQ(services.buttons.size(), 11u);          // the bar made again
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((services.menuChecks[{12, 1201}]), 1);  // the active input's checks after the restore
}

TEST_F(HistogramState, ARecordWithoutTheOriginKeepsTheInputsOrigin) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    // A value that the record does not contain, so finding it afterwards shows that the missing
    // tag 1055 was passed over and not read as 0.
    in.binOrigin = 0.75;
    TaggedFile record, child;
    ASSERT_EQ(record.Create(0, true), 0);
    ASSERT_EQ(child.Create(0, true), 0);
    child.WriteDouble(1056, 0.5);
    child.WriteBool(1053, false);
    record.WriteRecord(1000, child);
    EXPECT_EQ(histogram->RestoreState(&record), 0);
    EXPECT_EQ(in.binOrigin, 0.75);
    EXPECT_EQ(in.binWidth, 0.5);
    EXPECT_FALSE(in.hasBins);  // counted again at the next draw
}

// Follows one defaults record through its uses: a new display takes its fields at Initialize, an
// input added later takes the nested record, a cancelled dialog leaves the bytes alone and an
// accepted one writes them anew.
TEST_F(HistogramState, DefaultsReachNewInputsAndCancelledPreferencesLeaveTheRecord) {
    TaggedFile defaults, child;
    ASSERT_EQ(defaults.Create(0, true), 0);
    ASSERT_EQ(child.Create(0, true), 0);
    defaults.WriteInt(4, 0);
    defaults.WriteBool(19, false);  // no remove button
    child.WriteBool(1001, true);
    child.WriteBool(1002, false);
    child.WriteDouble(1055, 0.25);
    defaults.WriteRecord(1000, child);
    histogram.reset();
    // Drops the buttons of the fixture's first display, so that the count below is the new
    // display's alone: 11 less the one switched off by tag 19.
    services.buttons.clear();
    histogram = std::make_unique<TestHistogram>();
    Rect area{0, 0, 450, 300};
    ASSERT_EQ(histogram->Initialize(&services, &GetAppearanceManager(), &area, window.get(), &defaults, 0), 0);
    services.display = histogram.get();
    EXPECT_EQ(histogram->overlayMode, 0);
    EXPECT_EQ(services.buttons.size(), 10u);
    ASSERT_EQ(Add(a), 0);
    EXPECT_TRUE(histogram->inputs[0].settings.sideBySide);

    const std::vector<uint8_t> before = AllBytes(defaults);
    int dialogs = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++dialogs;
        EXPECT_FALSE(d.Item(260)->IsVisible());
        EXPECT_FALSE(d.Item(267)->IsVisible());
        d.EndDialog(gui::IDCANCEL);
    });
    // This display is never initialized: editing preferences works on the record and the services
    // alone.
    TestHistogram preferences;
    // A cancelled dialog is reported as 4, an accepted one as 0.
    EXPECT_EQ(preferences.EditPreferences(&defaults, &services), 4);
    // Without this check the expectations inside the hook would be skipped unnoticed if no dialog
    // opened.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(AllBytes(defaults), before);

    // Accepted: the record holds the display fields and input 0's record.
    gui::SetModalDialogHook([&](gui::Dialog& d) { d.EndDialog(gui::IDOK); });
    EXPECT_EQ(preferences.EditPreferences(&defaults, &services), 0);
    SavedHistogramDisplay fields;
    ReadHistogramDisplay(defaults, fields);
    EXPECT_EQ(fields.overlayMode, 0);
    EXPECT_EQ(fields.activePosition, 0);
    // Index 8 is tag 19, the button switched off in the defaults: accepting without a change keeps
    // it off.
    EXPECT_EQ(fields.buttons[8], 0);
    TaggedFile* first = nullptr;
    ASSERT_EQ(defaults.ReadRecord(1000, &first, 1), 0);
    // The caller owns the record that ReadRecord hands out.
    std::unique_ptr<TaggedFile> owned(first);
    SavedHistogramInput s;
    ReadHistogramInput(*owned, s);
    EXPECT_EQ(s.sideBySide, 1);
    // The origin went from the old record through the preferences and back without being edited.
    EXPECT_EQ(s.binOrigin, 0.25);
}

TEST_F(HistogramState, TheExportWritesOneLinePerBinAtItsCentre) {
    ASSERT_EQ(histogram->ExportData(u"/nonexistent/folder/x.txt"), -1);
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    // Ten bins filled by hand. hasBins must be true, or the export would count the stored samples
    // first and replace these numbers.
    in.binOrigin = 0, in.binWidth = 1, in.lastBin = 9, in.hasBins = true;
    std::fill(std::begin(in.binCounts), std::end(in.binCounts), 0.0);
    in.binCounts[2] = 12;
    const std::string path = (sandbox->dir() / "export.txt").string();
    ASSERT_EQ(histogram->ExportData(WString(path.c_str()).c_str()), 0);
    // Opened as binary so that the line ends arrive as written; the loop below splits at "\r\n"
    // and would drop a last line without one.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(all.substr(at, end - at));
    // The header, the column names and ten bins.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0],
              DisplayBase::FormatText(histogram_texts::kTextExportHeader, u"Probe", in.runHeader.name).ToUtf8());
    EXPECT_EQ(lines[1], "Temperature (C)\tCount");
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "0.5");
    // Bin 2 follows the two heading lines and bins 0 and 1. Its centre is 0 + 2.5 * 1.
    EXPECT_EQ(lines[4], "2.5\t12");
    // Empty bins are written too, up to and including the last one.
    EXPECT_EQ(lines[11].substr(lines[11].find('\t')), "\t0");
}

// Bins thrown away and not yet painted again are counted before they are written out or made into data.
TEST_F(HistogramState, UncountedBinsAreCountedBeforeTheyLeaveTheDisplay) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    // A fixed origin makes the result predictable: 1.5 falls in bin 0, both 2.5 in bin 1 and 4.5
    // in bin 3, with bin 2 left empty.
    in.binWidth = 1, in.binOrigin = 1, in.settings.autoOrigin = false;
    HistogramDisplay::EmptyBins(in);
    const std::string path = (sandbox->dir() / "uncounted.txt").string();
    ASSERT_EQ(histogram->ExportData(WString(path.c_str()).c_str()), 0);
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\r\n1.5\t1\r\n2.5\t2\r\n3.5\t0\r\n4.5\t1\r\n"), std::string::npos) << text.str();
    // The export has just counted the bins, so they are thrown away again to make the command do
    // its own counting.
    HistogramDisplay::EmptyBins(in);
    histogram->ToolBarCommand(9, 0);
    ASSERT_EQ(services.generated.size(), 1u);
    // Bins 0 to 3, the empty one included.
    EXPECT_EQ(services.generated[0]->store->GetCount(), 4u);
}

TEST_F(HistogramState, DataMadeFromTheBinsHasOneSamplePerBin) {
    ASSERT_EQ(Add(a), 0);
    // Must come before the counts are set by hand: bins not yet counted would be counted by the
    // command and overwrite them.
    Paint();  // counts the stored samples
    HistogramInput& in = histogram->inputs[0];
    in.binOrigin = 1, in.binWidth = 1, in.lastBin = 4;
    // The zeros in the middle and at the end show that empty bins get a sample as well.
    const double counts[5] = {1, 2, 0, 1, 0};
    std::copy(counts, counts + 5, in.binCounts);
    histogram->ToolBarCommand(9, 0);
    ASSERT_EQ(services.generated.size(), 1u);
    DataStore* store = services.generated[0]->store;
    ASSERT_EQ(store->GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SampleRecord s{};
        ASSERT_EQ(store->GetSample(i, &s), 0);
        // The first value is the bin's centre, 1 + (i + 0.5) * 1, so the samples run from 1.5 to
        // 5.5; the second is the count.
        EXPECT_EQ(s.values[0], 1.5 + i);
        EXPECT_EQ(s.values[1], counts[i]);
    }
    ChannelSensorInfo info{};
    services.generated[0]->publisher->GetDescription(&info);
    EXPECT_EQ(WString(info.name), WString(u"Histogram, Probe"));
}

}  // namespace
}  // namespace histogram_test
