/*
 * Draws the data manager's publishers and their subscriptions as boxes joined by lines, and lets
 * the mouse drag the boxes about. Painting walks the publishers and looks up a box for each object
 * in boxes_, keyed by the object's address; an object met for the first time gets its box from
 * Place. The mouse, scroll and menu handlers change the boxes, the offsets or the show flags and
 * then ask for a repaint. Boxes are kept in diagram coordinates: Draw adds the scroll offsets
 * through the viewport origin, and PressLeft subtracts them again before it looks for a box.
 */
#include "app/DataTreeWindow.h"

#include <cstdio>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/calculator/Transform.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"
#include "platform/gui/scrollbar.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {

constexpr int kLineStep = 14;
constexpr int kLabelRise = 17;
constexpr int kTransformShift = 9;
constexpr int kDiagramFont = 9;
constexpr gui::COLORREF kGrey = gui::RGB(192, 192, 192);
int gFirstWidth = -1;  // the first width a data tree window had (its child keeps to the right edge)

// Widens byte by byte, which is right for plain ASCII such as the text PointerText formats; UTF-8
// sequences would come out as separate characters.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A pointer 0x1a2b gives " Ptr:0x1a2b". The longest 64-bit result needs 24 bytes with its final
// zero, so the buffer of 40 does not cut it.
std::u16string PointerText(const void* p) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, " Ptr:%#llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return Utf16(buffer);
}

bool IsFixed(const DataStore* set) { return set && set->GetRunNumber() == RunNumber::RunIndependent; }

Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace

// The place of the next new box. It is static, so all tree windows share it and it keeps advancing
// while the program runs.
Rect TreeView::defaultRect{10, 10, 20, 20};

TreeView::TreeView() : Dialog(LanguageResources::Instance().GetLanguageModule(), kDataTreeTemplate) {
    black_ = gui::Brush::CreateSolid(gui::RGB(0, 0, 0));
    white_ = gui::Brush::CreateSolid(gui::RGB(255, 255, 255));
    red_ = gui::Brush::CreateSolid(gui::RGB(255, 0, 0));
    blue_ = gui::Brush::CreateSolid(gui::RGB(0, 0, 255));
    green_ = gui::Brush::CreateSolid(gui::RGB(0, 255, 0));
}

TreeView::~TreeView() {
    // Destroyed here, while the object is still a whole TreeView, so that messages sent during the
    // destruction still find this class's WindowProc and members.
    if (IsWindow()) Destroy();
}

bool TreeView::Open(gui::Window* owner) {
    // An existing window is just shown again and keeps its boxes, offsets and flags.
    if (!IsWindow()) {
        // The template comes from the language module loaded now (the window may be made before it).
        SetTemplate(LanguageResources::Instance().GetLanguageModule(), kDataTreeTemplate);
        if (!CreateModeless(owner)) return false;
    }
    Show(gui::SW_SHOW);
    return true;
}

bool TreeView::OnInitDialog() {
    for (int bar : {gui::SB_HORZ, gui::SB_VERT}) {
        gui::ShowScrollBar(this, bar, true);
        gui::SetScrollRange(this, bar, 0, 100, false);
        // The thumb rests in the middle of the range 0 to 100; Scroll moves the drawing without
        // ever reading or setting this position.
        gui::SetScrollPos(this, bar, 50, true);
    }
    if (gFirstWidth < 0) gFirstWidth = GetClientRect().Width();
    return Dialog::OnInitDialog();
}

void TreeView::Repaint() {
    if (IsWindow()) Invalidate(true);
}

void TreeView::Place(const void* object) {
    // The lookup creates an empty entry for an unknown object, and equal left and right edges mark
    // a box as not yet placed. The first object gets (10,10)-(20,20), the second (20,30)-(30,40),
    // so new boxes run down to the right.
    Rect& box = boxes_[object];
    if (box.left != box.right) return;
    box = defaultRect;
    defaultRect.left += 10, defaultRect.right += 10;
    defaultRect.top += 20, defaultRect.bottom += 20;
}

// A transform that subscribes draws its publisher box 9 pixels right of its subscription box.
void TreeView::MoveSubscriberBox(Publisher::SubscriptionEntry* entry) {
    auto* transform = dynamic_cast<Transform*>(entry->subscriber);
    if (!transform) return;
    const Rect& sub = boxes_[entry];
    // The cast decides the key: Draw and PressLeft look publishers up by their Publisher address,
    // which can differ from the address of the Transform or of its subscriber part.
    boxes_[static_cast<Publisher*>(transform)] = {sub.left + kTransformShift, sub.top, sub.right + kTransformShift,
                                                  sub.bottom};
}

