/*
 * Draws a picture with a series' readings on it, and turns mouse moves, clicks and incoming
 * readings into a floating marker and stored spots. BeginPlacing takes an armed board to waiting,
 * and the next OnValue with a series set takes it back to armed. Markers are drawn through
 * DrawMarker, which keeps the pixels beneath in the single buffer savedDc_, so only the marker
 * drawn last can be erased. Spots from the mouse are canvas coordinates, while a series' points
 * are offsets from the board's top left corner.
 */
#include "qdtemperature/PictureBoard.h"

#include <memory>
#include <string>
#include <utility>

#include "QdTemperatureTexts.h"
#include "app/PBitmap.h"
#include "platform/gui/commondlg.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;
namespace tt = qdtemperature_texts;

// Canvas and session are borrowed and either may be null; their uses are guarded. savedDc_ draws
// into saved_, so saved_ has to stay declared before it.
PictureBoard::PictureBoard(ScreenCanvas* canvas, const platform::Rect& rect, QuickdeckSession* session)
    : canvas_(canvas),
      rect_(rect),
      library_(std::make_unique<PictureLibrary>()),
      saved_(Bitmap::Create(kSavedWidth, kSavedHeight, 32)),
      savedDc_(DeviceContext::ForBitmap(saved_)),
      markerPen_(Pen::Create(PS_SOLID, 3, RGB(250, 0, 0))),
      markerFont_(CreateScreenFont(nullptr, 120, tt::kTextFaceWidgets)),
      session_(session) {
    LoadDefaultPicture();
}

PictureBoard::~PictureBoard() = default;

void PictureBoard::LoadDefaultPicture() {
    if (!default_) {
        const Bitmap bitmap = LoadScreenPicture(kDefaultPicture);
        auto picture = std::make_unique<PBitmap>();
        // On failure default_ stays null and the current picture is untouched, so a later call
        // tries again.
        if (!bitmap || !picture->SetFromBitmap(bitmap, nullptr)) return;
        picture->Compress();
        default_ = std::move(picture);
    }
    library_->SetCurrent(default_->Copy());
}

platform::Rect PictureBoard::PictureRect() const {
    const PBitmap* picture = library_->Current();
    if (!picture) return {};
    const platform::Size size = picture->GetSize();
    const int left = rect_.left + (rect_.Width() - size.cx) / 2, top = rect_.top + (rect_.Height() - size.cy) / 2;
    return {left, top, left + size.cx, top + size.cy};
}

// A spot at (100, 100) gives 85..285 by 85..145, cut to the board.
platform::Rect PictureBoard::MarkerArea(int x, int y) const {
    return platform::Rect::Intersect(
        {x - kSavedInset, y - kSavedInset, x - kSavedInset + kSavedWidth, y - kSavedInset + kSavedHeight}, rect_);
}

void PictureBoard::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const Font oldFont = dc->SelectFont(markerFont_);
    if (PBitmap* picture = library_->Current()) {
        if (!picture->cachedBitmap) picture->CacheBitmap(dc);
        picture->Draw(dc, PictureRect(), false, false);
    }
    // The name over the picture, so that a picture as wide as the board does not hide it.
    if (series_) {
        TextMetrics tm;
        dc->GetTextMetrics(&tm);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->SetBkMode(TRANSPARENT);
        const int width = dc->GetTextExtent(series_->name.View()).cx;
        ScreenCanvas::DrawTextAt(dc, rect_.right - width - 10, rect_.top + tm.ascent, series_->name.View());
        // Each marker overwrites savedDc_, so the floating one has to come after these: its later
        // erase then puts back the picture and spots, not the pixels under some other marker.
        for (const KeyedPoint& p : series_->points)
            DrawMarker(dc, rect_.left + p.firstKey, rect_.top + p.secondKey, p.value);
    }
    // A floating marker shown before stays, over what lies under it now.
    if (state_ == kArmed && hover_ && floating_ != platform::Point{0, 0} && !canvas_->IsPrinting())
        DrawMarker(dc, floating_.x, floating_.y, lastValue_);
    dc->SelectFont(oldFont);
    canvas_->EndDraw(rect_);
}

// The pointer is kept and read again by later draws, so the series must stay valid until another
// or null is set. The picture is selected before drawing because the series may switch it.
void PictureBoard::SetSeries(KeyedSeries* series) {
    series_ = series;
    if (series) library_->SelectForSeries(series->index);
    Draw();
}

void PictureBoard::DrawMarker(DeviceContext* dc, int x, int y, double value) {
    // Copied before anything is drawn, or erasing would put the cross itself back.
    savedDc_.BitBlt(0, 0, kSavedWidth, kSavedHeight, dc, x - kSavedInset, y - kSavedInset, SRCCOPY);
    // Nothing of a marker reaches the widgets around the board.
    dc->SaveDC();
    dc->IntersectClipRect(rect_);
    const Pen oldPen = dc->SelectPen(markerPen_);
    const Font oldFont = dc->SelectFont(markerFont_);
    dc->MoveTo(x, y - 6);
    dc->LineTo(x, y + 6);
    dc->MoveTo(x - 6, y);
    dc->LineTo(x + 6, y);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    WString text(value, decimals_, false);
    text += u" ";
    text += units_;
    ScreenCanvas::DrawTextAt(dc, x + 8, y - 5, text.View());
    dc->SelectFont(oldFont);
    dc->SelectPen(oldPen);
    dc->RestoreDC(-1);
}

