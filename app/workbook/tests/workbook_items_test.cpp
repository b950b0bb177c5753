// The page's text, picture, movie and text-link items on a real workbook window, and printing its pages:
// records, zoom, transparency, rendering at scale, links, the movie's time driving its linked items (with
// the scripted movie player) and the printed page's layout.
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "app/WBMovieItem.h"
#include "app/WBPictureItem.h"
#include "app/WBTextItem.h"
#include "app/WBTextLinkItem.h"
#include "app/WorkbookItemKinds.h"
#include "datamodel/AppearanceManager.h"
#include "platform/bytes.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/movie.h"
#include "platform/gui/print.h"
#include "platform/gui/richedit.h"
#include "platform/text.h"
#include "testsupport/DataManagerDoubles.h"
#include "workbook_fixture.h"

namespace workbook_items_test {

namespace gui = platform::gui;
using platform::Rect;
using workbook_test::TestItem;

// Runs the page's items through their real classes on a workbook window and compares records as
// plain bytes. SaveItem and LoadItem carry an item through an in-memory TaggedFile, while U32,
// Field and Body build the same bytes by hand, so a test can state a record exactly or make one
// that saving would not give. The Items fixture installs the item factory and a scripted movie
// player before a test makes a page. The item factory, the player factory, the tool window
// dialogs, the dialog hook and the print header setting outlive a single call, so a test that
// changes one puts it back or leaves that to TearDown.
std::string SaveItem(WorkbookItem* item) {
    TaggedFile r;
    EXPECT_EQ(r.Create(0, false), 0);
    EXPECT_EQ(item->Save(r), 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = r.ReadAll(&size);
    return all ? std::string(reinterpret_cast<char*>(all.get()), size) : std::string();
}

// Hands back Load's own result instead of expecting 0, because some tests feed it records that
// must be refused. Opening the bytes is expected to work even for those, so a refusal comes from
// the item and not from the file.
int LoadItem(WorkbookItem* item, const std::string& body) {
    TaggedFile r;
    EXPECT_EQ(r.OpenMemory(body.data(), uint32_t(body.size())), 0);
    return item->Load(r, 0);
}

// Writes the lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
// The cast to char keeps just the low 8 bits of each shifted value.
std::string U32(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(i)] = char(v >> (8 * i));
    return b;
}
// A field is an 8-byte head and then its data: 4 bytes of size, 2 of type, 2 of tag, low byte
// first. The size counts the data without the head, so Field(2, 1, U32(77)) is 04 00 00 00, 02 00,
// 01 00, 4D 00 00 00.
std::string Field(uint16_t type, uint16_t tag, const std::string& data) {
    return U32(uint32_t(data.size())) + char(type & 0xFF) + char(type >> 8) + char(tag & 0xFF) + char(tag >> 8) + data;
}
// The length at the front counts itself and the zero byte after it, hence 5 + the fields: an empty
// body states 5, and one holding a single 12-byte field states 17. The same 5 is the start offset
// the tests give FieldTags to get past this head.
std::string Body(const std::string& fields) { return U32(uint32_t(5 + fields.size())) + char(0) + fields; }

// An item that fills its printed rectangle and remembers it.
struct FillItem : TestItem {
    // Passes itself off as a picture, so the page treats it as an item of that kind while the test
    // keeps hold of the drawing.
    FillItem(DisplayContainer* page, const Rect& r) : TestItem(page, r, kPictureItemKind) {}
    int RenderTo(gui::DeviceContext* dc, Rect area) override {
        // The rectangle is noted before drawing, exactly as the printing code passed it.
        targets.push_back(area);
        dc->FillRect(area, gui::Brush::CreateSolid(gui::RGB(0, 0, 255)));
        return 0;
    }
    // Gains one entry per RenderTo call, in call order, so the second print of the same page is
    // found at targets[1].
    std::vector<Rect> targets;
};

// The movie-time dialog answers with a set value.
struct SyncDialogs : testsupport::RefusingToolWindowDialogs {
    // Returning true stands for a confirmed dialog. The answer goes out unchecked, even when
    // negative, so that the movie's own range check is what the test meets.
    bool SyncMovieTime(double& seconds) override {
        seconds = answer;
        return true;
    }
    double answer = 0;
};

// A display that records the times a movie gives it.
struct TimedDisplay : workbook_test::TestDisplay {
    using TestDisplay::TestDisplay;
    // The base class is not called from here or from SetTime, so these two leave behind nothing
    // but the lists below. A value read from controlTime was therefore not written by them.
    void SetTimeControlled(bool on) override { controlled.push_back(on); }
    void SetTime(double t) override { times.push_back(t); }
    // The newest call is at back(), which is valid only once there has been a call; the tests link
    // the display first.
    std::vector<bool> controlled;
    std::vector<double> times;
};

// Swaps the base fixture's item factory for the application's own kinds and gives movies a player
// that needs no real media.
class Items : public workbook_test::Workbook {
protected:
    void SetUp() override {
        Workbook::SetUp();
        // This comes after the base SetUp so that the factory set here is the one in force when a
        // test makes its page.
        SetWorkbookItemFactory(&kinds);
        // The function runs anew for each player asked for, so movies do not share a play
        // position. A test that expects a movie height relies on the 120 given here.
        WBMovieItem::SetPlayerFactory([] { return gui::MakeFakeMovieBackend({160, 120}, 60000); });
    }
    void TearDown() override {
        // The factory is held by WBMovieItem's class and not by an item, so without this it would
        // reach into the next test.
        WBMovieItem::SetPlayerFactory(nullptr);
        Workbook::TearDown();
    }
    DisplayContainer* Page() {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // with a result. After a failure the null pointer still goes back to the caller.
        DisplayContainer* p = NewWorkbook();
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Built around the base fixture's own factory, which as a base member is constructed before
    // this one and destroyed after it.
    WorkbookItemKinds kinds{&factory};
};

// ---- Pictures ----

PBitmap* SolidPicture(int w, int h, std::vector<gui::COLORREF> colours) {
    gui::Bitmap b = gui::Bitmap::Create(w, h, 32);
    // Colours are dealt out along the rows and run on over row ends: in a 40 x 30 picture with 3
    // colours, pixel (0, 1) takes colour 40 % 3 = 1. The list must hold at least one colour, since
    // the index is a remainder by its size.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, colours[size_t(y * w + x) % colours.size()]);
    auto* p = new PBitmap;
    EXPECT_TRUE(p->SetFromBitmap(b, nullptr));
    return p;
}

TEST_F(Items, PictureZoomWorksInIntegersFromTheTopLeft) {
    DisplayContainer* page = Page();
    // The natural size of 3 x 3 matters to the commands that give a fixed percentage: 33128 leads
    // to 3 x 3 and 33131 to 12 x 12, whatever the item measured before.
    const Rect natural{0, 0, 3, 3};
    WBPictureItem item(page, &natural, SolidPicture(3, 3, {gui::RGB(1, 2, 3)}));
    // Commands 33121 to 33124 scale the current size by 110, 200, 90 and 50 percent and drop
    // fractions: a height of 55 becomes 60, not 60.5, and 101 x 51 halves to 50 x 25. The left and
    // top edges stay put in each case. The second row starts from the first row's result, which
    // shows that growing twice builds on the rounded size.
    struct Case {
        Rect from;
        int command;
        Rect to;
    } cases[] = {
        {{10, 20, 110, 70}, 33121, {10, 20, 120, 75}},  // width 100 -> 110
        {{10, 20, 120, 75}, 33121, {10, 20, 131, 80}},  // 110 -> 121
        {{10, 20, 110, 70}, 33122, {10, 20, 210, 120}},
        {{10, 20, 110, 70}, 33123, {10, 20, 100, 65}},
        {{10, 20, 111, 71}, 33124, {10, 20, 60, 45}},
        {{10, 20, 110, 70}, 33125, {10, 20, 10, 20}},  // 25 % of 3 x 3 is 0 x 0
        {{10, 20, 110, 70}, 33128, {10, 20, 13, 23}},
        {{10, 20, 110, 70}, 33131, {10, 20, 22, 32}},
        {{10, 20, 110, 70}, 33140, {10, 20, 110, 70}},  // not a zoom command
    };
    for (const Case& c : cases) {
        // Zoom changes the rectangle in place, so it is set afresh and no case depends on the one
        // before it.
        item.rect = c.from;
        item.Zoom(c.command);
        EXPECT_EQ(item.rect, c.to) << c.command;
    }
}

// The colour of the top-left pixel is the one left out, and it is left out wherever it occurs, not
// just in that corner.
TEST_F(Items, ATransparentPictureShowsThePageThroughItsTopLeftColour) {
    DisplayContainer* page = Page();
    const gui::COLORREF white = gui::RGB(255, 255, 255), red = gui::RGB(255, 0, 0), blue = gui::RGB(0, 0, 255);
    const Rect r{0, 0, 2, 2};
    // The list fills the rows in order: white and red above, red and white below. Drawn on 20 x
    // 20, each picture pixel covers a 10 x 10 block.
    WBPictureItem item(page, &r, SolidPicture(2, 2, {white, red, red, white}));
    // The opaque pass comes second on the same item, so it would also show a transparent drawing
    // that was kept from the first pass.
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent);
        item.transparent = transparent;
        gui::Bitmap target = gui::Bitmap::Create(20, 20, 32);
        gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
        // Blue is not in the picture, so a blue pixel afterwards can only be page showing through.
        dc.FillRect({0, 0, 20, 20}, gui::Brush::CreateSolid(blue));
        item.RenderTo(&dc, {0, 0, 20, 20});
        // The three points lie mid-block: (15, 5) is the upper right red, (5, 5) the top-left
        // white and (15, 15) the lower right white. Red has to stay in both passes.
        EXPECT_EQ(target.GetPixel(15, 5), red);
        EXPECT_EQ(target.GetPixel(5, 5), transparent ? blue : white);
        EXPECT_EQ(target.GetPixel(15, 15), transparent ? blue : white);
    }
}

