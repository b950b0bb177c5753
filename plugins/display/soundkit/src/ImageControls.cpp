// Bitmap buttons and drag handles: image loading, the mouse rules of each and their drawing.
#include "soundkit/ImageControls.h"

#include <algorithm>
#include <string>

#include "platform/gui/window.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "soundkit/AxisScale.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

// ---- The base -------------------------------------------------------------------------------------------------

ImageControl::ImageControl() = default;

// Does nothing without an owner window, so a control can be used on its own. The area's right and
// bottom edges belong to the control, while InvalidateRect leaves them out, hence the extra 1:
// (10, 10, 20, 20) is passed as (10, 10, 21, 21).
void ImageControl::Invalidate() {
    if (!owner) return;
    const Rect r{area.left, area.top, area.right + 1, area.bottom + 1};
    owner->InvalidateRect(&r, false);
}

void ImageControl::Enable() {
    enabled = true;
    Invalidate();
}

void ImageControl::Disable() {
    enabled = false;
    Invalidate();
}

void ImageControl::Show() {
    hidden = false;
    Invalidate();
}

// The repaint is needed here because a hidden control draws nothing itself; the owner has to paint
// over the pixels it leaves behind.
void ImageControl::Hide() {
    hidden = true;
    Invalidate();
}

Bitmap ImageControl::LoadBitmapResource(const platform::modules::Module* module, uint16_t id) {
    const auto bytes = platform::modules::LoadBitmapBytes(module, id);
    if (bytes.empty()) return Bitmap();
    return Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
}

// Returns true when a requested image could not be loaded. An id of 0 means no image is wanted and
// does not count as missing. The size is the largest width and height found separately, at least
// 10 each: images of 24 x 16 and 8 x 20 give 24 x 20.
bool ImageControl::LoadImages(const uint16_t ids[4], Bitmap images[4], COLORREF keys[4], bool transparent, int* width,
                              int* height) {
    bool missing = false;
    *width = *height = 10;
    for (int i = 0; i < 4; ++i) {
        images[i] = Bitmap();
        keys[i] = 0;
        if (ids[i] == 0) continue;
        images[i] = LoadBitmapResource(DisplayBase::LanguageModule(), ids[i]);
        if (images[i].IsNull()) {
            missing = true;
            continue;
        }
        *width = std::max(*width, images[i].Width());
        *height = std::max(*height, images[i].Height());
        // The top left pixel supplies the key colour, so that corner must show the background in
        // each transparent image.
        if (transparent) keys[i] = images[i].GetPixel(0, 0);
    }
    return missing;
}

void ImageControl::DrawBitmap(DeviceContext& dc, const Bitmap& image, COLORREF key, bool transparent, int x, int y) {
    if (image.IsNull()) return;
    if (transparent) {
        DrawBitmapTransparent(dc, image, x, y, key);
        return;
    }
    DeviceContext src = DeviceContext::ForBitmap(image);
    dc.BitBlt(x, y, image.Width(), image.Height(), &src, 0, 0, SRCCOPY);
}

