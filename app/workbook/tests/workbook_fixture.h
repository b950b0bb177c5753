// The workbook tests' fixture: the program started (main frame, data manager, the workbook template) with
// test items in place of the item kinds, which come with their own windows. Test items save one value,
// record the keys they get and paint a filled rectangle.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "app/StartupDialog.h"
#include "app/TarvoldApp.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "dmui_test_support.h"
#include "platform/bytes.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "testsupport/Sandbox.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"

namespace workbook_test {

using platform::Rect;

// Each test runs the real application against scratch settings and folders, with simple recording
// items in its pages. TestItem holds the common behaviour, and the display, text, link and movie
// versions add the interfaces that page code looks for by dynamic_cast. TestFactory makes items
// from their kind where the program itself asks for them, while Add places one directly. SetUp
// installs the global services before the application starts, and TearDown closes and destroys the
// application before taking them away again.
struct TestItem : WorkbookItem {
    TestItem(DisplayContainer* page, const Rect& r, int itemKind) : WorkbookItem(page, r) { kind = itemKind; }
    // With failSave set nothing is written and the save fails, the case in which
    // CopySelectionRecord leaves an item out of the list.
    int Save(TaggedFile& record) override { return failSave ? -1 : record.WriteInt(1, value); }
    int Load(TaggedFile& record, int) override {
        int32_t v = 0;
        // Field 1 is required: a record without it fails to load, and a paste then deletes the
        // item.
        if (record.ReadInt(1, &v) != 0) return -1;
        value = v;
        return 0;
    }
    void OnKeyDown(KeyEvent& event) override { keys.push_back(event); }
    bool HasSizeHandles() override { return handles; }
    void OnResized() override { ++resized; }
    void Paint(const Rect& r) override {
        // An item can be painted before its container has a window, and there is no device context
        // to draw into then.
        if (!container || !container->IsWindow()) return;
        platform::gui::DeviceContext dc = container->GetDC();
        // Fills the rectangle passed in, not the item's own, so the pixels show which area the
        // caller asked for.
        dc.FillRect(r, platform::gui::Brush::CreateSolid(colour));
    }
    int value = 0;
    bool failSave = false;
    bool handles = true;
    int resized = 0;
    platform::gui::COLORREF colour = platform::gui::RGB(90, 140, 220);
    std::vector<KeyEvent> keys;
};

// A display that stores what the page tells it and runs no plugin. Its class and type are fields 2
// and 3, ahead of the common value in field 1.
struct TestDisplay : TestItem, PageDisplay {
    TestDisplay(DisplayContainer* page, const Rect& r) : TestItem(page, r, kDisplayItemKind) {}
    void SetSubscriberActive(bool active) override { subscriberActive = active; }
    void ShowItemToolbar(bool) override {}
    void RefreshIfNeeded() override {}
    void SetPluginRunState(int state) override { runState = state; }
    void SetPluginSampleRate(double hz) override { rate = hz; }
    bool DrivesSampling() override { return false; }
    void PluginTick(unsigned) override { ++ticks; }
    WString GetClassIdText() override { return classId; }
    bool Subscribe(Publisher*, DataStore*) override { return true; }
    // Succeeds without creating anything; the class and type are kept so that Save and
    // GetClassIdText can give them back.
    int CreatePlugin(const WString& id, int typeIndex) override {
        classId = id;
        displayTypeIndex = typeIndex;
        return 0;
    }
    int PluginDragDrop(int, int, int phase, const void*) override {
        phases.push_back(phase);
        // Phase 4 alone is answered with 1, and the phases are recorded in the order they arrive.
        return phase == 4 ? 1 : 0;
    }
    std::vector<int> phases;
    int Save(TaggedFile& record) override {
        record.WriteString(2, classId);
        record.WriteInt(3, displayTypeIndex);
        // The base decides the result, so failSave still makes the save fail although fields 2 and
        // 3 are already written.
        return TestItem::Save(record);
    }
    int Load(TaggedFile& record, int version) override {
        record.ReadString(2, classId);
        // The type index becomes -1 when the record has no field 3.
        int32_t typeIndex = -1;
        record.ReadInt(3, &typeIndex);
        displayTypeIndex = typeIndex;
        // The class and the type may be missing. The error is cleared so that just the base's
        // value field decides whether the load succeeds.
        record.SetError(0);
        return TestItem::Load(record, version);
    }
    bool subscriberActive = false;
    int runState = -1;
    double rate = 0;
    int ticks = 0;
    WString classId;
};

struct TestText : TestItem, PageText {
    TestText(DisplayContainer* page, const Rect& r) : TestItem(page, r, kTextItemKind) {}
    bool IsEditable() override { return editable; }
    void SetEditable(bool on) override { editable = on; }
    bool IsTransparent() override { return false; }
    void SetText(const WString& t) override { text = t; }
    // Off at the start: a test that pastes text outside layout mode has to call SetEditable first.
    bool editable = false;
    WString text;
};

// Holds its target as a plain pointer and inherits Save, so the link itself is not part of the
// saved record.
struct TestLink : TestItem, PageTextLink {
    TestLink(DisplayContainer* page, const Rect& r) : TestItem(page, r, kTextLinkItemKind) {}
    WorkbookItem* LinkedText() override { return text; }
    void SetLinkedText(WorkbookItem* t) override { text = t; }
    // Null is not a link, even while text is null too; a bare comparison would call the two equal.
    bool IsLinkedTo(WorkbookItem* other) override { return other && other == text; }
    WorkbookItem* text = nullptr;
};

struct TestMovie : TestItem, PageMovie {
    TestMovie(DisplayContainer* page, const Rect& r) : TestItem(page, r, kMovieItemKind) {}
    bool HasLinkedItems() override { return !linked.empty(); }
    // Keeps duplicates, so linking an item twice lists it twice until Unlink.
    void Link(WorkbookItem* item) override { linked.push_back(item); }
    bool IsLinkedTo(WorkbookItem* item) override {
        return std::find(linked.begin(), linked.end(), item) != linked.end();
    }
    bool Unlink(WorkbookItem* item) override {
        // Removes every entry of the item, and the answer is true even when there was none.
        linked.erase(std::remove(linked.begin(), linked.end(), item), linked.end());
        return true;
    }
    void OnMovieCommand(int) override {}
    // Reports the command as enabled and checked whatever its number, so a test can see both flags
    // arrive.
    void UpdateMovieCommand(int, bool* enabled, bool* checked) override { *enabled = *checked = true; }
    std::vector<WorkbookItem*> linked;
};

class TestFactory : public WorkbookItemFactory {
public:
    WorkbookItem* MakeItem(int itemKind, DisplayContainer* page, const Rect& rect) override {
        switch (itemKind) {
            case kDisplayItemKind: return new TestDisplay(page, rect);
            case kTextItemKind: return new TestText(page, rect);
            case kTextLinkItemKind: return new TestLink(page, rect);
            case kPictureItemKind:
            // The movie kind gives a plain TestItem here. A test that needs the PageMovie
            // interface creates a TestMovie through Add.
            case kMovieItemKind: return new TestItem(page, rect, itemKind);
            default: return nullptr;
        }
    }
    // Behaves like a picture that cannot be read. The message pointer is written without a check,
    // so callers must pass one.
    WorkbookItem* MakePictureFromFile(DisplayContainer*, const WString&, int, int, unsigned* message) override {
        *message = 10283;
        return nullptr;
    }
    WorkbookItem* MakePictureFromBitmap(DisplayContainer*, const platform::gui::Bitmap&, int, int) override {
        // Null takes a bitmap paste down its failure path, with a message and no new item.
        return nullptr;
    }
    WorkbookItem* MakeMovie(DisplayContainer*, const WString&, int, int) override { return nullptr; }
};

class Workbook : public ::testing::Test {
protected:
    void SetUp() override {
        // The language folder is two levels above the path in VELTRIX_ENU; the registry value
        // below gets it with a slash at the end.
        const std::filesystem::path lang = std::filesystem::path(VELTRIX_ENU).parent_path().parent_path();
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, (lang.u16string() + u"/").c_str(), u"Path",
                                      HKEY_LOCAL_MACHINE),
                  0);
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, u"enu", u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
        // The resource source, the user interface services and the factory are global pointers to
        // members of this fixture, set before the application exists because its start may already
        // use them.
        LanguageResources::Instance().SetSource(&source);
        const std::u16string user = (scratch.path() / "user").u16string() + u"/";
        std::filesystem::create_directories(scratch.path() / "user");
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", user.c_str(), u"UserPath",
                            HKEY_LOCAL_MACHINE);
        SetUiServices(&ui);
        RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER);
        WriteAskValues(false, 0);
        // A modal dialog would wait for a user who is not there. The hook ends the startup dialog
        // with cancel and leaves other dialogs alone.
        platform::gui::SetModalDialogHook([](platform::gui::Dialog& d) {
            if (dynamic_cast<StartupDialog*>(&d)) d.EndDialog(platform::gui::IDCANCEL);
        });
        SetWorkbookItemFactory(&factory);
        app = std::make_unique<CTarvoldApp>();
        ASSERT_TRUE(app->InitInstance());
        // The start is completed in idle steps. The limit of ten makes a start that stalls end the
        // loop instead of hanging the test.
        for (int i = 0; i < 10 && app->startupState != kStartupDone; ++i) app->OnIdle(0);
        // Forgets what was shown during the start, so a test sees just the messages it causes.
        ui.shown.clear();
    }
    void TearDown() override {
        platform::gui::SetModalDialogHook(nullptr);
        // The main window closes as the user closes it: its documents (workbook windows included) go.
        if (app && Frame() && Frame()->IsWindow()) {
            // Cleared before the close, so that closing finds no unsaved changes.
            Dm()->ClearModified();
            Frame()->Send(platform::gui::WM_CLOSE);
            // Lets the messages queued by the close run while the application is still there to
            // handle them.
            platform::gui::testing::RunUntilIdle();
        }
        if (app) app->ExitInstance();
        app.reset();
        platform::gui::testing::RunUntilIdle();
        // The pointers are reset after the application has gone and before the members they refer
        // to are destroyed.
        SetWorkbookItemFactory(nullptr);
        SetUiServices(nullptr);
        LanguageResources::Instance().FreeLibraries();
    }

    DataManager* Dm() const { return DataManager::Get(); }
    CMainFrame* Frame() const { return app->GetMainFrame(); }
    // A new workbook window as the main frame's File-New drop makes it (in layout mode).
    DisplayContainer* NewWorkbook() {
        WorkbookPage* page = nullptr;
        Dm()->CreateDisplay(WString(), nullptr, nullptr, nullptr, &page);
        // Handles the pending messages first, so the window has settled when the test receives it.
        platform::gui::testing::RunUntilIdle();
        return dynamic_cast<DisplayContainer*>(page);
    }
    // Opens a window through the data manager with a fixed display class and the given type index;
    // the result is null if the page is not a DisplayContainer.
    DisplayContainer* NewDisplayWindow(int typeIndex) {
        WorkbookPage* page = Dm()->NewWorkbookPage(WString(u"{31B7B559-FD30-11D0-835B-006097DF6F3A}"),
                                                   WString(u"Graph"), typeIndex, nullptr, true);
        platform::gui::testing::RunUntilIdle();
        return dynamic_cast<DisplayContainer*>(page);
    }
    template <class T = TestItem>
    T* Add(DisplayContainer* page, Rect r, int itemKind = kPictureItemKind) {
        T* item = nullptr;
        // Only TestItem takes a kind. The derived items set their own in the constructor, so
        // itemKind has no effect for them.
        if constexpr (std::is_same_v<T, TestItem>)
            item = new TestItem(page, r, itemKind);
        else
            item = new T(page, r);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(page->PlaceNewItem(item));
        return item;
    }

    // Members are destroyed in reverse order: the application first if it is still there, then the
    // factory and the services, and these settings last.
    testsupport::SettingsSandbox settings;
    testsupport::ScratchEnvironment scratch{"vxwb"};
    testsupport::InstalledClock clock{1000};
    testsupport::VeltrixModuleSource source;
    testsupport::ScriptedUi ui;
    TestFactory factory;
    std::unique_ptr<CTarvoldApp> app;
};

// The tags of a record's fields in the order they were written (the bytes walked, header skipped).
inline std::vector<uint16_t> FieldTags(const uint8_t* bytes, uint32_t size, uint32_t start) {
    std::vector<uint16_t> tags;
    // A field has an 8-byte header, with its length at offset 0 and its tag at offset 6. The loop
    // needs a whole header left, so shorter trailing bytes are ignored.
    for (uint32_t at = start; at + 8 <= size;) {
        const uint32_t length = platform::LoadLe32(bytes + at);
        tags.push_back(platform::LoadLe16(bytes + at + 6));
        // The length covers the data alone: a field with 4 bytes of data moves the position on by
        // 12.
        at += 8 + length;
    }
    return tags;
}

}  // namespace workbook_test
