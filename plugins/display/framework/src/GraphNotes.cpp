// Graph notes: lists, placement, layout, drawing, drags, the properties dialog, deleting and the saved form.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/TaggedFile.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayBase.h"
#include "DisplayTexts.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace dt = display_texts;

namespace {

// A negative d shrinks the rectangle instead: DrawNote uses this to take off the gap that
// LayoutNote put around the text.
void GrowNoteRect(Rect& r, int d) { r.left -= d, r.top -= d, r.right += d, r.bottom += d; }

// A fit box's gaps, in screen pixels: between a value and its uncertainty, and after the widest line.
constexpr int kFitUncertaintyGap = 4, kFitEndGap = 3;

// Right wins over centre, and left is what remains. The dialog stores its three check boxes
// independently, so a note can have several of these flags set, or none, and still gets exactly
// one alignment here.
uint32_t AlignFlags(const GraphNote* n) { return n->alignRight ? DT_RIGHT : n->alignCenter ? DT_CENTER : DT_LEFT; }

// The attach-mode entries of the properties dialog: text number and code, in list order.
constexpr struct {
    unsigned text;
    // Stored in GraphNote::attachMode and in the saved form. Codes 1 to 9 are cases of
    // ResizeNoteBox and name the point that stays fixed; 0 also makes DrawNote leave out the line
    // to the anchor.
    int code;
} kAttachEntries[] = {{dt::kTextAttachAutomatic, 10},   {dt::kTextAttachNone, 0},      {dt::kTextAttachCentre, 1},
                      {dt::kTextAttachTopLeft, 2},      {dt::kTextAttachTopRight, 3},  {dt::kTextAttachBottomRight, 4},
                      {dt::kTextAttachBottomLeft, 5},   {dt::kTextAttachTopMiddle, 6}, {dt::kTextAttachRightMiddle, 7},
                      {dt::kTextAttachBottomMiddle, 8}, {dt::kTextAttachLeftMiddle, 9}};

constexpr uint32_t kNoteDialog = 245;  // the note properties dialog of the language module

constexpr uint32_t kEditText = 312, kCheckBorder = 313, kCheckFill = 314, kCheckLeft = 315, kCheckRight = 316,
                   kCheckCenter = 317, kComboAttach = 319;

// Edits one note in place. The controls are filled from the note when the dialog opens and the
// note is written in OnOK alone, so cancelling leaves it untouched. The attach point is not
// refreshed here; EditNote does that after the dialog closes.
class NotePropertiesDialog final : public Dialog {
public:
    NotePropertiesDialog(const platform::modules::Module* module, GraphNote* note)
        : Dialog(module, kNoteDialog), note_(note) {}

    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        CheckDlgButton(kCheckBorder, note_->border ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kCheckFill, note_->fill ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kCheckLeft, note_->alignLeft ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kCheckRight, note_->alignRight ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kCheckCenter, note_->alignCenter ? BST_CHECKED : BST_UNCHECKED);
        if (!note_->text.IsEmpty()) SetDlgItemText(kEditText, note_->text.View());
        for (const auto& e : kAttachEntries) {
            WString text = DisplayBase::LoadText(e.text);
            LRESULT i = SendDlgItemMessage(kComboAttach, CB_ADDSTRING, 0, LPARAM(text.c_str()));
            // The code travels as item data because a list position is not a code: the first
            // entry, for example, carries 10. OnOK reads it back the same way.
            SendDlgItemMessage(kComboAttach, CB_SETITEMDATA, WPARAM(i), LPARAM(e.code));
            if (e.code == note_->attachMode) SendDlgItemMessage(kComboAttach, CB_SETCURSEL, WPARAM(i));
        }
        return true;
    }
    void OnOK() override {
        note_->border = IsDlgButtonChecked(kCheckBorder) == BST_CHECKED;
        note_->fill = IsDlgButtonChecked(kCheckFill) == BST_CHECKED;
        note_->alignLeft = IsDlgButtonChecked(kCheckLeft) == BST_CHECKED;
        note_->alignRight = IsDlgButtonChecked(kCheckRight) == BST_CHECKED;
        note_->alignCenter = IsDlgButtonChecked(kCheckCenter) == BST_CHECKED;
        LRESULT sel = SendDlgItemMessage(kComboAttach, CB_GETCURSEL);
        // With no entry selected the list box answers with a negative index, and the note then
        // keeps its attach mode.
        if (sel >= 0) note_->attachMode = int(SendDlgItemMessage(kComboAttach, CB_GETITEMDATA, WPARAM(sel)));
        note_->text = std::u16string_view(GetDlgItemText(kEditText));
        EndDialog(IDOK);
    }
    void OnCancel() override { EndDialog(IDCANCEL); }

private:
    // Borrowed, not owned: the note must outlive the modal run of the dialog.
    GraphNote* note_;
};

}  // namespace

