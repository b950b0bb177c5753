#include "qdheartrate/BeatAnimation.h"

#include "app/PBitmap.h"
#include "platform/gui/dc.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

namespace {

// Sample time between two frames: eight frames make a beat of about a third of a second.
constexpr double kFrameSeconds = 0.04;

}  // namespace

BeatAnimation::BeatAnimation(ScreenCanvas* canvas, const platform::Rect& rect) : canvas_(canvas), rect_(rect) {
    for (int k = 0; k < kFrames; ++k) frames_[size_t(k)] = LoadScreenPicture(kFirstPicture + unsigned(k));
}

void BeatAnimation::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const Bitmap& frame = frames_[size_t(frameIndex_)];
    if (frame) DrawBitmap(dc, &frame, rect_.left, rect_.top, 0, 0, false, false);
    canvas_->EndDraw(rect_);
}

void BeatAnimation::Update(double value, double time) {
    if (animating_ && time - lastFrameTime_ > kFrameSeconds) {
        Draw();
        if (++frameIndex_ == kFrames) {
            animating_ = false;
            frameIndex_ = 0;
        }
        lastFrameTime_ = time;
    }
    if (lastValue_ < threshold_ && value > threshold_) {
        ++beats_;
        if (playBeat_) playBeat_();
        // A beat during an animation lets it run on from the frame it has reached.
        animating_ = true;
    }
    lastValue_ = value;
}

void BeatAnimation::Reset() {
    frameIndex_ = 0;
    animating_ = false;
    lastValue_ = 0.0;
    lastFrameTime_ = 0.0;
}
