// Arranging a workbook page (stacking order, align, same size, distribute, rows and columns), the item
// setting toggles, the connectors between a movie and its displays, and the page's painting: items, the
// background page, layout frames and marks, selection bands and sizing handles, the page navigator.
#include <algorithm>
#include <vector>

#include "app/DisplayContainer.h"
#include "widgets/LanguagePictures.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// The bands, the handles and the connector line are all 8 wide, and the drawing code below also
// writes that width as a plain 8, or as 4 for half of it. A change here has to be carried into
// those numbers too.
constexpr int kBand = 8, kHandleSide = 8, kGap = 5, kConnectorWidth = 8;
constexpr unsigned kPatternOthers = 349, kPatternActive = 351;
constexpr unsigned kIconPrevious = 210, kIconNext = 211, kIconTextLink = 354;
constexpr int kNavigatorFont = 7, kNavigatorShift = 32, kNavigatorWidth = 11, kNavigatorHeight = 30;
// The arrows are drawn at the standard icon size, whose pictures put each arrow on its click area.
constexpr int kNavigatorIconSize = 32;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

Rect Offset(const Rect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// The comparisons are strict, so rectangles that only touch do not intersect: spans 0 to 10 and 10
// to 20 give 10 < 10, which is false.
bool Intersect(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The pattern brush of a selection band or connector (a plain grey or black when the picture is missing).
Brush PatternBrush(unsigned id) {
    const Bitmap b = LoadLanguageBitmap(id);
    // Only the active pattern falls back to black; every other id gets grey, so the two kinds of
    // band stay distinct without their pictures.
    return b.IsNull() ? Brush::CreateSolid(id == kPatternActive ? RGB(0, 0, 0) : RGB(128, 128, 128))
                      : Brush::CreatePattern(b);
}

}  // namespace

// ---- Stacking order ----

void DisplayContainer::BringToFront() {
    if (selectionCount != 1 || !currentPage) return;
    WorkbookItem* item = selection[0];
    auto* end = currentPage->items + currentPage->count;
    auto* at = std::find(currentPage->items, end, item);
    if (at == end) return;
    // PaintPage draws the array from front to back, so the last entry lies on top. The rotation
    // keeps the order of the others: moving B in A, B, C, D gives A, C, D, B.
    std::rotate(at, at + 1, end);
    MarkChanged();
    Repaint();
}

void DisplayContainer::ChangeOrder(uint32_t command) {
    if (selectionCount < 1 || !currentPage) return;
    // Every command other than 33080 moves the selection towards the start of the array, that is,
    // to the bottom.
    const bool toTop = command == 33080;
    // Passes repeat until one makes no swap. With a and c selected in a, b, c, d and moving to the
    // top, the first pass gives b, a, d, c and the second b, d, a, c; the third finds nothing to
    // do.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i + 1 < currentPage->count; ++i) {
            const bool first = IsSelected(currentPage->items[i]), second = IsSelected(currentPage->items[i + 1]);
            // A swap always pairs a selected item with an unselected one, so the order within each
            // group survives. This also guarantees that the loop ends.
            if ((toTop && first && !second) || (!toTop && !first && second)) {
                std::swap(currentPage->items[i], currentPage->items[i + 1]);
                changed = true;
                MarkChanged();
            }
        }
    }
    Repaint();
}

// ---- Align, same size, distribute ----

void DisplayContainer::Align(uint32_t command) {
    if (selectionCount < 2) return;
    // The first selected item is the reference and never moves. PaintPage gives it the active band
    // in a multiple selection, so the user can see which one it is.
    const Rect ref = selection[0]->rect;
    for (int i = 1; i < selectionCount; ++i) {
        WorkbookItem* item = selection[i];
        const Rect r = item->rect;
        int dx = 0, dy = 0;
        switch (command) {
            case 33060: dx = ref.left - r.left; break;
            case 33061: dx = ref.right - r.right; break;
            case 33062: dy = ref.top - r.top; break;
            case 33063: dy = ref.bottom - r.bottom; break;
            // Each centre is halved as an integer before subtracting. A reference of 10 to 50 has
            // centre 30 and an item of 100 to 121 has 110, so dx is -80 and the item lands at 20
            // to 41.
            case 33064: dx = (ref.left + ref.right) / 2 - (r.left + r.right) / 2; break;
            case 33065: dy = (ref.top + ref.bottom) / 2 - (r.top + r.bottom) / 2; break;
            // An unknown command leaves on the first round, before any item has moved or the page
            // is marked as changed.
            default: return;
        }
        item->rect = Offset(r, dx, dy);
        item->OnResized();
    }
    MarkChanged();
    Repaint();
}

