// The experiment window's trees built from a small experiment and display registry, the publishers'
// pictures, their handling (Delete, renaming, double clicks) and the drags that start and end on them, with
// the drag record's bytes and the check of the pointers it carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/sources/QXSensor.h"
#include "widgets/DataDropRecords.h"
#include "app/ExperimentWindow.h"
#include "widgets/LanguagePictures.h"
#include "app/ShellUtilities.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/PluginImageListsImpl.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/gui/dragdrop.h"
#include "datamodel/store/DataStore.h"
#include "shell_test_frame.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;
namespace vt = veltrix_texts;

namespace {

// Ends in a backslash because WriteType appends the type's name directly.
constexpr const char16_t* kDisplays = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\";
// Shared by all the types written here, so the tests tell them apart by name and ID.
constexpr const char16_t* kClassId = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";

// A classic source with placed sensors (by source key) and nothing else.
class PlacedSensors : public testsupport::TestSource, public ClassicInterfaceControl {
public:
    PlacedSensors() : TestSource(101) {}
    // The returned pointer stays owned by the list and remains valid as the list grows, since the
    // sensors live on the heap.
    QXSensor* Place(const char16_t* name, int key) {
        placed.push_back(std::make_unique<QXSensor>());
        placed.back()->name = WString(name);
        placed.back()->key = key;
        return placed.back().get();
    }
    QXSensor* FindQXSensorById(int key) override {
        for (auto& s : placed)
            if (s->key == key) return s.get();
        // A null answer is a normal case: a publisher may carry a source key for which no sensor
        // was placed.
        return nullptr;
    }
    bool HardwareAnswered() override { return true; }
    void ClearHardwareAnswered() override {}
    bool SignalOutputEnabled() override { return false; }
    bool HasDriver() override { return false; }
    int GetTriggerSupport(int*, int*) override { return -1; }
    int SetTriggerParameters(int, int, double, int) override { return -1; }
    bool FindPlacedSensor(int, bool*, int*) override { return false; }
    bool HasVoltageOutput() override { return false; }

    std::vector<std::unique_ptr<QXSensor>> placed;
};

// A workbook window as the data manager lists it.
class FakeWindow : public testsupport::RecordingShell::Page {
public:
    // Says under which root the display tree lists the window: a type's ID, or the workbook key
    // for the workbook root.
    int key = kWorkbookWindowKey;
    bool displayWindow = false;
    // With -1 the window has no typed display in it, and dragging it yields a record of kind 0.
    int firstItemType = -1;
    int FirstDisplayKey() override { return key; }
};

// The workbook document template as the data manager's CreateDisplay uses it, opening FakeWindows.
class FakeShell : public testsupport::RecordingShell {
public:
    // The casts from Page to FakeWindow in this file rely on the shell opening nothing else.
    std::unique_ptr<Page> NewPage() override { return std::make_unique<FakeWindow>(); }
    int MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int displayId) override {
        auto* w = static_cast<FakeWindow*>(page);
        // A null class id asks for a plain workbook window. With one, the display's ID becomes the
        // key: a drop on the Table root opens a window with key 4.
        w->displayWindow = classId != nullptr;
        w->key = classId ? displayId : kWorkbookWindowKey;
        return RecordingShell::MakeUniqueDisplayTitle(page, classId, displayId);
    }
    // The at() call throws for a window that was never opened, so a test fails there and doesn't
    // read past the end.
    FakeWindow* Opened(size_t i) { return static_cast<FakeWindow*>(pages.at(i).get()); }
};

// Answers the experiment window's questions from the FakeWindow fields and logs its requests as
// text. Closing is logged and nothing more: the window stays registered until TearDown removes it.
class FakeHost : public ExperimentWindowHost {
public:
    ImageList small = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 10, 10);
    ImageList large = ImageList::Create(32, 32, ILC_COLOR16 | ILC_MASK, 10, 10);
    std::vector<std::string> calls;
    FakeWindow* W(WorkbookPage* p) { return static_cast<FakeWindow*>(p); }
    WString GetWindowTitle(WorkbookPage* p) override { return W(p)->title; }
    void SetWindowTitle(WorkbookPage* p, const WString& t) override { W(p)->title = t; }
    bool IsDisplayWindow(WorkbookPage* p) override { return W(p)->displayWindow; }
    int FirstItemDisplayType(WorkbookPage* p) override { return W(p)->firstItemType; }
    void ActivateWindow(WorkbookPage* p) override { calls.push_back("activate " + W(p)->title.ToUtf8()); }
    void CloseWindow(WorkbookPage* p) override { calls.push_back("close " + W(p)->title.ToUtf8()); }
    ImageList DisplayImages(bool big) override { return big ? large : small; }
    void ShowCalculation(Publisher*) override { calls.push_back("calculator"); }
};

