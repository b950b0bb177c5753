// QdTemperature's picture mode: a picture (the default one or a bitmap file the person chose) with the
// spots of one keyed series on it, each a red cross with its reading. While a run of the mode is active
// (armed), a floating marker with the live reading follows the mouse over the board; a click waits for
// the next reading and stores it at that spot through the session.
#pragma once
#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "qdtemperature/PictureLibrary.h"

class QuickdeckSession;
class ScreenCanvas;
class TaggedFile;
struct KeyedSeries;
namespace platform::gui {
class Window;
}

class PictureBoard {
public:
    static constexpr unsigned kDefaultPicture = 28912;
    // What is kept of the screen under the floating marker, from 15 pixels above and left of its spot.
    static constexpr int kSavedWidth = 200, kSavedHeight = 60, kSavedInset = 15;
    enum State : int { kIdle = 0, kWaiting = 1, kArmed = 2 };

    PictureBoard(ScreenCanvas* canvas, const platform::Rect& rect, QuickdeckSession* session);
    ~PictureBoard();
    PictureBoard(const PictureBoard&) = delete;
    PictureBoard& operator=(const PictureBoard&) = delete;

    // The series' name, the current picture centred and a marker for every spot of the series.
    void Draw();
    // The series shown (null: none), on the picture it is tied to; redraws.
    void SetSeries(KeyedSeries* series);
    void SetUnits(const WString& units) { units_ = units; }
    void SetDecimals(int decimals) { decimals_ = decimals; }
    void Arm(bool on) { state_ = on ? kArmed : kIdle; }
    void BeginHover();
    void EndHover();
    // Armed: the floating marker with the last reading moves to (x, y).
    void MoveMarker(int x, int y);
    // Armed: (x, y) waits for the next reading.
    void BeginPlacing(int x, int y);
    // A reading: stored at the waiting spot (true), or shown on the floating marker.
    bool OnValue(double value);
    // The open-file dialog for a bitmap; the chosen one becomes the picture of the next series shown.
    void ChoosePicture(platform::gui::Window* owner);
    // False when the file is not a readable bitmap (the picture stays).
    bool LoadPictureFile(const WString& path);
    // The bitmap fitted into the board, keeping its shape, as the current picture.
    bool SetPictureFromBitmap(const platform::gui::Bitmap& bitmap);
    int SavePictures(TaggedFile& record) { return library_->Save(record); }
    // A library read afresh from the record, with the default picture current again.
    int LoadPictures(TaggedFile& record);

    const platform::Rect& GetRect() const { return rect_; }
    PictureLibrary& Library() { return *library_; }
    KeyedSeries* Series() const { return series_; }
    int GetState() const { return state_; }
    bool IsHovering() const { return hover_ != 0; }
    platform::Point PendingSpot() const { return pending_; }
    platform::Point FloatingSpot() const { return floating_; }
    double LastValue() const { return lastValue_; }
    int Decimals() const { return decimals_; }
    const WString& Units() const { return units_; }
    // Where the current picture lies on the board (empty without one).
    platform::Rect PictureRect() const;

private:
    void LoadDefaultPicture();
    // The marker of a reading at (x, y): the screen under it kept first, then the cross and the text.
    void DrawMarker(platform::gui::DeviceContext* dc, int x, int y, double value);
    // What was kept under the marker at (x, y) put back.
    void EraseMarker(platform::gui::DeviceContext* dc, int x, int y);
    // The floating marker changed on the back buffer: erase at the old spot, draw at the new one (or
    // not at all), and show both places on the window.
    void MoveFloating(const platform::Point& to, bool draw);
    platform::Rect MarkerArea(int x, int y) const;

    ScreenCanvas* canvas_;
    platform::Rect rect_;
    std::unique_ptr<PictureLibrary> library_;
    // The default picture, decoded and coded once; each library gets a copy.
    std::unique_ptr<PBitmap> default_;
    KeyedSeries* series_ = nullptr;
    int state_ = kIdle;
    platform::Point pending_{0, 0};
    platform::Point floating_{0, 0};  // (0, 0): no floating marker
    double lastValue_ = 0;
    int32_t hover_ = 0;
    int decimals_ = 1;
    WString units_;
    platform::gui::Bitmap saved_;
    platform::gui::DeviceContext savedDc_;
    platform::gui::Pen markerPen_;
    platform::gui::Font markerFont_;
    QuickdeckSession* session_;
};