// Works only with the spot last given to DrawMarker. The board's clip keeps old pixels off
// neighbouring widgets when the kept area reaches past the edge.
void PictureBoard::EraseMarker(DeviceContext* dc, int x, int y) {
    dc->SaveDC();
    dc->IntersectClipRect(rect_);
    dc->BitBlt(x - kSavedInset, y - kSavedInset, kSavedWidth, kSavedHeight, &savedDc_, 0, 0, SRCCOPY);
    dc->RestoreDC(-1);
}

void PictureBoard::MoveFloating(const platform::Point& to, bool draw) {
    const platform::Point from = floating_;
    floating_ = draw ? to : platform::Point{0, 0};
    DeviceContext* dc = canvas_ ? canvas_->BeginUpdate() : nullptr;
    if (!dc) return;
    // Erasing comes first because drawing refills savedDc_; with overlapping places the new copy
    // would otherwise contain the old marker. This also serves a move to the same spot, which
    // OnValue uses to change the text.
    if (from != platform::Point{0, 0}) {
        EraseMarker(dc, from.x, from.y);
        canvas_->EndDraw(MarkerArea(from.x, from.y));
    }
    if (draw) {
        DrawMarker(dc, to.x, to.y, lastValue_);
        canvas_->EndDraw(MarkerArea(to.x, to.y));
    }
}

// With no floating spot set, the first MoveMarker has nothing to erase and only draws.
void PictureBoard::BeginHover() {
    floating_ = {0, 0};
    hover_ = 1;
}

void PictureBoard::EndHover() {
    if (state_ == kArmed) MoveFloating({0, 0}, false);
    hover_ = 0;
}

void PictureBoard::MoveMarker(int x, int y) {
    if (state_ == kArmed) MoveFloating({x, y}, true);
}

void PictureBoard::BeginPlacing(int x, int y) {
    if (state_ != kArmed) return;
    // The floating marker goes before the state changes, since neither MoveMarker nor EndHover
    // touches it while waiting.
    MoveFloating({0, 0}, false);
    pending_ = {x, y};
    state_ = kWaiting;
}

bool PictureBoard::OnValue(double value) {
    // Without a series the reading is not consumed and the board keeps waiting.
    if (state_ == kWaiting && series_) {
        MoveFloating({0, 0}, false);
        lastValue_ = value;
        state_ = kArmed;
        // The spot is shown with the reading it was stored with; one that could not be stored is not shown.
        if (!session_ || !session_->RecordManualPoint(static_cast<int16_t>(pending_.x - rect_.left),
                                                      static_cast<int16_t>(pending_.y - rect_.top), &lastValue_))
            return true;
        if (DeviceContext* dc = canvas_ ? canvas_->BeginUpdate() : nullptr) {
            DrawMarker(dc, pending_.x, pending_.y, lastValue_);
            canvas_->EndDraw(MarkerArea(pending_.x, pending_.y));
        }
        return true;
    }
    if (state_ == kArmed && hover_) {
        lastValue_ = value;
        if (floating_ != platform::Point{0, 0}) MoveFloating(floating_, true);
    }
    return false;
}

void PictureBoard::ChoosePicture(Window* owner) {
    FileDialogRequest request;
    request.owner = owner;
    request.filter = std::u16string(ScreenText(tt::kTextPictureFilter).View());
    request.defaultExt = std::u16string(ScreenText(tt::kTextPictureExtension).View());
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    FileDialogResult result;
    if (!GetOpenFileName(request, &result) || result.paths.empty()) return;
    // Clearing the series first keeps the new picture from appearing under the old spots. It stays
    // cleared if the file cannot be read.
    SetSeries(nullptr);
    LoadPictureFile(WString(std::u16string_view(result.paths.front())));
}

bool PictureBoard::LoadPictureFile(const WString& path) {
    const Bitmap bitmap = Bitmap::ReadBmpFile(path.ToUtf8());
    return bitmap && SetPictureFromBitmap(bitmap);
}

bool PictureBoard::SetPictureFromBitmap(const Bitmap& bitmap) {
    const int64_t bw = bitmap ? bitmap.Width() : 0, bh = bitmap ? bitmap.Height() : 0;
    if (bw <= 0 || bh <= 0) return false;
    // Full height is tried first, then full width if that is too wide. On a 400 by 300 board an
    // 800 by 400 bitmap gives 600 by 300, then 400 by 200. The products are 64-bit so large
    // bitmaps cannot overflow them.
    int64_t h = rect_.Height(), w = h * bw / bh;
    if (w >= rect_.Width()) {
        w = rect_.Width();
        h = w * bh / bw;
    }
    if (w <= 0 || h <= 0) return false;  // a sliver that fits as no pixels at all
    Bitmap fitted = Bitmap::Create(static_cast<int>(w), static_cast<int>(h), 32);
    DeviceContext target = DeviceContext::ForBitmap(fitted);
    DeviceContext source = DeviceContext::ForBitmap(bitmap);
    target.SetStretchBltMode(COLORONCOLOR);
    target.StretchBlt(0, 0, static_cast<int>(w), static_cast<int>(h), &source, 0, 0, static_cast<int>(bw),
                      static_cast<int>(bh), SRCCOPY);
    auto picture = std::make_unique<PBitmap>();
    if (!picture->SetFromBitmap(fitted, nullptr)) return false;
    // Pictures go into the document: run-length coded, a drawing's flat areas take little room.
    picture->Compress();
    library_->SetCurrent(std::move(picture));
    return true;
}

int PictureBoard::LoadPictures(TaggedFile& record) {
    // The old library goes with its pictures, so pointers taken from it are invalid afterwards.
    // The default is set after loading so that it, not a loaded entry, is current. Nothing is
    // redrawn here.
    library_ = std::make_unique<PictureLibrary>();
    const int result = library_->Load(record);
    LoadDefaultPicture();
    return result;
}