// The main frame's drop target as it serves points over the experiment window.
class FrameDropTarget : public DropTarget {
public:
    ExpFrameWindow* exp = nullptr;
    uint32_t OnDragEnter(Window* w, const DataObject& d, uint32_t keys, Point p) override {
        return OnDragOver(w, d, keys, p);
    }
    uint32_t OnDragOver(Window* w, const DataObject& d, uint32_t keys, Point p) override {
        // Drop targets get points in the client area of their window, while the experiment window
        // expects screen points.
        return exp->DragOver(d, keys, w->ClientToScreen(p)) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    uint32_t OnDropEx(Window* w, const DataObject& d, uint32_t effect, uint32_t, Point p) override {
        // An accepted drop hands its effect back, which is how BeginDrag comes to report a copy.
        return exp->Drop(d, effect, w->ClientToScreen(p)) ? effect : DROPEFFECT_NONE;
    }
};

class ExperimentTreesTest : public shell_test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Host and shell are members of this fixture handed out as raw pointers, so TearDown has
        // to clear both before the fixture goes away.
        SetExperimentWindowHost(&host);
        dm.SetWorkbookShell(&shell);
        // Three kinds of visibility: Graph has no SHOW_DISPLAY value and is listed, Meter has 0
        // and is hidden, Table has 1 and is listed.
        WriteType(u"Graph", u"2", nullptr);
        WriteType(u"Meter", u"3", u"0");
        WriteType(u"Table", u"4", u"1");
        ASSERT_TRUE(bar.Create(&frame, LanguageResources::Instance().GetLanguageModule(), kExperimentBarTemplate,
                               WS_CHILD | WS_VISIBLE | CBRS_LEFT | CBRS_SIZE_DYNAMIC, kExperimentBarTemplate));
        ASSERT_EQ(bar.CreateFrame(), 0);
        frame.RecalcLayout();
        gt::RunUntilIdle();
        // These pointers are borrowed from the bar and are dead once it is destroyed. Section 0 is
        // the data tree and section 1 the display tree, the same numbers DeleteSelected,
        // MakeDragRecord and BeginDrag take.
        exp = bar.frame.get();
        dataTree = exp->sections[0].tree;
        displayTree = exp->sections[1].tree;
    }
    void TearDown() override {
        // The bar goes first, while the host, the shell and the windows its trees refer to still
        // exist.
        bar.Destroy();
        // The data manager was given raw pointers, so they are taken out before the owning lists
        // free the windows.
        for (auto& w : windows) dm.RemoveDisplayContainer(w.get());
        for (auto& w : shell.pages) dm.RemoveDisplayContainer(w.get());
        SetExperimentWindowHost(nullptr);
        dm.SetWorkbookShell(nullptr);
        ShellFixture::TearDown();
    }
    // Returns nothing because the ASSERT macros need a void function; a failure leaves this
    // function but not the calling test. A null id or show leaves that registry value out, which
    // is how a type without an ID is made.
    static void WriteType(const char16_t* name, const char16_t* id, const char16_t* show) {
        const std::u16string key = std::u16string(kDisplays) + name;
        ASSERT_EQ(RegistryWriteString(key.c_str(), u"Version 1.0", nullptr, HKEY_CURRENT_USER), 0);
        ASSERT_EQ(RegistryWriteString((key + u"\\CLSID").c_str(), kClassId, nullptr, HKEY_CURRENT_USER), 0);
        if (id) {
            ASSERT_EQ(RegistryWriteString(key.c_str(), id, u"ID", HKEY_CURRENT_USER), 0);
        }
        if (show) {
            ASSERT_EQ(RegistryWriteString(key.c_str(), show, u"SHOW_DISPLAY", HKEY_CURRENT_USER), 0);
        }
    }
    // The name is written twice, to the description and to dimension 1. With the units it forms
    // the tree's label: Position and m give "Position (m)".
    DataPublisher* AddPublisher(const char16_t* name, int sourceKey, const char16_t* units, bool enabled = true) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info{};
        // Copies no terminator and relies on the zeroed struct, so the text must be shorter than
        // the array.
        std::copy_n(name, std::char_traits<char16_t>::length(name), info.name);
        info.enabled = enabled ? 1 : 0;
        info.sourceKey = sourceKey;
        info.dimensionCount = 2;
        p->SetDimensionCount(2);
        p->SetDescription(&info);
        ChannelMeasurementInfo y{};
        std::copy_n(name, std::char_traits<char16_t>::length(name), y.name);
        std::copy_n(units, std::char_traits<char16_t>::length(units), y.units);
        p->SetDimension(1, &y);
        EXPECT_EQ(p->Register(), 0);
        EXPECT_EQ(dm.AddPublisher(p), 0);
        return p;
    }
    // Begins a data set directly, with no recording going on. A failure is reported and null comes
    // back, so the name is set after a check.
    static DataStore* Begin(Publisher* p, uint32_t run, const char16_t* name) {
        DataStore* ds = nullptr;
        EXPECT_EQ(p->BeginDataSet(run, &ds, nullptr), 0);
        if (ds) ds->SetName(WString(name));
        return ds;
    }
    // The list owns the window and the data manager gets a raw pointer. The returned pointer
    // survives later calls, as growing the list moves the owners and not the windows.
    FakeWindow* AddWindow(int key, const char16_t* title, bool displayWindow, int firstItemType) {
        windows.push_back(std::make_unique<FakeWindow>());
        FakeWindow* w = windows.back().get();
        w->key = key;
        w->title = WString(std::u16string_view(title));
        w->displayWindow = displayWindow;
        w->firstItemType = firstItemType;
        EXPECT_EQ(dm.AddDisplayContainer(w), 0);
        return w;
    }
    // The tree as text: one line per item, children indented, "+" when expanded.
    static std::vector<std::string> Lines(const platform::gui::TreeView* tree) {
        // Walks two levels and marks expansion on the roots alone; an open publisher with one run
        // reads "Position (m) +", "  Run 1".
        std::vector<std::string> out;
        for (HTREEITEM r = tree->GetRootItem(); r; r = tree->GetNextSiblingItem(r)) {
            const bool open = tree->GetItemState(r, TVIS_EXPANDED) & TVIS_EXPANDED;
            out.push_back(WString(std::u16string_view(tree->GetItemText(r))).ToUtf8() + (open ? " +" : ""));
            for (HTREEITEM c = tree->GetChildItem(r); c; c = tree->GetNextSiblingItem(c))
                out.push_back("  " + WString(std::u16string_view(tree->GetItemText(c))).ToUtf8());
        }
        return out;
    }
    // Searches each root and then its children, and returns the first match. In the view by run,
    // where "Position (m)" stands under several runs, that is the one under the first run. Null
    // means no item has the text.
    static HTREEITEM Find(const platform::gui::TreeView* tree, const std::u16string& text) {
        for (HTREEITEM r = tree->GetRootItem(); r; r = tree->GetNextSiblingItem(r)) {
            if (tree->GetItemText(r) == text) return r;
            for (HTREEITEM c = tree->GetChildItem(r); c; c = tree->GetNextSiblingItem(c))
                if (tree->GetItemText(c) == text) return c;
        }
        return nullptr;
    }
    // The screen point in the middle of an item's label.
    static Point On(const platform::gui::TreeView* tree, HTREEITEM item) {
        Rect rc;
        // The last argument limits the rectangle to the text; a label from 20 to 60 gives x = 40,
        // which hits the item itself and not the empty space beside it.
        EXPECT_TRUE(tree->GetItemRect(item, &rc, true));
        return tree->ClientToScreen(Point{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    }
    static DataObject Dragged(const DataDropRecord& record) {
        DataObject data;
        // Registering the same format name again gives the same number, so the block is found by
        // the code that reads drops.
        data.Add(RegisterClipboardFormat(kTarvoldTypeFormat), DataDropBlock(record));
        return data;
    }
    // Publishers and windows are mostly added after the bar has been built, so tests call this and
    // then look their items up by text.
    void Rebuild() {
        exp->FillDataTree();
        exp->FillDisplayTree();
    }

    FakeHost host;
    FakeShell shell;
    // Declared before the bar, so these windows would outlive it even without the explicit
    // teardown.
    std::vector<std::unique_ptr<FakeWindow>> windows;
    ExperimentWindow bar;
    ExpFrameWindow* exp = nullptr;
    ExpWindowTreeCtrl* dataTree = nullptr;
    ExpWindowTreeCtrl* displayTree = nullptr;
};

// ---- The drag record ----

TEST(DataDropRecordTest, BytesTextCutAndEveryBlockRead) {
    // Longer than the record's text field, to force the cut.
    const std::u16string longName(200, u'x');
    int marker = 0;
    // Any address will do as target, because the test compares the pointer and never follows it.
    const DataDropRecord record = MakeDataDropRecord(DataDropKind::Display, longName, nullptr, &marker);
    const Block block = DataDropBlock(record);
    ASSERT_EQ(block.size(), sizeof(DataDropRecord));
    // Kind little-endian at 0, UTF-16 text at 4 cut to 127 characters and a NUL, zeros after the pointers.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 6), (std::vector<uint8_t>{2, 0, 0, 0, 'x', 0}));
    // The last character kept is number 126, at byte 4 + 252 = 256; the terminator fills bytes 258
    // and 259.
    EXPECT_EQ(block[4 + 2 * 126], 'x');
    EXPECT_EQ(block[4 + 2 * 127], 0);
    EXPECT_EQ(block[4 + 2 * 127 + 1], 0);
    void* target = nullptr;
    // Copied bytewise because nothing promises that the block is aligned for a pointer.
    std::memcpy(&target, block.data() + offsetof(DataDropRecord, target), sizeof target);
    EXPECT_EQ(target, &marker);
    const size_t reserved = offsetof(DataDropRecord, reserved);
    EXPECT_TRUE(std::all_of(block.begin() + reserved, block.end(), [](uint8_t b) { return b == 0; }));

    // Readers take every whole block, in order; a short block is skipped; no block is kind 0.
    DataObject data;
    const uint32_t format = RegisterClipboardFormat(kTarvoldTypeFormat);
    EXPECT_EQ(GetTarvoldTypeClipboardData(&data), 0);
    data.Add(format, DataDropBlock(MakeDataDropRecord(DataDropKind::Data, u"a", nullptr, nullptr)));
    // Too short to hold a record. It sits between two whole ones to show that reading goes on
    // after it.
    data.Add(format, Block(8, 0));
    data.Add(format, DataDropBlock(MakeDataDropRecord(DataDropKind::Workbook, u"b", nullptr, nullptr)));
    const std::vector<DataDropRecord> read = ReadDataDropRecords(data);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].kind, DataDropKind::Data);
    EXPECT_EQ(std::u16string(read[1].text), u"b");
    // With several records in the object, the kind of the first one is reported.
    EXPECT_EQ(GetTarvoldTypeClipboardData(&data), DataDropKind::Data);
}