TEST_F(Items, APictureItemSavesItsPictureNestedAndLoadsItBack) {
    DisplayContainer* page = Page();
    const Rect r{5, 5, 45, 35};
    // The rectangle is exactly as large as the 40 x 30 picture. The colours repeat in threes,
    // which does not divide 40, so neighbouring rows differ and a row shift on loading would be
    // noticed.
    WBPictureItem item(page, &r, SolidPicture(40, 30, {gui::RGB(10, 20, 30), gui::RGB(10, 20, 30), gui::RGB(9, 9, 9)}));
    EXPECT_EQ(item.picture->compressed, 1);  // compressed when made from a bitmap
    item.transparent = true;
    const std::string saved = SaveItem(&item);
    const auto tags =
        workbook_test::FieldTags(reinterpret_cast<const uint8_t*>(saved.data()), uint32_t(saved.size()), 5);
    // The order of the tags counts as well as their presence, because the vectors are compared
    // element by element.
    EXPECT_EQ(tags, (std::vector<uint16_t>{2, 3}));

    // The item starts at 1 x 1 without a picture, so the 40 x 30 found after loading must come
    // from the record.
    const Rect empty{0, 0, 1, 1};
    WBPictureItem back(page, &empty, nullptr);
    ASSERT_EQ(LoadItem(&back, saved), 0);
    EXPECT_TRUE(back.transparent);
    EXPECT_EQ(back.naturalRect, (Rect{0, 0, 40, 30}));
    std::vector<uint8_t> a, b;
    // The pixel rows are compared rather than the stored form, so the check does not depend on how
    // the picture was compressed.
    ASSERT_TRUE(item.picture->GetRows(a));
    ASSERT_TRUE(back.picture->GetRows(b));
    EXPECT_EQ(a, b);

    // The older record: a BMP file in tag 1.
    gui::Bitmap bmp = gui::Bitmap::Create(4, 3, 32);
    bmp.SetPixel(1, 1, gui::RGB(200, 0, 0));
    const std::vector<uint8_t> file = bmp.WriteBmp(24);
    // Body is used here for its length head alone: the BMP file takes the place of the fields.
    const std::string nested = Body(std::string(file.begin(), file.end()));
    WBPictureItem old(page, &empty, nullptr);
    // The field's data is two lead bytes followed by the nested record. Their length is given as 2
    // explicitly because the string is bytes, not text.
    ASSERT_EQ(LoadItem(&old, Body(Field(18, 1, std::string("\xFF\xFE", 2) + nested))), 0);
    EXPECT_EQ(old.naturalRect, (Rect{0, 0, 4, 3}));
    // Neither a nested picture nor a bitmap: refused.
    WBPictureItem none(page, &empty, nullptr);
    // The record itself is well formed and its one field has a tag that a saved picture also uses,
    // so the -1 comes from the absence of a picture and not from damage.
    EXPECT_EQ(LoadItem(&none, Body(Field(0, 2, U32(1)))), -1);
}

