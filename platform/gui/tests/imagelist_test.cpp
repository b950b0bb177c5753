// Image lists: strips cut into images, masks from key colours and bitmaps, icons scaled in, drawing styles.
#include <gtest/gtest.h>

#include "platform/gui/dc.h"
#include "platform/gui/imagelist.h"

using namespace platform::gui;
using platform::Point;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kListWhite = RGB(255, 255, 255), kListBlack = RGB(0, 0, 0), kGrey = RGB(128, 128, 128);

// A w × h bitmap filled with c, with its top-left 4 × 4 corner in corner.
Bitmap Filled(int w, int h, COLORREF c, COLORREF corner) {
    Bitmap b = Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < 4 && y < 4 ? corner : c);
    return b;
}

Bitmap ListCanvas(COLORREF c) { return Filled(40, 40, c, c); }

}  // namespace

TEST(ImageList, StripIsCutIntoImagesOfTheListSize) {
    ImageList small = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 10, 10);
    ImageList large = ImageList::Create(32, 32, ILC_COLOR16, 10, 10);
    ASSERT_FALSE(small.IsNull());
    EXPECT_EQ(small.GetImageSize(), (platform::Size{16, 16}));
    EXPECT_EQ(large.GetImageSize(), (platform::Size{32, 32}));
    Bitmap strip = Bitmap::Create(48, 16, 32);
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 16; ++y) strip.SetPixel(x, y, x < 16 ? kRed : x < 32 ? kGreen : kBlue);
    EXPECT_EQ(small.Add(strip, Bitmap()), 0);
    EXPECT_EQ(small.GetImageCount(), 3);
    EXPECT_EQ(small.GetImageBitmap(1).GetPixel(5, 5), kGreen);
    EXPECT_EQ(small.GetImageBitmap(2).GetPixel(15, 15), kBlue);
    // A narrower bitmap still makes one image; the rest is black.
    EXPECT_EQ(large.Add(Filled(20, 20, kRed, kRed), Bitmap()), 0);
    EXPECT_EQ(large.GetImageBitmap(0).GetPixel(25, 25), kListBlack);
    EXPECT_TRUE(small.Remove(1));
    EXPECT_EQ(small.GetImageBitmap(1).GetPixel(5, 5), kBlue);
    EXPECT_FALSE(small.Remove(7));
    EXPECT_TRUE(small.Remove(-1));
    EXPECT_EQ(small.GetImageCount(), 0);
    // Without ILC_MASK a key colour changes nothing: the image draws whole.
    ImageList plain = ImageList::Create(16, 16, ILC_COLOR16, 1, 1);
    plain.Add(Filled(16, 16, kRed, kListWhite), kListWhite);
    Bitmap canvas = ListCanvas(kGrey);
    DeviceContext dc = DeviceContext::ForBitmap(canvas);
    plain.Draw(dc, 0, {0, 0}, ILD_TRANSPARENT);
    EXPECT_EQ(canvas.GetPixel(1, 1), kListWhite);
    EXPECT_TRUE(ImageList::Create(0, 16, 0, 1, 1).IsNull());
    EXPECT_EQ(ImageList().Add(strip, Bitmap()), -1);
}

TEST(ImageList, KeyColourMasksAndDrawingStyles) {
    ImageList list = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 1);
    // White corner is the key colour: transparent when drawn.
    ASSERT_EQ(list.Add(Filled(16, 16, kRed, kListWhite), kListWhite), 0);
    // Black as the key colour (the way sensor pictures are added).
    ASSERT_EQ(list.Add(Filled(16, 16, kBlue, kListBlack), kListBlack), 1);
    ASSERT_FALSE(list.GetMaskBitmap(0).IsNull());
    EXPECT_EQ(list.GetMaskBitmap(0).GetPixel(0, 0), kListWhite);
    EXPECT_EQ(list.GetMaskBitmap(0).GetPixel(8, 8), kListBlack);

    struct Case {
        int image;
        uint32_t style;
        COLORREF bk;
        COLORREF corner;  // expected at (1, 1)
        COLORREF body;    // expected at (8, 8)
    };
    const Case cases[] = {
        {0, ILD_TRANSPARENT, CLR_NONE, kGrey, kRed},
        {0, ILD_NORMAL, CLR_NONE, kGrey, kRed},  // no background colour: transparent too
        {0, ILD_NORMAL, kGreen, kGreen, kRed},   // masked pixels take the background colour
        {0, ILD_TRANSPARENT, kGreen, kGrey, kRed},
        {1, ILD_TRANSPARENT, CLR_NONE, kGrey, kBlue},
        {0, ILD_MASK, CLR_NONE, kListWhite, kListBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "image " << c.image << " style " << c.style);
        list.SetBkColor(c.bk);
        Bitmap canvas = ListCanvas(kGrey);
        DeviceContext dc = DeviceContext::ForBitmap(canvas);
        ASSERT_TRUE(list.Draw(dc, c.image, {10, 10}, c.style));
        EXPECT_EQ(canvas.GetPixel(11, 11), c.corner);
        EXPECT_EQ(canvas.GetPixel(18, 18), c.body);
        EXPECT_EQ(canvas.GetPixel(26, 10), kGrey);  // nothing outside the image
        EXPECT_EQ(canvas.GetPixel(9, 9), kGrey);
    }
    list.SetBkColor(CLR_NONE);
    // Selected images are blended with the highlight colour; masked pixels stay untouched.
    Bitmap canvas = ListCanvas(kGrey);
    DeviceContext dc = DeviceContext::ForBitmap(canvas);
    list.Draw(dc, 0, {0, 0}, ILD_SELECTED);
    EXPECT_NE(canvas.GetPixel(8, 8), kRed);
    EXPECT_EQ(canvas.GetPixel(1, 1), kGrey);
    EXPECT_FALSE(list.Draw(dc, 5, {0, 0}, ILD_NORMAL));
}

TEST(ImageList, IconsAreScaledToTheImageSizeAndKeepTheirMask) {
    Bitmap color = Filled(32, 32, kBlue, kListBlack);
    Bitmap mask = Bitmap::Create(32, 32, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) mask.SetPixel(x, y, kListWhite);  // top-left 8 × 8 transparent
    Icon icon = Icon::FromBitmaps(color, mask);
    ImageList small = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 10, 10);
    ImageList large = ImageList::Create(32, 32, ILC_COLOR16 | ILC_MASK, 10, 10);
    EXPECT_EQ(small.AddIcon(icon), 0);
    EXPECT_EQ(large.AddIcon(icon), 0);
    Bitmap canvas = ListCanvas(kGreen);
    DeviceContext dc = DeviceContext::ForBitmap(canvas);
    small.Draw(dc, 0, {0, 0}, ILD_TRANSPARENT);
    EXPECT_EQ(canvas.GetPixel(1, 1), kGreen);  // scaled mask: 4 × 4 transparent
    EXPECT_EQ(canvas.GetPixel(5, 5), kBlue);
    EXPECT_EQ(canvas.GetPixel(16, 16), kGreen);  // 16 pixels wide only
    Bitmap canvas2 = ListCanvas(kGreen);
    DeviceContext dc2 = DeviceContext::ForBitmap(canvas2);
    large.Draw(dc2, 0, {0, 0}, ILD_TRANSPARENT);
    EXPECT_EQ(canvas2.GetPixel(7, 7), kGreen);
    EXPECT_EQ(canvas2.GetPixel(20, 20), kBlue);
    Icon back = large.GetIcon(0);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.GetSize(), (platform::Size{32, 32}));
    EXPECT_TRUE(large.GetIcon(3).IsNull());
}