// ---------------------------------------------------------------- list and record operations

GraphNote* DisplayBase::CreateNote(GraphNote** list, double anchorX, double anchorY, int px, int py, const Rect& area,
                                   const WString& text, bool askForText) {
    // The new note is appended at the tail, so list order is creation order, and the list owns it
    // from then on. The text dialog runs before the note is linked, and cancelling it still leaves
    // a note with empty text in the list.
    auto* n = new GraphNote();
    n->anchorX = anchorX;
    n->anchorY = anchorY;
    n->anchorPx = {px, py};
    // A provisional size, a third of the area wide, which PlaceNote needs to decide where the box
    // goes. LayoutNote later replaces it with the measured size.
    n->box = {0, 0, RectWidth(area) / 3, 30};
    PlaceNote(n, area);
    ComputeAttachPoint(n);
    n->text = text;
    if (text.IsEmpty() && askForText) EditNote(n);
    GraphNote** tail = list;
    while (*tail) tail = &(*tail)->next;
    *tail = n;
    return n;
}

GraphNote* DisplayBase::CreateFitNote(GraphNote** list, double anchorX, double anchorY, int px, int py,
                                      const Rect& area, DataHandle* fitInput) {
    GraphNote* n = CreateNote(list, anchorX, anchorY, px, py, area, LoadText(dt::kTextFitNote), false);
    // The fit fields must be set before LayoutNote, which otherwise would measure the placeholder
    // text instead of the fit's lines.
    n->isFitNote = true;
    n->fitInput = fitInput;
    LayoutNote(n, area);
    return n;
}

// Unlinks the note through the pointer that refers to it, so the head needs no special case. The
// note is deleted even if the list does not hold it; null is ignored.
void DisplayBase::DeleteNote(GraphNote** list, GraphNote* note) {
    if (!note) return;
    for (GraphNote** p = list; p && *p; p = &(*p)->next)
        if (*p == note) {
            *p = note->next;
            break;
        }
    delete note;
}

// Leaves *list null, so the same list can be filled again.
void DisplayBase::DeleteNoteList(GraphNote** list) {
    while (*list) {
        GraphNote* next = (*list)->next;
        delete *list;
        *list = next;
    }
}

// Asks once for each selected note. The result says that a selected note was found, even if the
// answer kept it.
bool DisplayBase::DeleteSelectedNotes(GraphNote** list) {
    bool any = false;
    for (GraphNote* n = *list; n;) {
        // Read before the question, since DeleteNote may free n.
        GraphNote* next = n->next;
        if (n->selected) {
            any = true;
            std::memset(&messageRecord, 0, sizeof messageRecord);
            LoadText(dt::kTextDeleteNoteDetail).CopyTo(messageRecord.detail, 256);
            LoadText(dt::kTextDeleteNoteYes).CopyTo(messageRecord.button1, 128);
            LoadText(dt::kTextDeleteNoteNo).CopyTo(messageRecord.button2, 128);
            messageRecord.answer = 1;
            ShowMessage(LoadText(dt::kTextDeleteNoteQuestion), kMessageQuestion, &messageRecord, 0);
            if (messageRecord.answer == 1) DeleteNote(list, n);
        }
        n = next;
    }
    return any;
}

bool DisplayBase::UnselectNotes(GraphNote* list) {
    bool changed = false;
    for (GraphNote* n = list; n; n = n->next) {
        if (n->selected) changed = true;
        n->selected = false;
        Rect r = n->box;
        // The selection handles reach two pixels outside the box, so the repainted area has to be
        // larger than the box or parts of them would stay on screen.
        GrowNoteRect(r, 3);
        InvalidateInHost(r, false);
    }
    return changed;
}

// True means that a selected note was found, not that the user confirmed the dialog.
bool DisplayBase::EditFirstSelectedNote(GraphNote* list) {
    for (GraphNote* n = list; n; n = n->next)
        if (n->selected) {
            EditNote(n);
            return true;
        }
    return false;
}