// Each file is placed with its corner at (3, 4) and the item takes the picture's pixel size: 7 x 5
// gives {3, 4, 10, 9}, 1 x 1 gives {3, 4, 4, 5} and 16 x 8 gives {3, 4, 19, 12}.
TEST_F(Items, PictureFilesOfTheThreeKindsBecomeItemsAndOthersAreRefused) {
    DisplayContainer* page = Page();
    gui::Bitmap bmp = gui::Bitmap::Create(7, 5, 32);
    const auto bmpPath = scratch.path() / "p.bmp";
    ASSERT_TRUE(bmp.WriteBmpFile(bmpPath.string()));
    // The smallest GIF: one white pixel.
    const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,   0,
                                 0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1,    0,    0x3B};
    const auto gifPath = scratch.path() / "p.gif";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(gifPath, std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
    // A 16 x 8 JPEG: the left half red, the right half blue.
    const unsigned char jpeg[] = {
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04,
        0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07, 0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C,
        0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10,
        0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xFF,
        0xDB, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0D, 0x0B, 0x0D,
        0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
        0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
        0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xFF, 0xC0, 0x00, 0x11,
        0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00,
        0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x07, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x07, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x0C,
        0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x07, 0x48, 0x88, 0xC0, 0x5C, 0xBA, 0x8B, 0xA7,
        0xFF, 0xD9,
    };
    const auto jpegPath = scratch.path() / "p.jpeg";
    // Binary mode matters: the data holds bytes of value 0x0A, which a text stream on Windows
    // would widen to two bytes.
    std::ofstream(jpegPath, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
    const auto txtPath = scratch.path() / "p.jpg";  // named like a picture, holding text
    std::ofstream(txtPath) << "not a picture";
    struct Case {
        std::filesystem::path path;
        Rect rect;
    } cases[] = {{bmpPath, {3, 4, 10, 9}}, {gifPath, {3, 4, 4, 5}}, {jpegPath, {3, 4, 19, 12}}, {txtPath, {}}};
    for (const Case& c : cases) {
        // Starts at 0 for each file, so the text number checked below must have been set by this
        // call.
        unsigned message = 0;
        // The factory returns a bare pointer; holding it here frees the item at the end of each
        // round, including the rounds left by continue.
        std::unique_ptr<WorkbookItem> item(
            kinds.MakePictureFromFile(page, WString(c.path.u16string()), 3, 4, &message));
        // An empty rectangle in the table marks a file that must be refused: no item, and a
        // message number for the user.
        if (c.rect == Rect{}) {
            EXPECT_EQ(item, nullptr);
            EXPECT_EQ(message, unsigned(veltrix_texts::kTextPictureNotRead));
            continue;
        }
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(item->rect, c.rect);
        auto* picture = static_cast<WBPictureItem*>(item.get());
        if (c.path == jpegPath) {  // decoded in its colours, the right way round
            std::unique_ptr<gui::Bitmap> shown = picture->picture->CreateGdiBitmap(nullptr);
            ASSERT_NE(shown, nullptr);
            // Column 2 lies well inside the left 8 columns and 13 well inside the right 8, away
            // from the colour edge. JPEG does not keep colours exactly, hence the limits of 180
            // and 80 instead of equality.
            const gui::COLORREF left = shown->GetPixel(2, 3), right = shown->GetPixel(13, 3);
            EXPECT_GT(gui::GetRValue(left), 180);
            EXPECT_LT(gui::GetBValue(left), 80);
            EXPECT_GT(gui::GetBValue(right), 180);
            EXPECT_LT(gui::GetRValue(right), 80);
        }
        picture->SetVisible(true);  // a screen bitmap while shown
        EXPECT_NE(picture->picture->cachedBitmap, nullptr);
        // Hiding has to drop the screen bitmap again, so that pictures on pages not shown do not
        // hold one.
        picture->SetVisible(false);
        EXPECT_EQ(picture->picture->cachedBitmap, nullptr);
    }
}

// ---- Text ----

std::string Rtf(WBTextItem& item) {
    // The length comes back through n and the bytes are copied before the buffer is freed. A null
    // buffer turns into an empty string.
    uint32_t n = 0;
    std::unique_ptr<char[]> rtf = item.edit->StreamOutRtf(&n);
    return rtf ? std::string(rtf.get(), n) : std::string();
}

TEST_F(Items, ANewTextIsThirteenPointsInTheFaceOfFontTypeEightWithoutBorder) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 200, 80};
    WBTextItem item(page, &r, u"Hello");
    ASSERT_NE(item.edit->Window(), nullptr);
    // 0 to -1 selects the whole text. The size and the character format below are read from the
    // selection, so without this they would describe the caret's place.
    item.edit->SetSel(0, -1);
    EXPECT_EQ(item.edit->GetFontSize(), 13);
    gui::CharFormatA cf;
    item.edit->Window()->Send(gui::EM_GETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
    char16_t face[256] = {};
    // The expected face is asked of the appearance manager rather than written out, so the test
    // holds with whatever font is set for type 8.
    GetAppearanceManager().GetFontFaceName(8, face);
    EXPECT_EQ(std::string(cf.szFaceName), platform::FromWide(face));
    EXPECT_FALSE(item.edit->Window()->GetStyle() & gui::WS_BORDER);
    EXPECT_EQ(item.GetKind(), kTextItemKind);
}

TEST_F(Items, EveryFormatSavesAsRtfAndReloadsByteStable) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 300, 120};
    WBTextItem item(page, &r, u"Small big bold italic under red");
    WBTextEdit& e = *item.edit;
    // Selections run from the first character up to, but not including, the last number: 6 to 9 is
    // "big", 10 to 14 "bold", 15 to 21 "italic", 22 to 27 "under" and 28 to 31 "red". The spaces
    // between keep the plain format.
    e.SetSel(6, 9);
    e.SetFont(28);
    e.SetSel(10, 14);
    e.SetBold(true);
    e.SetSel(15, 21);
    e.SetItalic(true);
    e.SetSel(22, 27);
    e.SetUnderline(true);
    e.SetSel(28, 31);
    // In a colour value red is the lowest byte, so 0x0000FF is full red.
    e.SetColor(0x0000FF);
    e.SetAlignment(1);
    // This range covers "Small", still at the starting size, and "big" at 28 points, so there is
    // no single size to report.
    e.SetSel(0, 9);
    EXPECT_EQ(e.GetFontSize(), 9) << "mixed sizes answer 9";
    // Both saved flags are switched on, so that loading them back as their defaults would fail the
    // checks below.
    item.SetEditable(true);
    e.SetTransparent(true);
    const std::string saved = SaveItem(&item);
    const auto tags =
        workbook_test::FieldTags(reinterpret_cast<const uint8_t*>(saved.data()), uint32_t(saved.size()), 5);
    // The RTF text is tag 8 and its count tag 7, and the text is written first. The exact order
    // matters for the byte comparison at the end.
    EXPECT_EQ(tags, (std::vector<uint16_t>{8, 7, 5, 6}));

    WBTextItem back(page, &r, nullptr);
    ASSERT_EQ(LoadItem(&back, saved), 0);
    EXPECT_TRUE(back.editable);
    EXPECT_TRUE(back.IsTransparent());
    EXPECT_EQ(back.edit->GetAlignment(), 1);
    EXPECT_EQ(Rtf(back), Rtf(item));
    // Saving the loaded item must give the first record again. This goes further than comparing
    // the RTF, since it takes in the count, the flags and the order of the fields.
    EXPECT_EQ(SaveItem(&back), saved);
}

// The count in tag 7 is stated too small, far too large and right. In each case the text must be
// taken at the length of its own field, so the count can neither cut it short nor make it read too
// far.
TEST_F(Items, TheRtfFieldIsReadWholeWhateverItsCountSays) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 300, 120};
    const std::string text(5000, 'x');
    // The space after \ansi ends that control word and is not part of the text, so the text is
    // exactly 5000 characters.
    const std::string rtf = "{\\rtf1\\ansi " + text + "}";
    for (uint32_t stated : {3u, 0xFFFFFFFFu, uint32_t(rtf.size())}) {
        WBTextItem item(page, &r, nullptr);
        ASSERT_EQ(LoadItem(&item, Body(Field(9, 8, rtf) + Field(3, 7, U32(stated)))), 0);
        EXPECT_EQ(item.edit->GetTextLength(), 5000) << stated;
    }
}

TEST_F(Items, OlderTextRecordsLoadAtTheirSizeCodeWithOneAlignment) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 300, 120};
    // One byte stands for each character here, so the 12 bytes load as 12 characters; the accented
    // letter must not be lost or become two.
    const std::string text = "Caf\xE9 au lait";  // ANSI text
    // Indexed by code - 1: codes 1 to 4 give 9, 13, 18 and 28 points, and 5, which is past the
    // known sizes, falls back to 9.
    const int expected[] = {9, 13, 18, 28, 9};
    for (int code = 1; code <= 5; ++code) {
        WBTextItem item(page, &r, nullptr);
        // In this older form tag 1 is the text's length, tag 3 the alignment, tag 4 the size code
        // and tag 2 the text itself. The text comes last, after the values that describe it.
        const std::string body = Body(Field(3, 1, U32(uint32_t(text.size()))) + Field(2, 3, U32(2)) +
                                      Field(2, 4, U32(uint32_t(code))) + Field(9, 2, text));
        ASSERT_EQ(LoadItem(&item, body), 0);
        item.edit->SetSel(0, -1);
        EXPECT_EQ(item.edit->GetFontSize(), expected[code - 1]) << code;
        EXPECT_EQ(item.edit->GetAlignment(), 2);
        EXPECT_EQ(item.edit->GetTextLength(), 12);
    }
    // A record of neither form answers the older tags' error.
    WBTextItem none(page, &r, nullptr);
    EXPECT_NE(LoadItem(&none, Body(Field(0, 5, U32(1)))), 0);
}

