// The beating heart: eight pictures shown one after the other, one every 0.04 s of sample time, from
// each rise of the pulse signal through the threshold, which also plays the beat sound.
#pragma once
#include <array>
#include <functional>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class ScreenCanvas;

class BeatAnimation {
public:
    static constexpr int kFrames = 8;
    static constexpr unsigned kFirstPicture = 28920;

    BeatAnimation(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetThreshold(double threshold) { threshold_ = threshold; }
    // What a beat plays (the program's beat sound); none: silent.
    void SetBeatSound(std::function<void()> play) { playBeat_ = std::move(play); }
    // The current frame's picture.
    void Draw();
    // One signal sample: the next frame when animating and more than 0.04 s passed since the last one;
    // a beat when the signal rises strictly through the threshold.
    void Update(double value, double time);
    // Back to the first frame, still.
    void Reset();

    const platform::Rect& GetRect() const { return rect_; }
    int FrameIndex() const { return frameIndex_; }
    bool IsAnimating() const { return animating_; }
    double Threshold() const { return threshold_; }
    int BeatCount() const { return beats_; }

private:
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    std::array<platform::gui::Bitmap, kFrames> frames_;
    std::function<void()> playBeat_;
    int frameIndex_ = 0;
    bool animating_ = false;
    double lastValue_ = 0.0;
    double lastFrameTime_ = 0.0;
    double threshold_ = 0.0;
    int beats_ = 0;
};