bool DisplayBase::EditNote(GraphNote* note) {
    NotePropertiesDialog dialog(LanguageModule(), note);
    if (dialog.DoModal(hostWindow) != IDOK) return false;
    // The attach mode may have changed, and with it the end of the line at the box.
    ComputeAttachPoint(note);
    return true;
}

// The anchor is saved in its own coordinates, and the box as a size plus an offset from the
// anchor. Pixel positions are not saved, since they depend on the view. The result is the record's
// error state after all notes are written.
int DisplayBase::SaveNotes(GraphNote* list, TaggedFile& record) {
    for (GraphNote* n = list; n; n = n->next) {
        SavedNote s;
        s.isFitNote = n->isFitNote;
        s.text = n->text;
        s.selected = n->selected;
        s.anchorX = n->anchorX;
        s.anchorY = n->anchorY;
        s.offsetX = n->offset[0];
        s.offsetY = n->offset[1];
        s.width = RectWidth(n->box);
        s.height = RectHeight(n->box);
        s.fill = n->fill;
        s.border = n->border;
        s.attachMode = n->attachMode;
        // Must agree with LoadNotes: 0 left, 1 right, 2 centre. Right goes before centre, as in
        // AlignFlags.
        s.alignment = n->alignRight ? 1 : n->alignCenter ? 2 : 0;
        WriteSavedNote(record, s);
    }
    return record.GetError();
}

// Appends to the list, keeping what it already holds, and returns the last fit note read, or null
// if there was none. The notes come back with their pixel anchor at 0,0; once anchorPx is set,
// UpdateNotePosition puts each box at its saved offset.
GraphNote* DisplayBase::LoadNotes(GraphNote** list, TaggedFile& record, DataHandle* fitInput) {
    GraphNote* lastFit = nullptr;
    // No drawing area is known here. The placement that creation works out from this empty one is
    // overwritten below by the saved size and offset.
    const Rect none{};
    for (const SavedNote& s : ReadSavedNotes(record)) {
        GraphNote* n = s.isFitNote ? CreateFitNote(list, s.anchorX, s.anchorY, 0, 0, none, fitInput)
                                   : CreateNote(list, s.anchorX, s.anchorY, 0, 0, none, s.text, false);
        if (s.isFitNote) {
            // The saved mode and text are not used for a fit note: its lines are taken from
            // fitInput whenever it is measured or drawn.
            n->attachMode = kAttachAutomatic;
            lastFit = n;
        } else {
            n->attachMode = s.attachMode;
        }
        n->fill = s.fill;
        n->border = s.border;
        n->box = {0, 0, s.width, s.height};
        n->offset[0] = s.offsetX;
        n->offset[1] = s.offsetY;
        n->alignLeft = s.alignment == 0;
        n->alignRight = s.alignment == 1;
        n->alignCenter = s.alignment == 2;
        n->selected = s.selected;
    }
    return lastFit;
}

// ---------------------------------------------------------------- accessors that move the attach point

void DisplayBase::SetNoteRect(GraphNote* n, const Rect& r) {
    // Keeps the rule that the box's top left corner is anchorPx plus offset. Here the anchor stays
    // and the offset follows the box; SetNoteLine and UpdateNotePosition keep the same rule from
    // the other sides.
    n->box = r;
    n->offset[0] = r.left - n->anchorPx.x;
    n->offset[1] = r.top - n->anchorPx.y;
    ComputeAttachPoint(n);
}

void DisplayBase::SetNoteLine(GraphNote* n, Point anchorPx, Point) {
    // The box stays where it is and the offset absorbs the anchor's move. The line's other end is
    // computed from the box rather than taken from the caller.
    n->anchorPx = anchorPx;
    n->offset[0] = n->box.left - anchorPx.x;
    n->offset[1] = n->box.top - anchorPx.y;
    ComputeAttachPoint(n);
}

// For an anchor whose pixel position has changed, as after a change of scale: the box follows it
// at the stored offset and keeps its size.
void DisplayBase::UpdateNotePosition(GraphNote* n) {
    MoveRectTo(n->box, n->anchorPx.x + n->offset[0], n->anchorPx.y + n->offset[1]);
    ComputeAttachPoint(n);
}

