// Tonesmith's views: range snapping to the buttons' tables, the ranges that follow the selected voice,
// the handles, the controls that show for the voice count, and pictures of the three views.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "tonesmith_test_support.h"

namespace {

using tonesmith_test::SoundFixture;
using TonesmithViews = SoundFixture;
using TonesmithControls = SoundFixture;

TEST_F(TonesmithViews, RangesSnapToTheTablesUnlessAutoRangeIsOff) {
    struct Row {
        int axis;  // 0 frequency, 1 time, 2 distance
        double asked, got;
        bool autoRange;
        int rangeIndex;
    } rows[] = {{1, 0.003, 0.005, true, 1},  {1, 0.5, 0.1, true, 3}, {0, 25000, 20000, true, 3},
                {0, 800, 1000, true, 0},     {2, 7, 10, true, 2},    {1, 0.003, 0.003, false, 2},
                {0, 25000, 25000, false, 2}, {2, 50, 50, false, 3},  {1, 0.001, 0.001, true, 0}};
    for (const Row& r : rows) {
        sound->Settings().autoRange = r.autoRange;
        // Outside the spectrum view the frequency axis spans the generator's whole range.
        sound->Settings().view = r.axis == 0   ? Sound::kSpectrumView
                                 : r.axis == 1 ? Sound::kTimeView
                                               : Sound::kDistanceView;
        AxisScale* axis = nullptr;
        if (r.axis == 0) sound->SetFrequencyRange(r.asked), axis = &sound->FrequencyAxis();
        if (r.axis == 1) sound->SetTimeRange(r.asked), axis = &sound->TimeAxis();
        if (r.axis == 2) sound->SetDistanceRange(r.asked), axis = &sound->DistanceAxis();
        EXPECT_DOUBLE_EQ(axis->maximum, r.got) << r.axis << " " << r.asked;
        EXPECT_EQ(sound->CurrentXAxis(), axis);
        EXPECT_EQ(sound->RangeIndex(), r.rangeIndex) << r.asked;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sound->Button(Sound::kRange + i)->IsDown(), r.got == (r.axis == 0   ? Sound::kFrequencyRanges[i]
                                                                            : r.axis == 1 ? Sound::kTimeRanges[i]
                                                                                          : Sound::kDistanceRanges[i]))
                << r.asked << " button " << i;
    }
    // The minima: the generator's lowest frequency, 2 % before zero for time and distance.
    EXPECT_DOUBLE_EQ(sound->FrequencyAxis().minimum, 32.0);
    EXPECT_DOUBLE_EQ(sound->DistanceAxis().minimum, -1.0);
    // Keyboard mode never snaps the frequency range.
    sound->Settings().autoRange = true;
    sound->Settings().mode = Sound::kKeyboard;
    sound->Settings().view = Sound::kSpectrumView;
    sound->SetFrequencyRange(2500);
    EXPECT_DOUBLE_EQ(sound->FrequencyAxis().maximum, 2500);
}

TEST_F(TonesmithViews, TheRangeFollowsTheSelectedVoiceInEachView) {
    struct Row {
        int view;
        double maximum;
    } rows[] = {{Sound::kTimeView, 0.01}, {Sound::kDistanceView, 5}, {Sound::kSpectrumView, 1000}};
    for (const Row& r : rows) {
        sound->Settings().view = r.view;
        sound->SelectVoice(0);
        EXPECT_DOUBLE_EQ(sound->CurrentXAxis()->maximum, r.maximum) << r.view;
    }
    // The range buttons: the spectrum view sets time and frequency, the others their own axis.
    sound->ApplyRangeButton(3);
    EXPECT_DOUBLE_EQ(sound->FrequencyAxis().maximum, 20000);
    EXPECT_DOUBLE_EQ(sound->TimeAxis().maximum, 0.1);
    sound->Settings().view = Sound::kDistanceView;
    sound->ApplyRangeButton(0);
    EXPECT_DOUBLE_EQ(sound->DistanceAxis().maximum, 1);
    // A view change converts the range: three periods of 0.01 s become 300 Hz.
    sound->Settings().view = Sound::kTimeView;
    sound->SetTimeRange(0.01);
    sound->Settings().view = Sound::kSpectrumView;
    sound->ConvertRangeForView();
    EXPECT_DOUBLE_EQ(sound->FrequencyAxis().maximum, 300);
    EXPECT_TRUE(sound->Settings().autoRange);
}

