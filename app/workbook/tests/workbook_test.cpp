// The workbook windows: the page record saved and loaded, editing by mouse and keys, arrangement, the
// clipboard formats, closing, titles, the main frame's hooks and a picture of a page in layout mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "VeltrixTexts.h"
#include "app/ShellUtilities.h"
#include "app/WorkbookClipboard.h"
#include "display/DisplayRecords.h"
#include "platform/gui/bars.h"
#include "platform/bytes.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/menu.h"
#include "workbook_fixture.h"

using namespace platform::gui;
using namespace workbook_test;
namespace gt = platform::gui::testing;
using platform::Rect;

namespace {

// The bytes of one saved page record together with their length. The buffer is owned here, so a
// pointer that FieldData returns into it stays valid only as long as this object lives.
struct SavedPage {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// Runs the page's own Save into an in-memory record of kind 7 and takes the finished bytes out.
// Both calls must answer 0, so a test that gets past this helper without a failure has a record
// whose save reported no error, even if single items were left out of it.
SavedPage SavePage(DisplayContainer* page) {
    TaggedFile record;
    EXPECT_EQ(record.Create(7, false), 0);
    int progress = 0;
    EXPECT_EQ(page->Save(record, 0, &progress), 0);
    SavedPage saved;
    saved.bytes = record.ReadAll(&saved.size);
    return saved;
}

// Opens the bytes as a record and hands back the answer of Load unchecked. Opening must succeed,
// while the load itself may report damage, which the tests with a patched record look for.
int LoadPage(DisplayContainer* page, const SavedPage& saved) {
    TaggedFile record;
    EXPECT_EQ(record.OpenMemory(saved.bytes.get(), saved.size), 0);
    int progress = 0;
    return page->Load(record, 0, &progress);
}

// The field at `at` of a record (walking from the header) with the given tag's n-th occurrence: its data.
const uint8_t* FieldData(const uint8_t* bytes, uint32_t size, uint32_t start, uint16_t tag, int n, uint32_t* length) {
    // A field is a 4-byte length, a 2-byte type and a 2-byte tag, then the data, all
    // little-endian. The condition keeps the whole 8-byte field header inside the record before it
    // is read.
    for (uint32_t at = start; at + 8 <= size;) {
        const uint32_t len = platform::LoadLe32(bytes + at);
        // The counter is one-based and drops only on a matching tag, because && skips the
        // decrement otherwise. With tags 11, 10, 11, 10 and n = 2, tag 11 answers the third field.
        if (platform::LoadLe16(bytes + at + 6) == tag && --n == 0) {
            *length = len;
            return bytes + at + 8;
        }
        // The stored length covers the data alone, so the step to the next field adds the 8 header
        // bytes. A field of 16 data bytes at offset 5 is followed by one at 29.
        at += 8 + len;
    }
    return nullptr;
}

// Sends a mouse message with the position packed into the LPARAM as Windows does it, x in the low
// word and y in the high word. The button and Shift state travel in the WPARAM, so no real key
// state is needed for a mouse gesture.
void Send(Window* w, uint32_t msg, int x, int y, uint32_t flags) { w->Send(msg, flags, MAKELPARAM(x, y)); }

}  // namespace

// ---- The page record ----

TEST_F(Workbook, ThreePagesAndABackgroundPageSaveInTheirOrderAndComeBack) {
    DisplayContainer* page = NewWorkbook();
    ASSERT_NE(page, nullptr);
    TestItem* a = Add(page, {10, 10, 60, 40});
    a->value = 11;
    TestItem* b = Add(page, {70, 10, 120, 40});
    b->value = 12;
    b->savedRect = {1, 2, 300, 200};  // a zoomed item saves its normal rectangle
    TestItem* failing = Add(page, {5, 5, 6, 6});
    failing->failSave = true;
    // The new page becomes the current one, so the item added next lands on page 1 rather than
    // page 0.
    page->AddPage();
    Add(page, {20, 20, 50, 50})->value = 21;
    page->AddPage();
    // Making the background page also makes it current: the item with value 99 goes there, and
    // page 2 stays empty, which the checks after loading confirm.
    page->ToggleBackgroundPage();
    Add(page, {0, 0, 10, 10})->value = 99;
    // Leaves the background page before saving, so that the stored current index is an ordinary
    // page number, 1, and not the -1 that stands for the background page.
    page->SelectPage(1);
    ASSERT_EQ(page->pageCount, 3);

    SavedPage saved = SavePage(page);
    ASSERT_TRUE(saved.bytes);
    ASSERT_EQ(platform::LoadLe32(saved.bytes.get()), saved.size);
    // Walking starts at 5 because a record opens with its 4-byte size and 1-byte kind. The order
    // is part of the format: the three fields with tag 9 are the numbered pages, and the current
    // index, tag 12, follows them.
    EXPECT_EQ(FieldTags(saved.bytes.get(), saved.size, 5),
              (std::vector<uint16_t>{8, 2, 14, 6, 7, 1, 3, 13, 18, 15, 9, 9, 9, 12}));
    // Page 0: tag 16, then one rectangle and one record per item that saved (the failing one left out whole).
    uint32_t length = 0;
    const uint8_t* first = FieldData(saved.bytes.get(), saved.size, 5, 9, 1, &length);
    ASSERT_NE(first, nullptr);
    // A nested record's data starts with the marker bytes FF FE. The record proper begins after
    // them, which is why the pointer moves by 2 and the length shrinks by 2 wherever a nested
    // record is walked.
    ASSERT_EQ(first[0], 0xFF);
    ASSERT_EQ(first[1], 0xFE);
    EXPECT_EQ(FieldTags(first + 2, length - 2, 5), (std::vector<uint16_t>{16, 11, 10, 11, 10}));
    uint32_t rectLength = 0;
    const uint8_t* rect = FieldData(first + 2, length - 2, 5, 11, 2, &rectLength);
    ASSERT_EQ(rectLength, 16u);
    // The saved rectangle {1, 2, 300, 200} as four little-endian 32-bit numbers: 300 is 1 * 256 +
    // 44 and so is stored as 44, 1, 0, 0. The item's present rectangle, {70, 10, 120, 40}, must
    // not appear here.
    const uint8_t expectedRect[16] = {1, 0, 0, 0, 2, 0, 0, 0, 44, 1, 0, 0, 200, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rect, expectedRect, 16), 0);
    uint32_t itemLength = 0;
    const uint8_t* item = FieldData(first + 2, length - 2, 5, 10, 1, &itemLength);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item[2 + 4], kPictureItemKind);  // the nested record's kind byte
    EXPECT_EQ(FieldTags(item + 2, itemLength - 2, 5), (std::vector<uint16_t>{17, 1}));
    // Skips the 2 marker bytes, the 5-byte record header and the 8-byte field header, which lands
    // on the data of the first field, tag 17, the item's id.
    EXPECT_EQ(platform::LoadLe32(item + 2 + 5 + 8), static_cast<uint32_t>(a->id));

    DisplayContainer* back = NewWorkbook();
    ASSERT_NE(back, nullptr);
    const int nextBefore = WorkbookItem::NextId();
    EXPECT_EQ(LoadPage(back, saved), 0);
    // A new workbook already has a page of its own. Three pages after loading, not four, show that
    // the stored pages are not simply added behind it.
    EXPECT_EQ(back->pageCount, 3);
    EXPECT_EQ(back->currentPageIndex, 1);
    ASSERT_NE(back->backgroundPage, nullptr);
    EXPECT_EQ(back->backgroundPage->count, 1);
    ASSERT_EQ(back->pages[0]->count, 2);
    auto* loaded = static_cast<TestItem*>(back->pages[0]->items[1]);
    EXPECT_EQ(loaded->value, 12);
    // Loading from a page record keeps the stored id, unlike pasting, which gives new ones.
    EXPECT_EQ(loaded->id, b->id);
    // The rectangle that comes back is the one written from savedRect, so after loading the item
    // has its normal size and not the zoomed one.
    EXPECT_EQ(loaded->rect, (Rect{1, 2, 300, 200}));
    EXPECT_EQ(static_cast<TestItem*>(back->pages[1]->items[0])->value, 21);
    EXPECT_EQ(back->pages[2]->count, 0);
    EXPECT_GT(WorkbookItem::NextId(), nextBefore);  // the counter was raised past the loaded ids
}