void DisplayContainer::SameSize(uint32_t command) {
    if (selectionCount < 2 || command > 33092) return;
    const Rect ref = selection[0]->rect;
    for (int i = 1; i < selectionCount; ++i) {
        Rect& r = selection[i]->rect;
        // 33090 copies the width, 33091 the height and 33092 both. The top left corner stays, so
        // items grow or shrink to the right and downwards.
        if (command == 33090 || command == 33092) r.right = r.left + ref.Width();
        if (command == 33091 || command == 33092) r.bottom = r.top + ref.Height();
        selection[i]->OnResized();
    }
    MarkChanged();
    Repaint();
}

void DisplayContainer::Distribute(uint32_t command) {
    // The two outermost items stay in place, so at least one more is needed between them. This
    // also keeps the divisor k at 2 or more.
    if (selectionCount < 3 || (command != 33070 && command != 33071)) return;
    const bool across = command == 33070;
    // Sorting works on a copy because the order of the selection itself matters: its first entry
    // is the reference for Align and SameSize.
    std::vector<WorkbookItem*> items(selection, selection + selectionCount);
    std::stable_sort(items.begin(), items.end(), [across](WorkbookItem* a, WorkbookItem* b) {
        return across ? a->rect.left < b->rect.left : a->rect.top < b->rect.top;
    });
    auto centre = [across](const Rect& r) { return across ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2; };
    const int k = static_cast<int>(items.size()) - 1;
    const int c0 = centre(items.front()->rect);
    // Centres are spaced evenly, not the gaps between edges. Four items with outer centres at 50
    // and 350 give k = 3 and a step of 100, so the inner ones are centred on 150 and 250. A
    // remainder of the division ends up in the last interval.
    const int step = (centre(items.back()->rect) - c0) / k;
    for (int i = 1; i < k; ++i) {
        Rect& r = items[i]->rect;
        if (across) {
            // The width is read before left is overwritten, since right is rebuilt from it.
            const int w = r.Width();
            r.left = c0 + i * step - w / 2;
            r.right = r.left + w;
        } else {
            const int h = r.Height();
            r.top = c0 + i * step - h / 2;
            r.bottom = r.top + h;
        }
        items[i]->OnResized();
    }
    MarkChanged();
    Repaint();
}

// ---- Rows and columns ----

void DisplayContainer::Arrange(uint32_t command) {
    if ((command != 33100 && command != 33101) || !currentPage) return;
    const bool rows = command == 33100;
    // lowest and rightmost hold the far edges of everything placed so far; they stay 0 when the
    // page has no item of fixed size.
    int x = kGap, y = kGap, lowest = 0, rightmost = 0;
    std::vector<WorkbookItem*> stretchy;
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        // Items with size handles are set aside and later share the space left over. The others
        // keep their size and are only moved, in stacking order.
        if (item->HasSizeHandles()) {
            stretchy.push_back(item);
            continue;
        }
        const int w = item->rect.Width(), h = item->rect.Height();
        if (rows) {
            // The second test keeps an item wider than the window from wrapping when it already
            // starts a row. With a right edge of 300 and items 120 wide, two fit at 5 and 130; the
            // third would reach 375, so it starts a new row at x = 5.
            if (x + w > clientRect.right && x > kGap) {
                x = kGap;
                y = lowest + kGap;
            }
            item->rect = {x, y, x + w, y + h};
            x += w + kGap;
        } else {
            if (y + h > clientRect.bottom && y > kGap) {
                y = kGap;
                x = rightmost + kGap;
            }
            item->rect = {x, y, x + w, y + h};
            y += h + kGap;
        }
        // The maximum runs over all rows, so the next row clears the tallest item above it and not
        // just the last one placed.
        lowest = std::max(lowest, item->rect.bottom);
        rightmost = std::max(rightmost, item->rect.right);
        item->OnResized();
    }
    if (!stretchy.empty()) {
        const int n = static_cast<int>(stretchy.size());
        if (rows) {
            // One gap is taken off for the left margin and one for each item. A client width of
            // 305 and three items give 300 / 3 - 5 = 95, placed at 5, 105 and 205, with a gap of 5
            // left at the right.
            const int w = (clientRect.Width() - kGap) / n - kGap;
            const int h = clientRect.bottom - lowest - 2 * kGap;
            int left = kGap;
            for (WorkbookItem* item : stretchy) {
                item->rect = {left, lowest + kGap, left + w, lowest + kGap + h};
                left += w + kGap;
                item->OnResized();
            }
        } else {
            // The same sharing with the axes exchanged: the stretchy items are stacked in one
            // column to the right of the fixed ones.
            const int h = (clientRect.Height() - kGap) / n - kGap;
            const int w = clientRect.right - rightmost - 2 * kGap;
            int top = kGap;
            for (WorkbookItem* item : stretchy) {
                item->rect = {rightmost + kGap, top, rightmost + kGap + w, top + h};
                top += h + kGap;
                item->OnResized();
            }
        }
    }
    if (currentPage->count > 0) MarkChanged();
    Repaint();
}