// A record carries raw pointers, so a drop has to compare them with what the experiment holds
// before using them. A publisher alone will do; a data set must also belong to the publisher named
// beside it.
TEST_F(ExperimentTreesTest, RecordPointersAreCheckedAgainstTheExperiment) {
    DataPublisher* a = AddPublisher(u"A", 3, u"m");
    DataPublisher* b = AddPublisher(u"B", 3, u"m");
    DataStore* setA = Begin(a, 1, u"Run 1");
    // Gives B a set of its own for the same run, so pairing B with A's set is refused for the
    // ownership and not because B is empty.
    Begin(b, 1, u"Run 1");
    // Never given to the data manager, so it stands for a publisher outside the experiment.
    DataPublisher stray;
    struct Case {
        Publisher* publisher;
        void* dataSet;
        bool live;
    } cases[] = {
        {a, nullptr, true}, {a, setA, true}, {b, setA, false}, {&stray, nullptr, false}, {nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLiveDataDrop(MakeDataDropRecord(DataDropKind::Data, u"Data", c.publisher, c.dataSet)), c.live);
}

// ---- Building the trees ----

TEST_F(ExperimentTreesTest, DataTreeBySourceAndByRun) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    AddPublisher(u"Empty", 2, u"s");
    // Disabled, and so missing from both views although it has a data set for run 1.
    DataPublisher* off = AddPublisher(u"Hidden", 3, u"V", false);
    DataPublisher* keep = AddPublisher(u"Kept", 3, u"g");
    Begin(a, 1, u"Run 1");
    Begin(a, 2, u"Run 2");
    Begin(off, 1, u"Run 1");
    Begin(keep, RunNumber::ManualKeep, u"Prepared");
    // The sets were begun without recording, so the last run number has to be set by hand.
    dm.SetLastRunNumber(2);
    // The window flag holds the expanded state: 1 makes Position come up open, 0 leaves Kept
    // closed.
    a->SetWindowFlag(1);
    keep->SetWindowFlag(0);
    Rebuild();
    EXPECT_EQ(Lines(dataTree), (std::vector<std::string>{"Position (m) +", "  Run 1", "  Run 2", "Empty (s)",
                                                         "Kept (g)", "  Prepared"}));

    exp->OnViewMode(kViewByRun);
    // The publisher without data sets is not listed by run; the special data set has a root of its own.
    EXPECT_EQ(Lines(dataTree), (std::vector<std::string>{"Run 1 +", "  Position (m)", "Run 2 +", "  Position (m)",
                                                         "Prepared", "  Kept (g)"}));
    Publisher* p = nullptr;
    DataStore* d = nullptr;
    int run = 0;
    // A run's root resolves to a publisher and a data set too: here to Position and its set for
    // run 2, the run number being returned separately.
    EXPECT_EQ(exp->ResolveDataItem(Find(dataTree, u"Run 2"), &p, &d, &run), 2);
    EXPECT_EQ(p, a);
    EXPECT_EQ(d, a->FindDataSet(2));
    EXPECT_EQ(run, 2);

    // No icons: none attached, yet the list is made anew with 16-pixel images.
    exp->OnViewMode(kDataIconsNone);
    EXPECT_TRUE(dataTree->GetImageList(TVSIL_NORMAL).IsNull());
    ASSERT_FALSE(exp->dataImages.IsNull());
    EXPECT_EQ(exp->dataImages.GetImageSize().cx, 16);
    exp->OnViewMode(kDataIconsLarge);
    EXPECT_EQ(exp->dataImages.GetImageSize().cx, 32);
    // Choosing icons again attaches the new list to the tree, whereas without icons the list
    // existed unattached.
    EXPECT_EQ(dataTree->GetImageList(TVSIL_NORMAL), exp->dataImages);
}

