// The movie port on the scripted back end, with time on a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "platform/clock.h"
#include "platform/gui/messages.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/movie.h"
#include "testsupport/Sandbox.h"
#include "testsupport/Waits.h"

using namespace platform::gui;

TEST(GuiMovie, FakeDrivesPlayStopAndGoToTimeOnSimulatedTime) {
    namespace fs = std::filesystem;
    testsupport::InstalledClock clock(1000);
    testsupport::TempFolder folder("vx-movie");
    const fs::path file = folder / "vx_movie_test.mov";
    std::ofstream(file) << "movie";

    Movie m(MakeFakeMovieBackend({160, 120}, 4000));
    EXPECT_FALSE(m.Open("file://" + file.string()));  // no URLs
    EXPECT_FALSE(m.Open(folder.str()));               // not a regular file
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

namespace {

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
std::string Chunk(const char* id, const std::string& body) {
    std::string s(id, 4);
    Put32(s, uint32_t(body.size()));
    s += body;
    if (body.size() % 2) s += '\0';
    return s;
}
std::string List(const char* type, const std::string& body) { return Chunk("LIST", std::string(type, 4) + body); }

// An uncompressed AVI (bottom-up 24-bit frames) of w x h pixels: frame n is one colour whose red rises
// with n, so the picture shows how far the movie went.
std::string MakeAvi(int w, int h, int fps, int frames) {
    const uint32_t stride = uint32_t((w * 3 + 3) & ~3), frameBytes = stride * uint32_t(h);
    std::string avih;
    Put32(avih, 1000000 / fps);  // microseconds per frame
    Put32(avih, frameBytes * uint32_t(fps));
    Put32(avih, 0);
    Put32(avih, 0x10);  // has an index
    Put32(avih, uint32_t(frames));
    Put32(avih, 0);
    Put32(avih, 1);  // streams
    Put32(avih, frameBytes);
    Put32(avih, uint32_t(w));
    Put32(avih, uint32_t(h));
    for (int i = 0; i < 4; ++i) Put32(avih, 0);
    std::string strh = "vidsDIB ";
    Put32(strh, 0);
    Put16(strh, 0);
    Put16(strh, 0);
    Put32(strh, 0);
    Put32(strh, 1);              // scale
    Put32(strh, uint32_t(fps));  // rate: frames per second
    Put32(strh, 0);
    Put32(strh, uint32_t(frames));
    Put32(strh, frameBytes);
    Put32(strh, 0xFFFFFFFFu);
    Put32(strh, 0);
    Put16(strh, 0);
    Put16(strh, 0);
    Put16(strh, uint16_t(w));
    Put16(strh, uint16_t(h));
    std::string strf;
    Put32(strf, 40);
    Put32(strf, uint32_t(w));
    Put32(strf, uint32_t(h));
    Put16(strf, 1);
    Put16(strf, 24);
    Put32(strf, 0);  // BI_RGB
    Put32(strf, frameBytes);
    for (int i = 0; i < 4; ++i) Put32(strf, 0);
    std::string movi, idx;
    uint32_t offset = 4;
    for (int n = 0; n < frames; ++n) {
        std::string px(frameBytes, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t at = size_t(y) * stride + size_t(x) * 3;
                px[at] = char(40);                          // blue
                px[at + 1] = char(80);                      // green
                px[at + 2] = char(255 * n / (frames - 1));  // red
            }
        idx += "00db";
        Put32(idx, 0x10);  // key frame
        Put32(idx, offset);
        Put32(idx, frameBytes);
        std::string c = Chunk("00db", px);
        offset += uint32_t(c.size());
        movi += c;
    }
    std::string hdrl = Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf));
    std::string body = "AVI " + List("hdrl", hdrl) + List("movi", movi) + Chunk("idx1", idx);
    return Chunk("RIFF", body);
}

}  // namespace

TEST(GuiMovie, QtBackEndOpensAGeneratedVideoWithItsSizeAndDuration) {
    namespace fs = std::filesystem;
    if (!QtMoviesAvailable()) GTEST_SKIP() << "Qt Multimedia has no usable back end here";
    fs::path file = fs::temp_directory_path() / ("vx_movie_qt_" + std::to_string(::getpid()) + ".avi");
    {
        std::ofstream out(file, std::ios::binary);
        out << MakeAvi(64, 48, 10, 20);  // two seconds
    }
    Movie m(MakeQtMovieBackend());
    ASSERT_TRUE(m.Open(file.string()));
    EXPECT_EQ(m.NaturalSize(), (platform::Size{64, 48}));
    EXPECT_EQ(m.Duration(), 2 * Movie::kTimeScale);
    EXPECT_FALSE(m.IsPlaying());

    // Decoding runs on threads of its own in real time: wait on the event loop, which the decoded frames
    // wake, for what should happen (the guard only ends a wait that never would).
    auto waitFor = [&](const std::function<bool()>& done) {
        testsupport::HangBound guard;
        while (!done() && !guard.Passed()) {
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(100);
            QEventLoop loop;
            QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            m.Idle();
        }
        return done();
    };
    auto colourAt = [&] {
        Bitmap f = Bitmap::Create(64, 48, 32);
        DeviceContext dc = DeviceContext::ForBitmap(f);
        dc.FillRect({0, 0, 64, 48}, Brush::CreateSolid(0));
        platform::Rect r{0, 0, 64, 48};
        m.Draw(dc, &r);
        return f.GetPixel(32, 24);
    };
    auto redAt = [&] {
        COLORREF c = colourAt();
        return c == 0 ? -1 : int(GetRValue(c));
    };
    m.Play(1.0);
    EXPECT_TRUE(m.IsPlaying());
    ASSERT_TRUE(waitFor([&] { return m.GetTime() >= 300 && redAt() >= 0; }));
    m.Stop();
    EXPECT_TRUE(waitFor([&] { return !m.IsPlaying(); }));
    int early = redAt();
    EXPECT_LT(early, 255);
    // Every frame is blue 40 and green 80 (the decoder may round by a step or two).
    const COLORREF shown = colourAt();
    EXPECT_NEAR(GetGValue(shown), 80, 3);
    EXPECT_NEAR(GetBValue(shown), 40, 3);
    // Going to 1.5 s (900 in 600ths) and playing on shows the later, redder frames.
    m.GoToTime(900);
    m.Play(1.0);
    ASSERT_TRUE(waitFor([&] { return m.GetTime() >= 1000 && redAt() > early; }));
    EXPECT_GE(redAt(), 255 * 14 / 19);
    EXPECT_TRUE(waitFor([&] { return !m.IsPlaying(); }));  // it stops at the end

    // Not a movie: refused.
    fs::path junk = fs::temp_directory_path() / ("vx_movie_qt_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(junk) << "no movie in here";
    Movie bad(MakeQtMovieBackend());
    EXPECT_FALSE(bad.Open(junk.string()));
    fs::remove(junk);
    fs::remove(file);
}