// ---- Item toggles ----

void DisplayContainer::ToggleDisplaySetting(uint32_t command) {
    for (int i = 0; i < selectionCount; ++i) {
        auto* d = dynamic_cast<PageDisplay*>(selection[i]);
        // Selected items that are not displays are skipped for every command, including the tool
        // bar one.
        if (!d) continue;
        if (command == 32859) {
            selection[i]->toolBarShown = !selection[i]->toolBarShown;
            selection[i]->OnResized();
        } else if (command == 32858) {
            // The flag is flipped first, because the subscriber is then given the new value.
            d->receivesUpdates = !d->receivesUpdates;
            d->SetSubscriberActive(d->receivesUpdates);
        } else if (command == 32861) {
            d->updatesWhenHidden = !d->updatesWhenHidden;
        }
    }
    MarkChanged();
}

// ---- Connectors ----

void DisplayContainer::DrawConnector(WorkbookItem* movie, WorkbookItem* item) {
    // The line goes straight to the window through its own device context, not through the one
    // PaintPage receives, and only in layout mode.
    if (!layoutMode || !movie || !item || !IsWindow()) return;
    const Rect a = movie->rect, b = item->rect;
    std::vector<Point> points;
    const bool above = a.bottom <= b.top, leftOf = a.right <= b.left;
    if (Intersect(a, b)) {
        points = {{(a.left + a.right) / 2 - 4, (a.top + a.bottom) / 2 - 4},
                  {(b.left + b.right) / 2 - 4, (b.top + b.bottom) / 2 - 4}};
    } else if (b.right >= a.left && a.right >= b.left) {
        // The horizontal spans overlap, so one vertical line through the middle of the shared part
        // is enough. Spans 0 to 100 and 60 to 200 share 60 to 100, which gives x = 80 - 4 = 76.
        // The ends are pulled in by 4 because the square caps add half the pen width, bringing the
        // stroke up to both edges.
        const int x = (std::max(a.left, b.left) + std::min(a.right, b.right)) / 2 - 4;
        if (above)
            points = {{x, a.bottom + 4}, {x, b.top - 8 + 4}};
        else
            points = {{x, a.top - 8 + 4}, {x, b.bottom + 4}};
    } else if (b.bottom >= a.top && a.bottom >= b.top) {
        // The vertical spans overlap instead, so the line runs horizontally between the facing
        // sides.
        const int y = (std::max(a.top, b.top) + std::min(a.bottom, b.bottom)) / 2 - 4;
        if (leftOf)
            points = {{a.right + 4, y}, {b.left - 8 + 4, y}};
        else
            points = {{a.left - 8 + 4, y}, {b.right + 4, y}};
    } else {
        // With no shared span the connector leaves the movie sideways and then turns up or down
        // into the item. For a movie at 0, 0, 100, 50 and an item at 200, 120, 300, 200 the points
        // are (104, 38), (212, 38) and (212, 116).
        const int sx = (leftOf ? a.right : a.left - 8) + 4;
        const int ex = (leftOf ? b.left + 8 : b.right - 16) + 4;
        const int sy = (above ? a.bottom - 16 : a.top + 8) + 4;
        const int ey = (above ? b.top - 8 : b.bottom) + 4;
        points.push_back({sx, sy});
        // Without the corner point the connector is a single slanting line from start to end.
        if (ex > 0 && sy > 0) points.push_back({ex, sy});
        points.push_back({ex, ey});
    }
    DeviceContext dc = GetDC();
    if (dc.IsNull()) return;
    const Pen pen =
        Pen::CreateGeometric(PS_SOLID | PS_GEOMETRIC | PS_ENDCAP_SQUARE, kConnectorWidth, PatternBrush(kPatternOthers));
    const Pen old = dc.SelectPen(pen);
    dc.Polyline(points);
    // The old pen goes back before the new one is destroyed, as GDI objects must not be deleted
    // while selected.
    dc.SelectPen(old);
}