// Changes the size while holding the point named by the attach mode. With mode 4 (bottom right), a
// box from 100 to 200 that becomes 130 wide gets a = 30 and runs from 70 to 200. A negative
// difference shrinks it the same way. The offset is not updated here; LayoutNote does that at its
// end through SetNoteRect.
void DisplayBase::ResizeNoteBox(GraphNote* n, int width, int height) {
    Rect& r = n->box;
    int a = width - RectWidth(r), b = height - RectHeight(r);
    int mode = n->attachMode;
    if (mode == kAttachAutomatic) {
        // The corner nearest to the automatic attach point stays where it is.
        ComputeAttachPoint(n);
        // The order matters: the index is added to the top left code, so the corners must follow
        // the order of cases 2 to 5 below. On equal distances the earlier corner wins.
        const Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        long best = -1;
        for (int i = 0; i < 4; ++i) {
            long dx = corners[i].x - n->attachPoint.x, dy = corners[i].y - n->attachPoint.y;
            long d = dx * dx + dy * dy;
            if (best < 0 || d < best) best = d, mode = RectHit::TopLeft + i;
        }
    }
    switch (mode) {
        case 1: r.left -= a / 2, r.right += a / 2, r.top -= b / 2, r.bottom += b / 2; break;
        case 2: r.right += a, r.bottom += b; break;
        case 3: r.left -= a, r.bottom += b; break;
        case 4: r.left -= a, r.top -= b; break;
        case 5: r.right += a, r.top -= b; break;
        case 6: r.left -= a / 2, r.right += a / 2, r.bottom += b; break;
        case 7: r.left -= a, r.top -= b / 2, r.bottom += b / 2; break;
        case 8: r.left -= a / 2, r.right += a / 2, r.top -= b; break;
        case 9: r.right += a, r.top -= b / 2, r.bottom += b / 2; break;
        default: break;
    }
    ComputeAttachPoint(n);
}

// ---------------------------------------------------------------- layout

void DisplayBase::PlaceNote(GraphNote* n, const Rect& area) {
    // Puts the box on the side of the anchor that faces the farther edge of the area. With an area
    // from 0 to 900, a width of 300 and an offset of 10, an anchor at 100 gives a box from 110 to
    // 410, and one at 800 gives 490 to 790. The offset is replaced by the result, so a second call
    // would start from the turned value and can flip the box back.
    int ax = n->anchorPx.x, ay = n->anchorPx.y;
    int w = RectWidth(n->box), h = RectHeight(n->box);
    int ox = n->offset[0], oy = n->offset[1];
    int xo = std::abs(ax - area.right) < std::abs(ax - area.left) ? -w - ox : ox;
    int yo = std::abs(ay - area.bottom) < std::abs(ay - area.top) ? -h - oy : oy;
    MoveRectTo(n->box, ax + xo, ay + yo);
    n->offset[0] = xo;
    n->offset[1] = yo;
}

// In automatic mode the side of the box facing the anchor is split at its quarters: the outer
// quarters give a corner, the middle half gives the side's midpoint. For a box from 100 to 200 the
// limits are 125 and 175, so an anchor above it at x = 120 gives 2, at 150 gives 6 and at 180
// gives 3. Above and below are tested before left and right, so a diagonal anchor is settled
// there. An anchor within the box gives the centre.
int DisplayBase::ChooseAttachPosition(const GraphNote* n) {
    if (n->attachMode != kAttachAutomatic) return n->attachMode;
    const Rect& r = n->box;
    int ax = n->anchorPx.x, ay = n->anchorPx.y;
    int L = r.left, T = r.top, R = r.right, B = r.bottom;
    if (ay < T) return ax < (R + 3 * L) / 4 ? 2 : ax > (L + 3 * R) / 4 ? 3 : 6;
    if (ay > B) return ax < (R + 3 * L) / 4 ? 5 : ax > (L + 3 * R) / 4 ? 4 : 8;
    if (ax < L) return ay < (B + 3 * T) / 4 ? 2 : ay > (T + 3 * B) / 4 ? 5 : 9;
    if (ax > R) return ay < (B + 3 * T) / 4 ? 3 : ay > (T + 3 * B) / 4 ? 4 : 7;
    return 1;
}