// On a raster display: the key pixels masked out of the image and the image's other pixels masked into the
// target, through a work copy of the target area.
void ImageControl::DrawBitmapTransparent(DeviceContext& dc, const Bitmap& image, int x, int y, COLORREF key) {
    // A null image draws nothing, which lets the controls work with missing images.
    if (image.IsNull()) return;
    x = static_cast<int16_t>(x);
    y = static_cast<int16_t>(y);
    const int w = image.Width(), h = image.Height();
    // Other devices get a plain copy, key pixels included, because the masking below has to read
    // the target's pixels back.
    if (dc.GetDeviceCaps(TECHNOLOGY) != DT_RASDISPLAY) {
        DeviceContext src = DeviceContext::ForBitmap(image);
        dc.BitBlt(x, y, w, h, &src, 0, 0, SRCCOPY);
        return;
    }
    DeviceContext source = DeviceContext::ForBitmap(image);
    DeviceContext copy = DeviceContext::CreateMemory(), mask = DeviceContext::CreateMemory(),
                  inverse = DeviceContext::CreateMemory(), work = DeviceContext::CreateMemory();
    copy.SelectBitmap(Bitmap::Create(w, h, 32));
    work.SelectBitmap(Bitmap::Create(w, h, 32));
    mask.SelectBitmap(Bitmap::Create(w, h, 1));
    inverse.SelectBitmap(Bitmap::Create(w, h, 1));
    copy.BitBlt(0, 0, w, h, &source, 0, 0, SRCCOPY);
    // Copying colour to a 1-bit bitmap turns pixels of the source's background colour into 1, so
    // the key is made the background colour for this one copy.
    const COLORREF background = copy.SetBkColor(key);
    mask.BitBlt(0, 0, w, h, &copy, 0, 0, SRCCOPY);  // key pixels 1, the rest 0
    // Must be restored before the inverse mask is ANDed into this context: 1 bits expand to its
    // background colour, and the key colour there would tint the image.
    copy.SetBkColor(background);
    inverse.BitBlt(0, 0, w, h, &mask, 0, 0, NOTSRCCOPY);
    work.BitBlt(0, 0, w, h, &dc, x, y, SRCCOPY);
    // Keeps the target under the key pixels and blackens the rest; the next step does the opposite
    // to the image. Each pixel is then black on one side, so the OR simply joins the two.
    work.BitBlt(0, 0, w, h, &mask, 0, 0, SRCAND);
    copy.BitBlt(0, 0, w, h, &inverse, 0, 0, SRCAND);
    work.BitBlt(0, 0, w, h, &copy, 0, 0, SRCPAINT);
    // The target is written once, with the finished result, so no half-masked stage shows on
    // screen.
    dc.BitBlt(x, y, w, h, &work, 0, 0, SRCCOPY);
}

// ---- Buttons ---------------------------------------------------------------------------------------------------

bool ImageButton::Create(uint16_t downImage, uint16_t upImage, uint16_t hoverImage, uint16_t disabledImage,
                         bool isTransparent, int buttonMode, Window* ownerWindow) {
    owner = ownerWindow;
    mode = buttonMode;
    transparent = isTransparent;
    down = pressed = false;
    const uint16_t ids[4] = {downImage, upImage, hoverImage, disabledImage};
    const bool missing = LoadImages(ids, images, keys, transparent, &width, &height);
    // Has to follow LoadImages, since the area is built from the width and height set there.
    SetPosition(10, 10);
    return missing;
}

// Moves the area without a repaint; the caller must invalidate the old and new places.
void ImageButton::SetPosition(int x, int y) { area = {x, y, x + width, y + height}; }

// Clearing the pressed state drops a click in progress: the release that follows reports nothing
// unless a move or press sets it again.
void ImageButton::SetDown(bool on) {
    down = on;
    pressed = armed = false;
    Invalidate();
}

// Both edges count, so a 10-pixel button at 10 answers from 10 to 20. The enabled state is not
// looked at here.
bool ImageButton::HitTest(int x, int y) {
    return !hidden && x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
}

// Returns true when the event completes a click. For toggle on press that is the press; in the
// other modes it is the release.
bool ImageButton::MouseButton(int button, int isDown, int /*keyFlags*/, int x, int y) {
    if (!enabled || hidden) return false;
    if (isDown == 1 && HitTest(x, y)) {
        bool result = false;
        if (button == 1) {
            if (mode == kToggleOnPress) {
                down = !down;
                result = true;
            } else {
                pressed = true;
            }
            // Holds back the hover image after a click until MouseMove sees the pointer leave.
            armed = false;
        }
        Invalidate();
        return result;
    }
    // The position is not tested again: MouseMove clears the pressed state when the pointer
    // leaves, so a release after dragging out falls through and is no click.
    if (button == 1 && pressed) {
        pressed = armed = false;
        if (mode == kToggleOnRelease) down = !down;
        if (mode == kPush) down = false;
        Invalidate();
        return true;
    }
    return false;
}

bool ImageButton::MouseMove(int keyFlags, int x, int y) {
    if (hidden) return false;
    const bool wasPressed = pressed, wasHover = hover;
    if (HitTest(x, y)) {
        hover = true;
        // Recomputed from the left button bit on each move, so dragging out lifts the button and
        // coming back with the button still held presses it again.
        pressed = (keyFlags & 1) && mode != kToggleOnPress;
    } else {
        hover = pressed = false;
        armed = true;
    }
    // While unarmed, the hover image is not drawn, so a hover change alone needs no repaint.
    if (pressed != wasPressed || (hover != wasHover && armed)) Invalidate();
    return hover;
}