// Drawing into a rectangle of another height scales the letters by the ratio of the heights. That
// work must not show in the item's own text.
TEST_F(Items, RenderingAtTwiceTheHeightDoublesEveryRunAndLeavesTheItemAsItWas) {
    DisplayContainer* page = Page();
    const Rect r{0, 0, 200, 50};
    WBTextItem item(page, &r, u"abcdef");
    item.edit->SetSel(3, 6);
    item.edit->SetFont(28);
    const std::string before = Rtf(item);
    // Each call starts from a new copy filled with the original RTF, so the second scaling does
    // not build on the first.
    auto sizesAt = [&](int height) {
        WBTextItem copy(page, &r, nullptr);
        copy.edit->StreamInRtf(before.c_str());
        copy.ScaleRuns(96, height, r.Height());
        std::vector<int> s;
        for (int i = 0; i < 6; ++i) s.push_back(copy.edit->CharSize(i));
        return s;
    };
    const std::vector<int> once = sizesAt(50), twice = sizesAt(100);
    // 13 points are 260 twips, and 260 x 96 / 72 = 346.67 is cut to 346; 28 points are 560 twips
    // and give 746.
    EXPECT_EQ(once, (std::vector<int>{346, 346, 346, 746, 746, 746}));  // twips x 96 / 72
    // The doubling is exact, 692 for 346, so the height ratio applies after the fraction has been
    // dropped. Scaling first would give 260 x 2 x 96 / 72 = 693.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(twice[i], 2 * once[i]);

    gui::Bitmap target = gui::Bitmap::Create(400, 200, 32);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
    dc.FillRect({0, 0, 400, 200}, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    // The target is 100 high against the item's 50, so this call really has to scale.
    EXPECT_EQ(item.RenderTo(&dc, {0, 0, 400, 100}), 0);
    // Comparing the full RTF shows that neither the sizes nor any other format of the item were
    // changed by drawing.
    EXPECT_EQ(Rtf(item), before);
    // Both loops test this flag, so the search ends at the first pixel that is not white. It
    // covers the 100 rows that were drawn into, not the whole bitmap.
    bool ink = false;
    for (int y = 0; y < 100 && !ink; ++y)
        for (int x = 0; x < 400 && !ink; ++x) ink = target.GetPixel(x, y) != gui::RGB(255, 255, 255);
    EXPECT_TRUE(ink);
}

TEST_F(Items, EditCommandsNeedLayoutModeOrAnEditableItemAndLinkedTextTakesNoTyping) {
    DisplayContainer* page = Page();
    // Outside layout mode the item's editable flag alone decides whether an edit command is
    // carried out.
    page->LeaveLayoutMode();
    const Rect r{10, 10, 300, 120};
    WBTextItem item(page, &r, u"keep");
    // Cleared after the item is made, so the checks below see just what the commands do.
    Dm()->ClearModified();
    item.EditCommand(kEditSelectAll);
    item.EditCommand(kEditClear);
    // All 4 characters of "keep" remain: both commands were ignored, and an ignored command must
    // not mark the experiment as changed either.
    EXPECT_EQ(item.edit->GetTextLength(), 4);
    EXPECT_FALSE(Dm()->IsModified());
    item.SetEditable(true);
    item.EditCommand(kEditSelectAll);
    EXPECT_TRUE(item.edit->HasSelection());
    EXPECT_FALSE(Dm()->IsModified()) << "a selection is no change";

    // Typing reaches the text only while editing and not through a link; what reaches it is a change.
    item.edit->SetSel(4, 4);
    item.edit->SetEditing(true);
    // Editing is already on, so the link alone is what keeps the first character out. Once it is
    // taken away the same key message goes through and the length grows from 4 to 5.
    item.edit->SetLinkedValue(true);
    item.edit->Window()->Send(gui::WM_CHAR, u'!');
    EXPECT_EQ(item.edit->GetTextLength(), 4);
    EXPECT_FALSE(Dm()->IsModified());
    item.edit->SetLinkedValue(false);
    item.edit->Window()->Send(gui::WM_CHAR, u'!');
    EXPECT_EQ(item.edit->GetTextLength(), 5);
    EXPECT_TRUE(Dm()->IsModified());
}

// What the person does to a note's text (typing, erasing, pasting, cutting, undoing, formatting) and to its
// saved flags (Editable, Transparent) counts as a change of the experiment, in layout mode or in an editable
// note outside it; what the program does to the text by itself (loading it, setting it, rendering it at another
// scale, showing a linked value) and what only looks (a selection, a copy) does not.
TEST_F(Items, WhatThePersonDoesToANoteCountsAsAChangeAndWhatTheProgramDoesDoesNot) {
    // One action on a note and whether it must count as a change. The action gets a note that is
    // already placed and an experiment marked as unchanged.
    struct Row {
        const char* what;
        bool counts;
        std::function<void(WBTextItem&)> act;
    };
    // Editing is switched on first because a note does not take typed characters otherwise.
    auto type = [](WBTextItem& t, char16_t ch) {
        t.edit->SetEditing(true);
        t.edit->Window()->Send(gui::WM_CHAR, ch);
    };
    const std::vector<Row> rows = {
        {"loaded from its record", false,
         [](WBTextItem& t) {
             // The source borrows the note's page and rectangle and lives only for this action; it
             // is there to produce a genuine record.
             WBTextItem source(t.container, &t.rect, u"from the file");
             EXPECT_EQ(LoadItem(&t, SaveItem(&source)), 0);
         }},
        {"its text set", false, [](WBTextItem& t) { t.SetText(WString(u"set")); }},
        {"rendered at twice its size", false,
         [](WBTextItem& t) {
             gui::Bitmap target = gui::Bitmap::Create(400, 200, 32);
             gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
             t.RenderTo(&dc, {0, 0, 400, 100});
         }},
        {"a linked value shown", false, [](WBTextItem& t) { t.edit->SetLinkedValue(true); }},
        {"selected and copied", false,
         [](WBTextItem& t) {
             t.edit->SetSel(0, 3);
             // The command is sent by its menu number, so the check covers the same path as a
             // choice from the menu.
             t.edit->OnCommand(57634);
         }},
        {"typed", true, [type](WBTextItem& t) { type(t, u'x'); }},
        {"erased with Backspace", true,
         [](WBTextItem& t) {
             t.edit->SetEditing(true);
             // The caret stands after the fourth character of "a note", so there is something in
             // front of it to erase.
             t.edit->SetSel(4, 4);
             t.edit->Window()->Send(gui::WM_CHAR, 8);  // the character the Backspace key makes
         }},
        {"cut", true,
         [](WBTextItem& t) {
             t.edit->SetSel(0, 3);
             t.edit->OnCommand(57635);
         }},
        {"pasted", true,
         [](WBTextItem& t) {
             // The row fills the clipboard itself, so it does not rely on the copy or cut made by
             // an earlier row. The caret is then moved so that the paste adds text instead of
             // replacing the selection.
             t.edit->SetSel(0, 3);
             t.edit->Copy();
             t.edit->SetSel(4, 4);
             t.edit->OnCommand(57637);
         }},
        {"undone", true,
         [this, type](WBTextItem& t) {
             type(t, u'x');
             // Typing already counts as a change. Clearing the mark in between leaves the undo as
             // the only thing that can set it again.
             Dm()->ClearModified();
             t.edit->OnCommand(57643);
         }},
        {"made large", true,
         [](WBTextItem& t) {
             t.edit->SetSel(0, 3);
             t.edit->OnCommand(33002);
         }},
        {"made bold", true,
         [](WBTextItem& t) {
             t.edit->SetSel(0, 3);
             t.edit->OnCommand(33010);
         }},
        {"coloured", true,
         [](WBTextItem& t) {
             t.edit->SetSel(0, 3);
             t.edit->OnCommand(33023);
         }},
        {"centred", true, [](WBTextItem& t) { t.edit->OnCommand(33041); }},
        {"made editable", true, [](WBTextItem& t) { t.edit->OnCommand(32971); }},
        {"made transparent", true, [](WBTextItem& t) { t.edit->OnCommand(32972); }},
    };
    // The 16 rows run once in each mode, each with a new page and note, so no action sees the text
    // or undo history of another.
    for (bool layout : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (layout ? " in layout mode" : " in an editable note"));
            DisplayContainer* page = Page();
            if (!layout) page->LeaveLayoutMode();
            auto* note = new WBTextItem(page, nullptr, u"a note");
            ASSERT_TRUE(page->PlaceNewItem(note));
            // The rectangle is written straight into the field after the note has been placed, so
            // OnResized is called to let the note follow its new size.
            note->rect = {10, 10, 300, 120};
            note->OnResized();
            // This must come before the mark is cleared, because making a note editable is itself
            // a change. It also means that in this mode command 32971 arrives at a note that is
            // already editable, and still has to count.
            if (!layout) note->SetEditable(true);
            Dm()->ClearModified();
            row.act(*note);
            EXPECT_EQ(Dm()->IsModified(), row.counts);
        }
    }
}