// Derived from box, anchorPx and attachMode, so it has to run after a change to any of them. Codes
// 11 to 14 are taken as the side midpoints too: left, right, top, bottom. Codes without a case,
// such as 0 and 1, give the centre.
void DisplayBase::ComputeAttachPoint(GraphNote* n) {
    const Rect& r = n->box;
    Point c = RectCenter(r);
    switch (ChooseAttachPosition(n)) {
        case 2: n->attachPoint = {r.left, r.top}; break;
        case 3: n->attachPoint = {r.right, r.top}; break;
        case 4: n->attachPoint = {r.right, r.bottom}; break;
        case 5: n->attachPoint = {r.left, r.bottom}; break;
        case 6:
        case 13: n->attachPoint = {c.x, r.top}; break;
        case 7:
        case 12: n->attachPoint = {r.right, c.y}; break;
        case 8:
        case 14: n->attachPoint = {c.x, r.bottom}; break;
        case 9:
        case 11: n->attachPoint = {r.left, c.y}; break;
        default: n->attachPoint = c; break;
    }
}

// Falls back to 1 without an appearance object, when the call fails, or when the scale is not
// positive, so callers can multiply by it unchecked.
double DisplayBase::AppearanceScale() {
    double s = 1.0;
    if (appearance && appearance->GetScale(&s) == 0 && s > 0) return s;
    return 1.0;
}

// Turns a distance in screen pixels into 72nds of an inch for mapped output. At 96 dots per inch
// the factor is 0.75, so a gap of 4 pixels becomes 3. On screen it is 1. If no screen context can
// be made, 96 is assumed.
double DisplayBase::TextScale() const {
    if (!mappedOutput) return 1.0;
    const DeviceContext screen = DeviceContext::CreateDisplay();
    const int dpi = screen ? screen.GetDeviceCaps(LOGPIXELSY) : 96;
    return dpi > 0 ? 72.0 / dpi : 0.75;
}

// Finds the column widths and the total size for the current font, so ApplyAppearance must have
// run first. DrawFitNote calls it again to place the columns; gaps changed here must be changed
// there as well.
void DisplayBase::MeasureFitNote(const CurveFitInfo& fit, int& width, int& height, int& nameWidth, int& valueWidth,
                                 int& uncertaintyWidth) {
    const double s = TextScale();
    // At most 16 lines are read, and a negative count is taken as none; DrawFitNote applies the
    // same limit.
    int count = std::clamp(int(fit.lineCount), 0, 16);
    NumberFormat format;
    if (fit.format) format = *fit.format;
    WString prefix = LoadText(dt::kTextUncertaintyPrefix);
    nameWidth = valueWidth = uncertaintyWidth = 0;
    for (int k = 0; k < count; ++k) {
        const CurveFitInfoLine& line = fit.lines[k];
        nameWidth = std::max(nameWidth, GetTextWidth(WString(std::u16string_view(line.label))));
        WString value;
        format.FormatStatistic(value, line.value);
        valueWidth = std::max(valueWidth, GetTextWidth(value));
        WString u;
        // Formatted exactly as in DrawFitNote, or the measured column would not match the drawn
        // text. It is measured for lines that hide their uncertainty too.
        NumberFormat(line.uncertainty, 2, 2).Format(u);
        uncertaintyWidth = std::max(uncertaintyWidth, GetTextWidth(prefix + u));
    }
    // The uncertainties stand clear of their values, and the last column clear of the border.
    if (uncertaintyWidth > 0) uncertaintyWidth += int(kFitUncertaintyGap * s);
    width = std::max({GetTextWidth(WString(std::u16string_view(fit.name))),
                      GetTextWidth(WString(std::u16string_view(fit.status))),
                      int(10 * s) + nameWidth + valueWidth + uncertaintyWidth}) +
            int(kFitEndGap * s);
    // One row for the fit's name and one for each line: with a font height of 16, three lines and
    // a scale of 1 this gives 3 + 16 * 4 = 67.
    height = int(3 * s) + fontHeight * (1 + count);
}

