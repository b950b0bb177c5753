// The histogram's settings dialog, scripted: what OK takes over, the bins page's button, the bar style,
// the layout page and pictures of the six pages.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "display/SettingsTabs.h"
#include "histogram_test_support.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"

bool& HistogramApplyToAll();

namespace histogram_test {
namespace {

namespace gui = platform::gui;

class HistogramDialog : public HistogramFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        HistogramApplyToAll() = false;
        HistogramFixture::TearDown();
    }
    static gui::Dialog* ShownPage(gui::Dialog& d) {
        gui::Dialog* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w); dd && w->IsVisible()) page = dd;
        return page;
    }
    static void Command(gui::Window* dialog, int id, uint32_t code) {
        dialog->Send(gui::WM_COMMAND, gui::MAKEWPARAM(id, code), gui::LPARAM(dialog->GetDlgItem(id)->Handle()));
    }
    static void Tab(gui::Dialog& d, int index) { display_test::ChooseTab(d, index, 250); }
    static void Ok(gui::Dialog& d) { Command(&d, gui::IDOK, gui::BN_CLICKED); }

    Source a{u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 2.5}, {2, 2.5}, {3, 4.5}}};
    Source b{u"Probe", kTime, kTemperature, {{0, 2.5}}};
};

TEST_F(HistogramDialog, OkWithoutEditsKeepsTheBins) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    in.binWidth = 0.123456;
    in.binOrigin = 0.5;
    ASSERT_TRUE(in.settings.autoOrigin);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Tab(d, 2);  // the bins page fills its edits with the shown values
        Ok(d);
    });
    EXPECT_EQ(histogram->EditSettings(0), 0);
    EXPECT_EQ(in.binWidth, 0.123456);
    EXPECT_TRUE(in.settings.autoOrigin);
    // Counted again in any case, from the stored values.
    ASSERT_TRUE(in.hasBins);
    double total = 0;
    for (int i = 0; i <= in.lastBin; ++i) total += HistogramDisplay::BinCount(in, i);
    EXPECT_EQ(total, 4);
}

// New bins on the bins page (a fixed origin, a narrower width) and OK: the count axis covers the highest
// bar at once, whether automatic scaling is on (fitted) or off (raised), without the Autoscale button.
TEST_F(HistogramDialog, NewBinsGiveACountAxisThatCoversTheHighestBar) {
    std::vector<std::pair<double, double>> values;
    for (int i = 0; i < 60; ++i) values.push_back({double(i), 20 + 0.05 * (i % 7) + 0.3 * (i % 3)});
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic scaling" : "fixed scales");
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        Source s(u"Probe", kTime, kTemperature, values);
        ASSERT_EQ(Add(s), 0);
        HistogramInput& in = histogram->inputs[0];
        Paint();
        in.settings.autoscaleOn = automatic;
        in.yMin = -0.5, in.yMax = 1.5;  // the range a first value gave
        histogram->Recompute(in);
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            Tab(d, 2);
            gui::Dialog* page = ShownPage(d);
            ASSERT_NE(page, nullptr);
            page->CheckDlgButton(207, 0);
            page->CheckDlgButton(208, 1);
            Command(page, 208, gui::BN_CLICKED);
            page->SetDlgItemText(205, u"15");
            Command(page, 205, gui::EN_CHANGE);
            page->SetDlgItemText(206, u"0.5");
            Command(page, 206, gui::EN_CHANGE);
            Ok(d);
        });
        ASSERT_EQ(histogram->EditSettings(0), 0);
        ASSERT_EQ(in.binOrigin, 15);
        ASSERT_EQ(in.binWidth, 0.5);
        ASSERT_TRUE(in.hasBins);
        double tallest = 0;
        for (int i = 0; i <= in.lastBin; ++i) tallest = std::max(tallest, HistogramDisplay::BinCount(in, i));
        EXPECT_GT(tallest, 10);
        EXPECT_LT(tallest, in.yMax);
        Paint();
        for (int i = 0; i <= in.lastBin; ++i) {
            platform::Rect bar;
            if (histogram->BarRect(in, i, bar)) {
                EXPECT_GE(bar.top, in.plotRect.top) << i;
            }
        }
    }
}