// A damaged page or item record costs only itself: the pages and items around it are read, and the
// load answers the damage, so that the experiment names the page among the parts it left out.
TEST_F(Workbook, ADamagedPageOrItemIsPassedOverAndReported) {
    // Each row names the part to damage and the item values expected afterwards, page by page. A
    // lost page closes the gap, so the page with value 5 moves from index 2 to 1; a lost item
    // leaves its page in place with the remaining item moved up.
    struct Case {
        const char* name;
        bool damagePage;  // else the first item of page 0
        std::vector<std::vector<int>> values;
    } cases[] = {{"second page", true, {{1, 2}, {5}}}, {"first item", false, {{2}, {3}, {5}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayContainer* page = NewWorkbook();
        ASSERT_NE(page, nullptr);
        Add(page, {10, 10, 60, 40})->value = 1;
        Add(page, {70, 10, 120, 40})->value = 2;
        page->AddPage();
        Add(page, {20, 20, 50, 50})->value = 3;
        page->AddPage();
        Add(page, {20, 20, 50, 50})->value = 5;
        SavedPage saved = SavePage(page);
        ASSERT_TRUE(saved.bytes);
        uint32_t length = 0;
        // Page 0 is the first field with tag 9, so occurrence 2 is the second page. The const is
        // cast away because the patch has to go into the saved buffer itself.
        auto* pageData =
            const_cast<uint8_t*>(FieldData(saved.bytes.get(), saved.size, 5, 9, c.damagePage ? 2 : 1, &length));
        ASSERT_NE(pageData, nullptr);
        uint8_t* nested = pageData;
        if (!c.damagePage) {
            uint32_t itemLength = 0;
            // Goes one level deeper: within page 0, past its marker, the first field with tag 10
            // is the first item's nested record. Damaging it leaves the page's own header intact.
            nested = const_cast<uint8_t*>(FieldData(pageData + 2, length - 2, 5, 10, 1, &itemLength));
            ASSERT_NE(nested, nullptr);
        }
        ASSERT_EQ(nested[0], 0xFF);
        // Overwrites the size inside the nested record, just after the marker. The length of the
        // field around it stays right, so a reader can still step over the damaged part to the
        // next field.
        platform::StoreLe32(nested + 2, 0x7FFFFFF0u);  // a length far beyond the field

        DisplayContainer* back = NewWorkbook();
        ASSERT_NE(back, nullptr);
        // The load answers a sticky code although it went on reading: the result tells of the
        // damage, and the page and item counts below show what was kept all the same.
        EXPECT_TRUE(TaggedFile::IsSticky(LoadPage(back, saved)));
        ASSERT_EQ(back->pageCount, static_cast<int>(c.values.size()));
        for (size_t p = 0; p < c.values.size(); ++p) {
            ASSERT_EQ(back->pages[p]->count, static_cast<int>(c.values[p].size())) << p;
            for (size_t i = 0; i < c.values[p].size(); ++i)
                EXPECT_EQ(static_cast<TestItem*>(back->pages[p]->items[i])->value, c.values[p][i]) << p << " " << i;
        }
    }
}

TEST_F(Workbook, TheBackgroundPageAsCurrentWritesMinusOneAndAStoredIndexBeyondTheLastShowsTheLast) {
    DisplayContainer* page = NewWorkbook();
    // With the two added pages there are three, indexes 0 to 2; the background page is not counted
    // among them.
    page->AddPage();
    page->AddPage();
    page->ToggleBackgroundPage();
    ASSERT_EQ(page->currentPageIndex, -1);
    SavedPage saved = SavePage(page);
    uint32_t length = 0;
    const uint8_t* index = FieldData(saved.bytes.get(), saved.size, 5, 12, 1, &length);
    ASSERT_NE(index, nullptr);
    // The field is read unsigned and has to be cast, since -1 is stored as FF FF FF FF.
    EXPECT_EQ(static_cast<int32_t>(platform::LoadLe32(index)), -1);
    DisplayContainer* back = NewWorkbook();
    LoadPage(back, saved);
    EXPECT_EQ(back->currentPageIndex, -1);
    EXPECT_EQ(back->currentPage, back->backgroundPage);

    // The index field patched to 7: three pages show the last.
    const int32_t seven = 7;
    // The pointer looks into saved.bytes, so this changes the record that is loaded next. The
    // field keeps its 4-byte length, and nothing else in the record has to be adjusted.
    std::memcpy(const_cast<uint8_t*>(index), &seven, 4);
    DisplayContainer* third = NewWorkbook();
    LoadPage(third, saved);
    // The stored 7 is limited to the last of the three pages, index 2.
    EXPECT_EQ(third->currentPageIndex, 2);
}

TEST_F(Workbook, AStoredPageOfMoreThanFortyItemsKeepsFortyAndSaysSo) {
    // A page record of 41 items, as another writer could have made it.
    TaggedFile pageRecord;
    ASSERT_EQ(pageRecord.Create(0, false), 0);
    pageRecord.WriteBool(kPageTagShowBackground, true);
    // Makes one item more than a page holds. Each item is a rectangle field followed by its
    // record, in the same order in which the page's own save writes them.
    for (int i = 0; i < kMaxPageItems + 1; ++i) {
        const int32_t rect[4] = {i, i, i + 5, i + 5};
        pageRecord.WriteArray32(kPageTagItemRect, 4, rect);
        TaggedFile item;
        ASSERT_EQ(item.Create(kPictureItemKind, false), 0);
        // Ids 5000 to 5040, set apart from those handed out so far, so that the check on the id
        // counter further down has known numbers to compare with.
        item.WriteInt(kPageTagItemId, 5000 + i);
        item.WriteInt(1, i);
        pageRecord.WriteRecord(kPageTagItem, item);
    }
    TaggedFile record;
    ASSERT_EQ(record.Create(7, false), 0);
    // The record holds just a title and one page. The other fields of a full save are missing, and
    // the load still has to answer 0.
    record.WriteString(kPageTagTitle, WString(u"Crowded"));
    record.WriteRecord(kPageTagPage, pageRecord);
    SavedPage saved;
    saved.bytes = record.ReadAll(&saved.size);

    DisplayContainer* back = NewWorkbook();
    // Too many items are no damage: the answer stays 0, and the user hears of it through a warning
    // instead.
    EXPECT_EQ(LoadPage(back, saved), 0);
    ASSERT_EQ(back->pages[0]->count, kMaxPageItems);
    // The first forty in stored order are kept: index 39 carries the value 39, and the item with
    // value 40 is the one dropped.
    EXPECT_EQ(static_cast<TestItem*>(back->pages[0]->items[39])->value, 39);
    EXPECT_TRUE(ui.WasShown(0));  // the warning names the window (a formatted text)
    EXPECT_EQ(ui.shown.back().kind, kMessageWarning);
    // The last item kept has the id 5039, so the next id must be at least 5040 or a new item could
    // share an id with a loaded one.
    EXPECT_GE(WorkbookItem::NextId(), 5040);
    // A 41st item placed by hand is refused with 10421.
    EXPECT_FALSE(back->PlaceNewItem(new TestItem(back, {0, 0, 1, 1}, kPictureItemKind)));
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextPageFull));
    EXPECT_EQ(back->pages[0]->count, kMaxPageItems);
}

// ---- Mouse and keys ----

TEST_F(Workbook, ShiftOnTheBottomRightHandleKeepsTheRatioAndAFlatItemResizesWithRatioOne) {
    DisplayContainer* page = NewWorkbook();
    // The handles answer the mouse in layout mode alone, and a new workbook is expected to start
    // in it.
    ASSERT_TRUE(page->layoutMode);
    TestItem* item = Add(page, {100, 100, 200, 150});  // 2:1
    // The handle lies outside the item, so the press is 3 pixels beyond its corner at (200, 150).
    // The resize follows the distance moved, and this offset does not enter the new size.
    Send(page, WM_LBUTTONDOWN, 203, 153, MK_LBUTTON | MK_SHIFT);
    EXPECT_TRUE(page->resizing);
    // The pointer moves by (30, 10), which without Shift would give 130 by 60. The ratio 2:1 is
    // kept instead, with the height deciding.
    Send(page, WM_MOUSEMOVE, 233, 163, MK_LBUTTON | MK_SHIFT);
    Send(page, WM_LBUTTONUP, 233, 163, MK_SHIFT);
    EXPECT_EQ(item->rect, (Rect{100, 100, 220, 160}));  // height 60 sets the width 120
    EXPECT_GE(item->resized, 1);

    // An item with no height has no ratio to divide out, so 1 is taken. Moving down by 20 gives
    // the height 20 and therefore the width 20, although the pointer never moves sideways.
    TestItem* flat = Add(page, {300, 100, 340, 100});
    // Selecting nothing with the replace flag clears any selection left from the first drag, so
    // the second resize concerns the flat item alone.
    page->SelectItem(nullptr, true);
    Send(page, WM_LBUTTONDOWN, 343, 103, MK_LBUTTON | MK_SHIFT);
    Send(page, WM_MOUSEMOVE, 343, 123, MK_LBUTTON | MK_SHIFT);
    Send(page, WM_LBUTTONUP, 343, 123, 0);
    EXPECT_EQ(flat->rect, (Rect{300, 100, 320, 120}));
}