// Measures the content, applies the least size, adds the gap, moves the box into the area and
// stores the new offset. A text note without a device context, or a fit note whose fit can't be
// read, goes through the later steps with the size it has.
void DisplayBase::LayoutNote(GraphNote* n, const Rect& area) {
    const double s = TextScale();
    ApplyAppearance(15);
    if (!n->isFitNote) {
        if (dc) {
            Rect r = n->box;
            uint32_t saved = dc->SetTextAlign(TA_LEFT | TA_TOP);
            // With DT_CALCRECT nothing is drawn: the rectangle comes back adjusted to the text
            // wrapped at the box's width.
            dc->DrawText(n->text.View(), &r,
                         DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | AlignFlags(n));
            dc->SetTextAlign(saved);
            n->box = r;
        }
    } else if (services) {
        CurveFitInfo fit{};
        if (services->GetCurveFitInfo(n->fitInput, &fit) == 0) {
            int w, h, nw, vw, uw;
            MeasureFitNote(fit, w, h, nw, vw, uw);
            ResizeNoteBox(n, w, h);
        }
    }
    Rect& r = n->box;
    if (RectWidth(r) < 64) {
        // Widens about the middle: a width of 40 lacks 24, so the left edge moves by 12 and the
        // right edge is set from it.
        int d = 64 - RectWidth(r);
        r.left -= d / 2;
        r.right = r.left + 64;
    }
    if (RectHeight(r) < 5) {
        int d = 5 - RectHeight(r);
        r.top -= d / 2;
        r.bottom = r.top + 5;
    }
    // The gap is added before the move, so that the whole box, border included, is what gets moved
    // into the area.
    Rect grown = r;
    GrowNoteRect(grown, int(3 * s));
    MoveRectInside(grown, area);
    SetNoteRect(n, grown);
}

// ---------------------------------------------------------------- drawing

void DisplayBase::DrawNote(GraphNote* note, const Rect& area) {
    if (!dc) return;
    // Positions follow the page's scale; the gaps around text follow the text.
    const double s = mappedOutput ? AppearanceScale() : 1.0, t = TextScale();
    GraphNote copy;
    GraphNote* n = note;
    ApplyAppearance(15);
    if (mappedOutput) {
        // Rebuilt at the output scale; the stored note stays as it is.
        copy = *note;
        copy.next = nullptr;
        n = &copy;
        // Rounded down rather than towards zero, so offsets left of or above the anchor round the
        // same way as the others: -5 at half scale gives -3, where a plain cast would give -2.
        MoveRectTo(copy.box, copy.anchorPx.x + int(std::floor(copy.offset[0] * s)),
                   copy.anchorPx.y + int(std::floor(copy.offset[1] * s)));
        if (copy.isFitNote) {
            LayoutNote(&copy, area);
            PlacePageFitNote(*note, copy, area);
        } else if (1.5 * fontHeight > (RectHeight(note->box) - 6) * s) {
            // Less than one and a half lines fit in the stored box, so it is taken as a single
            // line and sized from its text. Scaling the width instead could wrap the line where
            // the output font runs wider.
            SetRectSize(copy.box, GetTextWidth(copy.text) + int(6 * t), fontHeight + int(6 * t));
        } else {
            // For several lines the scaled width decides the wrapping and DrawText then finds the
            // height that results.
            SetRectSize(copy.box, int(RectWidth(note->box) * s), int(RectHeight(note->box) * s));
            Rect r = copy.box;
            uint32_t saved = dc->SetTextAlign(TA_LEFT | TA_TOP);
            dc->DrawText(copy.text.View(), &r,
                         DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | AlignFlags(n));
            dc->SetTextAlign(saved);
            copy.box = {r.left, r.top, r.right + int(6 * t), r.bottom + int(6 * t)};
        }
        // The box has moved and changed size, so the attach point copied from the stored note no
        // longer fits it.
        ComputeAttachPoint(&copy);
    }
    dc->SetBkMode(TRANSPARENT);
    Rect clip = area;
    GrowNoteRect(clip, 10);
    SetClipRect(clip);
    SelectFillColor(white);
    SelectLineColor(black);
    if (n->attachMode != 0) {
        // Drawn before the box is filled, so the fill covers the part of the line that runs
        // inside, as it does with the attach point at the centre.
        dc->MoveTo(n->anchorPx.x, n->anchorPx.y);
        dc->LineTo(n->attachPoint.x, n->attachPoint.y);
    }
    if (n->fill) FillRectangle(n->box);
    if (n->border) FrameRectangle(n->box);
    Rect shrunk = n->box;
    GrowNoteRect(shrunk, -int(3 * t));
    // Handles are an editing aid and are left out of mapped output.
    if (n->selected && !mappedOutput) {
        const Rect& b = n->box;
        int mx = Midpoint(b.left, b.right), my = Midpoint(b.top, b.bottom);
        const Point handles[8] = {{b.left, b.top},     {mx, b.top},    {b.right, b.top},   {b.right, my},
                                  {b.right, b.bottom}, {mx, b.bottom}, {b.left, b.bottom}, {b.left, my}};
        for (const Point& h : handles) dc->FillRect({h.x - 2, h.y - 2, h.x + 3, h.y + 3}, black.brush);
    }
    if (!n->isFitNote)
        DrawNoteText(n, shrunk, t);
    else
        DrawFitNote(n, n->box, area, t);
}