void ImageButton::Draw(DeviceContext& dc) {
    if (hidden) return;
    surface.SetCurrentDC(&dc);
    // The resting image, used when no case below applies, including a disabled button that has no
    // disabled image.
    int which = down ? kDown : kUp;
    if (!enabled && !images[kDisabled].IsNull())
        which = kDisabled;
    else if (enabled && pressed)
        which = down ? kUp : kDown;  // the state a release would give
    else if (enabled && hover && armed)
        which = kHover;
    DrawBitmap(dc, images[which], keys[which], transparent, area.left, area.top);
}

// ---- Drag handles -----------------------------------------------------------------------------------------------

DragHandle::DragHandle() : label(u"TEST") {}

bool DragHandle::Create(uint16_t dragImage, uint16_t normalImage, uint16_t hoverImage, uint16_t disabledImage,
                        int lineOrientation, int handleSide, int offsetX, int offsetY, bool isTransparent,
                        Window* ownerWindow) {
    owner = ownerWindow;
    orientation = lineOrientation;
    side = handleSide;
    transparent = isTransparent;
    handleOffset = {offsetX, offsetY};
    hover = false;
    armed = enabled = true;
    const uint16_t ids[4] = {dragImage, normalImage, hoverImage, disabledImage};
    // The images come before SetLine, which needs their size; the orientation and side it reads
    // are already set above.
    const bool missing = LoadImages(ids, images, keys, transparent, &width, &height);
    SetLine(0, 10, 10, 10);
    return missing;
}

// Computes the area to repaint and the handle's hit rectangle. With a 10 x 10 image, offset (0, 5)
// and side kRight, the horizontal line (50, 100) to (150, 100) gives area (48, 90, 162, 110) and
// handle (150, 95, 160, 105).
void DragHandle::SetLine(int x1, int y1, int x2, int y2) {
    lineStart = {x1, y1};
    lineEnd = {x2, y2};
    Rect r{x1, y1, x2, y2};
    // Only the copy is put in order. The line keeps its direction, because the handle sits at the
    // second point even when that is the upper or left one.
    PlotGeometry::NormalizeRect(r);
    if (orientation == kHorizontal) {
        if (side == kRight) r.right += width;
        if (side == kLeft) r.left -= width;
        r = {r.left - 2, r.top - height, r.right + 2, r.bottom + height};
    } else {
        if (side == kAbove) r.top -= height;
        if (side == kBelow) r.bottom += height;
        r = {r.left - width, r.top - 2, r.right + width, r.bottom + 2};
    }
    area = r;
    handleRect = {x2 - handleOffset.x, y2 - handleOffset.y, x2 - handleOffset.x + width, y2 - handleOffset.y + height};
}

// Moves the start to (x, y) and shifts the end equally: (50, 100) to (150, 100), moved to (60,
// 110), ends at (160, 110).
void DragHandle::SetPosition(int x, int y) {
    const int dx = x - lineStart.x, dy = y - lineStart.y;
    SetLine(x, y, lineEnd.x + dx, lineEnd.y + dy);
}

// During a drag this is the proposed end point, otherwise the line's real one. Dragging never
// changes the line itself, so the owner must read the position before the release and apply it
// with SetLine. The pointer must not be null.
Point DragHandle::GetDragPosition(Point* out) const {
    *out = dragging ? dragPosition : lineEnd;
    return *out;
}

bool DragHandle::HitTest(int x, int y) {
    return !hidden && x >= handleRect.left && x <= handleRect.right && y >= handleRect.top && y <= handleRect.bottom;
}

