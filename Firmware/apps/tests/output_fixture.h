// What the Output app's tests share: the application core with the Output app registered over the signal
// generator on the simulated sound device, the app opened on a route, its rows and soft keys by id, and
// the record bytes the tests save as the fuzz target's seeds.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/apps/output_app.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/settings.h"
#include "generator_world.h"
#include "home_fixture.h"
#include "record_io.h"

namespace fwtest {

class OutputTest : public AppsTest {
protected:
    void SetUp() override {
        AppsTest::SetUp();
        ASSERT_TRUE(world.Start());
        fw::InstallSignalGeneratorHooks(world.generator.get());
        fw::RegisterOutputApp();
        fw::DeviceSettings& s = fw::Settings();
        s.audioRoute = 0;
        s.audioMono = 0;
        s.outputVolume = 5;
        generator().SetOutputRoute(0);
        generator().SetMono(0);
        generator().SetVolume(5);
    }
    void TearDown() override {
        AppsTest::TearDown();
        world.Stop();
    }
    fw::SignalGenerator& generator() { return *world.generator; }

    // Opens the app on a route (set on the generator first) and handles what follows.
    fw::OutputApp* OpenOutput(int route = fw::kRouteHeadphones) {
        generator().SetOutputRoute(route);
        Open(fw::kAppOutput);
        return dynamic_cast<fw::OutputApp*>(fw::CurrentWindow());
    }
    static std::vector<uint16_t> RowIds(fw::FormList* list) {
        std::vector<uint16_t> out;
        if (list)
            for (fw::FormItem* row : list->root->children) out.push_back(row->id);
        return out;
    }
    static std::u16string Shown(fw::OutputApp* app, uint16_t row) {
        fw::FormItem* item = app->FindRow(row);
        return item && item->control ? std::u16string(item->control->GetText()) : u"<none>";
    }
    // The soft keys shown: their texts in order.
    static std::vector<std::u16string> KeyTexts() {
        std::vector<std::u16string> out;
        if (fw::GuiMenu* m = fw::App().softKeyBar.menu)
            for (const fw::GuiMenuItem& item : m->items) out.push_back(item.text);
        return out;
    }
    static std::vector<uint16_t> SubmenuIds(fw::GuiMenu* menu, uint16_t id) {
        std::vector<uint16_t> out;
        if (fw::GuiMenu* sub = menu ? menu->FindSubmenu(id) : nullptr)
            for (const fw::GuiMenuItem& item : sub->items) out.push_back(item.id);
        return out;
    }
    static bool Pressed(fw::OutputApp* app, uint16_t item) {
        const fw::GuiMenuItem* i = app->menu ? app->menu->FindItem(item) : nullptr;
        return i && (i->flags & fw::kItemHighlighted);
    }
    // A row's new value as its list commits it.
    template <class T>
    static void Commit(fw::OutputApp* app, T& working, T value, uint16_t row) {
        working = value;
        app->OnFormItemChanged(row);
    }
    // With OSTRO_UPDATE_GOLDENS set, the record is also kept as a seed of the state record's fuzz target.
    static void KeepSeed(const std::vector<uint8_t>& bytes, const std::string& name) {
        KeepFuzzSeed(bytes, "fw_output_state", name);
    }

    GeneratorWorld world;
};

}  // namespace fwtest