TEST_F(Workbook, HitCodesOfHandlesBandsAndTheNavigator) {
    DisplayContainer* page = NewWorkbook();
    TestItem* item = Add(page, {100, 100, 200, 160});
    TestItem* fixed = Add(page, {300, 100, 340, 140});
    // An item without handles can be moved but not resized by the mouse. Its side still answers as
    // border, while the spot beside its corner, where a handle would be, hits nothing.
    fixed->handles = false;
    struct Case {
        int x, y, code;
        WorkbookItem* item;
    };
    // The points lie around the rectangle 100 to 200 by 100 to 160. Handles sit at the corners and
    // side middles, so (95, 128) near the middle height 130 is the left handle, while (95, 110)
    // between two handles is plain border band, for moving.
    const Case cases[] = {
        {150, 130, kHitInside, item},    {95, 95, kHitTopLeft, item},       {203, 95, kHitTopRight, item},
        {95, 163, kHitBottomLeft, item}, {203, 163, kHitBottomRight, item}, {95, 128, kHitLeft, item},
        {203, 128, kHitRight, item},     {148, 95, kHitTop, item},          {148, 163, kHitBottom, item},
        {95, 110, kHitBorder, item},     {120, 163, kHitBorder, item},      {295, 95, kHitNothing, nullptr},
        {295, 120, kHitBorder, fixed},   {50, 50, kHitNothing, nullptr},
    };
    for (const Case& c : cases) {
        // Starts from a value that is no expected code, so the rows without an item also prove
        // that HitTest writes kHitNothing and does not leave the variable untouched.
        int code = -1;
        EXPECT_EQ(page->HitTest(c.x, c.y, &code), c.item) << c.x << "," << c.y;
        EXPECT_EQ(code, c.code) << c.x << "," << c.y;
    }
    // Outside layout mode the same point beside the corner finds no item, because the bands and
    // handles around items take no part in the hit test.
    page->LeaveLayoutMode();
    int code = -1;
    EXPECT_EQ(page->HitTest(95, 95, &code), nullptr);
}