bool DragHandle::MouseButton(int button, int isDown, int /*keyFlags*/, int x, int y) {
    if (!enabled || hidden) return false;
    const bool onHandle = HitTest(x, y);
    if (isDown == 1 && onHandle) {
        if (button == 1) {
            armed = false;
            lastPointer = {x, y};
            dragging = true;
            // Remembers where the handle was grabbed so it does not jump to the pointer. Grabbed
            // at (152, 98) with the end at (150, 100), the offset is (2, -2); a move to (162, 90)
            // then proposes (160, 92).
            grabOffset = {x - lineEnd.x, y - lineEnd.y};
            savedEnd = lineEnd;
            dragPosition = lineEnd;
        }
        Invalidate();
        return false;
    }
    // A release on the handle ends the drag normally and returns false; true is kept for an
    // abandoned drag. The handle is tested where the last SetLine put it.
    if (onHandle) {
        if (button == 1) dragging = false;
        return false;
    }
    if (dragging) {
        // Released away from the handle: the drag is abandoned where it began.
        dragPosition = savedEnd;
        dragging = false;
        return true;
    }
    return false;
}

// Returns true when the proposed position changed, which tells the owner to fetch it. Only hover
// and armed changes are repainted here.
bool DragHandle::MouseMove(int keyFlags, int x, int y) {
    if (!enabled || hidden) return false;
    const bool wasHover = hover, wasArmed = armed;
    bool moved = false;
    // A running drag goes on even when the pointer is off the handle, as it is whenever the line
    // has not caught up.
    if (!HitTest(x, y) && !dragging) {
        hover = false;
        armed = true;
    } else {
        if (keyFlags & 1) {
            if (x != lastPointer.x) {
                dragPosition.x = x - grabOffset.x;
                moved = true;
            }
            if (y != lastPointer.y) {
                dragPosition.y = y - grabOffset.y;
                moved = true;
            }
        }
        // Stored on each tracked move, so a repeated message at the same spot reports no movement.
        lastPointer = {x, y};
        hover = true;
    }
    if (hover != wasHover || armed != wasArmed) Invalidate();
    return moved;
}

void DragHandle::Draw(DeviceContext& dc) {
    if (hidden) return;
    surface.SetCurrentDC(&dc);
    // The same origin as the hit rectangle in SetLine; the two must change together.
    const int ix = lineEnd.x - handleOffset.x, iy = lineEnd.y - handleOffset.y;
    if (!enabled) {
        if (images[kDisabledImage].IsNull()) {
            DrawBitmap(dc, images[kNormal], keys[kNormal], transparent, ix, iy);
            return;
        }
        DrawBitmap(dc, images[kDisabledImage], keys[kDisabledImage], transparent, ix, iy);
    }
    const int state = dragging ? kDrag : hover ? kHoverImage : kNormal;
    DrawBitmap(dc, images[state], keys[state], transparent, ix, iy);
    dc.MoveTo(lineStart.x, lineStart.y);
    dc.LineTo(lineEnd.x, lineEnd.y);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_BOTTOM | TA_UPDATECP);
    dc.SetTextColor(DrawSurface::SharedColor(soundkit::ColorBlack).color);
    if (!labelShown) return;
    surface.ApplyAppearance(15);
    // Set again after ApplyAppearance, so the label does not depend on what that call leaves in
    // the context.
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_BOTTOM | TA_UPDATECP);
    const std::u16string_view text(label.c_str(), static_cast<size_t>(label.GetLength()));
    // The y value is the text's bottom edge. For a horizontal line the label is centred with its
    // top 3 pixels below: at y 100 and font height 12 it spans 103 to 115. For a vertical line it
    // starts 3 pixels right of the end, at mid-height.
    Point at;
    if (orientation == kHorizontal)
        at = {PlotGeometry::Midpoint(lineStart.x, lineEnd.x) - surface.GetTextWidth(text) / 2,
              lineEnd.y + 3 + surface.GetFontHeight()};
    else
        at = {lineEnd.x + 3, PlotGeometry::Midpoint(lineStart.y, lineEnd.y)};
    // With TA_UPDATECP the text starts at the current position and the coordinates given to the
    // text calls are ignored, so this move is what places the label.
    dc.MoveTo(at.x, at.y);
    if (DrawSurface::IsRightToLeft())
        dc.ExtTextOut(at.x, at.y, ETO_RTLREADING, nullptr, text);
    else
        dc.TextOut(at.x, at.y, text);
}
