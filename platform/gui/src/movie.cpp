// The movie port over a back end, and the scripted back end tests drive on simulated time.
#include "platform/gui/movie.h"

#include <algorithm>
#include <filesystem>

#include "platform/clock.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"

namespace platform::gui {

namespace {

// The position is not advanced by a timer. The playback calls first run Settle, which adds the
// time passed on the platform clock since the last look, so a test that moves simulated time sees
// the effect at its next call.
class FakeMovie final : public MovieBackend {
public:
    FakeMovie(Size natural, int64_t durationMs) : natural_(natural), duration_(durationMs) {}
    bool Open(const std::string&, Size* natural, int64_t* durationMs) override {
        *natural = natural_;
        *durationMs = duration_;
        return true;
    }
    void Play(double rate) override {
        // Time already played must be counted at the old rate before the new one is set. After
        // 1000 ms at rate 1, Play(2) starts from 1000, and 500 ms later the position is 2000.
        Settle();
        rate_ = rate;
        // Settle leaves since_ alone while stopped, so without this the pause would count as
        // playing time.
        since_ = TickCount();
        playing_ = rate != 0;
    }
    void Stop() override {
        Settle();
        playing_ = false;
    }
    bool IsPlaying() override {
        Settle();
        return playing_;
    }
    int64_t Position() override {
        Settle();
        return pos_;
    }
    void SetPosition(int64_t ms) override {
        // Settling also brings since_ up to now. Otherwise the time played before the jump would
        // be added to the new position.
        Settle();
        pos_ = std::clamp<int64_t>(ms, 0, duration_);
    }
    Bitmap Frame() override {
        Settle();
        Bitmap b = Bitmap::Create(natural_.cx, natural_.cy, 32);
        DeviceContext dc = DeviceContext::ForBitmap(b);
        // The colour tells a test which frame it got: at 1000 ms, 1000 / 40 is 25, which gives
        // RGB(25, 230, 128). Colours repeat after 256 frames, or 10240 ms.
        uint8_t v = uint8_t((pos_ / 40) % 256);  // 25 frames a second
        Brush br = Brush::CreateSolid(RGB(v, 255 - v, 128));
        Rect all{0, 0, natural_.cx, natural_.cy};
        dc.FillRect(all, br);
        return b;
    }

private:
    // Time moves on while playing; it stops at either end.
    void Settle() {
        if (!playing_) return;
        uint32_t now = TickCount();
        // The rate carries the direction: 500 ms at rate -2 moves the position back by 1000 ms.
        double moved = double(TicksSince(since_, now)) * rate_;
        since_ = now;
        pos_ = std::clamp<int64_t>(pos_ + int64_t(moved), 0, duration_);
        // Only the end that playback is heading for stops it, so playing forward from 0 goes on.
        if ((rate_ > 0 && pos_ >= duration_) || (rate_ < 0 && pos_ <= 0)) playing_ = false;
    }

    Size natural_;
    int64_t duration_;
    int64_t pos_ = 0;
    double rate_ = 1;
    uint32_t since_ = 0;
    bool playing_ = false;
};

}  // namespace

std::unique_ptr<MovieBackend> MakeFakeMovieBackend(Size natural, int64_t durationMs) {
    return std::make_unique<FakeMovie>(natural, durationMs);
}

Movie::Movie(std::unique_ptr<MovieBackend> backend) : backend_(std::move(backend)) {}

bool Movie::Open(const std::string& path) {
    open_ = false;
    if (!backend_ || path.empty() || path.find("://") != std::string::npos) return false;
    std::error_code ec;
    // With an error code passed, a path that cannot be examined counts as no file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    Size n{};
    int64_t d = 0;
    if (!backend_->Open(path, &n, &d) || n.cx <= 0 || n.cy <= 0) return false;
    natural_ = n;
    durationMs_ = d;
    box_ = {0, 0, n.cx, n.cy};
    open_ = true;
    return true;
}

// Milliseconds become units of kTimeScale per second. Multiplying first keeps the part below a
// second: at a scale of 600, 2500 ms is 1500 units.
int64_t Movie::Duration() const { return durationMs_ * kTimeScale / 1000; }

// The bar hangs below the picture box, not inside it. A closed movie or a hidden controller gives
// an empty rectangle, on which MouseDown and Draw rely.
Rect Movie::ControllerBounds() const {
    if (!open_ || !controllerVisible_) return {};
    return {box_.left, box_.bottom, box_.right, box_.bottom + kControllerHeight};
}

bool Movie::MouseDown(Point p) {
    Rect bar = ControllerBounds();
    if (!bar.Contains(p)) return false;
    int width = bar.right - bar.left;
    int button = std::min(kControllerHeight, width);
    if (p.x < bar.left + button) {
        IsPlaying() ? Stop() : Play(1.0);
    } else {
        // At least 1, because a bar no wider than the button leaves no time line to divide by.
        int64_t span = std::max(1, width - button);
        // With the bar at 0, a 16-pixel button and a width of 216, a click at x = 116 goes to
        // 100/200, half the duration.
        GoToTime(Duration() * (p.x - bar.left - button) / span);
    }
    return true;
}

bool Movie::Key(uint32_t vk) {
    if (!open_ || vk != VK_SPACE) return false;
    IsPlaying() ? Stop() : Play(1.0);
    return true;
}

void Movie::Play(double rate) {
    if (open_) backend_->Play(rate);
}
void Movie::Stop() {
    if (open_) backend_->Stop();
}
bool Movie::IsPlaying() const { return open_ && backend_->IsPlaying(); }
void Movie::GoToTime(int64_t t) {
    if (open_) backend_->SetPosition(t * 1000 / kTimeScale);
}
int64_t Movie::GetTime() const { return open_ ? backend_->Position() * kTimeScale / 1000 : 0; }
void Movie::Idle() {
    if (open_) backend_->Idle();
}

void Movie::Draw(DeviceContext& dc, const Rect* r) {
    if (!open_) return;
    // A given rectangle moves only the picture; the controller bar still follows box_.
    Rect to = r ? *r : box_;
    if (Bitmap frame = backend_->Frame(); !frame.IsNull()) {
        DeviceContext src = DeviceContext::ForBitmap(frame);
        dc.StretchBlt(to.left, to.top, to.right - to.left, to.bottom - to.top, &src, 0, 0, natural_.cx, natural_.cy,
                      SRCCOPY);
    }
    Rect bar = ControllerBounds();
    if (bar.IsEmpty()) return;
    dc.FillRect(bar, Brush::CreateSolid(RGB(192, 192, 192)));
    int width = bar.right - bar.left;
    int button = std::min(kControllerHeight, width);
    // The play/pause button, then the time line with the current position.
    dc.FillRect({bar.left + 3, bar.top + 3, bar.left + button - 3, bar.bottom - 3},
                Brush::CreateSolid(IsPlaying() ? RGB(0, 128, 0) : RGB(64, 64, 64)));
    // At least 1, so a movie without a known length does not divide by zero and its marker stays
    // at the start.
    int64_t d = std::max<int64_t>(1, Duration());
    int x = bar.left + button + int((width - button - 1) * std::clamp<int64_t>(GetTime(), 0, d) / d);
    dc.FillRect({x, bar.top + 2, x + 2, bar.bottom - 2}, Brush::CreateSolid(RGB(0, 0, 0)));
}

}  // namespace platform::gui