// Works on the two words of "one two": the first takes the character formats, the second shows
// that they stayed within the selection, while the alignment reaches both.
TEST_F(Items, TheTextMenusCommandsFormatTheSelectionAndItsLayoutEntriesGoOutsideLayoutMode) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 300, 120};
    WBTextItem item(page, &r, u"one two");
    WBTextEdit& e = *item.edit;
    e.SetSel(0, 3);
    e.OnCommand(33002);  // 18 points
    e.OnCommand(33010);  // bold
    e.OnCommand(33023);  // the fourth colour: 0x0000FF
    e.OnCommand(33042);  // right-aligned, the whole text
    EXPECT_EQ(e.GetFontSize(), 18);
    EXPECT_TRUE(e.IsBold());
    gui::CharFormatA cf;
    e.Window()->Send(gui::EM_GETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
    EXPECT_EQ(cf.crTextColor, 0x0000FFu);
    // The second word, 4 to 7, keeps 13 points and no bold, yet answers alignment 2, which was set
    // while only the first word was selected.
    e.SetSel(4, 7);
    EXPECT_EQ(e.GetFontSize(), 13);
    EXPECT_FALSE(e.IsBold());
    EXPECT_EQ(e.GetAlignment(), 2);
    e.SetSel(0, 3);
    e.OnCommand(33010);  // bold again: off
    EXPECT_FALSE(e.IsBold());
    // An empty selection is needed here, because the menu check below expects Copy to be grey.
    e.SetSel(0, 0);

    auto menuState = [&](bool layout) {
        if (layout)
            page->EnterLayoutMode();
        else
            page->LeaveLayoutMode();
        // The menu is loaded anew each time, since preparing it outside layout mode takes entries
        // out that must be there again in layout mode.
        gui::Menu menu = gui::Menu::Load(LanguageResources::Instance().GetLanguageModule(), WBTextEdit::kContextMenu);
        gui::Menu popup = menu.GetSubMenu(0);
        e.OnInitMenuPopup(popup);
        return popup;
    };
    gui::Menu outside = menuState(false);
    // The two layout entries are gone and not just grey: asking for their state gives the answer
    // for an entry that does not exist.
    EXPECT_EQ(outside.GetMenuState(32971, gui::MF_BYCOMMAND), gui::kMenuNoItem);
    EXPECT_EQ(outside.GetMenuState(33142, gui::MF_BYCOMMAND), gui::kMenuNoItem);
    EXPECT_NE(outside.GetMenuState(57634, gui::MF_BYCOMMAND) & gui::MF_GRAYED, 0u);  // copy needs a selection
    gui::Menu inside = menuState(true);
    EXPECT_NE(inside.GetMenuState(32971, gui::MF_BYCOMMAND), gui::kMenuNoItem);
    item.SetEditable(true);
    // The popup shows the flags as they were when it was prepared, so it has to be built again
    // after the note becomes editable.
    inside = menuState(true);
    EXPECT_NE(inside.GetMenuState(32971, gui::MF_BYCOMMAND) & gui::MF_CHECKED, 0u);
    EXPECT_NE(inside.GetMenuState(32972, gui::MF_BYCOMMAND) & gui::MF_GRAYED, 0u);  // greyed while editable
}

// There is one text object for both places. While the link is visible it lends the text its own
// rectangle, and the text keeps its real one in savedRect for the way back.
TEST_F(Items, ALinkShowsItsTextOnTheLinksPageAndPutsItBack) {
    DisplayContainer* page = Page();
    auto* text = new WBTextItem(page, nullptr, u"shared");
    text->rect = {10, 10, 110, 60};
    ASSERT_TRUE(page->PlaceNewItem(text));
    page->AddPage();
    auto* link = new WBTextLinkItem(page, Rect{200, 100, 300, 140}, nullptr);
    // The link stores the text's id, which can be saved; ResolveLinks turns it into the object.
    link->linkedId = text->id;
    ASSERT_TRUE(page->PlaceNewItem(link));
    link->ResolveLinks();
    ASSERT_EQ(link->LinkedText(), text);

    // Pages count from 0 here, so this is the second page, the one the link was placed on.
    page->SelectPage(1);
    link->SetVisible(true);
    EXPECT_EQ(text->rect, (Rect{200, 100, 300, 140}));
    EXPECT_EQ(text->savedRect, (Rect{10, 10, 110, 60}));
    // Marked as a linked value, the text takes no typing while it is shown in the link's place.
    EXPECT_TRUE(text->edit->linkedValue);
    link->SetVisible(false);
    EXPECT_EQ(text->rect, (Rect{10, 10, 110, 60}));
    // An empty savedRect means that no link is showing the text; it has to be cleared together
    // with putting the rectangle back.
    EXPECT_EQ(text->savedRect, Rect{});
    // Its record is the text's id only; an id that is not found links nothing.
    EXPECT_EQ(SaveItem(link), Body(Field(2, 1, U32(uint32_t(text->id)))));
    WBTextLinkItem lost(page, Rect{0, 0, 5, 5}, nullptr);
    // Loading succeeds even though the id belongs to no item, because the id is looked up in
    // ResolveLinks and not while the record is read.
    ASSERT_EQ(LoadItem(&lost, Body(Field(2, 1, U32(999999)))), 0);
    lost.ResolveLinks();
    EXPECT_EQ(lost.LinkedText(), nullptr);
    lost.SetVisible(true);  // shows nothing, moves nothing
}

// ---- Movies ----

std::filesystem::path MakeMovieFile(const std::filesystem::path& at) {
    // The directory is made first, as opening the stream would fail without it. The content need
    // not be a movie, since the scripted player stands in for a real one.
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at) << "movie";
    return at;
}