TEST_F(HistogramDialog, TheSuggestButtonTakesTenResolutionsWithDecimalsShown) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    in.xFormat.SetDecimalPlaces(1);
    ASSERT_EQ(in.xFormat.GetDigits(), 1);
    ASSERT_EQ(in.xInfo.resolution, 0.1);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Tab(d, 2);
        gui::Dialog* page = ShownPage(d);
        ASSERT_NE(page, nullptr);
        Command(page, 204, gui::BN_CLICKED);
        EXPECT_EQ(page->GetDlgItemText(206), u"1.0");
        Ok(d);
    });
    EXPECT_EQ(histogram->EditSettings(0), 0);
    EXPECT_DOUBLE_EQ(in.binWidth, 1.0);
    EXPECT_EQ(in.binOrigin, 0.0);
    EXPECT_FALSE(in.settings.autoOrigin);
}

// The number fields, typed key by key, are judged as a whole: a text that is no number, or a number
// outside the field's range (a width above zero, origins and widths far inside the doubles), is refused
// when the field is left and again at OK; a minimum not below its maximum at OK. Each refusal is a
// message naming the field, the text stays, and no value changes; no prefix of a text is ever taken.
TEST_F(HistogramDialog, NumberFieldsAreJudgedAsAWholeAndRefusedWithAMessage) {
    struct Case {
        int page, id;
        const char16_t* typed;
        bool accepted;
        size_t messages;
    } cases[] = {
        {2, 205, u"0.25", true, 0}, {2, 205, u"abc", false, 2},   {2, 205, u"9e308", false, 2},
        {2, 205, u"1,5", false, 2}, {2, 205, u"-", false, 2},     {2, 205, u"1e308", false, 2},
        {2, 206, u"0.5", true, 0},  {2, 206, u"0", false, 2},     {2, 206, u"-0", false, 2},
        {2, 206, u"-2", false, 2},  {2, 206, u"", false, 2},      {2, 206, u"1e999", false, 2},
        {3, 243, u"-4", true, 0},   {3, 243, u"50", false, 1},    {3, 242, u"1.5.2", false, 2},
        {3, 242, u"40", true, 0},   {3, 236, u"1e999", false, 2}, {3, 234, u"-100", false, 1},
        {3, 234, u"80", true, 0},   {3, 236, u"-0", true, 0},
    };
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    struct Field {
        int id;
        const char16_t* name;
        double* value;
    } fields[] = {{205, u"\"Origin\"", &in.binOrigin}, {206, u"\"Width\"", &in.binWidth},
                  {243, u"\"X min\"", &in.xMin},       {242, u"\"X max\"", &in.xMax},
                  {236, u"\"Y min\"", &in.yMin},       {234, u"\"Y max\"", &in.yMax}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(WString(c.typed).ToUtf8()) + " in " + std::to_string(c.id));
        in.settings.autoOrigin = false;
        in.binOrigin = 0.75, in.binWidth = 0.125;
        in.xMin = -2, in.xMax = 10, in.yMin = -1, in.yMax = 20;
        double before[6];
        for (int k = 0; k < 6; ++k) before[k] = *fields[k].value;
        const display_test::TypedNumber r =
            display_test::TypeNumber([&] { histogram->EditSettings(0); }, c.page, c.id, c.typed, 250);
        EXPECT_EQ(r.accepted, c.accepted);
        ASSERT_EQ(r.messages.size(), c.messages);
        // The fields of the page typed on: the typed one took the whole text or kept its value.
        for (int k = c.page == 2 ? 0 : 2; k < (c.page == 2 ? 2 : 6); ++k) {
            const double expected = fields[k].id == c.id && c.accepted ? WString(c.typed).ToDouble() : before[k];
            EXPECT_DOUBLE_EQ(*fields[k].value, expected) << fields[k].id;
            if (fields[k].id != c.id) continue;
            for (const std::u16string& m : r.messages) {
                EXPECT_NE(m.find(fields[k].name), std::u16string::npos);
                // Ranges as a person reads them: no ends at the doubles' limits.
                EXPECT_EQ(m.find(u"E+30"), std::u16string::npos) << WString(m.c_str()).ToUtf8();
                EXPECT_EQ(m.find(u"E-30"), std::u16string::npos) << WString(m.c_str()).ToUtf8();
                if (c.id == 206) {
                    EXPECT_NE(m.find(u"above 0"), std::u16string::npos) << WString(m.c_str()).ToUtf8();
                }
            }
        }
        if (!c.accepted) {
            EXPECT_EQ(r.textKept, c.typed);
        }
        EXPECT_TRUE(std::isfinite(in.binOrigin) && std::isfinite(in.binWidth) && in.binWidth > 0);
        EXPECT_LT(in.xMin, in.xMax);
        EXPECT_LT(in.yMin, in.yMax);
    }
}

