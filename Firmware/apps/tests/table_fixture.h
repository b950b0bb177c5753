// What the table tests share: the Table app current on the client rectangle, measured columns whose
// run 1 the test fills, popups answered by a key from the host's idle script, and the typed-in columns
// freed after each test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/popup.h"
#include "readout_fixture.h"

namespace fwtest {

class TableTest : public ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        fw::Kernel().millisecondCounter = 1000;
        fw::App().experimentUntitled = false;
        fw::TableHooks() = {};
        app = std::make_unique<fw::TableApp>();
        fw::CurrentWindow() = app.get();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->OnActivate();
    }
    void TearDown() override {
        app.reset();
        while (!fw::UserDataSources().empty()) delete fw::UserDataSources().back();
        sources.clear();
        fw::TableHooks() = {};
        fw::App().experimentUntitled = true;
        fw::CurrentWindow() = &base;
        ReadoutTest::TearDown();
    }
    fw::TableView& View() { return *app->view; }

    // A measured column with `rows` samples in run 1: time i / 2, value base + i.
    FilledSource* Source(const char16_t* name, const char16_t* units, int rows, float base = 0) {
        sources.push_back(std::make_unique<FilledSource>(name, units));
        FilledSource* s = sources.back().get();
        for (int i = 0; i < rows; ++i) s->Add(1, float(i) * 0.5f, base + float(i));
        return s;
    }
    // Binds a source to the next free member of the grid's group in column `j`.
    void Bind(int j, fw::LoggerDataSource* s, uint16_t run = 1) {
        ASSERT_TRUE(View().SetColumnSource(j, s, run, -2));
        View().LayoutHeader();
    }

    // Runs `command` while the host answers the first popup with `key`.
    template <class Command>
    void Answering(uint16_t key, Command command) {
        host.onIdle = [key] {
            if (!dynamic_cast<fw::PopupWindow*>(fw::CurrentWindow())) return true;
            Press(key);
            return false;
        };
        command();
        host.onIdle = nullptr;
        fw::CurrentWindow() = app.get();
    }
    void Type(const char16_t* text) {
        for (const char16_t* p = text; *p; ++p) app->OnChar(*p, false);
    }
    fw::WString EditorText() const {
        return app->view->editor ? fw::WString(app->view->editor->GetText()) : fw::WString(u"<closed>");
    }

    std::vector<std::unique_ptr<FilledSource>> sources;
    std::unique_ptr<fw::TableApp> app;
};

}  // namespace fwtest