// ---- Painting ----

void DisplayContainer::PaintPage(DeviceContext& dc) {
    if (printing || !currentPage) return;
    // A link counts as transparent when the text it points to is, so both get the white ground of
    // the first step. That fill comes before the background page is painted, so the page still
    // shows through the text.
    auto transparentText = [](WorkbookItem* item) {
        if (auto* t = dynamic_cast<PageText*>(item)) return t->IsTransparent();
        if (auto* l = dynamic_cast<PageTextLink*>(item))
            if (auto* t = dynamic_cast<PageText*>(l->LinkedText())) return t->IsTransparent();
        return false;
    };
    // 1.
    const Brush white = Brush::CreateSolid(RGB(255, 255, 255));
    for (int i = 0; i < currentPage->count; ++i)
        if (transparentText(currentPage->items[i])) dc.FillRect(currentPage->items[i]->rect, white);
    // 2.
    if (currentPage->showBackground && backgroundPage && backgroundPage != currentPage)
        for (int i = 0; i < backgroundPage->count; ++i) backgroundPage->items[i]->Paint(backgroundPage->items[i]->rect);
    // 3.
    const Pen grey = Pen::Create(PS_SOLID, 1, kLightGrey);
    // Array order is stacking order: later items paint over earlier ones, which is what
    // BringToFront and ChangeOrder rely on.
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        item->Paint(item->rect);
        if (!layoutMode) continue;
        auto* text = dynamic_cast<PageText*>(item);
        auto* link = dynamic_cast<PageTextLink*>(item);
        if ((text && !text->IsEditable()) || link) {
            const Rect r = item->rect;
            const Pen old = dc.SelectPen(grey);
            // Rectangle also fills its inside with the current brush; the null brush keeps the
            // item just painted visible within its frame.
            const Brush oldBrush = dc.SelectBrush(Brush::CreateNull());
            dc.Rectangle(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
            dc.SelectBrush(oldBrush);
            dc.SelectPen(old);
        }
        if (link) {
            // The mark is placed from the value of the linked text, not from the item's right
            // edge; without a linked text that value is 0.
            const int w = link->LinkedText() ? link->LinkedText()->QueryD() : 0;
            const Icon mark = LoadLanguageIcon(kIconTextLink);
            if (!mark.IsNull()) dc.DrawIcon(item->rect.left + w - 16, item->rect.bottom - 16, mark);
        }
    }
    // 4. Selection bands and handles.
    if (layoutMode && !displayWindow && selectionCount > 0) {
        const Brush active = PatternBrush(kPatternActive), others = PatternBrush(kPatternOthers);
        for (int i = 0; i < selectionCount; ++i) {
            WorkbookItem* item = selection[i];
            const Rect r = item->rect;
            // In a multiple selection the first item is marked as strongly as the active one,
            // since aligning and sizing follow it.
            const bool strong = item == activeItem || (selectionCount > 1 && i == 0);
            const Brush& brush = strong ? active : others;
            // The four strips lie outside the item and overlap at the corners, which does not show
            // because they share one brush.
            dc.FillRect({r.left - kBand, r.top - kBand, r.left, r.bottom + kBand}, brush);
            dc.FillRect({r.left - kBand, r.top - kBand, r.right + kBand, r.top}, brush);
            dc.FillRect({r.right, r.top - kBand, r.right + kBand, r.bottom + kBand}, brush);
            dc.FillRect({r.left - kBand, r.bottom + 1, r.right + kBand, r.bottom + kBand}, brush);
        }
        if (selectionCount == 1 && selection[0]->HasSizeHandles()) {
            const Rect r = selection[0]->rect;
            // The four corners come first, then the middles of the sides. For an item at 100, 100,
            // 200, 180 the first handle starts at 92, 92 and the top middle one at 148, 92. They
            // lie on the bands, so they must be drawn after them.
            const Point corners[8] = {{r.left - 8, r.top - 8},
                                      {r.right, r.top - 8},
                                      {r.right, r.bottom},
                                      {r.left - 8, r.bottom},
                                      {(r.left + r.right) / 2 - 2, r.top - 8},
                                      {r.right, (r.top + r.bottom) / 2 - 2},
                                      {r.left - 8, (r.top + r.bottom) / 2 - 2},
                                      {(r.left + r.right) / 2 - 2, r.bottom}};
            const Pen old = dc.SelectPen(Pen::Stock(BLACK_PEN));
            const Brush oldBrush = dc.SelectBrush(Brush::Stock(WHITE_BRUSH));
            for (const Point& p : corners) dc.Rectangle(p.x, p.y, p.x + kHandleSide, p.y + kHandleSide);
            dc.SelectBrush(oldBrush);
            dc.SelectPen(old);
        }
    }
    // 5. The page navigator.
    if (pageCount > 1) {
        Font font;
        GetAppearanceManager().GetFont(kNavigatorFont, &font);
        const Font oldFont = font.IsNull() ? Font() : dc.SelectFont(font);
        WString number;
        number.Format(u"%d", currentPageIndex + 1);
        const platform::Size extent = dc.GetTextExtent(number.View());
        // Both arrows are placed from the centred number. In a client area from 0 to 400 with a
        // number 10 wide, left is 195, the previous rectangle starts at 163 and the next one at
        // 205.
        const int left = (clientRect.left + clientRect.right - extent.cx) / 2;
        const int top = clientRect.bottom - extent.cy;
        const int oldMode = dc.SetBkMode(TRANSPARENT);
        dc.TextOut(left, top, number.View());
        dc.SetBkMode(oldMode);
        if (!font.IsNull()) dc.SelectFont(oldFont);
        previousPageRect = {left - kNavigatorShift, top, left - kNavigatorShift + kNavigatorWidth,
                            top + kNavigatorHeight};
        if (currentPageIndex > 0) {
            const Icon icon = LoadLanguageIcon(kIconPrevious, kNavigatorIconSize);
            if (!icon.IsNull()) dc.DrawIcon(previousPageRect.left, previousPageRect.top, icon);
            // The icon is drawn at the unshifted corner, and only then is the rectangle moved onto
            // the arrow within the picture: 163 to 174 becomes 182 to 193. Shifting first would
            // move the picture as well.
            previousPageRect = Offset(previousPageRect, 19, 3);
        }
        nextPageRect = {left + extent.cx, top, left + extent.cx + kNavigatorWidth, top + kNavigatorHeight};
        if (currentPageIndex >= 0 && currentPageIndex < pageCount - 1) {
            const Icon icon = LoadLanguageIcon(kIconNext, kNavigatorIconSize);
            if (!icon.IsNull()) dc.DrawIcon(nextPageRect.left, nextPageRect.top, icon);
            nextPageRect = Offset(nextPageRect, 2, 3);
        }
    } else {
        // With a single page both rectangles are emptied, so areas from an earlier painting do not
        // linger.
        nextPageRect = previousPageRect = {};
    }
}

