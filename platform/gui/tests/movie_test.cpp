// The movie port on the scripted back end, with time on a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/gui/messages.h"
#include "platform/gui/movie.h"
#include "testsupport/Sandbox.h"

using namespace platform::gui;

TEST(GuiMovie, FakeDrivesPlayStopAndGoToTimeOnSimulatedTime) {
    namespace fs = std::filesystem;
    testsupport::InstalledClock clock(1000);
    testsupport::TempFolder folder("vx-movie");
    const fs::path file = folder / "vx_movie_test.mov";
    std::ofstream(file) << "movie";

    Movie m(MakeFakeMovieBackend({160, 120}, 4000));
    EXPECT_FALSE(m.Open("file://" + file.string()));  // no URLs
    EXPECT_FALSE(m.Open(folder.str()));  // not a regular file
    ASSERT_TRUE(m.Open(file.string()));
    EXPECT_EQ(m.NaturalSize(), (platform::Size{160, 120}));
    EXPECT_EQ(m.Duration(), 4 * Movie::kTimeScale);
    EXPECT_EQ(m.ControllerBounds(), (platform::Rect{0, 120, 160, 136}));

    m.Play(1.0);
    clock.Advance(500);
    EXPECT_TRUE(m.IsPlaying());
    EXPECT_EQ(m.GetTime(), 300);  // half a second in 600ths
    m.Stop();
    clock.Advance(1000);
    EXPECT_EQ(m.GetTime(), 300);
    m.GoToTime(1200);
    EXPECT_EQ(m.GetTime(), 1200);
    m.Play(2.0);
    clock.Advance(5000);  // runs into the end and stops there
    EXPECT_FALSE(m.IsPlaying());
    EXPECT_EQ(m.GetTime(), m.Duration());

    // The bar: its button toggles play, a click on the line goes to that time; space toggles too.
    m.GoToTime(0);
    EXPECT_TRUE(m.MouseDown({5, 125}));
    EXPECT_TRUE(m.IsPlaying());
    EXPECT_TRUE(m.Key(VK_SPACE));
    EXPECT_FALSE(m.IsPlaying());
    EXPECT_TRUE(m.MouseDown({16 + 72, 125}));
    EXPECT_EQ(m.GetTime(), m.Duration() / 2);
    EXPECT_FALSE(m.MouseDown({5, 100}));  // in the picture, not the bar

    // Drawing scales the current frame into the rectangle and puts the bar under the box.
    Bitmap target = Bitmap::Create(320, 300, 32);
    DeviceContext dc = DeviceContext::ForBitmap(target);
    platform::Rect big{0, 0, 320, 240};
    m.SetBox({0, 0, 320, 240});
    m.Draw(dc, &big);
    COLORREF frame = target.GetPixel(300, 200);
    EXPECT_EQ(frame, target.GetPixel(10, 10));
    EXPECT_NE(frame, RGB(0, 0, 0));
    EXPECT_EQ(target.GetPixel(200, 242), RGB(192, 192, 192));
}
