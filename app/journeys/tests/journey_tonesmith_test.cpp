// The sound generator: Display > New Display... lists Tonesmith, its play button starts a 440 Hz tone on
// the (simulated) sound card, two voices and the telephone key 1 change what it plays, and a second
// click on the play button stops it. A double click on the plot opens its settings, where keyboard mode
// brings piano keys that play their notes.
#include <algorithm>
#include <cstring>

#include "base/TaggedFile.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"

#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "platform/gui/docview.h"
#include "toolwindows/Preferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyTonesmith : public Journey {
protected:
    void SetUp() override {
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sim);
        Journey::SetUp();
    }
    void TearDown() override {
        Journey::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    // The centre of the play button's green triangle in the view.
    static bool FindPlayButton(gui::Window* view, platform::Point* at) {
        const gui::Bitmap picture = view->GetBackingImage();
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == 0x008C00) sx += x, sy += y, ++n;
        if (n == 0) return false;
        *at = {int(sx / n), int(sy / n)};
        return true;
    }
    // Upward zero crossings per second of the bytes played from `from` on.
    double CrossingsPerSecond(size_t from) {
        const std::vector<uint8_t> bytes = sim.Played(0);
        int crossings = 0;
        int16_t last = 0;
        size_t n = 0;
        for (size_t i = from; i + 1 < bytes.size(); i += 2, ++n) {
            int16_t s;
            std::memcpy(&s, bytes.data() + i, 2);
            if (n > 0 && last < 0 && s >= 0) ++crossings;
            last = s;
        }
        return n ? crossings / (n / 44100.0) : 0;
    }
    testing::AssertionResult PlayFor(size_t bytes) {
        return driver.WaitUntil([&] {
            sim.Advance(1400);
            return sim.Played(0).size() >= bytes;
        });
    }

    // The bounding box of the pixels of one colour in the view; false when there are none.
    static bool FindColour(gui::Window* view, COLORREF colour, platform::Rect* box) {
        const gui::Bitmap picture = view->GetBackingImage();
        bool found = false;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (picture.GetPixel(x, y) == colour) {
                    if (!found) *box = {x, y, x, y};
                    box->left = std::min(box->left, x), box->right = std::max(box->right, x);
                    box->top = std::min(box->top, y), box->bottom = std::max(box->bottom, y);
                    found = true;
                }
        return found;
    }
    // The page of the settings dialog that shows.
    static gui::Dialog* ShownPage(gui::Dialog& d) {
        gui::Dialog* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w); dd && w->IsVisible()) page = dd;
        return page;
    }
    // The tab `index` of the dialog's tab control clicked.
    static void ClickTab(gui::Dialog& d, uint32_t tabId, int index) {
        auto* tab = static_cast<gui::TabControl*>(d.Item(tabId));
        ASSERT_NE(tab, nullptr);
        platform::Rect r{};
        ASSERT_TRUE(tab->GetItemRect(index, &r));
        JourneyDriver::Click(tab, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    // A settings field (an int) of the window's Tonesmith as it saves itself; -1 when it cannot be read.
    static int SavedSetting(gui::MDIChildWnd* window, uint16_t tag) {
        auto* container = dynamic_cast<DisplayContainer*>(window->GetActiveView());
        if (!container || !container->pages[0] || container->pages[0]->count < 1) return -1;
        auto* item = dynamic_cast<DisplayItem*>(container->pages[0]->items[0]);
        TaggedFile state;
        if (!item || !item->Plugin() || state.Create(0, false) != 0 || item->Plugin()->SaveState(&state) != 0)
            return -1;
        int32_t value = -1;
        return state.ReadInt(tag, &value) == 0 ? value : -1;
    }

    platform::devices::SimulatedSound sim;
};

TEST_F(JourneyTonesmith, PlaysATonePressedOnItsPlayButton) {
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(NewDisplay(u"Tonesmith"));
    gui::MDIChildWnd* window = driver.Frame()->MDIGetActive();
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    ASSERT_NE(view, nullptr);
    view->Invalidate(false);
    driver.Pump();
    platform::Point play{};
    ASSERT_TRUE(FindPlayButton(view, &play));
    JourneyDriver::Click(view, play);
    driver.Pump();
    ASSERT_TRUE(PlayFor(44100));
    EXPECT_NEAR(CrossingsPerSecond(0), 440.0, 8.0);
    driver.SavePng(window, "journey_tonesmith");

    // Two voices, then the telephone key 1: 697 and 1209 Hz together.
    driver.Type(u"+1");
    driver.Pump();
    const size_t before = sim.Played(0).size() + 2 * 28000;  // past the buffers already queued
    ASSERT_TRUE(PlayFor(before + 88200));
    const double crossings = CrossingsPerSecond(before);
    EXPECT_GT(crossings, 690.0);
    EXPECT_LT(crossings, 1215.0);

    // Two voices bring the voice buttons: the play button moved.
    view->Invalidate(false);
    driver.Pump();
    ASSERT_TRUE(FindPlayButton(view, &play));
    JourneyDriver::Click(view, play);
    driver.Pump();
    // The queued buffers play out, then the device hears nothing more.
    EXPECT_TRUE(driver.WaitUntil([&] {
        const size_t played = sim.Played(0).size();
        sim.Advance(1400);
        return sim.Played(0).size() == played;
    }));
    const size_t stopped = sim.Played(0).size();
    sim.Advance(44100);
    driver.Pump();
    EXPECT_EQ(sim.Played(0).size(), stopped);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

TEST_F(JourneyTonesmith, KeyboardModeFromTheSettingsPlaysTheKeysClicked) {
    ASSERT_TRUE(StartPlain());
    gui::MDIChildWnd* window = OpenDisplay(u"Tonesmith");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    view->Invalidate(false);
    driver.Pump();
    platform::Point play{};
    ASSERT_TRUE(FindPlayButton(view, &play));

    // A double click on the plot (right of the play button, in the middle of the display): two voices,
    // keyboard mode, keys held until clicked again.
    int dialogs = 0;
    driver.OnDialog<gui::Dialog>([&](gui::Dialog& d) {
        ++dialogs;
        EXPECT_EQ(d.TemplateId(), 334u);
        [&] {
            gui::Dialog* page = ShownPage(d);
            ASSERT_NE(page, nullptr);
            JourneyDriver::ClickControl(page, 226);
            page->SetDlgItemText(224, u"2");
            ClickTab(d, 203, 2);
            driver.Pump();
            page = ShownPage(d);
            ASSERT_NE(page, nullptr);
            ASSERT_NE(page->GetDlgItem(204), nullptr);
            JourneyDriver::ClickControl(page, 204);
            JourneyDriver::ClickControl(&d, gui::IDOK);
            driver.Pump();
        }();
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    const platform::Rect client = view->GetClientRect();
    JourneyDriver::DoubleClick(view, {play.x + 200, client.Height() / 2 + 40});
    driver.Pump();
    ASSERT_EQ(dialogs, 1);
    view->Invalidate(false);
    driver.Pump();

    // The keys: the black keys' box gives the keyboard's place (the first black key sits 16 pixels into
    // the first white key, white keys are 22 pixels wide).
    platform::Rect blacks{};
    ASSERT_TRUE(FindColour(view, 0x141414, &blacks));
    const int left = blacks.left - 16, top = blacks.top;
    EXPECT_EQ(blacks.right - left, 19 * 22 + 16 + 11);  // the last black key, A# of the top row
    auto whiteKey = [&](int index) { return platform::Point{left + 22 * index + 11, top + 65}; };
    ASSERT_TRUE(FindPlayButton(view, &play));
    JourneyDriver::Click(view, play);
    JourneyDriver::Click(view, whiteKey(7 + 5));  // the middle row's A
    driver.Pump();
    size_t from = sim.Played(0).size() + 2 * 28000;
    ASSERT_TRUE(PlayFor(from + 44100));
    EXPECT_NEAR(CrossingsPerSecond(from), 440.0, 8.0);

    // A second key sounds beside the first: the E above (659 Hz) raises the crossings.
    JourneyDriver::Click(view, whiteKey(7 + 7 + 2));
    driver.Pump();
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_tonesmith_keyboard");
    from = sim.Played(0).size() + 2 * 28000;
    ASSERT_TRUE(PlayFor(from + 44100));
    const double both = CrossingsPerSecond(from);
    EXPECT_GT(both, 445.0);
    EXPECT_LT(both, 665.0);

    // Clicked again, the A stops: the E alone.
    JourneyDriver::Click(view, whiteKey(7 + 5));
    driver.Pump();
    from = sim.Played(0).size() + 2 * 28000;
    ASSERT_TRUE(PlayFor(from + 44100));
    EXPECT_NEAR(CrossingsPerSecond(from), 659.3, 10.0);
    JourneyDriver::Click(view, play);
    driver.Pump();
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

// Options > Preferences, the Displays page, Tonesmith's Edit: its settings dialog without a display. Two
// voices in the distance view there, and a new Tonesmith starts with them.
TEST_F(JourneyTonesmith, ItsPreferencesGiveNewDisplaysTheirVoicesAndView) {
    ASSERT_TRUE(StartPlain());
    int edited = 0;
    driver.OnDialog<PreferenceSheet>([&](PreferenceSheet& sheet) {
        [&] {
            DisplayPreferences* page = nullptr;
            for (int i = 0; i < sheet.GetPageCount() && !page; ++i)
                if ((page = dynamic_cast<DisplayPreferences*>(sheet.GetPage(i)))) sheet.SetActivePage(i);
            ASSERT_NE(page, nullptr);
            driver.Pump();
            ASSERT_TRUE(JourneyDriver::SelectLine(page, 1061, u"Tonesmith"));
            JourneyDriver::ClickControl(page, 1363);
            driver.Pump();
        }();
        sheet.PressButton(gui::PSBTN_OK);
        driver.Pump();
        if (!sheet.IsEnded()) sheet.EndDialog(gui::IDCANCEL);
    });
    driver.OnDialog<gui::Dialog>([&](gui::Dialog& d) {
        ++edited;
        EXPECT_EQ(d.TemplateId(), 334u);
        [&] {
            gui::Dialog* page = ShownPage(d);
            ASSERT_NE(page, nullptr);
            page->SetDlgItemText(224, u"2");
            JourneyDriver::ClickControl(page, 215);
            JourneyDriver::ClickControl(&d, gui::IDOK);
            driver.Pump();
        }();
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(driver.Menu(32834));
    EXPECT_EQ(edited, 1);

    gui::MDIChildWnd* window = OpenDisplay(u"Tonesmith");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SavedSetting(window, 503), 2);  // voices
    EXPECT_EQ(SavedSetting(window, 506), 2);  // the distance view
    window->GetActiveView()->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_tonesmith_preferences");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