// Cuts the opaque items out of the clip region and fills only what remains, which avoids flicker
// where an item will cover the ground anyway. Transparent texts and pictures stay in the region
// because the ground shows through them.
void DisplayContainer::EraseBackground(DeviceContext& dc) {
    auto clear = [](WorkbookItem* item) {
        if (auto* t = dynamic_cast<PageText*>(item)) return t->IsTransparent();
        if (auto* p = dynamic_cast<PagePicture*>(item)) return p->transparent;
        return false;
    };
    if (currentPage) {
        // This must stay the same condition as in PaintPage. If the background items were cut out
        // here but not painted there, their areas would keep old pixels.
        if (currentPage->showBackground && backgroundPage && backgroundPage != currentPage)
            for (int i = 0; i < backgroundPage->count; ++i)
                if (!clear(backgroundPage->items[i])) dc.ExcludeClipRect(backgroundPage->items[i]->rect);
        for (int i = 0; i < currentPage->count; ++i)
            if (!clear(currentPage->items[i])) dc.ExcludeClipRect(currentPage->items[i]->rect);
    }
    dc.FillRect(GetClientRect(), GetSysColorBrush(COLOR_WINDOW));
    // A null region removes the clipping altogether; otherwise later drawing on this context would
    // still miss the excluded items.
    dc.SelectClipRgn(nullptr);
}
