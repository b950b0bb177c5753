// The sound generator on a workbook page: created from its registered module, it plays the telephone
// key "1" through the real ALSA back end into a file PCM (no sound card), and the item saved and loaded
// again plays the same tones when it becomes active.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/DisplayItem.h"
#include "platform/clock.h"
#include "platform/devices/sound.h"
#include "platform/gui/testing.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "placed_display.h"
#include "workbook_fixture.h"

namespace {

using workbook_test::Workbook;

class TonesmithItem : public Workbook {
protected:
    void SetUp() override {
        Workbook::SetUp();
        out = (dir.path() / "tones.raw").string();
        ::setenv("VX_ALSA_PCM", ("file:'" + out + "',raw").c_str(), 1);
        alsa = platform::devices::MakeAlsaBackend();
        platform::devices::SetSoundBackend(alsa.get());
        platform::SetClock(&clock);
        SetWorkbookItemFactory(&displays);
        page = NewWorkbook();
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        Workbook::TearDown();
        platform::SetClock(nullptr);
        platform::devices::SetSoundBackend(nullptr);
        alsa.reset();
        ::unsetenv("VX_ALSA_PCM");
    }
    // `count` bytes of the file from `from`, once it holds them (the playback thread writes as fast as the
    // null device takes them); empty when it never does (a hang).
    std::vector<char> WaitForFile(size_t from, size_t count) {
        if (!testsupport::WaitFor(std::to_string(from + count) + " bytes in the file",
                                  [&] { return FileSize() >= from + count; }))
            return {};
        std::ifstream f(out, std::ios::binary);
        std::vector<char> bytes(count);
        f.seekg(std::streamoff(from));
        f.read(bytes.data(), std::streamsize(count));
        return bytes;
    }
    size_t FileSize() const {
        std::ifstream f(out, std::ios::binary | std::ios::ate);
        return f ? size_t(f.tellg()) : 0;
    }
    // The centre of the play button's green triangle as the page shows the item.
    bool FindPlayButton(DisplayItem* item, int* x, int* y) {
        return display_item_test::FindColourOnPage(page, item, 0x008C00, x, y);
    }

    testsupport::TempFolder dir;
    std::string out;
    std::unique_ptr<platform::devices::SoundBackend> alsa;
    platform::ManualClock clock;
    DisplayItemFactory displays{&factory};
    DisplayContainer* page = nullptr;
};

// The strength of one frequency in 16-bit mono samples at 44,100 a second (Goertzel).
double Strength(const std::vector<char>& bytes, double hz) {
    const double w = 2 * 3.14159265358979323846 * hz / 44100;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        const double s = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1, s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2);
}
// The two telephone tones that stand out, lowest first.
std::pair<double, double> Tones(const std::vector<char>& bytes) {
    const double rows[4] = {697, 770, 852, 941}, columns[4] = {1209, 1336, 1477, 1633};
    std::pair<double, double> best{0, 0};
    double low = 0, high = 0;
    for (int i = 0; i < 4; ++i) {
        if (double s = Strength(bytes, rows[i]); s > low) low = s, best.first = rows[i];
        if (double s = Strength(bytes, columns[i]); s > high) high = s, best.second = columns[i];
    }
    return best;
}

TEST_F(TonesmithItem, APageItemPlaysTheTelephoneKeyOneAndPlaysItAgainAfterLoading) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(display_item_test::OpenDisplay(page, VX_TONESMITH_MODULE, u"Tonesmith", u"4",
                                                           u"{E39D67D3-C39A-11D3-849B-006097DF6F3A}", &item));
    item->SetActive(true);
    KeyEvent plus{'+', 0, 0}, one{'1', 0, 0};
    item->OnKeyDown(plus);
    item->OnKeyDown(one);
    int x = 0, y = 0;
    ASSERT_TRUE(FindPlayButton(item, &x, &y));
    MouseEvent click{x, y, int(platform::gui::MK_LBUTTON)};
    item->OnButtonDown(click);
    item->OnButtonUp(click);
    const std::vector<char> played = WaitForFile(0, 4 * 28000);
    item->SetActive(false);  // stops the sound; the play button's state is kept
    ASSERT_EQ(played.size(), 4u * 28000);
    EXPECT_EQ(Tones(played), (std::pair<double, double>{697, 1209}));

    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(item->Save(record), 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    auto copy = std::make_unique<DisplayItem>(page, item->rect);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(copy->Load(back, 0), 0);
    ASSERT_NE(copy->Plugin(), nullptr);
    const size_t before = FileSize();
    copy->SetActive(true);
    const std::vector<char> again = WaitForFile(before, 4 * 28000);
    copy->SetActive(false);
    ASSERT_EQ(again.size(), 4u * 28000);
    EXPECT_EQ(Tones(again), (std::pair<double, double>{697, 1209}));
}

}  // namespace