// A display's time is the movie's time less the offset, and not below 0. The first link sets the
// offset to the time then showing, so the data begin at that frame.
TEST_F(Items, TheMovieDrivesItsLinkedDisplaysFromTheFirstLinkAndTheSynchronisedOffset) {
    DisplayContainer* page = Page();
    const auto file = MakeMovieFile(scratch.path() / "m" / "clip.mov");
    auto* movie = new WBMovieItem(page, nullptr, WString(file.u16string()));
    ASSERT_TRUE(page->PlaceNewItem(movie));
    ASSERT_NE(movie->movie, nullptr);
    auto* a = new TimedDisplay(page, Rect{300, 10, 400, 100});
    auto* b = new TimedDisplay(page, Rect{300, 110, 400, 200});
    page->PlaceNewItem(a);
    page->PlaceNewItem(b);
    movie->SetVisible(true);
    movie->movie->GoToTime(4 * gui::Movie::kTimeScale);  // the frame at 4 s shows
    // The tick lets the item take in the new position before a link reads it.
    movie->Tick();
    movie->Link(a);
    EXPECT_DOUBLE_EQ(movie->timeOffset, 4.0);
    // 4 s shown less the offset of 4 s is data time 0.
    EXPECT_EQ(a->times.back(), 0.0);
    EXPECT_EQ(a->controlled, std::vector<bool>{true});
    // 2 s less 4 s would be -2, which is held at 0 since the data have no earlier time.
    movie->movie->GoToTime(2 * gui::Movie::kTimeScale);  // before the offset: data time 0
    movie->Tick();
    EXPECT_EQ(a->times.back(), 0.0);
    movie->Link(b);  // a further link keeps the offset
    EXPECT_DOUBLE_EQ(movie->timeOffset, 4.0);

    // Synchronise 2.5 s while 10 s shows: offset 7.5, applied on the next tick without movement.
    SyncDialogs dialogs;
    dialogs.answer = 2.5;
    Dm()->SetToolWindows(&dialogs);
    movie->movie->GoToTime(10 * gui::Movie::kTimeScale);
    movie->Tick();
    // The number of reports so far is kept, to show that the next tick sends exactly one more
    // although the movie has not moved.
    const size_t seen = a->times.size();
    movie->OnMovieCommand(kMovieSynchronise);
    // The picture at 10 s is declared to be data time 2.5 s, so the offset becomes 10 - 2.5 = 7.5.
    EXPECT_DOUBLE_EQ(movie->timeOffset, 7.5);
    movie->Tick();
    ASSERT_EQ(a->times.size(), seen + 1);
    EXPECT_DOUBLE_EQ(a->times.back(), 2.5);
    // This reads the time held by the item itself, since the recording SetTime does not pass its
    // value on to the base class.
    EXPECT_DOUBLE_EQ(b->controlTime, 2.5);
    dialogs.answer = -1;  // below 0 changes nothing
    movie->OnMovieCommand(kMovieSynchronise);
    EXPECT_DOUBLE_EQ(movie->timeOffset, 7.5);
    // The dialogs object is local to this test, so the manager must let go of it before the
    // function ends.
    Dm()->SetToolWindows(nullptr);

    bool enabled = false, checked = false;
    movie->GetCommandState(kMovieUnlinkAll, &enabled, &checked);
    EXPECT_TRUE(enabled);
    movie->OnMovieCommand(kMovieUnlinkAll);
    // Unlinking must tell the display that it no longer follows the movie, besides dropping it
    // from the movie's list.
    EXPECT_EQ(a->controlled.back(), false);
    EXPECT_FALSE(movie->HasLinkedItems());
}

TEST_F(Items, TheMovieRecordKeepsPathNameLinksOffsetAndFlagsInOrder) {
    DisplayContainer* page = Page();
    const auto file = MakeMovieFile(scratch.path() / "m" / "clip.mov");
    WBMovieItem movie(page, nullptr, WString(file.u16string()));
    auto* a = new TimedDisplay(page, Rect{300, 10, 400, 100});
    auto* b = new TimedDisplay(page, Rect{300, 110, 400, 200});
    page->PlaceNewItem(a);
    page->PlaceNewItem(b);
    movie.Link(a);
    movie.Link(b);
    // Set after the links are made, because the first link writes the offset itself.
    movie.timeOffset = 1.5;
    movie.autoPlay = true;
    const std::string saved = SaveItem(&movie);
    // Text fields hold UTF-16 with the closing zero counted in: "clip.mov" has 8 characters and
    // takes (8 + 1) x 2 = 18 bytes.
    auto text = [](const std::u16string& t) {
        return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * 2);
    };
    const double offset = 1.5;
    // The order is path, bare name, one tag 2 field for each link in the order linked, the offset
    // as the 8 bytes of a double, then the autoplay and controller flags. The tags are not in
    // rising order, since the name's tag 4 comes second.
    const std::string expect = Body(Field(10, 1, text(file.u16string())) + Field(10, 4, text(u"clip.mov")) +
                                    Field(2, 2, U32(uint32_t(a->id))) + Field(2, 2, U32(uint32_t(b->id))) +
                                    Field(7, 3, std::string(reinterpret_cast<const char*>(&offset), 8)) +
                                    Field(0, 5, U32(1)) + Field(0, 6, U32(1)));
    EXPECT_EQ(saved, expect);
    // Loaded, its links come back once the window has loaded.
    WBMovieItem back(page, nullptr, WString());
    ASSERT_EQ(LoadItem(&back, saved), 0);
    EXPECT_TRUE(back.autoPlay);
    EXPECT_DOUBLE_EQ(back.timeOffset, 1.5);
    // Loading by itself keeps only the ids. The pointers appear here, in the order in which the
    // links were saved.
    back.ResolveLinks();
    EXPECT_EQ(back.linkedItems, (std::vector<WorkbookItem*>{a, b}));
    EXPECT_EQ(a->times.back(), 0.0);
}

// Editing, the read-only style and the border follow from whether the item is active together with
// the mode or its editable flag.
TEST_F(Items, ATextInLayoutModeIsEditedWhenActiveAndOutsideOnlyWhenEditable) {
    DisplayContainer* page = Page();
    const Rect r{10, 10, 300, 120};
    WBTextItem item(page, &r, u"abc");
    auto readOnly = [&] { return item.edit->Window()->GetStyle() & gui::ES_READONLY; };
    page->EnterLayoutMode();
    item.SetActive(true);
    EXPECT_TRUE(item.edit->editing);
    EXPECT_FALSE(readOnly());
    EXPECT_TRUE(item.edit->Window()->GetStyle() & gui::WS_BORDER);
    item.SetActive(false);
    EXPECT_FALSE(item.edit->editing);
    // The style of the window is checked as well as the item's own flag, since it is the style
    // that makes the control refuse typing.
    EXPECT_TRUE(readOnly());
    page->LeaveLayoutMode();
    item.SetActive(true);
    EXPECT_FALSE(item.edit->editing);
    item.SetEditable(true);
    // Activated again after the flag is set, so that the item decides anew whether to edit.
    item.SetActive(true);
    EXPECT_TRUE(item.edit->editing);
    EXPECT_FALSE(readOnly());
}

