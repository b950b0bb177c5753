// The setup diagram: the off-screen picture of the interfaces and their sensors, and the list of placed
// sensors behind it (clicks, the Delete key, the selection frame).
#include "toolwindows/SetupDiagram.h"

#include <algorithm>
#include <optional>
#include <string>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/ui/SensorIcons.h"
#include "widgets/LanguagePictures.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "toolwindows/SensorChooser.h"
#include "toolwindows/SetupPages.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {

constexpr int kDiagramIconStatusLogging = 374, kDiagramIconConnect = 375, kDiagramIconDatalogger = 3002;
constexpr int kDiagramIconNotReady = 371;
// The status box is a square with this edge, and the gap is what keeps two icons in one row apart.
constexpr int kDiagramStatusSize = 64, kDiagramIconGap = 4;

Rect DiagramRect(const int32_t r[4]) { return Rect{r[0], r[1], r[2], r[3]}; }
void DiagramStore(int32_t r[4], const Rect& rc) {
    r[0] = rc.left;
    r[1] = rc.top;
    r[2] = rc.right;
    r[3] = rc.bottom;
}
// Right and bottom edges are outside, so touching boxes never both claim a point, and an empty
// rectangle is never hit. Rebuild relies on that for entries without a status box and connectors
// without a sensor.
bool DiagramHit(const Rect& rc, Point p) {
    return p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom;
}

std::u16string DiagramText(unsigned id) {
    WString text;
    text.LoadString(id);
    return text.ToU16();
}

}  // namespace

CommonSetupDiagram::~CommonSetupDiagram() {
    // The list box may already have gone with its form.
    if (list_ && gui::Window::FromHandle(listHandle_) == list_) list_->SetMessageFilter(nullptr);
    list_ = nullptr;
    // Dropping the callback and list_ first makes FreeItems just free the records, with no call to
    // the pages or the list box during destruction.
    releaseRecords = nullptr;
    FreeItems();
}

// Turns the form's list box into the diagram's surface. It still keeps count, selection and focus,
// while the filter takes over painting and the mouse. Must succeed before Initialize, which does
// nothing without a list box.
bool CommonSetupDiagram::SubclassDlgItem(uint32_t id, gui::Window* parent) {
    list_ = parent ? parent->GetDlgItem(id) : nullptr;
    if (!list_) return false;
    listHandle_ = list_->Handle();
    list_->Send(gui::LB_SETITEMHEIGHT, 0, kItemHeight);
    // Returning true means the message is finished and *result is its answer; false passes it on
    // to the list box.
    list_->SetMessageFilter([this](uint32_t msg, gui::WPARAM wp, gui::LPARAM lp, gui::LRESULT* result) {
        switch (msg) {
            case gui::WM_PAINT:
                OnPaint();
                *result = 0;
                return true;
            // Claiming the background as erased avoids flicker, as OnPaint covers the client area
            // with the finished picture anyway.
            case gui::WM_ERASEBKGND: *result = 1; return true;
            case gui::WM_LBUTTONDOWN:
                OnLButtonDown(Point{gui::GET_X_LPARAM(lp), gui::GET_Y_LPARAM(lp)});
                *result = 0;
                return true;
            case gui::WM_LBUTTONUP:
            case gui::WM_LBUTTONDBLCLK:
            // Swallowed so that the list box cannot select rows by its own layout, which has
            // nothing to do with where the icons are drawn.
            case gui::WM_MOUSEMOVE: *result = 0; return true;
            case gui::WM_KEYUP:
                if (OnKeyUp(static_cast<uint32_t>(wp))) {
                    *result = 0;
                    return true;
                }
                return false;
            case gui::WM_NCDESTROY:
                // The form's controls go with the form: forget the list box before it goes.
                list_ = nullptr;
                return false;
            case gui::WM_SETFOCUS:
            case gui::WM_KILLFOCUS:
                // The selection frame is black with focus and grey without, so it needs repainting
                // on either change.
                if (list_) list_->Invalidate(false);
                return false;
            default: return false;
        }
    });
    return true;
}