TEST_F(Workbook, TheRubberBandTakesStrictlyOverlappingItemsAndArrowsMoveThemOneOrTen) {
    DisplayContainer* page = NewWorkbook();
    TestItem* inside = Add(page, {20, 20, 40, 40});
    // Sharing an edge is no overlap: the band ends at x = 100 where this item begins, so the
    // comparison has to be strict.
    TestItem* touching = Add(page, {100, 20, 120, 40});  // its left edge is the band's right edge
    // Overlaps the band from (10, 10) to (100, 70) in a piece of 10 by 10 pixels. Partial overlap
    // is enough; an item need not lie wholly inside.
    TestItem* crossing = Add(page, {90, 60, 130, 80});
    Send(page, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    Send(page, WM_MOUSEMOVE, 100, 70, MK_LBUTTON);
    Send(page, WM_LBUTTONUP, 100, 70, 0);
    EXPECT_TRUE(page->IsSelected(inside));
    EXPECT_FALSE(page->IsSelected(touching));
    EXPECT_TRUE(page->IsSelected(crossing));
    // An active item would take the key presses for itself. The arrow keys move the selection here
    // because there is none.
    ASSERT_EQ(page->activeItem, nullptr);

    page->Send(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(inside->rect, (Rect{21, 20, 41, 40}));
    // Shift is set in the key state and not in the message, since WM_KEYDOWN carries no modifier
    // flags. It is released straight after, so that it does not reach into later steps.
    gt::InjectKey(VK_SHIFT, true);
    page->Send(WM_KEYDOWN, VK_DOWN, 0);
    gt::InjectKey(VK_SHIFT, false);
    // The moves add up: 1 to the right without Shift, then 10 down with it. The crossing item
    // takes the same path, and the one not selected stays put.
    EXPECT_EQ(inside->rect, (Rect{21, 30, 41, 50}));
    EXPECT_EQ(crossing->rect, (Rect{91, 70, 131, 90}));
    EXPECT_EQ(touching->rect, (Rect{100, 20, 120, 40}));
}

TEST_F(Workbook, BackspaceReachesTheActiveItemOnceAndItsCharacterIsNotPassedOn) {
    DisplayContainer* page = NewWorkbook();
    TestItem* item = Add(page, {20, 20, 60, 60});
    // A press and release on the item makes it active, and from then on the page hands it the
    // keys.
    Send(page, WM_LBUTTONDOWN, 30, 30, MK_LBUTTON);
    Send(page, WM_LBUTTONUP, 30, 30, 0);
    ASSERT_EQ(page->activeItem, item);
    // Windows sends Backspace twice, as WM_KEYDOWN and as the WM_CHAR made from it. The item gets
    // the key form, with character 0, and the page drops the character; passing on both would
    // delete twice.
    page->Send(WM_KEYDOWN, 8, 0);
    page->Send(WM_CHAR, 8, 0);
    ASSERT_EQ(item->keys.size(), 1u);
    EXPECT_EQ(item->keys[0].virtualKey, 8);
    EXPECT_EQ(item->keys[0].character, 0);
    // A keypad digit goes as its character.
    page->Send(WM_KEYDOWN, 99, 0);
    ASSERT_EQ(item->keys.size(), 2u);
    // Key code 99 is the keypad 3. It reaches the item with its character from WM_KEYDOWN alone,
    // as no WM_CHAR is sent here.
    EXPECT_EQ(item->keys[1].character, '3');
}

// Every edit of a page's content, layout or saved settings counts as a change of the experiment (the save
// question then comes at New and Exit); what only looks (turning a page, selecting, layout mode, a question
// answered no) does not.
TEST_F(Workbook, EveryEditOfAPageCountsAsAChangeAndLookingDoesNot) {
    // One action on a fresh workbook and whether it must set the experiment's modified mark. A new
    // command on pages belongs in this table as a row of its own.
    struct Row {
        const char* what;
        bool counts;
        std::function<void(DisplayContainer*)> act;
    };
    // The flag true replaces the selection and false adds to it, so item 0 is the first selected.
    // Align and SameSize take the first selected item as their reference and need a second to
    // change.
    auto selectTwo = [](DisplayContainer* p) {
        p->SelectItem(p->currentPage->items[0], true);
        p->SelectItem(p->currentPage->items[1], false);
    };
    const std::vector<Row> rows = {
        {"page turned", false, [](DisplayContainer* p) { p->SelectPage(1); }},
        {"item selected", false, [](DisplayContainer* p) { p->SelectItem(p->currentPage->items[0], true); }},
        {"layout mode left and entered", false,
         [](DisplayContainer* p) {
             p->LeaveLayoutMode();
             p->EnterLayoutMode();
         }},
        {"delete page answered no", false,
         [this](DisplayContainer* p) {
             // The queued answer 0 declines the question. The deletion is asked for but not
             // carried out, so the experiment must stay unmodified.
             ui.answers = {0};
             p->DeletePage();
         }},
        {"page added", true, [](DisplayContainer* p) { p->AddPage(); }},
        {"page deleted", true,
         [this](DisplayContainer* p) {
             ui.answers = {1};
             p->DeletePage();
         }},
        {"item deleted", true,
         [this](DisplayContainer* p) {
             p->SelectItem(p->currentPage->items[0], true);
             ui.answers = {1};
             p->DeleteSelection();
         }},
        {"brought to front", true,
         [](DisplayContainer* p) {
             p->SelectItem(p->currentPage->items[0], true);
             p->BringToFront();
         }},
        {"order changed", true,
         [](DisplayContainer* p) {
             p->SelectItem(p->currentPage->items[0], true);
             p->ChangeOrder(33080);
         }},
        {"aligned", true,
         [selectTwo](DisplayContainer* p) {
             selectTwo(p);
             p->Align(33060);
         }},
        {"same size", true,
         [selectTwo](DisplayContainer* p) {
             selectTwo(p);
             p->SameSize(33092);
         }},
        {"arranged in rows", true, [](DisplayContainer* p) { p->Arrange(33100); }},
        {"background page made", true, [](DisplayContainer* p) { p->ToggleBackgroundPage(); }},
        {"background shown or hidden", true, [](DisplayContainer* p) { p->ToggleShowBackground(); }},
        {"locked", true,
         [this](DisplayContainer* p) {
             ui.answers = {1};
             p->GetChildFrame()->Send(WM_COMMAND, 33149, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own workbook with two items on page 0 and an empty second page, so no
        // action sees what an earlier one left behind, and deleting a page has another to fall
        // back on.
        DisplayContainer* page = NewWorkbook();
        Add(page, {0, 0, 10, 10});
        Add(page, {20, 20, 40, 40});
        page->AddPage();
        page->SelectPage(0);
        // Building the workbook counts as editing too: adding a page sets the mark. It is cleared
        // just before the action so that the result belongs to the action alone.
        Dm()->ClearModified();
        row.act(page);
        EXPECT_EQ(Dm()->IsModified(), row.counts);
    }
}

TEST_F(Workbook, DeletingAskAndDeletePageKeepsTheBackgroundPage) {
    DisplayContainer* page = NewWorkbook();
    Add(page, {0, 0, 10, 10});
    page->AddPage();
    page->AddPage();
    page->ToggleBackgroundPage();
    ui.answers = {1};
    // The answer queued above is still there afterwards, which proves that the refusal comes
    // before the question and not from a declined one.
    page->DeletePage();  // refused on the background page: no question asked
    EXPECT_EQ(page->pageCount, 3);
    EXPECT_EQ(ui.answers.size(), 1u);
    page->SelectPage(0);
    ui.answers = {1};
    page->DeletePage();
    EXPECT_EQ(page->pageCount, 2);
    // After page 0 is gone, the page that followed takes its index and is shown.
    EXPECT_EQ(page->currentPageIndex, 0);
    page->SelectPage(1);
    ui.answers = {0};  // no: nothing
    page->DeletePage();
    EXPECT_EQ(page->pageCount, 2);
}

// ---- Arrangement ----

TEST_F(Workbook, ChangeOrderPutsTheSelectionOnTopInItsOrderAndDistributeSpacesCentres) {
    DisplayContainer* page = NewWorkbook();
    TestItem* items[4];
    for (int i = 0; i < 4; ++i) items[i] = Add(page, {i * 10, 0, i * 10 + 5, 5});
    // Items 0 and 2 are selected with a gap between them, so that the test sees whether both
    // groups keep their inner order when they are moved.
    page->SelectItem(items[0], true);
    page->SelectItem(items[2], false);
    page->ChangeOrder(33080);
    // The end of the array is the top of the page. The selected items 0 and 2 move behind 1 and 3,
    // and each pair keeps its order.
    EXPECT_EQ(std::vector<WorkbookItem*>(page->currentPage->items, page->currentPage->items + 4),
              (std::vector<WorkbookItem*>{items[1], items[3], items[0], items[2]}));
    // Works on the same selection, which the first change of order must have left alone, and sends
    // it to the front of the array, the bottom of the page.
    page->ChangeOrder(33081);
    EXPECT_EQ(std::vector<WorkbookItem*>(page->currentPage->items, page->currentPage->items + 4),
              (std::vector<WorkbookItem*>{items[0], items[2], items[1], items[3]}));

    DisplayContainer* other = NewWorkbook();
    TestItem* left = Add(other, {90, 0, 110, 10});    // centre 100
    TestItem* middle = Add(other, {10, 0, 30, 10});   // placed first by the sort? no: left edges 90, 10, 191
    TestItem* right = Add(other, {191, 0, 211, 10});  // centre 201
    // Moves the item between the other two after it was placed: the left edges are now 90, 120 and
    // 191, and its centre is 130.
    middle->rect = {120, 0, 140, 10};
    // The selection order, right, left, middle, differs on purpose from the order on the page.
    // Which items count as the outer ones must follow from their positions.
    other->SelectItem(right, true);
    other->SelectItem(left, false);
    other->SelectItem(middle, false);
    other->Distribute(33070);
    // The outer centres 100 and 201 stay fixed, and the middle one goes halfway: 301 / 2 is 150 in
    // whole pixels.
    EXPECT_EQ((middle->rect.left + middle->rect.right) / 2, 150);
    EXPECT_EQ(left->rect.left, 90);
    EXPECT_EQ(right->rect.left, 191);
}

TEST_F(Workbook, AlignSameSizeAndRowsOfFixedItemsKeepTheirSizes) {
    DisplayContainer* page = NewWorkbook();
    TestItem* ref = Add(page, {50, 40, 150, 90});
    TestItem* other = Add(page, {10, 10, 30, 20});
    // The first item selected is the reference, and the others are fitted to it.
    page->SelectItem(ref, true);
    page->SelectItem(other, false);
    page->Align(33061);
    // The right edges are aligned: the item takes the reference's right edge 150 and keeps its
    // width of 20, hence the left edge 130. The vertical position does not change.
    EXPECT_EQ(other->rect, (Rect{130, 10, 150, 20}));
    page->SameSize(33092);
    // Takes over the width of 100 and the height of 50 from the reference. The top left corner
    // (130, 10) stays where it is and the other corner moves to (230, 60).
    EXPECT_EQ(other->rect, (Rect{130, 10, 230, 60}));

    DisplayContainer* fixed = NewWorkbook();
    std::vector<TestItem*> items;
    for (int i = 0; i < 3; ++i) {
        // The widths 30, 31 and 32 differ by a pixel, so an arrangement that gave items without
        // handles a common size would be noticed.
        items.push_back(Add(fixed, {200, 200, 200 + 30 + i, 220}));
        items.back()->handles = false;
    }
    fixed->Arrange(33100);
    EXPECT_EQ(items[0]->rect, (Rect{5, 5, 35, 25}));
    // Items are set 5 pixels from the page's edge and from each other: the first ends at 35, so
    // the second starts at 40 and, being 31 wide, ends at 71.
    EXPECT_EQ(items[1]->rect, (Rect{40, 5, 71, 25}));
    EXPECT_EQ(items[2]->rect.Width(), 32);
}

// ---- Clipboard ----

TEST_F(Workbook, TwoItemsCopiedAndPastedArriveWithTheirRectanglesNewIdsSelected) {
    DisplayContainer* from = NewWorkbook();
    TestItem* a = Add(from, {10, 20, 30, 40});
    a->value = 1;
    TestItem* b = Add(from, {50, 60, 70, 80});
    b->value = 2;
    from->SelectItem(a, true);
    from->SelectItem(b, false);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> list = from->CopySelectionRecord(&size);
    ASSERT_TRUE(list);
    // The copied list is itself a record: its total size in the first 4 bytes, then the kind byte,
    // here 0, then rectangle and item fields in pairs as in a stored page.
    EXPECT_EQ(platform::LoadLe32(list.get()), size);
    EXPECT_EQ(list[4], 0);
    EXPECT_EQ(FieldTags(list.get(), size, 5), (std::vector<uint16_t>{11, 10, 11, 10}));
    uint32_t length = 0;
    const uint8_t* nested = FieldData(list.get(), size, 5, 10, 1, &length);
    // The item record holds just the item's own value. Leaving the id out is what makes a pasted
    // copy take a new one instead of clashing with the original.
    EXPECT_EQ(FieldTags(nested + 2, length - 2, 5), (std::vector<uint16_t>{1}));  // no id in the list
    // Reads the first field's header by hand, right after the 5-byte record header: the length at
    // offset 0 and the type at offset 4. Four 32-bit numbers make 16 bytes.
    EXPECT_EQ(platform::LoadLe16(list.get() + 5 + 4), kTfArray32);
    EXPECT_EQ(platform::LoadLe32(list.get() + 5), 16u);

    ASSERT_TRUE(from->CopySelectionToClipboard());
    DisplayContainer* to = NewWorkbook();
    to->Paste();
    ASSERT_EQ(to->currentPage->count, 2);
    auto* pa = static_cast<TestItem*>(to->currentPage->items[0]);
    auto* pb = static_cast<TestItem*>(to->currentPage->items[1]);
    EXPECT_EQ(pa->rect, a->rect);
    EXPECT_EQ(pb->rect, b->rect);
    EXPECT_EQ(pb->value, 2);
    EXPECT_NE(pa->id, a->id);
    EXPECT_NE(pb->id, b->id);
    // Paste leaves exactly the new items selected, so they can be moved together straight away.
    EXPECT_EQ(to->selectionCount, 2);
    EXPECT_TRUE(to->IsSelected(pa) && to->IsSelected(pb));
}

TEST_F(Workbook, AListWithALinkPastesAllButTheLinkAndAWrongSizeNothing) {
    DisplayContainer* from = NewWorkbook();
    TestText* text = Add<TestText>(from, {0, 0, 20, 20});
    TestLink* link = Add<TestLink>(from, {30, 0, 50, 20});
    // A link refers to a text item by pointer, and a copy in another window would have no text to
    // refer to. The paste leaves it out and carries on with the item after it.
    link->text = text;
    Add(from, {60, 0, 80, 20});
    // The first call replaces the selection and the other two add to it, so the list holds the
    // text, the link and the picture in this order.
    for (int i = 0; i < 3; ++i) from->SelectItem(from->currentPage->items[i], i == 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> list = from->CopySelectionRecord(&size);
    DisplayContainer* to = NewWorkbook();
    to->PasteItemRecord(list.get(), size);
    ASSERT_EQ(to->currentPage->count, 2);
    EXPECT_EQ(to->currentPage->items[0]->GetKind(), kTextItemKind);
    EXPECT_EQ(to->currentPage->items[1]->GetKind(), kPictureItemKind);
    // A block whose stated size is not its size (another program's) is not opened.
    platform::StoreLe32(list.get(), size + 100);
    to->PasteItemRecord(list.get(), size);
    // The count is still 2 from the first paste. The size stated inside the block disagrees with
    // the size passed, and none of its items is added.
    EXPECT_EQ(to->currentPage->count, 2);
}

TEST_F(Workbook, ADisplayReferenceIsHonouredOnlyWhileItsWindowAndItemLive) {
    DisplayContainer* display = NewDisplayWindow(4);
    ASSERT_NE(display, nullptr);
    // A display window comes with its one display item already on page 0, unlike a workbook, which
    // starts empty.
    ASSERT_EQ(display->pages[0]->count, 1);
    WorkbookItem* item = display->pages[0]->items[0];
    const WString reference = DisplayItemReference(display, item);
    DisplayContainer* found = nullptr;
    // The reference is only text, so it has to be looked up among the open windows each time. The
    // window that holds the item is handed back through the second argument.
    EXPECT_EQ(FindReferencedDisplayItem(reference, &found), item);
    EXPECT_EQ(found, display);

    DisplayContainer* book = NewWorkbook();
    {
        ClipboardWriter writer(book);
        ASSERT_TRUE(writer.PutDisplayItem(display, item));
        // The clipboard is closed before Paste reads it; the reference stays on it for the second
        // paste further down as well.
        CloseClipboard();
    }
    book->Paste();
    ASSERT_EQ(book->currentPage->count, 1);
    auto* copy = dynamic_cast<TestDisplay*>(book->currentPage->items[0]);
    ASSERT_NE(copy, nullptr);
    // The workbook gets an item of its own with the same display type. It does not depend on the
    // original, which the closing of the display window below relies on.
    EXPECT_EQ(copy->displayTypeIndex, 4);

    // The display window closed: the same text pastes nothing.
    ui.answers = {1};
    display->GetChildFrame()->Send(WM_CLOSE);
    // Runs the pending messages so that the window is really gone before the reference is looked
    // up again.
    gt::RunUntilIdle();
    EXPECT_EQ(FindReferencedDisplayItem(reference, &found), nullptr);
    book->Paste();
    EXPECT_EQ(book->currentPage->count, 1);
    // Text that does not have the form of a reference must answer null like a dead one, since any
    // text may be on the clipboard.
    EXPECT_EQ(FindReferencedDisplayItem(WString(u"12X34"), &found), nullptr);
}

// ---- Closing, titles, the main frame ----

TEST_F(Workbook, ClosingAWorkbookHidesItAndADisplayWindowAsksFirst) {
    DisplayContainer* book = NewWorkbook();
    CChildFrame* frame = book->GetChildFrame();
    ASSERT_NE(frame, nullptr);
    frame->Send(WM_CLOSE);
    gt::RunUntilIdle();
    EXPECT_TRUE(frame->IsWindow());
    EXPECT_FALSE(frame->IsVisible());
    // A closed workbook is merely hidden, so walking the page windows from null still finds it.
    // Code that walks them cannot take a window found for a visible one.
    EXPECT_EQ(NextPageWindow(nullptr), book);

    DisplayContainer* display = NewDisplayWindow(2);
    CChildFrame* displayFrame = display->GetChildFrame();
    // Counts the questions shown. The handler is installed after the workbook was closed, so the
    // count concerns the display window alone.
    int asked = 0;
    ui.onMessage = [&] { ++asked; };
    // The first close is answered no and must leave the window alive; the second, answered yes,
    // must ask again and then destroy it.
    ui.answers = {0};
    displayFrame->Send(WM_CLOSE);
    gt::RunUntilIdle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(displayFrame->IsWindow());
    ui.answers = {1};
    displayFrame->Send(WM_CLOSE);
    gt::RunUntilIdle();
    EXPECT_EQ(asked, 2);
    // The walk goes on after the workbook and finds nothing, so the display window has left the
    // list and was not just hidden.
    EXPECT_EQ(NextPageWindow(book), nullptr);
}

TEST_F(Workbook, ClosingTheExperimentClosesItsWindowsForGood) {
    NewWorkbook();
    NewDisplayWindow(3);
    ASSERT_NE(NextPageWindow(nullptr), nullptr);
    // Closing the experiment goes further than WM_CLOSE on a frame: the workbook is destroyed as
    // well, so none of its pages can turn up in the next experiment.
    EXPECT_EQ(Dm()->CloseExperiment(false, false, false), 0);
    gt::RunUntilIdle();
    EXPECT_EQ(NextPageWindow(nullptr), nullptr);
    // Looks through the main frame's children too, because a frame could have left the page window
    // list and still exist.
    for (MDIChildWnd* child : Frame()->Children()) EXPECT_EQ(dynamic_cast<CChildFrame*>(child), nullptr);
}

TEST_F(Workbook, TheThirdWindowOfADisplayTypeIsNumberThree) {
    NewDisplayWindow(5);
    NewDisplayWindow(5);
    // A window of another type in between. If all display windows shared one count, the next would
    // be number four and not three.
    NewDisplayWindow(6);
    DisplayContainer* third = NewDisplayWindow(5);
    ASSERT_NE(third, nullptr);
    const std::u16string title = third->GetDocument()->GetTitle();
    EXPECT_EQ(WString(title).ToUtf8(), "Graph 3");
    EXPECT_NE(WString(third->GetChildFrame()->GetText()).ToUtf8().find("Graph 3"), std::string::npos);
    // Workbooks have their own count, so the first one ends in 1 although four display windows are
    // open.
    EXPECT_EQ(WString(NewWorkbook()->GetDocument()->GetTitle()).ToUtf8().back(), '1');
}

TEST_F(Workbook, TheDisplayMenuCarriesLayoutModeAndThePagesEntries) {
    DisplayContainer* page = NewWorkbook();
    // The menu is filled for the active child window, so the workbook's frame is activated first
    // and the pending messages are run.
    page->GetChildFrame()->MDIActivate();
    gt::RunUntilIdle();
    Menu bar = Frame()->GetMenu();
    ASSERT_TRUE(bar);
    // The page entries are put into the menu bar when a menu is about to open, so the message has
    // to be sent before they can be looked for.
    Frame()->Send(WM_INITMENU, bar.Handle(), 0);
    Menu owner;
    int position = 0;
    ASSERT_TRUE(bar.FindCommand(32868, &owner, &position));
    EXPECT_EQ(position, 2);
    EXPECT_TRUE(bar.FindCommand(32853, &owner, &position));  // the workbook tool bar's commands
    EXPECT_TRUE(bar.FindCommand(33070, &owner, &position));  // the page menu's copy
    // Opened again, the items are not doubled.
    Frame()->Send(WM_INITMENU, bar.Handle(), 0);
    ASSERT_TRUE(bar.FindCommand(32853, &owner, &position));
    int count = 0;
    // Counts within the menu that holds the command, as FindCommand stops at a match and would not
    // show a second one.
    for (int i = 0; i < owner.GetMenuItemCount(); ++i) count += owner.GetMenuItemID(i) == 32853 ? 1 : 0;
    EXPECT_EQ(count, 1);
}

// The page menu's bring to front and arrange commands are no tool-bar buttons: the frame's button rule
// leaves them to the page, which handles them, while the buttons follow their flags.
TEST_F(Workbook, BringToFrontAndArrangeAreEnabledOnAPage) {
    DisplayContainer* page = NewWorkbook();
    CChildFrame* frame = page->GetChildFrame();
    auto enabled = [&](uint32_t id) { return gt::CommandEnabled(frame, id); };
    for (uint32_t id : {32864u, 32872u, 32873u}) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(32863));  // a button whose flag is off: one page, none to delete
    EXPECT_TRUE(enabled(32866));
    // Arrange in rows acts through the frame's command.
    TestDisplay* a = Add<TestDisplay>(page, {200, 150, 260, 200});
    TestDisplay* b = Add<TestDisplay>(page, {40, 300, 100, 350});
    // The tops start at 150 and 300. They are equal afterwards, which shows that the command sent
    // to the frame reached the page and arranged both items in one row.
    frame->Send(WM_COMMAND, 32872, 0);
    EXPECT_EQ(a->rect.top, b->rect.top);
}

TEST_F(Workbook, AFrameIsPlacedAtTheTopLeftWithItsToolbarAndTheTickReachesEveryPage) {
    DisplayContainer* page = NewWorkbook();
    CChildFrame* frame = page->GetChildFrame();
    // Window rectangles are in screen coordinates, so the frame's is converted to its parent's
    // before its position is compared with 0.
    const Rect r = frame->GetParent()->ScreenToClient(frame->GetWindowRect());
    // A maximised child takes its size from the main window, and the fixed start size applies to a
    // normal one.
    if (!frame->IsZoomed()) {
        EXPECT_EQ(r.Width(), kWorkbookFrameWidth);
        EXPECT_EQ(r.Height(), kWorkbookFrameHeight);
        EXPECT_EQ(r.left, 0);
    }
    EXPECT_TRUE(frame->workbookToolbar.IsWindow());
    EXPECT_TRUE(frame->workbookToolbar.IsVisible());  // layout mode shows it
    EXPECT_EQ(frame->workbookToolbar.GetCount(), kWorkbookButtons);
    EXPECT_FALSE(frame->IsCommandEnabled(32863));  // one page: no page to delete
    page->AddPage();
    // The flag is brought up to date by AddPage itself: with a second page, deleting becomes
    // possible at once.
    EXPECT_TRUE(frame->IsCommandEnabled(32863));

    TestDisplay* shown = Add<TestDisplay>(page, {0, 0, 50, 50});
    page->SelectPage(0);
    TestDisplay* hidden = Add<TestDisplay>(page, {0, 0, 50, 50});
    // Shows page 1 again, so that one display is on the page in view and the other on a page that
    // is not.
    page->SelectPage(1);
    page->Tick(1);
    page->SetRunState(1);
    EXPECT_EQ(shown->ticks, 1);
    // Ticks go to displays on every page, so one that is out of view keeps up with the data. The
    // run state goes to the shown page alone, and the other display keeps its starting value of
    // -1.
    EXPECT_EQ(hidden->ticks, 1);
    EXPECT_EQ(shown->runState, 1);
    EXPECT_EQ(hidden->runState, -1);
}

// ---- A picture of a page in layout mode ----

TEST_F(Workbook, APageInLayoutModeIsDrawnWithBandsHandlesAndTheNavigator) {
    DisplayContainer* page = NewWorkbook();
    CChildFrame* frame = page->GetChildFrame();
    // A fixed frame size keeps the layout the same from run to run, and the whole of the items
    // inside the picture.
    frame->SetPos(nullptr, 0, 0, 520, 400, SWP_NOZORDER);
    Add(page, {20, 30, 140, 110});
    TestItem* chosen = Add(page, {180, 40, 300, 150});
    chosen->colour = RGB(220, 120, 60);
    TestItem* second = Add(page, {60, 170, 200, 240});
    page->AddPage();
    // The next arrow needs a page to go to, so page 0 of two is the one drawn.
    page->SelectPage(0);
    page->SelectItem(chosen, true);
    page->Invalidate(true);
    // Paints now instead of when the queue gets to it. Capture needs the drawn page, and the
    // navigator's rectangle is checked after this painting.
    page->Update();
    const Bitmap shot = page->Capture();
    const std::filesystem::path png = std::filesystem::path(::testing::TempDir()) / "workbook_layout.png";
    ASSERT_TRUE(gt::SaveBitmapPng(shot, png.string()));
    // With the variable set, further copies go to that folder for looking at by eye. The checks
    // below read the captured bitmap and do not depend on it.
    if (const char* out = std::getenv("VX_TEST_ARTIFACTS")) {
        gt::SaveBitmapPng(shot, std::string(out) + "/workbook_layout.png");
        gt::RunUntilIdle();
        gt::SaveWindowPng(Frame(), std::string(out) + "/workbook_main_frame.png");
    }
    // The handle at the bottom right corner is white inside a black frame.
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectBitmap(shot);
    // The selected item ends at (300, 150), where the handle's black frame starts. Four pixels
    // further in both directions is its white inside.
    EXPECT_EQ(dc.GetPixel(304, 154), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(300, 150), RGB(0, 0, 0));
    // The navigator: page 1 of 2, the next arrow's place is known to the hit test.
    EXPECT_FALSE(page->nextPageRect.IsEmpty());
    int code = 0;
    // One pixel in from the corner lies within the arrow's rectangle, so what is drawn and what
    // answers the mouse are the same place.
    page->HitTest(page->nextPageRect.left + 1, page->nextPageRect.top + 1, &code);
    EXPECT_EQ(code, kHitNextPage);
    (void)second;
}

// ---- Files and drops ----

TEST_F(Workbook, ADroppedTextFileBecomesATextItemAndAMissingOneStillAnEmptyOne) {
    DisplayContainer* page = NewWorkbook();
    const std::filesystem::path file = scratch.path() / "note.txt";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("Water boils at 100 C", f);
        // Closed before the drop, so that the text is on disk when the frame opens the file.
        std::fclose(f);
    }
    page->GetChildFrame()->DropTextFile(WString(file.u16string()));
    ASSERT_EQ(page->currentPage->count, 1);
    auto* text = dynamic_cast<TestText*>(page->currentPage->items[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text.ToUtf8(), "Water boils at 100 C");
    // A text item of 150 by 50 at the cascade start (10, 10). The cascade then moves on by 5
    // across and 10 down, so the next item does not cover this one exactly.
    EXPECT_EQ(text->rect, (Rect{10, 10, 160, 60}));
    EXPECT_EQ(page->cascadeX, 15);
    EXPECT_EQ(page->cascadeY, 20);

    page->GetChildFrame()->DropTextFile(WString((scratch.path() / "gone.txt").u16string()));
    // A text file that cannot be opened still adds its item, with a message beside it. A picture
    // differs: without readable data there is no item at all.
    EXPECT_EQ(page->currentPage->count, 2);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextTextFileNotOpened));
    // A picture that cannot be read adds nothing and says why.
    page->GetChildFrame()->DropPictureFile(WString(u"/nowhere/x.bmp"));
    EXPECT_EQ(page->currentPage->count, 2);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextPictureNotRead));
}

TEST_F(Workbook, ADroppedDisplayTypeIsLookedUpUnderItsRegistryKey) {
    DisplayContainer* page = NewWorkbook();
    const char16_t* key = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Graph";
    DataDropRecord record{};
    record.kind = DataDropKind::Display;
    std::u16string name = u"Graph";
    // The name is copied without its terminator. The record was zeroed when it was declared, so a
    // zero follows the text.
    std::copy(name.begin(), name.end(), record.text);
    DataObject data;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    data.Add(RegisterClipboardFormat(kTarvoldTypeFormat), Block(bytes, bytes + sizeof record));
    // The drag is accepted on the strength of the format alone. Whether the type is registered is
    // found out at the drop, which is why the two calls answer differently here.
    EXPECT_EQ(page->OnDragEnter(data, {100, 100}), DROPEFFECT_COPY);
    EXPECT_EQ(page->OnDrop(data, {100, 100}), -1);  // no key: nothing added
    EXPECT_EQ(page->currentPage->count, 0);

    // A null value name writes the key's default value, the usual place for a class id. The
    // display type's number is a separate value named ID, stored as text.
    ASSERT_EQ(RegistryWriteString((std::u16string(key) + u"\\CLSID").c_str(), u"{31B7B559-FD30-11D0-835B-006097DF6F3A}",
                                  nullptr, HKEY_CURRENT_USER),
              0);
    ASSERT_EQ(RegistryWriteString(key, u"7", u"ID", HKEY_CURRENT_USER), 0);
    EXPECT_EQ(page->OnDrop(data, {100, 100}), 1);
    ASSERT_EQ(page->currentPage->count, 1);
    auto* display = dynamic_cast<TestDisplay*>(page->currentPage->items[0]);
    ASSERT_NE(display, nullptr);
    // The text 7 under ID has become the number of the display type.
    EXPECT_EQ(display->displayTypeIndex, 7);
    EXPECT_EQ(display->rect, (Rect{10, 10, 190, 190}));  // 180 x 180 centred on the drop point
    // Dropped near the page's top-left corner it stays whole on the page.
    EXPECT_EQ(page->OnDrop(data, {30, 50}), 1);
    ASSERT_EQ(page->currentPage->count, 2);
    // Centred on (30, 50), the item would start at (-60, -40). It is pushed to 0 in both
    // directions and keeps its full 180 by 180.
    EXPECT_EQ(page->currentPage->items[1]->rect, (Rect{0, 0, 180, 180}));
}

TEST_F(Workbook, MaximisingAFrameMarksTheExperimentChangedAndTheMenuGreysWhatTheSelectionRulesOut) {
    DisplayContainer* page = NewWorkbook();
    Dm()->ClearModified();
    // An ordinary size message must not count as a change, or just laying out a window would bring
    // up the save question. Maximising does count.
    page->GetChildFrame()->Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
    EXPECT_FALSE(Dm()->IsModified());
    page->GetChildFrame()->Send(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(400, 300));
    EXPECT_TRUE(Dm()->IsModified());

    TestItem* one = Add(page, {0, 0, 10, 10});
    Add(page, {20, 0, 30, 10});
    // A single item is selected of the two on the page: enough to change the order, too few to
    // align.
    page->SelectItem(one, true);
    Menu menu = Menu::CreatePopupMenu();
    page->BuildContextMenu(menu);
    // Finds an entry by its text and position, because an entry that opens a submenu has no
    // command number to search by. The text includes the & of the access key.
    auto stateOf = [&](const char16_t* text) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            if (menu.GetMenuString(static_cast<uint32_t>(i), MF_BYPOSITION) == text)
                return menu.GetMenuState(static_cast<uint32_t>(i), MF_BYPOSITION);
        // Answers with all bits set for a text that is not in the menu, which makes the check on
        // Order below fail instead of passing by chance.
        return 0xFFFFFFFFu;
    };
    EXPECT_TRUE(stateOf(u"&Align") & MF_GRAYED);
    EXPECT_FALSE(stateOf(u"&Order") & MF_GRAYED);
    EXPECT_EQ(menu.GetMenuItemID(0), 32853u);
}

