// The movie port: a local movie file with its natural size and box, a controller bar under the picture,
// drawing the current frame into a device context, and play/stop/go-to-time in the movie's time scale.
// Back ends: Qt Multimedia, and a scripted fake on the injectable clock (tests); others plug in through
// MovieBackend.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/geometry.h"
#include "platform/gui/dc.h"

namespace platform::gui {

// What a back end supplies. Times are milliseconds.
class MovieBackend {
public:
    virtual ~MovieBackend() = default;
    // False when the file is no movie the back end can play; natural size and duration on success.
    virtual bool Open(const std::string& path, Size* natural, int64_t* durationMs) = 0;
    virtual void Play(double rate) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual int64_t Position() = 0;
    virtual void SetPosition(int64_t ms) = 0;
    // The current frame at its natural size (null when none is ready).
    virtual Bitmap Frame() = 0;
    // Lets the back end catch up (the port's idle).
    virtual void Idle() {}
};

// A scripted back end: any existing regular file opens as a movie of the given size and length; time runs
// on platform::clock() at the play rate and stops at the end. Each frame is one colour made from its time.
std::unique_ptr<MovieBackend> MakeFakeMovieBackend(Size natural, int64_t durationMs);
// Qt Multimedia's FFmpeg back end (chosen unless QT_MEDIA_BACKEND names another). Opening waits for the
// file to be examined; frames arrive through the event loop (Idle lets them in).
std::unique_ptr<MovieBackend> MakeQtMovieBackend();
// Whether the Qt back end can play at all on this machine.
bool QtMoviesAvailable();

class Movie {
public:
    static constexpr int32_t kTimeScale = 600;  // units per second of GetTime/GoToTime
    static constexpr int kControllerHeight = 16;

    explicit Movie(std::unique_ptr<MovieBackend> backend);
    // A local regular file only (no URLs). The box starts at the natural size at (0, 0).
    bool Open(const std::string& path);
    bool IsOpen() const { return open_; }
    Size NaturalSize() const { return natural_; }
    Rect GetBox() const { return box_; }
    void SetBox(const Rect& r) { box_ = r; }
    int32_t TimeScale() const { return kTimeScale; }
    int64_t Duration() const;  // in time-scale units

    // The controller bar lies under the box, as wide as it.
    void SetControllerVisible(bool v) { controllerVisible_ = v; }
    bool IsControllerVisible() const { return controllerVisible_; }
    Rect ControllerBounds() const;
    // A click in the bar toggles play (left third) or goes to the time under it; answers whether it was in
    // the bar. The space key toggles play.
    bool MouseDown(Point p);
    bool Key(uint32_t vk);

    void Play(double rate = 1.0);
    void Stop();
    bool IsPlaying() const;
    void GoToTime(int64_t t);  // time-scale units
    int64_t GetTime() const;
    void Idle();
    // The current frame scaled into r (the box when r is null), then the bar when visible.
    void Draw(DeviceContext& dc, const Rect* r = nullptr);

private:
    std::unique_ptr<MovieBackend> backend_;
    bool open_ = false;
    Size natural_{};
    int64_t durationMs_ = 0;
    Rect box_{};
    bool controllerVisible_ = true;
};

}  // namespace platform::gui