// Insert > Movie... with a picture at the cascade place: the movie, a window of its own above the page's
// drawing, goes beside the picture, not over it; a second one goes where it covers neither.
TEST_F(Items, ANewMovieIsNotPlacedOverAPicture) {
    // Makes the movie at exactly the place it is asked for, with the placeholder size, so a free
    // place can only have been chosen by the page.
    struct MovieFactory : workbook_test::TestFactory {
        WorkbookItem* MakeMovie(DisplayContainer* page, const WString& path, int x, int y) override {
            const Rect r{x, y, x + WBMovieItem::kPlaceholderWidth, y + WBMovieItem::kPlaceholderHeight};
            return new WBMovieItem(page, &r, path);
        }
    } movies;
    SetWorkbookItemFactory(&movies);
    DisplayContainer* page = Page();
    auto* picture = new TestItem(page, Rect{page->cascadeX, page->cascadeY, page->cascadeX + 200, page->cascadeY + 150},
                                 kPictureItemKind);
    ASSERT_TRUE(page->PlaceNewItem(picture));
    // The picture was put down directly, so the cascade is moved on by hand, as if the place had
    // been used in the ordinary way.
    page->NextCascadePosition();
    const auto file = MakeMovieFile(scratch.path() / "m" / "clip.mov");
    for (int n = 0; n < 2; ++n) ASSERT_EQ(page->AddMovie(WString(file.u16string())), 0);
    // The local factory is taken out before the assertions, because a failing one returns at once
    // and would leave a pointer to a destroyed object.
    SetWorkbookItemFactory(&factory);
    ASSERT_EQ(page->currentPage->count, 3);
    // Compares the pairs 0-1, 0-2 and 1-2. The comparisons are strict, so items that share an edge
    // do not count as overlapping.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const Rect& ra = page->currentPage->items[a]->rect;
            const Rect& rb = page->currentPage->items[b]->rect;
            EXPECT_FALSE(ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom)
                << a << " meets " << b;
        }
    auto* movie = dynamic_cast<WBMovieItem*>(page->currentPage->items[1]);
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->movie, nullptr);
    // The player has a box of its own, so moving the item to a free place is not enough unless the
    // box is moved too.
    EXPECT_EQ(movie->movie->GetBox().left, movie->rect.left);  // the movie's window went with the item
    EXPECT_EQ(movie->movie->GetBox().top, movie->rect.top);
}

TEST_F(Items, WithTheControllerHiddenClicksTogglePlay) {
    DisplayContainer* page = Page();
    const auto file = MakeMovieFile(scratch.path() / "m" / "clip.mov");
    WBMovieItem movie(page, nullptr, WString(file.u16string()));
    ASSERT_NE(movie.movie, nullptr);
    // The command switches the controller from shown to hidden. The item then keeps the 120 rows
    // of the scripted picture less 1, which is 119.
    movie.OnMovieCommand(kMovieController);
    EXPECT_FALSE(movie.controllerVisible);
    EXPECT_EQ(movie.rect.Height(), 120 - 1);
    // The point is taken from the item's rectangle after the controller is hidden, so that it lies
    // inside the smaller item.
    MouseEvent click{movie.rect.left + 5, movie.rect.top + 5, 0};
    EXPECT_TRUE(movie.OnButtonDown(click));
    EXPECT_TRUE(movie.movie->IsPlaying());
    movie.OnButtonDown(click);
    EXPECT_FALSE(movie.movie->IsPlaying());
}

TEST_F(Items, AMovieThatMovedBesideTheExperimentFileIsFoundThereByItsNameOnly) {
    DisplayContainer* page = Page();
    // This directory is never made, so the stored path cannot be opened and the item has to look
    // elsewhere.
    const auto old = scratch.path() / "gone" / "clip.mov";
    const auto beside = MakeMovieFile(scratch.path() / "exp" / "clip.mov");
    Dm()->SetExperimentPath(WString((scratch.path() / "exp" / "run.vx").u16string()));
    // The second path is written with backslashes and a "..", so it must be cut at either kind of
    // separator and nothing but the last part joined to the experiment's directory.
    for (const std::u16string& stored : {old.u16string(), std::u16string(u"C:\\old\\..\\clip.mov")}) {
        const std::string body =
            Body(Field(10, 1, std::string(reinterpret_cast<const char*>(stored.c_str()), (stored.size() + 1) * 2)) +
                 Field(2, 2, U32(77)) + Field(7, 3, std::string(8, '\0')) + Field(0, 5, U32(0)) + Field(0, 6, U32(1)));
        WBMovieItem movie(page, nullptr, WString());
        ASSERT_EQ(LoadItem(&movie, body), 0);
        ASSERT_NE(movie.movie, nullptr);
        EXPECT_EQ(std::filesystem::path(movie.moviePath.ToU16()), beside);
        // The id is kept even though no such item exists; it is judged only when the links are
        // resolved.
        EXPECT_EQ(movie.pendingLinkIds, std::vector<int>{77});
        movie.ResolveLinks();  // no item 77: dropped
        EXPECT_TRUE(movie.linkedItems.empty());
    }
}

TEST_F(Items, WithoutAPlayerAMovieIsAPlaceholderThatKeepsItsPath) {
    // Replaces the fixture's player with one that yields null. It must happen before the item is
    // made, because the item asks for a player while it is built; TearDown clears it.
    WBMovieItem::SetPlayerFactory([] { return std::unique_ptr<gui::MovieBackend>(); });
    DisplayContainer* page = Page();
    const Rect at{30, 40, 31, 41};
    WBMovieItem movie(page, &at, WString(u"/nowhere/clip.mov"));
    EXPECT_FALSE(movie.playerAvailable);
    // The 1 x 1 rectangle grows to the placeholder's 200 x 100 from the same corner: 30 + 200 =
    // 230 and 40 + 100 = 140.
    EXPECT_EQ(movie.rect, (Rect{30, 40, 230, 140}));
    EXPECT_EQ(movie.movieHeight, 100);
    EXPECT_FALSE(movie.HasSizeHandles());
    // No result is checked; painting must simply get through without a player to ask.
    movie.Paint(movie.rect);
}

// Opened where no player exists, the movie keeps its links, offset and flags: saving it writes its
// record back byte for byte.
TEST_F(Items, WithoutAPlayerAMovieRecordSavesBackUnchanged) {
    WBMovieItem::SetPlayerFactory([] { return std::unique_ptr<gui::MovieBackend>(); });
    DisplayContainer* page = Page();
    auto* a = new TimedDisplay(page, Rect{300, 10, 400, 100});
    ASSERT_TRUE(page->PlaceNewItem(a));
    const std::u16string path = u"/elsewhere/clip.mov";
    auto text = [](const std::u16string& t) {
        return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * 2);
    };
    // The offset differs from 0, and the flags below differ from each other, so a value lost or
    // swapped on loading would show.
    const double offset = 2.25;
    const std::string stored =
        Body(Field(10, 1, text(path)) + Field(10, 4, text(u"clip.mov")) + Field(2, 2, U32(uint32_t(a->id))) +
             Field(7, 3, std::string(reinterpret_cast<const char*>(&offset), 8)) + Field(0, 5, U32(1)) +
             Field(0, 6, U32(0)));
    WBMovieItem movie(page, nullptr, WString());
    ASSERT_FALSE(movie.playerAvailable);
    ASSERT_EQ(LoadItem(&movie, stored), 0);
    EXPECT_EQ(movie.pendingLinkIds, std::vector<int>{a->id});
    // The links must resolve without a player too, since the saved ids are expected again in the
    // record below.
    movie.ResolveLinks();
    EXPECT_EQ(movie.linkedItems, std::vector<WorkbookItem*>{a});
    EXPECT_DOUBLE_EQ(movie.timeOffset, 2.25);
    EXPECT_TRUE(movie.autoPlay);
    EXPECT_FALSE(movie.controllerVisible);
    // The stored bytes were put together by hand, so this also holds the writer to the same field
    // order and sizes.
    EXPECT_EQ(SaveItem(&movie), stored);
}

// ---- Printing ----