// ---- The display tool bar of a display window ----

TEST_F(Workbook, TheDisplayToolbarNumbersItsButtonsAndEntriesAndShowsOnceItHasOne) {
    DisplayContainer* window = NewDisplayWindow(1);
    CChildFrame* frame = window->GetChildFrame();
    DisplayContainerToolbar& bar = frame->displayToolbar;
    ASSERT_TRUE(bar.IsWindow());
    // The bar stays hidden until the first button arrives, so a display that adds none gets no
    // empty strip.
    EXPECT_FALSE(bar.IsVisible());
    EXPECT_EQ(bar.CalcFixedLayout(false, true), (platform::Size{kSpanFrame, kDisplayBarHeight}));
    ToolBarButtonRecord record{};
    record.type = 2;
    const std::u16string tip = u"Zoom in";
    std::copy(tip.begin(), tip.end(), record.tip);
    // Fills all slots with the keys 0 and up. Each button also takes the next command number, so
    // the key and the distance from kFirstDisplayCommand are equal here.
    for (int key = 0; key < kDisplayButtonSlots; ++key) {
        record.key = key;
        ASSERT_EQ(bar.AddButton(record, WString(u"Zoom")), DisplayButtonSlots::kDone);
    }
    EXPECT_TRUE(bar.IsVisible());
    record.key = 99;
    // The refused button uses up no command number, as the next line confirms. Otherwise the
    // numbers of later entries would shift.
    EXPECT_EQ(bar.AddButton(record, WString()), DisplayButtonSlots::kFull);
    EXPECT_EQ(bar.buttons.nextCommand, kFirstDisplayCommand + kDisplayButtonSlots);

    ToolBarMenuItemRecord separator{};
    // An item id of -1 marks a separator. It can never be chosen, so it gets no command number.
    separator.itemId = -1;
    EXPECT_EQ(bar.buttons.AddMenuItem(3, separator), DisplayButtonSlots::kDone);
    EXPECT_EQ(bar.buttons.nextCommand, kFirstDisplayCommand + kDisplayButtonSlots);  // no number taken
    ToolBarMenuItemRecord entry{};
    entry.itemId = 55;
    EXPECT_EQ(bar.buttons.AddMenuItem(3, entry), DisplayButtonSlots::kDone);
    int code = 0;
    platform::Point below{};
    // Buttons and menu entries share one run of numbers. The entry got the first number after the
    // buttons, and it resolves to its own item id 55, whereas a button's number resolves to its
    // key.
    ASSERT_TRUE(bar.buttons.ResolveCommand(kFirstDisplayCommand + kDisplayButtonSlots, &code, &below));
    EXPECT_EQ(code, 55);
    ASSERT_TRUE(bar.buttons.ResolveCommand(kFirstDisplayCommand + 4, &code, &below));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(bar.buttons.SetButtonState(77, 1, false), DisplayButtonSlots::kNoKey);

    bar.Clear();
    EXPECT_FALSE(bar.IsVisible());
    // Clearing also starts the numbering again, so a display that fills the bar anew gets the same
    // command numbers.
    EXPECT_EQ(bar.buttons.nextCommand, kFirstDisplayCommand);
    EXPECT_EQ(bar.buttons.Count(), 0);
}