// Creates the off-screen picture at the list box's present size. Until this has run, pictureDc is
// null and Rebuild returns at once.
void CommonSetupDiagram::Initialize() {
    if (!list_) return;
    const Rect client = list_->GetClientRect();
    pictureDc = gui::DeviceContext::CreateMemory();
    gui::DeviceContext screen = list_->GetDC();
    // Made compatible with the screen, not with pictureDc: a new memory context holds a monochrome
    // bitmap, and the picture would lose its colours. The minimum of 1 covers a list box without
    // any area.
    bitmap = gui::CreateCompatibleBitmap(screen, std::max(1, client.Width()), std::max(1, client.Height()));
    pictureDc.SelectBitmap(bitmap);
    blitDc = gui::DeviceContext::CreateMemory();
    if (const FontEntry* font = GetAppearanceManager().ScreenFont(0)) pictureDc.SelectFont(font->font);
    Rebuild();
}

void CommonSetupDiagram::FreeItems() {
    // Whoever borrowed a record (the setup pages) lets go before the records go.
    if (!items_.empty() && releaseRecords) releaseRecords();
    // The rows hold raw pointers to the records as item data, so they are emptied before the
    // records are freed.
    if (list_) list_->Send(gui::LB_RESETCONTENT);
    items_.clear();
}

int CommonSetupDiagram::GetCount() const { return list_ ? static_cast<int>(list_->Send(gui::LB_GETCOUNT)) : 0; }

int CommonSetupDiagram::GetCurSel() const { return list_ ? static_cast<int>(list_->Send(gui::LB_GETCURSEL)) : -1; }