TEST_F(ExperimentTreesTest, PlacedClassicSensorsShowTheirDatabasePictures) {
    // The sensor lists as start-up fills them; only the database entry named like the placed sensor counts.
    PluginImageListsImpl lists;
    ASSERT_TRUE(lists.CreateSensorLists(4));
    // A decoy placed ahead of the right picture, so taking the first sensor image would make the
    // test fail.
    const int other = lists.AddSensorBitmaps(225, 226);
    const int own = lists.AddSensorBitmaps(304, 305);
    ASSERT_GE(other, 0);
    ASSERT_GE(own, 0);
    QXSensorIconIndex index;
    auto entry = [&](const char16_t* name, int image) {
        index.entries.push_back(std::make_unique<QXSensorIndexEntry>());
        // The terminator comes from the entry's name array starting out zeroed.
        std::copy_n(name, std::char_traits<char16_t>::length(name), index.entries.back()->name);
        index.entries.back()->imageIndex = image;
    };
    entry(u"Light Sensor", other);
    entry(u"Temperature Sensor", own);
    entry(u"Unlisted", 99);  // an image the lists do not hold
    dm.SetStartupServices(nullptr, &lists, &index, nullptr);
    auto* classic = new PlacedSensors();
    dm.SetDataSources(classic, nullptr, nullptr);
    classic->Place(u"Temperature Sensor", 7);
    classic->Place(u"Unlisted", 8);
    classic->Place(u"Not in the database", 9);
    AddPublisher(u"Temperature", 7, u"C");
    AddPublisher(u"Broken", 8, u"V");
    AddPublisher(u"Unknown", 9, u"V");
    AddPublisher(u"Loose", 10, u"V");  // a classic key with no placed sensor

    // The picture's ink (every pixel that is not white) came through the tree's 16-bit list.
    auto sameInk = [](const Bitmap& shown, const Bitmap& picture) {
        if (shown.IsNull() || picture.IsNull() || shown.Width() != picture.Width()) return false;
        int ink = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const uint32_t want = picture.GetPixel(x, y), got = shown.GetPixel(x, y);
                if (want == RGB(255, 255, 255)) continue;
                ++ink;
                // A 16-bit colour keeps as few as 5 bits per channel, so 255 may come back as 248.
                // That loss of 7 lies within the tolerance of 8, while a different picture
                // doesn't.
                for (int shift : {0, 8, 16})
                    if (std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)) > 8) return false;
            }
        // An all-white picture would be compared at no pixel and so match anything; it counts as a
        // failure instead.
        return ink > 0;
    };
    // Fetches the image the tree item really uses, after checking that selecting the item doesn't
    // change it.
    auto shown = [&](const char16_t* text) {
        HTREEITEM item = Find(dataTree, text);
        int image = -1, selected = -1;
        EXPECT_TRUE(item && dataTree->GetItemImage(item, &image, &selected));
        EXPECT_EQ(image, selected);
        return exp->dataImages.GetImageBitmap(image);
    };
    // The pictures for publishers without a usable sensor image, the small one first and then the
    // large one.
    const Bitmap fallback[2] = {LoadLanguageBitmap(196), LoadLanguageBitmap(197)};
    struct Case {
        int mode;
        const ImageList& sensors;
        const Bitmap& runPicture;
    } cases[] = {{kDataIconsSmall, lists.SensorSmall(), fallback[0]},
                 {kDataIconsLarge, lists.SensorLarge(), fallback[1]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode decides the image size, so the tree is filled again for each case before its
        // pictures are read.
        exp->OnViewMode(c.mode);
        exp->FillDataTree();
        EXPECT_TRUE(sameInk(shown(u"Temperature (C)"), c.sensors.GetImageBitmap(own)));
        // Three ways to end at the fallback: Broken has a database entry with an image number that
        // isn't in the lists, Unknown has a sensor but no entry, Loose has no sensor at all.
        for (const char16_t* rest : {u"Broken (V)", u"Unknown (V)", u"Loose (V)"})
            EXPECT_TRUE(sameInk(shown(rest), c.runPicture)) << WString(rest).ToUtf8();
    }
}