// ---- Links and notes ----

TEST_F(Workbook, TextLinksGoOnlyWhereAllowedAndDieWithTheirText) {
    DisplayContainer* page = NewWorkbook();
    TestText* text = Add<TestText>(page, {10, 10, 110, 60});
    // A link is not allowed on the page that holds its text, so the test needs a second page,
    // which is current from here on.
    page->AddPage();
    page->BeginTextLink(text);
    EXPECT_TRUE(page->CanLinkHere(nullptr));
    Send(page, WM_LBUTTONDOWN, 200, 100, MK_LBUTTON);
    Send(page, WM_LBUTTONUP, 200, 100, 0);
    ASSERT_EQ(page->currentPage->count, 1);
    auto* link = dynamic_cast<TestLink*>(page->currentPage->items[0]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text, text);
    // The link's corner goes to the point pressed, and it measures 100 by 50 like its text.
    EXPECT_EQ(link->rect, (Rect{200, 100, 300, 150}));
    EXPECT_FALSE(page->CanLinkHere(text));  // once per page
    page->SelectPage(0);
    EXPECT_FALSE(page->CanLinkHere(text));  // not on its own page
    page->ToggleBackgroundPage();
    EXPECT_FALSE(page->CanLinkHere(text));  // nor on the background page

    // Deleting the text deletes the link on the other page.
    page->SelectPage(0);
    // The delete is made on page 0, while the link lies on page 1. It has to go as well, since it
    // would otherwise point to a text that no longer exists.
    page->SelectItem(text, true);
    ui.answers = {1};
    page->DeleteSelection();
    EXPECT_EQ(page->pages[0]->count, 0);
    EXPECT_EQ(page->pages[1]->count, 0);
}