// Any index outside the records gives null, including the -1 that GetCurSel returns for no
// selection. The record stays owned by the diagram and is valid until the next FreeItems.
SensorSetupRecord* CommonSetupDiagram::GetItem(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

// Sends the parent the same message the list box sends when a user picks a row. LB_SETCURSEL does
// not send it by itself, so a selection made in code has to be announced here.
void CommonSetupDiagram::NotifySelection() {
    if (!list_ || !list_->GetParent()) return;
    list_->GetParent()->Send(gui::WM_COMMAND,
                             gui::MAKEWPARAM(static_cast<int>(list_->GetDlgCtrlID()), gui::LBN_SELCHANGE),
                             static_cast<gui::LPARAM>(list_->Handle()));
}

void CommonSetupDiagram::Select(int index, bool notify) {
    if (GetCount() == 0) return;
    list_->Send(gui::LB_SETCURSEL, static_cast<gui::WPARAM>(index));
    if (notify) NotifySelection();
}

void CommonSetupDiagram::ExperimentChanged() {
    // The selection itself is unchanged; the notice is repeated so that the parent handles the
    // current sensor afresh.
    if (GetCount() > 0) NotifySelection();
}

// The rate passed in is not used. Each source is asked for a fresh record and only a differing
// period is copied, so the existing records, and pointers borrowed to them, stay valid.
void CommonSetupDiagram::SampleRateChanged(double) {
    for (auto& item : items_) {
        if (!item->source) continue;
        std::unique_ptr<SensorSetupRecord> fresh(item->source->CreateSensorSetup(item->sourceKey));
        if (fresh && fresh->period != item->period) item->SetSamplePeriod(fresh->period);
    }
}

void CommonSetupDiagram::RunStateChanged() { Rebuild(); }

// Redraws everything from a new picture list and refills the records. The order matters: the
// selected key is read before the records are freed, and the rectangles stored while drawing are
// what OnPaint and OnLButtonDown use later.
void CommonSetupDiagram::Rebuild() {
    if (!list_ || pictureDc.IsNull()) return;
    // 1.
    DataManager* dm = DataManager::Get();
    entries.reset(dm ? dm->NewSetupPictureList() : nullptr);
    // An empty list replaces a missing one, so the code below needs no null check.
    if (!entries) entries = std::make_unique<SetupPictureList>();
    // 2.
    int32_t selectKey = preferredKey;
    if (!selectKey)
        if (SensorSetupRecord* s = Selected()) selectKey = s->sourceKey;
    preferredKey = 0;
    // 3.
    FreeItems();
    // 4.
    const Rect client = list_->GetClientRect();
    pictureDc.FillRect(client, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    const bool rtl = GetAppearanceManager().IsRightToLeft();
    pictureDc.SetBkMode(gui::TRANSPARENT);
    pictureDc.SetTextColor(gui::RGB(0, 0, 0));
    // 5.
    int x = client.left + 10;
    // Interface pictures stand on this line, and sensors without a position of their own start 10
    // pixels beneath it.
    const int baseline = client.top + 120;
    int maxRight = x;
    bool drawnAny = false;
    bool previousSourced = false;
    // 6.
    for (size_t i = 0; i < entries->size(); ++i) {
        SetupPicture& e = *(*entries)[i];
        // Extra space after an interface that has a source, on top of the 10 pixels added at the
        // end of each round.
        if (previousSourced) x += 32;
        previousSourced = e.source != nullptr;
        // The status box: what a click on it does, and an icon with its text. It stands beside the picture,
        // never over it, so that it covers neither the box nor a connector the user clicks.
        unsigned statusIcon = 0, statusText = 0;
        // The order of these cases must match the one in OnLButtonDown, or a click would do
        // something other than what the box says.
        if (e.bitmapNumber && !e.connected && !e.plugAndPlay) {
            statusIcon = kDiagramIconConnect;
            statusText = veltrix_texts::kTextConnectInterface;
        } else if (e.remoteLogging) {
            statusIcon = kDiagramIconStatusLogging;
            statusText = veltrix_texts::kTextStartRemoteLogging;
        } else if (e.datalogger) {
            statusIcon = kDiagramIconDatalogger;
            statusText = veltrix_texts::kTextTransferFiles;
        }
        const int statusLeftOf = x;
        // In right-to-left layout the box stands left of the picture, so 64 + 10 = 74 pixels are
        // kept free for it before the picture is drawn.
        if (statusIcon && rtl) x += kDiagramStatusSize + 10;
        // Without a bitmap, the entry has a height of 64 but no width, so its rectangle cannot be
        // clicked.
        int pictureTop = baseline - 64, colRight = x;
        if (e.bitmapNumber) {
            const gui::Bitmap picture = LoadLanguageBitmap(static_cast<unsigned>(e.bitmapNumber));
            if (picture) {
                blitDc.SelectBitmap(picture);
                pictureDc.BitBlt(x, baseline - picture.Height(), picture.Width(), picture.Height(), &blitDc, 0, 0,
                                 gui::SRCCOPY);
                // A bitmap can be selected into only one context at a time and should not be freed
                // while selected, so it is taken out before it goes out of scope.
                blitDc.SelectBitmap(gui::Bitmap());
                pictureTop = baseline - picture.Height();
                colRight = maxRight = x + picture.Width();
            }
        }
        DiagramStore(e.bitmapRect, Rect{x, pictureTop, colRight, baseline});
        int cx = x, cy = baseline + 10;
        // The last icon drawn in the current row: neighbouring connectors lie closer together than an icon is
        // wide, so an icon moves beside its neighbour (right of it, or left of it in right-to-left layout)
        // rather than over it.
        std::optional<Rect> rowLast;
        for (size_t j = 0; j < e.items.size(); ++j) {
            SetupPictureItem& c = e.items[j];
            if (c.x != 0) {
                // Mirrors the connector inside the picture: at width 200, a position of 50 becomes
                // 150. The result is stored back, so the hint circles and the click test use the
                // mirrored place too. It happens once, as each rebuild starts from a new list.
                if (rtl) c.x = colRight - c.x - x;
                // The position names the middle of the connector; half of the 32-pixel icon is
                // taken off to centre it.
                cx = x + c.x - 16;
                if (pictureTop != baseline && c.y > 1000) {
                    // Values above 1000 are measured from the picture's top: 1040 puts the icon 40
                    // pixels below it. Such an icon starts a row of its own.
                    cy = pictureTop + c.y - 1000;
                    rowLast.reset();
                } else if (j > 0 && c.y - e.items[j - 1].y >= 10) {
                    cy += 32;
                    rowLast.reset();
                }
                // With the last icon at 100 to 132, an icon due at 120 moves to 136, or to 100 - 4
                // - 32 = 64 in right-to-left layout.
                if (rowLast)
                    cx = rtl ? std::min(cx, rowLast->left - kDiagramIconGap - 32)
                             : std::max(cx, rowLast->right + kDiagramIconGap);
            }
            // Starts empty and gets its size only when a sensor is drawn, so a free connector has
            // no icon to hit or to frame.
            Rect icon{cx, cy, cx, cy};
            if (c.sourceKey != 0 && e.source) {
                std::unique_ptr<SensorSetupRecord> s(e.source->CreateSensorSetup(c.sourceKey));
                if (s) {
                    DrawSensor(*s, cx, cy);
                    // A record without a key of its own is matched by the connector's key.
                    const int32_t key = s->sourceKey ? s->sourceKey : c.sourceKey;
                    // Stored before the row is added, because the row's item data points to the
                    // record. The records are held by pointer, so their addresses stay put when
                    // the vector grows.
                    items_.push_back(std::move(s));
                    const auto index = list_->Send(gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(u""));
                    list_->Send(gui::LB_SETITEMDATA, static_cast<gui::WPARAM>(index),
                                reinterpret_cast<gui::LPARAM>(items_.back().get()));
                    // Selecting here already notifies the parent, while later interfaces are still
                    // to be drawn.
                    if (key == selectKey) Select(static_cast<int>(index), true);
                    drawnAny = true;
                    icon = Rect{cx, cy, cx + 32, cy + 32};
                }
            }
            DiagramStore(c.iconRect, icon);
            maxRight = std::max(maxRight, cx + 32);
            if (icon.right > icon.left) rowLast = icon;
            // Connectors without a position follow each other at this step: 32 for the icon and 10
            // between.
            cx += 42;
        }
        // The hint belongs to the last interface, and only while nothing is placed anywhere.
        if (i + 1 == entries->size() && !drawnAny) {
            // The hint wraps inside the picture's width: a line past the window's edge would be cut.
            Rect hint{rtl ? client.left + 10 : x, baseline + 10, rtl ? colRight : client.right - 10, client.bottom};
            // Sensors there but not recognised are said instead: asked to plug sensors, the person would
            // take the plugged ones for unseen.
            std::u16string notes;
            for (const SetupPicture* p : *entries)
                if (!p->note.IsEmpty()) notes += (notes.empty() ? u"" : u"\n") + p->note.ToU16();
            // Notes from any interface take precedence; otherwise the hint depends on whether the
            // last interface finds its sensors by itself.
            const std::u16string text = !notes.empty()  ? notes
                                        : e.plugAndPlay ? DiagramText(veltrix_texts::kTextSetupHintAutomatic)
                                                        : DiagramText(veltrix_texts::kTextSetupHintPlace);
            pictureDc.DrawText(text, &hint, (rtl ? gui::DT_RIGHT : gui::DT_LEFT) | gui::DT_WORDBREAK);
            if (!e.plugAndPlay) {
                const gui::Pen pen = gui::Pen::Create(gui::PS_SOLID, 2, gui::RGB(253, 227, 2));
                const gui::Pen oldPen = pictureDc.SelectPen(pen);
                const gui::Brush oldBrush = pictureDc.SelectBrush(gui::Brush::CreateNull());
                for (const SetupPictureItem& c : e.items) {
                    // The circle's radius of 12 matches the square that OnLButtonDown tests around
                    // the same point, so what is marked is what can be clicked.
                    const int px = x + c.x, py = pictureTop + c.y;
                    pictureDc.Ellipse(px - 12, py - 12, px + 12, py + 12);
                }
                pictureDc.SelectPen(oldPen);
                pictureDc.SelectBrush(oldBrush);
            }
        }
        Rect box{};
        if (statusIcon) {
            const int left = rtl ? statusLeftOf : colRight + 10;
            box = Rect{left, client.top + 10, left + kDiagramStatusSize, client.top + 10 + kDiagramStatusSize};
            maxRight = std::max(maxRight, box.right);
            const gui::Icon icon = LoadLanguageIcon(statusIcon, 32);
            if (!icon.IsNull()) pictureDc.DrawIcon(box.left + 32 - 16, box.top, icon);
            Rect textRect{box.left, box.top + 32, box.right, box.bottom};
            pictureDc.DrawText(DiagramText(statusText), &textRect, gui::DT_CENTER | gui::DT_WORDBREAK | gui::DT_NOCLIP);
        }
        DiagramStore(e.statusRect, box);
        // The next interface starts clear of everything drawn so far: a rightmost edge at 210
        // gives 220, or 252 once the 32 for a sourced interface is added.
        x = cx - 40 > maxRight + 10 ? cx + 10 : maxRight + 10;
    }
    // 7. A rebuild that leaves nothing selected still tells the parent, so no page keeps an old record.
    if (GetCurSel() < 0) {
        // The wanted key was not among the sensors, so the first one is taken.
        if (GetCount() > 0)
            Select(0, true);
        else
            NotifySelection();
    }
    list_->Invalidate(false);
}

// Draws one sensor into the off-screen picture. A failed picture query gives a red square;
// otherwise an icon number comes first, then a bitmap from the source, then the plain probe.
void CommonSetupDiagram::DrawSensor(SensorSetupRecord& s, int x, int y) {
    SensorIconInfo picture;
    // Preset, so a source that succeeds without setting a number still gets an icon; a source with
    // its own bitmap has to set the number to 0 for it to be used.
    picture.iconNumber = 2;
    const int r = s.source ? s.source->GetSensorPicture(s.sourceKey, &picture, s.connected != 0) : -1;
    // A source may hand over a drawn bitmap as well as an icon number: the bitmap is ours to free either way.
    std::unique_ptr<gui::Bitmap> drawn(static_cast<gui::Bitmap*>(picture.bitmap));
    if (r != 0) {
        pictureDc.FillRect(Rect{x, y, x + 32, y + 32}, gui::Brush::CreateSolid(gui::RGB(255, 0, 0)));
        return;
    }
    gui::Bitmap shown;
    if (picture.iconNumber != 0) {
        // Kept in a local because the request holds only a raw pointer to the text, which must
        // last until the icon has been drawn.
        const std::u16string module = picture.moduleName.ToU16();
        ManagerIconRequest request;
        request.size = 32;
        request.iconId = static_cast<unsigned>(picture.iconNumber);
        request.iconModule = module.c_str();
        request.overlay = s.connected ? 0 : kDiagramIconNotReady;
        shown = acquisition_ui::DrawManagerIcon(request);
    } else if (drawn) {
        shown = *drawn;
    }
    if (shown) {
        blitDc.SelectBitmap(shown);
        pictureDc.BitBlt(x, y, shown.Width(), shown.Height(), &blitDc, 0, 0, gui::SRCCOPY);
        blitDc.SelectBitmap(gui::Bitmap());
        return;
    }
    DrawPlainSensor(x, y);
}

void CommonSetupDiagram::DrawPlainSensor(int x, int y) {
    // A sensor without a picture of its own: a probe's handle with its cable and its tip, in the 32 x 32 box.
    const gui::Pen outline = gui::Pen::Create(gui::PS_SOLID, 1, gui::RGB(64, 64, 64));
    const gui::Brush body = gui::Brush::CreateSolid(gui::RGB(160, 160, 160));
    const gui::Pen oldPen = pictureDc.SelectPen(outline);
    const gui::Brush oldBrush = pictureDc.SelectBrush(body);
    pictureDc.Rectangle(Rect{x + 10, y + 6, x + 22, y + 20});
    pictureDc.FillRect(Rect{x + 14, y + 20, x + 18, y + 30}, gui::Brush::CreateSolid(gui::RGB(64, 64, 64)));
    pictureDc.FillRect(Rect{x + 15, y + 1, x + 17, y + 6}, gui::Brush::CreateSolid(gui::RGB(64, 64, 64)));
    // The old pen and brush go back in before the local ones are destroyed, since a GDI object
    // must not be deleted while selected.
    pictureDc.SelectPen(oldPen);
    pictureDc.SelectBrush(oldBrush);
}

// Copies the finished picture and draws the selection frame on the window only. The off-screen
// picture never contains the frame, so a change of focus needs just a repaint and no Rebuild.
void CommonSetupDiagram::OnPaint() {
    gui::PaintStruct ps;
    gui::DeviceContext dc = list_->BeginPaint(&ps);
    const Rect client = list_->GetClientRect();
    if (!pictureDc.IsNull()) dc.BitBlt(0, 0, client.Width(), client.Height(), &pictureDc, 0, 0, gui::SRCCOPY);
    SensorSetupRecord* selected = Selected();
    if (selected && entries) {
        for (const SetupPicture* e : *entries) {
            for (const SetupPictureItem& c : e->items) {
                // The frame is found by key, through the rectangles Rebuild stored. A key of 0
                // marks a free connector and never matches.
                if (c.sourceKey == 0 || c.sourceKey != selected->sourceKey) continue;
                const bool focused = gui::Window::GetFocus() == list_;
                const gui::Pen pen =
                    gui::Pen::Create(gui::PS_SOLID, 3, focused ? gui::RGB(0, 0, 0) : gui::RGB(180, 180, 180));
                const gui::Pen oldPen = dc.SelectPen(pen);
                const gui::Brush oldBrush = dc.SelectBrush(gui::Brush::CreateNull());
                Rect frame = DiagramRect(c.iconRect);
                // Three pixels are added on each side: an icon from 100 to 132 gets a frame from
                // 97 to 135. From its middle, 116, a line runs down to one along the bottom edge.
                frame = Rect{frame.left - 3, frame.top - 3, frame.right + 3, frame.bottom + 3};
                dc.Rectangle(frame);
                const int mid = (frame.left + frame.right) / 2;
                dc.MoveTo(mid, frame.bottom);
                dc.LineTo(mid, client.bottom - 3);
                dc.MoveTo(client.left + 3, client.bottom - 3);
                dc.LineTo(client.right - 3, client.bottom - 3);
                dc.SelectPen(oldPen);
                dc.SelectBrush(oldBrush);
                // This early exit needs its own EndPaint; without it the area would stay invalid
                // and WM_PAINT would keep coming.
                list_->EndPaint(ps);
                return;
            }
        }
    }
    list_->EndPaint(ps);
}

// Tests each interface in turn: its sensor icons, then its status box, then its picture. The first
// hit ends the search.
void CommonSetupDiagram::OnLButtonDown(Point point) {
    list_->SetFocus();
    if (!entries) return;
    int index = 0;
    for (SetupPicture* e : *entries) {
        for (const SetupPictureItem& c : e->items) {
            if (c.sourceKey == 0) continue;
            if (DiagramHit(DiagramRect(c.iconRect), point)) {
                // A click on the sensor already selected sends no second notice.
                if (GetCurSel() != index) Select(index, true);
                return;
            }
            ++index;
        }
        if (DiagramHit(DiagramRect(e->statusRect), point)) {
            if (!e->connected && !e->plugAndPlay && e->bitmapNumber) {
                if (e->source) e->source->ConnectHardware();
            } else if (e->remoteLogging) {
                if (e->source) e->source->StartRemoteLogging();
            } else if (e->datalogger) {
                // The transfer dialog belongs to PlindoManager; with another source, or none, the
                // cast gives null and the click does nothing.
                if (auto* pnp = dynamic_cast<PlindoManager*>(e->source)) pnp->ShowTransferDialog(nullptr);
            }
            // Leaves at once, since a rebuild set off by one of these calls would replace the
            // entries being looped over.
            return;
        }
        const Rect picture = DiagramRect(e->bitmapRect);
        if (DiagramHit(picture, point)) {
            // A negative key state means the key is held down. Shift turns the click into a
            // version query, and no sensor is placed.
            if (gui::GetKeyState(gui::VK_SHIFT) < 0) {
                if (UiServices* ui = GetUiServices()) {
                    WString text(u"Firmware version ");
                    text += WString(e->text);
                    ui->ShowMessage(text, 2, nullptr, nullptr);
                }
                return;
            }
            // Copy what the click needs: placing a sensor rebuilds the picture and frees `entries`.
            DataSource* source = e->source;
            const SetupPictureItem* hit = nullptr;
            for (const SetupPictureItem& c : e->items) {
                const int px = picture.left + c.x, py = picture.top + c.y;
                // A connector at 50, 40 in the picture accepts clicks from 38 to 61 across and 28
                // to 51 down.
                if (DiagramHit(Rect{px - 12, py - 12, px + 12, py + 12}, point)) {
                    hit = &c;
                    break;
                }
            }
            if (!hit) {
                // Beside the connectors, the chooser opens with the DataManager's lists, and the
                // source follows from the kind picked there. The key returned is kept for the next
                // Rebuild to select; a cancelled choice gives 0, which leaves the selection as it
                // was.
                preferredKey = AddSensorCommand(nullptr, nullptr);
            } else {
                // A copy, because the original lies in the list a rebuild frees and because
                // AddSensorCommand writes the chosen kind into it.
                SetupPictureItem connector = *hit;
                // Kind 3 skips the chooser: the source is called directly with sensor type 0.
                if (connector.kind == 3) {
                    if (source) source->AddSensor(0, &connector);
                } else {
                    preferredKey = AddSensorCommand(source, &connector);
                }
            }
            return;
        }
    }
}

// Returns true once the key has been dealt with, even if nothing was removed. Other keys, or no
// selection, go on to the list box.
bool CommonSetupDiagram::OnKeyUp(uint32_t key) {
    if (key != gui::VK_DELETE && key != gui::VK_BACK) return false;
    SensorSetupRecord* selected = Selected();
    if (!selected) return false;
    UiServices* ui = GetUiServices();
    if (!ui) return true;
    // Removal is refused during a run, before the user is asked to confirm.
    if (SetupRunActive()) {
        ui->ShowMessageById(veltrix_texts::kTextSetupRemoveWhileRunning, 2, nullptr, nullptr);
        return true;
    }
    if (ui->ShowMessageById(veltrix_texts::kTextSetupRemoveSensor, 4, nullptr, nullptr) != 1) return true;
    // Key and source are copied first, as removing the sensor can lead to a rebuild that frees the
    // selected record.
    const int32_t key32 = selected->sourceKey;
    DataSource* own = selected->source;
    DataManager* dm = DataManager::Get();
    DataSource* pnp = dm ? dm->GetPlugAndPlay() : nullptr;
    // Creating a record serves as the test of whether the plug-and-play source knows this key. If
    // it does, it removes the sensor; otherwise the record's own source does, never both.
    std::unique_ptr<SensorSetupRecord> viaManager(pnp ? pnp->CreateSensorSetup(key32) : nullptr);
    if (viaManager)
        pnp->RemoveSensor(key32);
    else if (own)
        own->RemoveSensor(key32);
    return true;
}