TEST_F(ExperimentTreesTest, DisplayTreeSkipsHiddenAndBrokenTypes) {
    // A type key without an ID (first in the store's order) must not hide the others nor the workbook root.
    WriteType(u"Broken", nullptr, nullptr);
    // Key 2 equals Graph's ID, which places the window under that root.
    AddWindow(2, u"Graph 1", true, 2);
    AddWindow(kWorkbookWindowKey, u"Workbook 1", false, -1);
    EXPECT_EQ(exp->FillDisplayTree(), 0);
    EXPECT_EQ(Lines(displayTree),
              (std::vector<std::string>{"Graph +", "  Graph 1", "Table", "Workbook +", "  Workbook 1"}));
    HTREEITEM graph = Find(displayTree, u"Graph");
    // A type's root carries the type's ID as item data. The workbook root has no type and carries
    // a constant of its own.
    EXPECT_EQ(displayTree->GetItemData(graph), 2);
    EXPECT_EQ(displayTree->GetItemData(Find(displayTree, u"Workbook")), kWorkbookRootData);
    exp->SelectPage(windows[1].get());
    EXPECT_EQ(displayTree->GetSelectedItem(), Find(displayTree, u"Workbook 1"));
}

// ---- Handling ----

TEST_F(ExperimentTreesTest, DeleteWhileRecordingOnlyWarns) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    Begin(a, 1, u"Run 1");
    Rebuild();
    dataTree->SelectItem(Find(dataTree, u"Position (m)"));
    dm.ChangeRunState(kRunRecording, nullptr);
    // Dropped so that the count below covers the messages of the deletion alone.
    ui.shown.clear();
    exp->DeleteSelected(0);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].id, vt::kTextNoDeleteWhileRunning);
    // The publisher is still the first one listed, so the warning replaced the deletion and didn't
    // just precede it.
    EXPECT_EQ(dm.NextPublisher(nullptr), a);
    dm.ResetRunState(true);
    // The selection is unchanged; ending the recording is enough for the same call to delete.
    exp->DeleteSelected(0);
    EXPECT_EQ(dm.NextPublisher(nullptr), nullptr);
}