TEST_F(Workbook, NotesBecomeTextItemsOnePerPageAndTheRateReachesTheShownPageOnly) {
    DisplayContainer* page = NewWorkbook();
    // Sets the client area by hand, so the size of the notes' text items does not hang on the
    // window's actual size.
    page->clientRect = {0, 0, 400, 300};
    TaggedFile notes;
    ASSERT_EQ(notes.Create(0, false), 0);
    notes.WriteLong(0, 1);
    notes.WriteLong(1, 2);
    notes.WriteString(2, WString(u"first"));
    notes.WriteString(2, WString(u"second"));
    page->ImportNotes(notes);
    EXPECT_FALSE(page->layoutMode);
    // The first note uses the page that is already there and one page is added for the second, so
    // two notes make two pages.
    ASSERT_EQ(page->pageCount, 2);
    EXPECT_EQ(page->currentPageIndex, 1);
    auto* second = dynamic_cast<TestText*>(page->pages[1]->items[0]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text.ToUtf8(), "second");
    EXPECT_TRUE(second->editable);
    // Read again after the import, because the expected rectangle has to follow the area the page
    // has now. For 400 by 300 the text would be {1, 1, 399, 267}.
    const Rect client = page->clientRect;
    EXPECT_EQ(second->rect, (Rect{client.left + 1, client.top + 1, client.right - 1, client.bottom - 33}));

    TestDisplay* display = Add<TestDisplay>(page, {0, 0, 50, 50});
    page->SampleRateChanged(10.0);
    EXPECT_EQ(display->rate, 10.0);
    // Turns away from page 1, which holds the display. The next rate must not reach it, so it
    // keeps 10.
    page->SelectPage(0);  // displays of pages not shown are not told
    page->SampleRateChanged(20.0);
    EXPECT_EQ(display->rate, 10.0);
}