TEST_F(Items, PageTwoOfThreePrintsItsItemsWithTheHeaderAndTheFooter) {
    DisplayContainer* page = Page();
    // With this shape the drawing fits the paper's width and leaves height to spare, so its
    // position can move up or down.
    page->clientRect = {0, 0, 400, 200};  // twice as wide as high
    // A page that is added becomes the current one, so the item lands on page 2. The third page is
    // added after it and stays empty.
    page->AddPage();
    auto* item = new FillItem(page, Rect{0, 0, 400, 200});
    ASSERT_TRUE(page->PlaceNewItem(item));
    page->AddPage();
    ASSERT_EQ(page->pageCount, 3);
    gui::DeviceContext dc = gui::CreatePrinterDC(false);
    // Turns millimetres into points, 72 to the 25.4 mm inch, in whole numbers: 210 mm would give
    // 210 x 720 / 254 = 595.
    const int W = dc.GetDeviceCaps(gui::HORZSIZE) * 720 / 254;
    gui::PrintInfo info;
    // Printed pages count from 1, unlike the index that SelectPage takes.
    info.curPage = 2;
    CTarvoldView::PrintHeaderSetting() = true;
    // The result is dropped on purpose: whatever the context already held must not be mixed with
    // the sheet taken after OnPrint.
    gui::TakePrinterPage(dc);
    page->OnPrint(dc, &info);
    gui::Bitmap sheet = gui::TakePrinterPage(dc);
    ASSERT_EQ(item->targets.size(), 1u);
    // 90 points are left over for the two side margins, 45 on each side, so a 595 point sheet
    // gives a drawing 505 wide.
    EXPECT_EQ(item->targets[0].Width(), W - 90);
    // Ink in the header band (top) and the footer band (bottom) of the sheet.
    auto inkIn = [&](int y0, int y1) {
        // Looks for pure black and tries every second column, which is enough to meet lettering.
        // The item is filled in blue and so cannot be mistaken for it.
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < sheet.Width(); x += 2)
                if (sheet.GetPixel(x, y) == gui::RGB(0, 0, 0)) return true;
        return false;
    };
    const int H = sheet.Height();
    // The bands are given as parts of a sheet 842 units high and scaled to the bitmap: 30 to 80
    // for the header, 790 to 842 for the footer.
    EXPECT_TRUE(inkIn(H * 30 / 842, H * 80 / 842));
    EXPECT_TRUE(inkIn(H * 790 / 842, H * 842 / 842));
    // Without the header the page starts lower down no more: it is centred on the whole height.
    CTarvoldView::PrintHeaderSetting() = false;
    page->OnPrint(dc, &info);
    // The second print is at targets[1]. It has to start higher up than with the header but keep
    // its width, as the header takes height only.
    EXPECT_LT(item->targets[1].top, item->targets[0].top);
    EXPECT_EQ(item->targets[1].Width(), W - 90);
    // The setting is shared by all views, so later tests would print without a header if it stayed
    // off.
    CTarvoldView::PrintHeaderSetting() = true;
}

TEST_F(Items, TextItemsPrintTheirTextAfterTheDisplayFontsAreMeasured) {
    // Printing measures the display fonts on the printer context first, which leaves it aligned for
    // base-line text; the text items still print their text inside their own rectangles.
    DisplayContainer* page = Page();
    page->clientRect = {0, 0, 400, 300};
    const Rect r{20, 20, 220, 120};
    auto* text = new WBTextItem(page, &r, u"Temperature of the left beaker");
    ASSERT_TRUE(page->PlaceNewItem(text));
    gui::DeviceContext dc = gui::CreatePrinterDC(false);
    gui::PrintInfo info;
    info.curPage = 1;
    gui::TakePrinterPage(dc);
    page->OnPrint(dc, &info);
    gui::Bitmap sheet = gui::TakePrinterPage(dc);
    // Where the item lands: the page fitted across the paper between the margins, centred.
    const int W = dc.GetDeviceCaps(gui::HORZSIZE) * 720 / 254;
    // Two scales follow each other: s takes page units to points, and toDevice takes points to
    // pixels of the sheet. With W at 595, s is 505 / 400 = 1.2625.
    const double toDevice = double(sheet.Width()) / W, s = double(W - 90) / 400;
    // The band begins at the left margin of 45 points, a little before the item, and ends at the
    // item's right edge: 45 + 220 x 1.2625 is about 323 points.
    const int x0 = int(45 * toDevice), x1 = int((45 + 220 * s) * toDevice);
    int inside = 0, outside = 0;
    for (int y = 0; y < sheet.Height(); y += 2)
        for (int x = 0; x < sheet.Width(); x += 2) {
            // White pixels and the top tenth of the sheet are left out, so what remains is counted
            // as ink inside or outside the item's columns.
            if (sheet.GetPixel(x, y) == gui::RGB(255, 255, 255) || y < sheet.Height() / 10) continue;  // header
            (x >= x0 && x < x1 ? inside : outside)++;
        }
    EXPECT_GT(inside, 50);
    // Text drawn from a wrong reference point would leave ink beyond the band, so none at all is
    // allowed there.
    EXPECT_EQ(outside, 0);
}

TEST_F(Items, PrintingWithoutTheDialogWritesOneSheetPerPage) {
    DisplayContainer* page = Page();
    page->AddPage();
    page->AddPage();
    const auto pdf = scratch.path() / "pages.pdf";
    // Sends the output to a file in the test's own directory, so that no printer is needed.
    gui::SetDefaultPrintOutput(pdf.u16string());
    page->Send(gui::WM_COMMAND, gui::ID_FILE_PRINT_DIRECT);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    std::ifstream in(pdf, std::ios::binary);
    // The extra brackets around the first iterator keep the line from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    size_t pages = 0;
    // The search text also begins "/Type /Pages", the node that gathers the pages, so a match is
    // counted only if its 12 characters differ from that.
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
    EXPECT_EQ(pages, 3u);
    EXPECT_FALSE(page->printing);
}

TEST_F(Items, ThePrintDialogShowsPrintHeaderAboveTheFileControl) {
    DisplayContainer* page = Page();
    page->AddPage();
    page->AddPage();
    Rect box{}, file{};
    bool checked = false;
    // The hook stands in for the user while the dialog is open: it notes the layout and the box's
    // state, clears the box and presses OK. Results go into locals, as the controls are gone once
    // OnPreparePrinting returns.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Window* b = d.GetDlgItem(1033);
        gui::Window* f = d.GetDlgItem(gui::kPrintToFile);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(f, nullptr);
        // Both rectangles are turned into the dialog's own coordinates, so they can be compared
        // wherever the dialog opened.
        box = d.ScreenToClient(b->GetWindowRect());
        file = d.ScreenToClient(f->GetWindowRect());
        EXPECT_EQ(b->GetText(), u"Print Header");
        // Read before the box is cleared on the next line, since this is the state that the stored
        // setting gave it.
        checked = gui::IsDlgButtonChecked(&d, 1033) == gui::BST_CHECKED;
        gui::CheckDlgButton(&d, 1033, gui::BST_UNCHECKED);
        d.SendDlgItemMessage(gui::IDOK, gui::BM_CLICK);
    });
    gui::PrintInfo info;
    EXPECT_TRUE(page->OnPreparePrinting(&info));
    // The hook refers to this function's locals, so it must be taken out before they go.
    gui::SetModalDialogHook(nullptr);
    EXPECT_EQ(info.GetMaxPage(), 3u);
    EXPECT_TRUE(checked);
    // Clearing the box and pressing OK must reach the stored setting, not just the dialog.
    EXPECT_FALSE(CTarvoldView::PrintHeaderSetting());
    EXPECT_EQ(box.Width(), file.Width());
    EXPECT_EQ(box.Height(), file.Height());
    // The header box ends exactly where the file control begins, and with equal sizes the two read
    // as one column.
    EXPECT_EQ(box.bottom, file.top);
    CTarvoldView::PrintHeaderSetting() = true;
}

}  // namespace workbook_items_test