// Box 334 sets whole-number bins (width 1, the origin fixed) and clearing it clears them again.
TEST_F(HistogramDialog, TheWholeNumberBoxSetsAndClearsWholeNumberBins) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    for (const bool on : {true, false}) {
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            Tab(d, 2);
            gui::Dialog* page = ShownPage(d);
            ASSERT_NE(page, nullptr);
            page->CheckDlgButton(334, on ? 1 : 0);
            Command(page, 334, gui::BN_CLICKED);
            // From the automatic origin the origin stays closed; from the fixed one it stays open.
            EXPECT_EQ(page->Item(205)->IsEnabled(), !on);
            Ok(d);
        });
        EXPECT_EQ(histogram->EditSettings(0), 0);
        EXPECT_EQ(in.settings.wholeNumberBins, on);
        if (on) {
            EXPECT_EQ(in.binWidth, 1.0);
        }
    }
}

TEST_F(HistogramDialog, SideBySideChosenOnTheFirstPageIsDrawnAtOnce) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(histogram->paneCount, 1);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = ShownPage(d);
        ASSERT_NE(page, nullptr);
        page->CheckDlgButton(210, 0);
        page->CheckDlgButton(211, 1);
        Command(page, 211, gui::BN_CLICKED);
        Ok(d);
    });
    EXPECT_EQ(histogram->EditSettings(0), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(histogram->inputs[i].settings.sideBySide) << i;
        EXPECT_FALSE(histogram->inputs[i].settings.stacked) << i;
    }
    Paint();
    // Two bars share bin 2.5's width: each at most half of it.
    HistogramInput& in = histogram->inputs[0];
    const int bin = HistogramDisplay::LookUpBin(in, 2.5);
    platform::Rect bar{};
    ASSERT_TRUE(histogram->BarRect(in, bin, bar));
    EXPECT_LE(bar.right - bar.left, int(in.binWidth * in.xScale / 2) + 1);
}

TEST_F(HistogramDialog, TheLayoutPageDisablesTheChooserAndEveryPageIsPictured) {
    ASSERT_EQ(Add(a), 0);
    std::vector<int> contexts;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_EQ(static_cast<gui::TabControl*>(d.Item(250))->GetItemCount(), 6);
        for (int i = 0; i < 6; ++i) {
            Tab(d, i);
            gui::testing::RunUntilIdle();
            contexts.push_back(histogram->CurrentDialog());
            EXPECT_EQ(d.Item(260)->IsEnabled(), i != 1) << i;
            EXPECT_EQ(d.Item(267)->IsEnabled(), i != 1) << i;
            EXPECT_TRUE(gui::testing::SaveWindowPng(
                &d, std::string(VX_HISTOGRAM_TEST_OUT) + "/histogram_settings_page" + std::to_string(i) + ".png"));
        }
        Command(&d, 271, gui::BN_CLICKED);
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(histogram->EditSettings(0), 4);
    EXPECT_EQ(contexts, (std::vector<int>{6, 7, 28, 14, 22, 26}));
    EXPECT_EQ(Logged("svc:ShowHelp(" + DisplayBase::LoadText(histogram_texts::kTextHelpFile).ToUtf8() + ",26)"), 1);
    EXPECT_EQ(histogram->CurrentDialog(), 0);
}

}  // namespace
}  // namespace histogram_test
