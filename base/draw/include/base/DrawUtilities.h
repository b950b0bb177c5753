// Drawing helpers every program carries: text measurement, bitmaps drawn with a transparent colour,
// mirrored bitmaps, bitmap files written from a device context, and bitmaps made from the
// device-independent images that tagged files store.
#pragma once
#include <cstdint>

#include "base/Utilities.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

class WString;
struct DibImage;

// Width and height of the text in the context's current font; at least 1, also for an empty text or
// when the text cannot be measured.
int TextWidth(const WString& text, const platform::gui::DeviceContext& dc);
int TextHeight(const WString& text, const platform::gui::DeviceContext& dc);

// Draws the bitmap with its top-left corner at (x, y), leaving out every pixel of the transparent
// colour: the destination keeps its own pixels there. The bitmap itself is left as it was. A
// right-to-left context gets the bitmap the right way round, never mirrored.
void DrawTransparentBitmap(platform::gui::DeviceContext& dc, const platform::gui::Bitmap& bitmap, int x, int y,
                           platform::gui::COLORREF transparent);

// Mirrors the bitmap in place: top to bottom when vertical, left to right when horizontal. False for a
// null bitmap.
bool MirrorBitmap(const platform::gui::Bitmap& bitmap, bool vertical, bool horizontal);

// The information block for a device-independent copy of the bitmap: its width, height, planes and
// colour depth, room for the colour table of that depth, no compression and the image size. False for
// a null bitmap.
bool CreateDibHeader(const platform::gui::Bitmap& bitmap, ::DibInfo& out);

// Fetches the bitmap's pixels in the layout the block describes (rows bottom-up for a positive height;
// the colour table of 1, 4 and 8 bits is filled in) and writes them as a bitmap file. The old file
// stays intact when writing fails. False when the block does not describe the bitmap's size or the
// file cannot be written.
bool SaveDibToFile(const platform::gui::DeviceContext& dc, const char16_t* path, ::DibInfo& info,
                   const platform::gui::Bitmap& bitmap);

// A bitmap for the screen made from an image read from a tagged file, its dimension set to the image's
// width and height. Handles 1, 4 and 8 bits with a colour table, 16 and 32 bits with or without bit
// fields, 24 bits and the run-length encodings of 4 and 8 bits. A null bitmap when the image is damaged.
platform::gui::Bitmap BitmapFromDibImage(const DibImage& image);