TEST_F(TonesmithViews, HandlesSetTheSelectedVoice) {
    DragHandle* phase = nullptr;
    sound->Settings().showPhaseHandle = true;
    sound->SetVoiceCount(1);  // makes the phase handle
    phase = sound->Handle(Sound::kPhaseHandle);
    ASSERT_NE(phase, nullptr);
    sound->Generator().SetPhase(0, -1.0);
    sound->PlaceHandles();
    platform::Point end{};
    phase->GetDragPosition(&end);
    // Grab the handle and drag it left of time 0: the phase offset becomes 0.
    const platform::Rect h = phase->HandleRect();
    const int gx = (h.left + h.right) / 2, gy = (h.top + h.bottom) / 2;
    sound->MouseButton(1, 1, 1, gx, gy);
    sound->MouseMove(1, sound->PlotRect().left + 1, gy);
    sound->MouseButton(1, 0, 0, sound->PlotRect().left + 1, gy);
    EXPECT_DOUBLE_EQ(sound->Generator().GetPhase(0), 0.0);

    // The amplitude handle: dragged to half height, the voice's amplitude follows.
    DragHandle* amp = sound->Handle(Sound::kAmplitudeHandle);
    ASSERT_NE(amp, nullptr);
    const platform::Rect a = amp->HandleRect();
    const int ax = (a.left + a.right) / 2, ay = (a.top + a.bottom) / 2;
    const int half = AxisScale::ValueToY(0.5, sound->AmplitudeAxis());
    sound->MouseButton(1, 1, 1, ax, ay);
    sound->MouseMove(1, ax, ay + 1);
    sound->MouseMove(1, ax, ay + (half - AxisScale::ValueToY(1.0, sound->AmplitudeAxis())));
    sound->MouseButton(1, 0, 0, ax, half);
    EXPECT_NEAR(sound->Generator().GetAmplitude(0), 0.5, 0.05);
}

TEST_F(TonesmithControls, OneVoiceInTheTimeViewHasNoVoiceButtonsOrPanel) {
    EXPECT_FALSE(sound->Settings().showVoicePanel);
    EXPECT_FALSE(sound->Settings().showSelectButtons);
    EXPECT_EQ(sound->VoicePanelRect(), sound->PlotRect());
    EXPECT_TRUE(sound->Generator().IsVoiceOn(0));
    EXPECT_DOUBLE_EQ(sound->PlotAmplitudeAxis().maximum, 1.4);
    // In the spectrum view the panel stays.
    sound->Settings().view = Sound::kSpectrumView;
    sound->RefreshControls();
    EXPECT_TRUE(sound->Settings().showVoicePanel);
    EXPECT_LT(sound->VoicePanelRect().bottom, sound->PlotRect().top);
}

TEST_F(TonesmithControls, FewerVoicesMoveTheSelectionAndOnlyItsLabelShows) {
    sound->Settings().showFrequencyPanel = true;
    sound->SetVoiceCount(4);
    ASSERT_TRUE(sound->Settings().showSelectButtons);
    for (int v = 0; v < 4; ++v) ASSERT_NE(sound->Control(Sound::kSelect + v), nullptr) << v;
    Click(Sound::kSelect + 3);
    EXPECT_EQ(sound->Settings().selectedVoice, 3);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(sound->Control(Sound::kLabel + v)->IsHidden(), v != 3) << v;
    sound->SetVoiceCount(3);
    EXPECT_EQ(sound->Settings().selectedVoice, 2);
    EXPECT_EQ(sound->Generator().GetVoiceCount(), 3);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(sound->Control(Sound::kLabel + v)->IsHidden(), v != 2) << v;
    // The step buttons change the selected voice and its readout.
    const double before = sound->Generator().GetFrequency(2);
    Click(Sound::kStep + 7);
    EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(2), before + 100);
}