// DrawNote calls this after the layout and before the attach point is computed, so the line would
// still meet a box moved here. This body keeps the place LayoutNote chose.
void DisplayBase::PlacePageFitNote(const GraphNote&, GraphNote&, const Rect&) {}

void DisplayBase::DrawNoteText(GraphNote* n, const Rect& shrunk, double) {
    Rect r{shrunk.left, shrunk.top, shrunk.right + 1, shrunk.bottom + 1};
    // DrawText needs top left alignment, while DrawFitNote writes at baselines, so the former
    // setting is put back afterwards.
    uint32_t saved = dc->SetTextAlign(TA_LEFT | TA_TOP);
    // The wrapping flags match those used for measuring; with different ones the text could break
    // into other lines than the box was sized for.
    uint32_t flags = DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | AlignFlags(n);
    if (rightToLeft == 1) flags |= DT_RTLREADING;
    dc->DrawText(n->text.View(), &r, flags);
    dc->SetTextAlign(saved);
}

// Draws the fit's name, a separator, and then either the rows or, for a failed fit, its status.
// The fit is read anew at each call, so the note shows its current state. Nothing is written if it
// can't be read.
void DisplayBase::DrawFitNote(GraphNote* n, Rect box, const Rect& area, double s) {
    if (!services) return;
    CurveFitInfo fit{};
    if (services->GetCurveFitInfo(n->fitInput, &fit) != 0) return;
    int h = fontHeight;  // font type 15, applied by DrawNote
    int L = box.left, T = box.top, R = box.right, B = box.bottom;
    const int x0 = L + int(3 * s);
    int separator = T + h + int(3 * s);
    if (separator < B) {
        dc->MoveTo(L, separator);
        dc->LineTo(R, separator);
    }
    SelectTextColor(black);
    dc->SetBkMode(TRANSPARENT);
    Rect clip = box;
    GrowNoteRect(clip, -int(3 * s));
    ClipToRectInside(area, clip);
    uint32_t options = rightToLeft == 1 ? ETO_RTLREADING : 0;
    auto write = [&](int x, int baseline, const WString& text) {
        dc->MoveTo(x, baseline);
        dc->ExtTextOut(x, baseline, options, nullptr, text.View());
    };
    write(x0, T + h, WString(std::u16string_view(fit.name)));
    int width, height, nameW, valueW, uncW;
    // Only the column widths are used; the box keeps the size it was given.
    MeasureFitNote(fit, width, height, nameW, valueW, uncW);
    if (fit.succeeded) {
        NumberFormat format;
        if (fit.format) format = *fit.format;
        WString prefix = LoadText(display_texts::kTextUncertaintyPrefix);
        // The right end of the value column: values are written to end here, and the uncertainties
        // start after it.
        const int valueEnd = x0 + nameW + valueW + int(10 * s);
        int count = std::clamp(int(fit.lineCount), 0, 16);
        for (int k = 0; k < count; ++k) {
            const CurveFitInfoLine& line = fit.lines[k];
            // Row 0 belongs to the name, hence k + 2. With the top at 100 and a height of 16, the
            // name's baseline is at 116 and the first lines' at 132 and 148.
            int baseline = T + h * (k + 2);
            WString name{std::u16string_view(line.label)};
            // A line without a label leaves its row blank, because the baseline depends on k and
            // not on the rows written. Rows whose baseline reaches the bottom of the box are
            // dropped.
            if (name.IsEmpty() || baseline >= B) continue;
            write(CenteredTextPos(x0, x0 + nameW, name, false), baseline, name);
            WString value;
            format.FormatStatistic(value, line.value);
            write(valueEnd - GetTextWidth(value), baseline, value);
            if (line.showUncertainty) {
                write(valueEnd + int(kFitUncertaintyGap * s), baseline, prefix);
                WString u;
                NumberFormat(line.uncertainty, 2, 2).Format(u);
                // The prefix starts at the left of its column and the number ends at the right, so
                // the numbers of all rows line up. The gap is already part of uncW.
                write(valueEnd + uncW - GetTextWidth(u), baseline, u);
            }
        }
    } else {
        // The status goes halfway between the separator and the bottom: at 119 and 167 the
        // baseline is 143.
        int baseline = separator + (B - separator) / 2;
        if (baseline < B) write(x0, baseline, WString(std::u16string_view(fit.status)));
    }
}