TEST_F(ExperimentTreesTest, DeleteInTheDisplayTreeClosesWindowsNotRoots) {
    AddWindow(2, u"Graph 1", true, 2);
    AddWindow(kWorkbookWindowKey, u"Workbook 1", false, -1);
    Rebuild();
    int asked = 0;
    ui.onMessage = [&] { ++asked; };
    // This root has a window below it, and still nothing is asked or closed.
    displayTree->SelectItem(Find(displayTree, u"Graph"));
    exp->DeleteSelected(1);
    EXPECT_EQ(asked, 0);
    // Answers are used in order: Graph 1 gets the no and stays, Workbook 1 gets the yes and is the
    // single close request logged.
    ui.answers = {2, 1};  // no, then yes
    displayTree->SelectItem(Find(displayTree, u"Graph 1"));
    exp->DeleteSelected(1);
    displayTree->SelectItem(Find(displayTree, u"Workbook 1"));
    exp->DeleteSelected(1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close Workbook 1"}));
}

TEST_F(ExperimentTreesTest, RenamingPublishersAndWindows) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    Begin(a, 1, u"Run 1");
    AddWindow(2, u"Graph 1", true, 2);
    Rebuild();
    // The publisher is edited by its plain name; after the edit the rebuilt tree shows it with units.
    Window* edit = dataTree->EditLabel(Find(dataTree, u"Position (m)"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->GetText(), u"Position");
    edit->SetText(u"Height");
    // False ends the edit by accepting the text; true would cancel it.
    dataTree->EndEditLabelNow(false);
    EXPECT_EQ(std::u16string(a->Description().name), u"Height");
    EXPECT_TRUE(Find(dataTree, u"Height (m)"));
    // A data set renames its run.
    edit = dataTree->EditLabel(Find(dataTree, u"Run 1"));
    ASSERT_TRUE(edit);
    edit->SetText(u"Fast");
    dataTree->EndEditLabelNow(false);
    EXPECT_EQ(a->FindDataSet(1)->GetName().ToU16(), u"Fast");
    // Display tree: roots are refused, windows take the new title.
    EXPECT_EQ(displayTree->EditLabel(Find(displayTree, u"Graph")), nullptr);
    edit = displayTree->EditLabel(Find(displayTree, u"Graph 1"));
    ASSERT_TRUE(edit);
    edit->SetText(u"Speed");
    displayTree->EndEditLabelNow(false);
    // The new title travelled through the host's SetWindowTitle into the window.
    EXPECT_EQ(windows[0]->title.ToU16(), u"Speed");
    EXPECT_TRUE(Find(displayTree, u"Speed"));
}

// A run's data set renamed in the label editor as a person does it: End, Backspace, Home, Delete and typed
// letters edit the text; Enter asks whether every data set of that name is renamed. No renames this one
// only, Cancel keeps both names; a name of control characters is refused with a word why.
TEST_F(ExperimentTreesTest, TheLabelEditorsKeysTheRenameQuestionAndControlCharacters) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    DataPublisher* b = AddPublisher(u"Speed", 3, u"m/s");
    Begin(a, 1, u"Run 1");
    Begin(b, 1, u"Run 1");
    Rebuild();
    // Reads both names afresh, to show whether a rename reached the second publisher's set of the
    // same run.
    auto names = [&] {
        return std::vector<std::u16string>{a->FindDataSet(1)->GetName().ToU16(), b->FindDataSet(1)->GetName().ToU16()};
    };
    // The cases build on one another. The first turns "Run 1" into "Run 2" and is cancelled; the
    // second makes it "Fun 1" and answers no, so B keeps "Run 1"; the third starts from "Fun 1"
    // and is refused.
    struct Case {
        std::vector<uint32_t> keys;  // editing keys, then the letter typed
        char16_t letter;
        const char16_t* controls;  // text that reached the editor otherwise, instead of keys
        int answer;                // to the rename question; 0 when none is to be asked
        std::vector<std::u16string> after;
    } cases[] = {
        {{VK_END, VK_BACK}, u'2', nullptr, 3, {u"Run 1", u"Run 1"}},
        {{VK_HOME, VK_DELETE}, u'F', nullptr, 2, {u"Fun 1", u"Run 1"}},
        {{}, 0, u"\x7f\x7f", 0, {u"Fun 1", u"Run 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ui.shown.clear();
        // Looked up by the current name, since the second case changes it for the third.
        Window* edit = dataTree->EditLabel(Find(dataTree, names()[0]));
        ASSERT_NE(edit, nullptr);
        for (uint32_t vk : c.keys) gt::InjectSystemKey(vk);
        if (c.letter) gt::InjectTypedChar(c.letter);
        gt::RunUntilIdle();
        // Set directly because such characters don't come from the typed keys. 0x7F is a control
        // character but not below 0x20, so the check after it still holds.
        if (c.controls) edit->SetText(c.controls);
        const std::u16string typed = edit->GetText();
        // Backspace has to edit the text; inserted as a character it would show up here as 0x08.
        EXPECT_TRUE(std::none_of(typed.begin(), typed.end(), [](char16_t ch) { return ch < 0x20; }));
        // Queued ahead of Enter, because the question is put while that key is being handled.
        if (c.answer) ui.answers.push_back(c.answer);
        gt::InjectSystemKey(VK_RETURN);
        gt::RunUntilIdle();
        // The editor closes in all three cases, after a cancelled or refused name as well.
        EXPECT_EQ(dataTree->GetEditControl(), nullptr);
        EXPECT_EQ(names(), c.after);
        ASSERT_EQ(ui.shown.size(), 1u);
        // The question is a composed text and has id 0, while the refusal is a fixed message with
        // its own id.
        EXPECT_EQ(ui.shown[0].id, c.answer ? 0u : vt::kTextNameControlCharacters);
        if (c.answer) {
            // The question quotes the old name, the one by which the other data sets are found.
            EXPECT_NE(ui.shown[0].text.ToU16().find(u"\"Run 1\""), std::u16string::npos);
        }
    }
    EXPECT_TRUE(Find(dataTree, u"Fun 1"));
}

TEST_F(ExperimentTreesTest, ExpandedStateIsKept) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    Begin(a, 1, u"Run 1");
    a->SetWindowFlag(1);
    Rebuild();
    HTREEITEM root = Find(dataTree, u"Position (m)");
    NMTREEVIEW info;
    info.itemNew.hItem = root;
    dataTree->Expand(root, TVE_COLLAPSE);
    // The handler is called directly with the item. It takes the new state from the tree and
    // stores it on the publisher.
    exp->OnDataItemExpanded(&info);
    EXPECT_EQ(a->GetWindowFlag(), 0);
    // Refilling must not open the item again: the stored flag is what carries its state over, so
    // the line comes back without its plus sign.
    exp->FillDataTree();
    EXPECT_EQ(Lines(dataTree)[0], "Position (m)");
}

TEST_F(ExperimentTreesTest, DoubleClicks) {
    DataPublisher* calc = AddPublisher(u"Sum", 2, u"m");
    Begin(calc, 1, u"Run 1");
    AddWindow(2, u"Graph 1", true, 2);
    Rebuild();
    // In the data tree the double click acts on the selected item; the display tree goes by the
    // point clicked, which is why lastDoubleClick is set below.
    dataTree->SelectItem(Find(dataTree, u"Sum (m)"));
    exp->OnDataDoubleClick();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"calculator"}));
    // A window item brings its window forward; the workbook root opens an empty workbook window.
    host.calls.clear();
    HTREEITEM window = Find(displayTree, u"Graph 1");
    // The stored point is in the tree's client coordinates, hence the way back from On's screen
    // point.
    displayTree->lastDoubleClick = displayTree->ScreenToClient(On(displayTree, window));
    exp->OnDisplayDoubleClick();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"activate Graph 1"}));
    displayTree->lastDoubleClick = displayTree->ScreenToClient(On(displayTree, Find(displayTree, u"Workbook")));
    exp->OnDisplayDoubleClick();
    ASSERT_EQ(shell.pages.size(), 1u);
    // The workbook root asks for a window without a class id, so the new one is no display window.
    EXPECT_FALSE(shell.Opened(0)->displayWindow);
}