// The three views read off their pictures: the spectrum has one bar per voice at its frequency and of its
// amplitude; the time and distance views draw the summed wave, whose tallest peaks repeat once per period of
// the voices together (1/220 s for 440, 660 and 880 Hz), that is every 1/220 s or every 1/220 s of sound's
// travel.
TEST_F(TonesmithViews, PicturesOfTheThreeViews) {
    sound->Settings().showFrequencyPanel = true;
    sound->Settings().showShapeButtons = true;
    sound->Settings().showPhaseHandle = true;
    sound->SetVoiceCount(3);
    sound->Generator().SetFrequency(1, 660);
    sound->Generator().SetFrequency(2, 880);
    sound->Generator().SetAmplitude(2, 0.5);
    const char* names[3] = {"tonesmith_spectrum.png", "tonesmith_time.png", "tonesmith_distance.png"};
    for (int view : {Sound::kSpectrumView, Sound::kTimeView, Sound::kDistanceView}) {
        SCOPED_TRACE(names[view]);
        sound->Settings().view = view;
        sound->RefreshControls();
        sound->SelectVoice(0);
        Paint();
        SavePng(names[view]);
        const platform::gui::Bitmap picture = window->GetBackingImage();
        const platform::Rect plot = sound->PlotRect();
        auto colourAt = [&](int x, int y) {
            const uint32_t c = picture.GetPixel(x, y);
            return std::array<int, 3>{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
        };
        if (view == Sound::kSpectrumView) {
            // Bars: runs of columns holding a tall run of strongly coloured pixels.
            struct Bar {
                int left, right, height;
            };
            std::vector<Bar> bars;
            for (int x = plot.left + 1; x < plot.right - 1; ++x) {
                int height = 0;
                for (int y = plot.top + 1; y < plot.bottom - 1; ++y) {
                    const auto c = colourAt(x, y);
                    height += *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()) > 100;
                }
                if (height < 10) continue;
                if (!bars.empty() && bars.back().right == x - 1)
                    bars.back().right = x, bars.back().height = std::max(bars.back().height, height);
                else
                    bars.push_back({x, x, height});
            }
            ASSERT_EQ(bars.size(), 3u);
            const double hz[3] = {440, 660, 880};
            for (int v = 0; v < 3; ++v)
                EXPECT_NEAR((bars[v].left + bars[v].right) / 2.0, AxisScale::ValueToX(hz[v], sound->FrequencyAxis()), 3)
                    << hz[v];
            EXPECT_NEAR(double(bars[1].height) / bars[0].height, 1.0, 0.1);
            EXPECT_NEAR(double(bars[2].height) / bars[0].height, 0.5, 0.1);
            continue;
        }
        // The summed wave: grey ink; for each column its highest grey pixel. The grey edges of a label's black
        // text are not the wave.
        auto besideText = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto n = colourAt(x + dx, y + dy);
                    if (*std::max_element(n.begin(), n.end()) < 100) return true;
                }
            return false;
        };
        std::vector<int> top(size_t(plot.right - plot.left), INT_MAX);
        int highest = INT_MAX, columns = 0;
        for (int x = plot.left + 1; x < plot.right - 1; ++x) {
            for (int y = plot.top + 1; y < plot.bottom - 1; ++y) {
                const auto c = colourAt(x, y);
                if (c[0] == c[1] && c[1] == c[2] && c[0] >= 140 && c[0] <= 230 && !besideText(x, y)) {
                    top[size_t(x - plot.left)] = y;
                    break;
                }
            }
            if (top[size_t(x - plot.left)] != INT_MAX)
                ++columns, highest = std::min(highest, top[size_t(x - plot.left)]);
        }
        EXPECT_GT(columns, (plot.right - plot.left) * 9 / 10) << "the wave runs across the plot";
        // The tallest peaks: runs of columns within 2 pixels of the highest point; their centres.
        std::vector<double> peaks;
        for (int x = 0; x < int(top.size()); ++x) {
            if (top[size_t(x)] > highest + 2) continue;
            int end = x;
            while (end + 1 < int(top.size()) && top[size_t(end + 1)] <= highest + 2) ++end;
            peaks.push_back(plot.left + (x + end) / 2.0);
            x = end;
        }
        ASSERT_GE(peaks.size(), 2u);
        const AxisScale& axis = view == Sound::kTimeView ? sound->TimeAxis() : sound->DistanceAxis();
        const double period = view == Sound::kTimeView ? 1 / 220.0 : sound->Settings().speedOfSound / 220.0;
        const double expected =
            AxisScale::ValueToX(axis.minimum + period, axis) - AxisScale::ValueToX(axis.minimum, axis);
        for (size_t k = 1; k < peaks.size(); ++k) EXPECT_NEAR(peaks[k] - peaks[k - 1], expected, 3) << k;
    }
    // The peak readout of the summed wave: at most the sum of the amplitudes.
    EXPECT_GT(sound->PeakValue(), 1.0);
    EXPECT_LE(sound->PeakValue(), 2.5);
}

// A voice above a frequency axis made shorter than its frequency (here the time view's 0.01 s turned into the
// spectrum's 300 Hz) is not left out of the spectrum: its arrow stands at the plot's right edge in its colour,
// the voice within the axis keeps its bar.
TEST_F(TonesmithViews, AVoiceAboveTheFrequencyAxisPointsOutAtTheRightEdge) {
    sound->SetVoiceCount(2);
    sound->Generator().SetFrequency(0, 440);
    sound->Generator().SetFrequency(1, 200);
    sound->Settings().autoRange = false;
    sound->Settings().view = Sound::kSpectrumView;
    sound->RefreshControls();
    sound->SetFrequencyRange(300);
    ASSERT_DOUBLE_EQ(sound->FrequencyAxis().maximum, 300);
    Paint();
    SavePng("tonesmith_beyond_axis.png");
    const platform::gui::Bitmap picture = window->GetBackingImage();
    const platform::Rect plot = sound->PlotRect();
    // Where each voice's colour lies inside the plot: the leftmost and rightmost columns.
    const uint32_t colours[2] = {0x2900E9, 0x629F00};
    for (int v = 0; v < 2; ++v) {
        int left = INT_MAX, right = -1, count = 0;
        for (int y = plot.top; y < plot.bottom; ++y)
            for (int x = plot.left; x < plot.right; ++x)
                if ((picture.GetPixel(x, y) & 0xFFFFFF) == colours[v]) {
                    left = std::min(left, x), right = std::max(right, x);
                    ++count;
                }
        ASSERT_GT(count, 20) << "voice " << v << " is not in the spectrum";
        if (v == 0) {
            EXPECT_GE(left, plot.right - 12) << "the arrow of 440 Hz stands at the right edge";
        } else {
            EXPECT_NEAR((left + right) / 2.0, AxisScale::ValueToX(200, sound->FrequencyAxis()), 3);
        }
    }
}

}  // namespace