void TreeView::Draw(gui::DeviceContext& dc) {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    dc.SaveDC();
    // From here on the drawing uses diagram coordinates. RestoreDC at the end takes back this
    // shift together with the font, the colour and the background mode.
    dc.OffsetViewportOrg(horizontalOffset, verticalOffset);
    gui::Font font;
    GetAppearanceManager().GetFont(kDiagramFont, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(kGrey);
    for (Publisher* p = dm->NextPublisher(nullptr); p; p = dm->NextPublisher(p)) {
        Place(p);
        const Rect box = boxes_[p];
        dc.FillRect(box, p->IsEnabled() ? red_ : blue_);
        dc.FrameRect(box, black_);
        WString label;
        label.Format(u"%s (%d)", p->Description().name, p->GetSourceKey());
        std::u16string text = label.ToU16();
        if (showPublisherPointers) text += PointerText(p);
        dc.TextOut(box.left, box.top - kLabelRise, text);
        // The data set names stand below the box: with its bottom at 20 they are written at 22,
        // 36, 50 and so on, until GetDataSet answers null.
        int y = box.bottom + 2;
        for (int n = 0; DataStore* set = p->GetDataSet(n); ++n, y += kLineStep) {
            std::u16string line = IsFixed(set) ? u"FIXED_DATA" : set->GetName().ToU16();
            if (showDataPointers) line += PointerText(set);
            dc.TextOut(box.left, y, line);
        }
        for (Publisher::SubscriptionEntry* e = p->NextSubscriber(nullptr); e; e = p->NextSubscriber(e)) {
            if (!e->subscriber) continue;
            // Must be read before Place, which gives the box a width. A transform's publisher box
            // is thus put beside its subscription box when that box is first placed; doing it at
            // every paint would undo a later drag of the publisher box alone.
            const bool placed = boxes_[e].left != boxes_[e].right;
            Place(e);
            if (!placed) MoveSubscriberBox(e);
            const Rect sub = boxes_[e];
            const bool transform = dynamic_cast<Transform*>(e->subscriber) != nullptr;
            const Point from = Centre(sub), to = Centre(box);
            // The line goes in before the subscription box is filled, so the box covers the line's
            // start.
            dc.MoveTo(from.x, from.y);
            dc.LineTo(to.x, to.y);
            dc.FillRect(sub, transform ? white_ : green_);
            dc.FrameRect(sub, black_);
            if (showDataLines) {
                int step = 0;
                // Follows the chain of subscriptions that begins at this subscriber and writes one
                // text for each, 14 pixels apart, downwards from the middle of the line. An entry
                // without a handle or a data set reads "NO DATA".
                for (Publisher::SubscriptionEntry* s = e; s; s = p->NextSubscription(s), ++step) {
                    DataStore* set = s->handle ? s->handle->dataSet : nullptr;
                    const std::u16string entry = !set           ? u"NO DATA"
                                                 : IsFixed(set) ? u"FIXED DATA"
                                                                : set->GetName().ToU16();
                    dc.TextOut((from.x + to.x) / 2, (from.y + to.y) / 2 + step * kLineStep, entry);
                }
            }
            // A transform needs no caption here, as its own publisher box carries its name.
            if (!transform) dc.TextOut(sub.left, sub.top - kLabelRise, u"Display");
        }
    }
    dc.RestoreDC(-1);
}

void TreeView::PressLeft(Point p) {
    DataManager* dm = DataManager::Get();
    // Cleared before anything else, so that a press on empty ground or without a data manager
    // leaves ReleaseLeft nothing to move.
    draggedPublisher = nullptr;
    draggedSubscription = nullptr;
    pressPoint = p;
    if (!dm) return;
    // With a horizontal offset of -9, a press at x = 50 is looked up at x = 59 in the diagram.
    const Point at{p.x - horizontalOffset, p.y - verticalOffset};
    auto inside = [&](const void* o) {
        // Uses find and not the index operator, so that testing an object that has no box does not
        // create an empty one.
        auto found = boxes_.find(o);
        return found != boxes_.end() && found->second.Contains(at);
    };
    // Publishers are tested before subscriptions and win where boxes overlap. A transform's two
    // boxes do so: they are 10 pixels wide but just 9 apart.
    for (Publisher* q = dm->NextPublisher(nullptr); q; q = dm->NextPublisher(q))
        if (inside(q)) {
            draggedPublisher = q;
            return;
        }
    for (Publisher* q = dm->NextPublisher(nullptr); q; q = dm->NextPublisher(q))
        for (Publisher::SubscriptionEntry* e = q->NextSubscriber(nullptr); e; e = q->NextSubscriber(e))
            if (inside(e)) {
                draggedSubscription = e;
                return;
            }
}

void TreeView::ReleaseLeft(Point p) {
    // The box is moved once, at the release, by the whole distance from the press. The scroll
    // offsets cancel out in a difference, so window coordinates will do.
    const int dx = p.x - pressPoint.x, dy = p.y - pressPoint.y;
    if (draggedPublisher) {
        boxes_[draggedPublisher].Offset(dx, dy);
    } else if (draggedSubscription) {
        boxes_[draggedSubscription].Offset(dx, dy);
        // Dragging a transform's subscription box takes its publisher box along; dragging the
        // publisher box leaves the subscription box where it is.
        MoveSubscriberBox(draggedSubscription);
    }
    draggedPublisher = nullptr;
    draggedSubscription = nullptr;
    Repaint();
}

void TreeView::ToggleCommand(uint32_t command) {
    if (command == kShowDataPointers) showDataPointers = !showDataPointers;
    if (command == kShowPublisherPointers) showPublisherPointers = !showPublisherPointers;
    if (command == kShowDataLines) showDataLines = !showDataLines;
    Repaint();
}

// The offsets change; the scroll bars themselves stay where they are.
void TreeView::Scroll(bool vertical, int code) {
    static constexpr int kHorizontal[4] = {-3, 3, -9, 9};
    static constexpr int kVertical[4] = {3, -3, 9, -9};
    // Codes 0 and 1 are the line steps of 3 pixels, 2 and 3 the page steps of 9. Thumb and
    // end-of-scroll codes lie above 3 and are ignored.
    if (code < 0 || code > 3) return;
    if (vertical)
        verticalOffset += kVertical[code];
    else
        horizontalOffset += kHorizontal[code];
    Repaint();
}

void TreeView::PopupMenu(Point client) {
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    menu.AppendMenu(showDataPointers ? gui::MF_CHECKED : gui::MF_UNCHECKED, kShowDataPointers, u"Show Data Ptr");
    menu.AppendMenu(showPublisherPointers ? gui::MF_CHECKED : gui::MF_UNCHECKED, kShowPublisherPointers,
                    u"Show Pub Ptr");
    menu.AppendMenu(showDataLines ? gui::MF_CHECKED : gui::MF_UNCHECKED, kShowDataLines, u"Show Data Line");
    const Point screen = ClientToScreen(client);
    // TPM_RETURNCMD makes the menu return the chosen command instead of sending WM_COMMAND; 0
    // means it was closed without a choice.
    const uint32_t chosen = gui::TrackPopupMenu(menu, gui::TPM_RETURNCMD, screen.x, screen.y, this);
    if (chosen) ToggleCommand(chosen);
}

gui::LRESULT TreeView::WindowProc(uint32_t msg, gui::WPARAM wp, gui::LPARAM lp) {
    const Point p{gui::GET_X_LPARAM(lp), gui::GET_Y_LPARAM(lp)};
    switch (msg) {
        case gui::WM_PAINT: {
            gui::PaintStruct ps;
            gui::DeviceContext dc = BeginPaint(&ps);
            dc.FillRect(GetClientRect(), white_);
            Draw(dc);
            EndPaint(ps);
            return 0;
        }
        case gui::WM_LBUTTONDOWN: PressLeft(p); return 0;
        case gui::WM_LBUTTONUP: ReleaseLeft(p); return 0;
        case gui::WM_RBUTTONUP: PopupMenu(p); return 0;
        case gui::WM_HSCROLL: Scroll(false, gui::LOWORD(wp)); return 0;
        case gui::WM_VSCROLL: Scroll(true, gui::LOWORD(wp)); return 0;
        case gui::WM_SIZE: {
            const int width = gui::LOWORD(lp);
            // Whichever comes first, this message or OnInitDialog, sets the starting width.
            if (gFirstWidth < 0) gFirstWidth = width;
            if (gui::Window* child = GetDlgItem(kDataTreeAnchoredChild)) {
                const Rect r = ScreenToClient(child->GetWindowRect());
                static int lastWidth = -1;
                if (lastWidth < 0) lastWidth = gFirstWidth;
                // The child moves by the change in width and keeps its size: from 400 to 430
                // pixels it goes 30 to the right, so its gap to the right edge stays the same.
                child->Move(Rect{r.left + width - lastWidth, r.top, r.right + width - lastWidth, r.bottom});
                lastWidth = width;
            }
            break;
        }
        case gui::WM_COMMAND: {
            if (gui::LOWORD(wp) == kDataTreeAnchoredChild) {
                Repaint();
                return 0;
            }
            const uint32_t command = static_cast<uint32_t>(gui::LOWORD(wp));
            // The range test relies on kShowDataPointers being the lowest and kShowDataLines the
            // highest of the three consecutive menu commands.
            if (command >= kShowDataPointers && command <= kShowDataLines) {
                ToggleCommand(command);
                return 0;
            }
            break;
        }
        default: break;
    }
    return Dialog::WindowProc(msg, wp, lp);
}