// ---- Drags ----

TEST_F(ExperimentTreesTest, DragRecordsOfTheTrees) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    DataStore* run1 = Begin(a, 1, u"Run 1");
    FakeWindow* graph = AddWindow(2, u"Graph 1", true, 2);
    AddWindow(kWorkbookWindowKey, u"Workbook 1", false, -1);
    AddWindow(2, u"Graph 2", true, -1);
    Rebuild();
    DataDropRecord r = exp->MakeDragRecord(0, Find(dataTree, u"Run 1"));
    EXPECT_EQ(r.kind, DataDropKind::Data);
    // A data record carries a fixed header text, not the item's label; the pointers identify the
    // data.
    EXPECT_EQ(std::u16string(r.text), LoadResString(vt::kTextDataHeader).ToU16());
    EXPECT_EQ(r.publisher, a);
    EXPECT_EQ(r.target, run1);
    r = exp->MakeDragRecord(0, Find(dataTree, u"Position (m)"));
    // A publisher's root names no single data set, so the target stays null and the record stands
    // for the publisher itself.
    EXPECT_EQ(r.target, nullptr);

    r = exp->MakeDragRecord(1, Find(displayTree, u"Graph"));
    EXPECT_EQ(r.kind, DataDropKind::Display);
    EXPECT_EQ(std::u16string(r.text), u"Graph");
    EXPECT_EQ(exp->MakeDragRecord(1, Find(displayTree, u"Workbook")).kind, DataDropKind::Workbook);
    r = exp->MakeDragRecord(1, Find(displayTree, u"Graph 1"));
    EXPECT_EQ(r.kind, DataDropKind::Display);
    // The text is the type's name, found from the window's first display, and not the title "Graph
    // 1". The window itself goes along as target, which sets this record apart from the one made
    // for the type's root.
    EXPECT_EQ(std::u16string(r.text), u"Graph");
    EXPECT_EQ(r.target, graph);
    // A workbook window, or a display window whose display has no type, is no display to drag.
    EXPECT_EQ(exp->MakeDragRecord(1, Find(displayTree, u"Workbook 1")).kind, 0);
    EXPECT_EQ(exp->MakeDragRecord(1, Find(displayTree, u"Graph 2")).kind, 0);
}