// ---- Through the experiment file ----

TEST_F(Workbook, AnExperimentWithAWorkbookSavesAndOpensWithItsPagesAndItems) {
    DisplayContainer* page = NewWorkbook();
    TestItem* kept = Add(page, {10, 20, 110, 90});
    kept->value = 41;
    TestItem* failing = Add(page, {0, 0, 5, 5});
    failing->failSave = true;  // left out with its rectangle, the save goes on
    page->AddPage();
    Add(page, {30, 30, 60, 60})->value = 42;
    const std::filesystem::path file = scratch.path() / "user" / "book.vx";
    Dm()->SetExperimentPath(WString(file.u16string()));
    // The save answers 0 although one item fails: the failure costs that item and not the file.
    ASSERT_EQ(Dm()->SaveExperiment(), 0);
    ASSERT_TRUE(std::filesystem::exists(file));

    // Destroys the windows first, so that the workbook found after loading can only have come from
    // the file.
    ASSERT_EQ(Dm()->CloseExperiment(false, false, false), 0);
    gt::RunUntilIdle();
    ASSERT_EQ(NextPageWindow(nullptr), nullptr);
    ASSERT_EQ(Dm()->LoadExperiment(WString(file.u16string())), 0);
    gt::RunUntilIdle();
    DisplayContainer* back = NextPageWindow(nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pageCount, 2);
    // One item where there were two. Had the failing item's rectangle stayed in the file, the
    // pairs of rectangle and record would no longer match.
    ASSERT_EQ(back->pages[0]->count, 1);
    EXPECT_EQ(static_cast<TestItem*>(back->pages[0]->items[0])->value, 41);
    EXPECT_EQ(back->pages[0]->items[0]->rect, (Rect{10, 20, 110, 90}));
    ASSERT_EQ(back->pages[1]->count, 1);
    EXPECT_EQ(static_cast<TestItem*>(back->pages[1]->items[0])->value, 42);
    EXPECT_TRUE(back->GetChildFrame()->IsVisible());
}

TEST_F(Workbook, DragFeedbackFollowsTheDisplayUnderThePointerAndADropSelectsIt) {
    DisplayContainer* page = NewWorkbook();
    TestDisplay* first = Add<TestDisplay>(page, {0, 0, 100, 100});
    TestDisplay* second = Add<TestDisplay>(page, {200, 0, 300, 100});
    // A display that receives no updates is passed over as a drop target, even with the pointer
    // right over it.
    second->receivesUpdates = false;  // not a candidate
    EXPECT_EQ(page->DragFeedback(50, 50, 1, nullptr), 0);
    page->DragFeedback(50, 50, 2, nullptr);
    page->DragFeedback(60, 50, 2, nullptr);
    // The display hears 1 once, when it becomes the target, and 2 for movement over it.
    EXPECT_EQ(first->phases, (std::vector<int>{1, 2, 2}));
    page->DragFeedback(250, 50, 2, nullptr);
    // Moving onto the other display ends the first one's turn with a 3, and the second is told
    // nothing.
    EXPECT_EQ(first->phases.back(), 3);
    EXPECT_TRUE(second->phases.empty());
    EXPECT_EQ(page->DragFeedback(250, 50, 4, nullptr), -1);  // no target
    // A drop goes to the display found by the movement before it, so the pointer has to be brought
    // back over the first one.
    page->DragFeedback(50, 50, 2, nullptr);
    EXPECT_EQ(page->DragFeedback(50, 50, 4, nullptr), 1);
    EXPECT_EQ(page->selectionCount, 1);
    EXPECT_EQ(page->selection[0], first);
    // The target is shared by all views and must be cleared by the drop, or the next drag would
    // begin with an old item.
    EXPECT_EQ(CTarvoldView::DropTargetItem(), nullptr);
}

TEST_F(Workbook, TheFrameKeepsTheMinimumSizeItsDisplayAsks) {
    DisplayContainer* window = NewDisplayWindow(1);
    CChildFrame* frame = window->GetChildFrame();
    frame->minTrackWidth = 60;
    frame->minTrackHeight = 20;
    MinMaxInfo info;
    // The frame fills in the structure it is given through the LPARAM. The values set above must
    // arrive as the smallest size the user can drag it to.
    frame->Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.minTrackSize, (platform::Point{60, 20}));
    EXPECT_EQ(frame->GetDisplayTypeIndex(), 1);
    // A workbook frame belongs to no single display type and answers -1.
    EXPECT_EQ(NewWorkbook()->GetChildFrame()->GetDisplayTypeIndex(), -1);
}

TEST_F(Workbook, TheLKeyLinksEveryDisplayToTheMovieAndUnlinksThemAgain) {
    DisplayContainer* page = NewWorkbook();
    TestMovie* movie = Add<TestMovie>(page, {0, 0, 100, 80});
    TestDisplay* left = Add<TestDisplay>(page, {150, 0, 250, 80});
    TestDisplay* below = Add<TestDisplay>(page, {0, 150, 100, 230});
    EXPECT_TRUE(page->HasUnlinkedDisplay());
    page->SelectItem(nullptr, true);
    // With an active item the character would go to that item, so the page gets the L key only
    // when there is none.
    ASSERT_EQ(page->activeItem, nullptr);
    page->Send(WM_CHAR, 'L', 0);
    // The displays are linked in the order in which they lie on the page.
    EXPECT_EQ(movie->linked, (std::vector<WorkbookItem*>{left, below}));
    EXPECT_FALSE(page->HasUnlinkedDisplay());
    page->Invalidate(true);
    page->Update();  // the connectors are drawn in layout mode
    // The two displays lie to the right of the movie and below it, so the connector is drawn in
    // both directions. Nothing is compared here; the drawing just has to run through.
    page->DrawConnector(movie, left);
    page->DrawConnector(movie, below);
    page->Send(WM_CHAR, 'l', 0);
    EXPECT_TRUE(movie->linked.empty());

    // The movie-link mode links the display under the press and ends.
    page->BeginMovieLink(movie);
    // The point is the middle of the left display. It is found because the L key has unlinked it
    // again.
    EXPECT_EQ(page->FindUnlinkedDisplayAt({200, 40}), left);
    Send(page, WM_LBUTTONDOWN, 200, 40, MK_LBUTTON);
    Send(page, WM_LBUTTONUP, 200, 40, 0);
    EXPECT_EQ(movie->linked, (std::vector<WorkbookItem*>{left}));
    // One press ends the mode, so the next click on the page selects as usual and links nothing
    // further.
    EXPECT_EQ(page->linkMovie, nullptr);
    // The same point finds nothing now, as a display that is already linked is no candidate.
    EXPECT_EQ(page->FindUnlinkedDisplayAt({200, 40}), nullptr);
}