// ---------------------------------------------------------------- dragging

void DisplayBase::BeginNoteDrag(GraphNote* n, const Rect& lim, bool anchorOnly) {
    // Starts moving either the box or the anchor, never both. The flags set here steer DragNote
    // and EndNoteDrag, and limits is kept for the final repaint.
    limits = lim;
    SetClipRect(lim);
    // This decides what a plain click does; once the pointer moves, DragNote selects the note in
    // any case.
    ToggleNoteSelected(n);
    trackRect = n->box;
    rubberLine[0] = n->anchorPx;
    rubberLine[1] = n->attachPoint;
    frameDrawn_ = false;
    if (anchorOnly) {
        anchorMoving = true;
        boxMoving = false;
    } else {
        boxMoving = true;
        anchorMoving = false;
        // The tracking frame lies one pixel outside the box; DragNote takes that pixel off again
        // when it computes the attach point.
        GrowNoteRect(trackRect, 1);
        DrawInvertedFrame(trackRect);
        frameDrawn_ = true;
    }
}

void DisplayBase::BeginNoteResize(GraphNote* n, int hitCode, const Rect& lim) {
    n->selected = true;
    // Both flags off with frameDrawn_ on is how EndNoteDrag recognises a resize.
    anchorMoving = boxMoving = false;
    rubberLine[0] = n->anchorPx;
    rubberLine[1] = n->attachPoint;
    BeginResizeTracking(n->box, lim, hitCode);
    frameDrawn_ = true;
}

// x and y are the pointer's pixels, anchorX and anchorY the same place in the anchor's own
// coordinates. Moving the anchor changes the note at once, while moving the box changes only the
// tracking frame until EndNoteDrag.
void DisplayBase::DragNote(GraphNote* n, int x, int y, double anchorX, double anchorY) {
    n->selected = true;
    if (boxMoving) MoveTrackingRect(x, y);
    if (n->attachMode == 0) return;
    // Called with the old ends, then again below with the new ones; rubberLine must not change
    // before this first call.
    DrawRubberLine();
    GraphNote probe = *n;
    if (anchorMoving) {
        n->anchorX = anchorX;
        n->anchorY = anchorY;
        n->anchorPx = {x, y};
        // The box stands still while its anchor moves, so the offset has to make up the
        // difference.
        n->offset[0] = n->box.left - x;
        n->offset[1] = n->box.top - y;
        ComputeAttachPoint(n);
        probe = *n;
    } else {
        probe.box = {trackRect.left + 1, trackRect.top + 1, trackRect.right - 1, trackRect.bottom - 1};
        ComputeAttachPoint(&probe);
    }
    rubberLine[0] = probe.anchorPx;
    rubberLine[1] = probe.attachPoint;
    DrawRubberLine();
}

void DisplayBase::ResizeNote(GraphNote* n, int x, int y) {
    ResizeTrackingRect(x, y);
    if (n->attachMode == 0) return;
    DrawRubberLine();
    // The line's new end is worked out on a copy, leaving the real box unchanged until the resize
    // ends. The anchor end does not move.
    GraphNote probe = *n;
    probe.next = nullptr;
    probe.box = {trackRect.left + 1, trackRect.top + 1, trackRect.right - 1, trackRect.bottom - 1};
    ComputeAttachPoint(&probe);
    rubberLine[1] = probe.attachPoint;
    DrawRubberLine();
}

void DisplayBase::EndNoteDrag(GraphNote* n) {
    // Taken before the flags are cleared. An anchor drag has no frame, so it counts neither as a
    // resize nor as a box move.
    bool resized = frameDrawn_ && !boxMoving;
    if (resized) {
        EndResizeTracking();
    } else if (frameDrawn_) {
        DrawTrackingRect();
    }
    if (n->attachMode != 0) DrawRubberLine();
    // The tracked rectangle becomes the note's box, and its offset and attach point follow.
    if (boxMoving || resized) SetNoteRect(n, trackRect);
    if (anchorMoving) SetNoteLine(n, rubberLine[0], rubberLine[1]);
    anchorMoving = boxMoving = false;
    frameDrawn_ = false;
    // The note and its line may have crossed any part of the limits, so all of it is repainted.
    InvalidateInHost(limits, true);
}