TEST_F(ExperimentTreesTest, DropsOnTheTrees) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    DataStore* run1 = Begin(a, 1, u"Run 1");
    FakeWindow* graph = AddWindow(2, u"Graph 1", true, 2);
    Rebuild();
    const DataObject data = Dragged(MakeDataDropRecord(DataDropKind::Data, u"Data", a, run1));

    // Data on the workbook root only asks its question.
    int asked = 0;
    ui.onMessage = [&] { ++asked; };
    // The result is 1 although nothing was created, since putting the question counts as handling
    // the drop.
    EXPECT_EQ(exp->Drop(data, DROPEFFECT_COPY, On(displayTree, Find(displayTree, u"Workbook"))), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shell.pages.empty());
    EXPECT_TRUE(graph->data.empty());

    // Data on a type root makes a display of that type with that data; on a window it is added there.
    EXPECT_EQ(exp->Drop(data, DROPEFFECT_COPY, On(displayTree, Find(displayTree, u"Table"))), 1);
    ASSERT_EQ(shell.pages.size(), 1u);
    // Table's ID, which shows that the type came from the root under the pointer.
    EXPECT_EQ(shell.Opened(0)->key, 4);
    EXPECT_EQ(shell.Opened(0)->data, (std::vector<std::pair<Publisher*, DataStore*>>{{a, run1}}));
    // The drop has opened another window, so the display tree is filled again before the next item
    // is located.
    Rebuild();
    EXPECT_EQ(exp->Drop(data, DROPEFFECT_COPY, On(displayTree, Find(displayTree, u"Graph 1"))), 1);
    EXPECT_EQ(graph->data, (std::vector<std::pair<Publisher*, DataStore*>>{{a, run1}}));

    // Refused: data above the display header, a display off the data items, pointers the experiment
    // does not hold.
    EXPECT_EQ(exp->Drop(data, DROPEFFECT_COPY, On(dataTree, Find(dataTree, u"Run 1"))), 0);
    // Hovering gives the same answer as dropping, so the pointer doesn't promise a drop that would
    // be refused.
    EXPECT_EQ(exp->DragOver(data, 0, On(dataTree, Find(dataTree, u"Run 1"))), 0);
    const DataObject display = Dragged(MakeDataDropRecord(DataDropKind::Display, u"Graph", nullptr, nullptr));
    const Rect dataArea = dataTree->GetWindowRect();
    // Three pixels above the lower edge lies below the two items listed, inside the tree but on no
    // item.
    EXPECT_EQ(exp->Drop(display, DROPEFFECT_COPY, Point{dataArea.left + 5, dataArea.bottom - 3}), 0);
    DataPublisher stray;
    // Emptied together with the page count below, so that a refused drop which still changed
    // something would be noticed.
    graph->data.clear();
    const size_t before = shell.pages.size();
    const DataObject bogus = Dragged(MakeDataDropRecord(DataDropKind::Data, u"Data", &stray, nullptr));
    EXPECT_EQ(exp->Drop(bogus, DROPEFFECT_COPY, On(displayTree, Find(displayTree, u"Graph 1"))), 0);
    EXPECT_EQ(exp->Drop(bogus, DROPEFFECT_COPY, On(displayTree, Find(displayTree, u"Table"))), 0);
    int unknown = 0;
    // The target points at a local integer that is no registered window, so the record must be
    // refused before the pointer is used.
    const DataObject oldWindow = Dragged(MakeDataDropRecord(DataDropKind::Display, u"Graph", nullptr, &unknown));
    EXPECT_EQ(exp->Drop(oldWindow, DROPEFFECT_COPY, On(dataTree, Find(dataTree, u"Run 1"))), 0);
    EXPECT_TRUE(graph->data.empty());
    EXPECT_EQ(shell.pages.size(), before);

    // A display dropped on a data set: a new display of that type, or the dragged window takes the data.
    EXPECT_EQ(exp->DragOver(display, 0, On(dataTree, Find(dataTree, u"Run 1"))), 1);
    EXPECT_EQ(exp->Drop(display, DROPEFFECT_COPY, On(dataTree, Find(dataTree, u"Run 1"))), 1);
    ASSERT_EQ(shell.pages.size(), before + 1);
    EXPECT_EQ(shell.pages.back()->data, (std::vector<std::pair<Publisher*, DataStore*>>{{a, run1}}));
    // With a window as target, that window takes the data and no new page is opened. Dropped on
    // the publisher's root, it receives the publisher with a null data set.
    const DataObject window = Dragged(MakeDataDropRecord(DataDropKind::Display, u"Graph", nullptr, graph));
    EXPECT_EQ(exp->Drop(window, DROPEFFECT_COPY, On(dataTree, Find(dataTree, u"Position (m)"))), 1);
    EXPECT_EQ(graph->data, (std::vector<std::pair<Publisher*, DataStore*>>{{a, nullptr}}));
}

// Takes the whole route of a real drag: BeginDrag makes the record, the drop target hands moves
// and release to the experiment window, and the result is the display that a direct drop on Table
// also gives.
TEST_F(ExperimentTreesTest, ScriptedDragFromDataToDisplayType) {
    DataPublisher* a = AddPublisher(u"Position", 3, u"m");
    DataStore* run1 = Begin(a, 1, u"Run 1");
    Rebuild();
    FrameDropTarget target;
    target.exp = exp;
    ASSERT_TRUE(target.Register(exp));
    // The mouse events are injected into the experiment window, so the point has to be in its
    // client area.
    const Point to = exp->ScreenToClient(On(displayTree, Find(displayTree, u"Table")));
    // The hook supplies the mouse input while BeginDrag is waiting for it, so it has to be
    // installed before that call.
    SetDragDropHook([&] {
        gt::InjectMouse(exp, WM_MOUSEMOVE, to);
        gt::InjectMouse(exp, WM_LBUTTONUP, to);
    });
    NMTREEVIEW info;
    info.itemNew.hItem = Find(dataTree, u"Run 1");
    const uint32_t effect = exp->BeginDrag(0, &info);
    // The hook refers to locals of this test and the target is one itself, so both are withdrawn
    // before the test ends.
    SetDragDropHook(nullptr);
    target.Revoke();
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    ASSERT_EQ(shell.pages.size(), 1u);
    EXPECT_EQ(shell.Opened(0)->key, 4);
    EXPECT_EQ(shell.Opened(0)->data, (std::vector<std::pair<Publisher*, DataStore*>>{{a, run1}}));
}

}  // namespace
