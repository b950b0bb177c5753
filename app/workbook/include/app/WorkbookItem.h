// WorkbookItem: the base of everything on a workbook page (display items, text, pictures, movies, text
// links). The page keeps items only through this base: it creates them by kind, places, paints, ticks,
// saves and deletes them, and routes mouse, keys, edit commands and menus to them. The 38 virtual
// operations keep their fixed slot order (TimeControllable's two first, the two reserved slots included).
// Item ids come from one counter of the program, which a loaded page raises past every id it reads.
//
// What the page needs of particular kinds beyond the base goes through small mix-ins (PageDisplay,
// PageText, PagePicture, PageMovie), which the kinds implement; the page asks for them with
// dynamic_cast, so it never depends on a kind's own code. Kinds are made through the installed
// WorkbookItemFactory.
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "platform/geometry.h"

class TaggedFile;
class DisplayContainer;
class Publisher;
class DataStore;
namespace platform::gui {
class Bitmap;
class DeviceContext;
class Menu;
class Window;
}  // namespace platform::gui

enum WorkbookItemKind : int {
    kDisplayItemKind = 0,
    kTextItemKind = 1,
    kPictureItemKind = 2,
    kMovieItemKind = 3,
    kTextLinkItemKind = 4,
};

// The mouse operations' event: page client coordinates and the message's key flags (MK_ values).
struct MouseEvent {
    int x = 0;
    int y = 0;
    int flags = 0;
};

// Slot 16's event: the WM_CHAR code or 0, the virtual key, and flags the item fills in.
struct KeyEvent {
    int character = 0;
    int virtualKey = 0;
    int flags = 0;
};

// Edit command codes of slot 17.
enum WorkbookEditCode : int {
    kEditCut = 1,
    kEditCopy = 2,
    kEditPaste = 3,
    kEditClear = 4,
    kEditUndo = 5,
    kEditSelectAll = 6
};

// Items whose shown data a movie item can limit to a moment of the run.
class TimeControllable {
public:
    virtual void SetTimeControlled(bool on);
    virtual void SetTime(double time);
    virtual ~TimeControllable();

    uint8_t timeControlled = 0;
    double controlTime = 0.0;
};

class WorkbookItem : public TimeControllable {
public:
    // Every kind's constructor runs this first, then sets `kind`.
    WorkbookItem(DisplayContainer* page, const platform::Rect& rect);
    WorkbookItem(const WorkbookItem&) = delete;
    WorkbookItem& operator=(const WorkbookItem&) = delete;
    ~WorkbookItem() override;

    // ---- Slots 3 to 37 ----
    virtual int Save(TaggedFile& record) = 0;
    virtual int Load(TaggedFile& record, int version) = 0;
    virtual int ExportText(const WString& fileName);
    virtual int RenderTo(platform::gui::DeviceContext* dc, platform::Rect area);
    virtual void OnMoved();
    virtual void OnResized();
    virtual void Paint(const platform::Rect& invalid);
    virtual void OnDoubleClick(MouseEvent& event);
    virtual bool OnButtonDown(MouseEvent& event);
    virtual void OnButtonUp(MouseEvent& event);
    virtual void Reserved13();
    virtual void OnMouseMove(MouseEvent& event);
    virtual void Reserved15();
    virtual void OnKeyDown(KeyEvent& event);
    virtual int EditCommand(int code);
    virtual bool HasSizeHandles();
    virtual bool QueryB();
    virtual bool QueryC();
    virtual void Tick();
    virtual void SetActive(bool active);
    virtual void OnCommand(int commandId, int menuItem);
    virtual void ChooseDataSet(int index);
    virtual void ChooseCurveFit(int index);
    virtual void SetVisible(bool shown);
    virtual int ShowButtonMenu(platform::Point& screenPoint);
    virtual void ShowDataMenu(platform::Point& screenPoint, platform::gui::Window* owner);
    virtual void ShowCurveFitMenu(platform::Point& screenPoint, platform::gui::Window* owner);
    virtual void AppendButtonsToMenu(platform::gui::Menu& menu);
    virtual int QueryD();
    virtual void ShowHelp();
    virtual void RefreshSelections();
    virtual bool IsLinkedTo(WorkbookItem* other);
    virtual bool Unlink(WorkbookItem* other);
    virtual void ResolveLinks();
    virtual int GetKind();

    // ---- Fields ----
    DisplayContainer* container = nullptr;
    int id = 0;
    platform::Point dragPoint{};  // where the current move drag last was (page client coordinates)
    platform::Rect rect{};
    platform::Rect savedRect{};  // all 0: none
    int kind = 0;
    int toolBarShown = 0;

    // The counter of the program: the next new item's id.
    static int NextId();
    // After loading an item with this id: the counter goes past it.
    static void RaiseIdCounter(int loadedId);
};

// ---- What the page asks of particular kinds ----

// A display item (kind 0).
class PageDisplay {
public:
    virtual ~PageDisplay() = default;
    bool receivesUpdates = true;
    bool updatesWhenHidden = false;
    bool isShown = false;
    // The display type number registered under the plug-in's ID value; -1 for none.
    int displayTypeIndex = -1;

    // The item's Subscriber's active flag.
    virtual void SetSubscriberActive(bool active) = 0;
    virtual void ShowItemToolbar(bool shown) = 0;
    virtual void RefreshIfNeeded() = 0;
    virtual void SetPluginRunState(int runState) = 0;
    // Clears the rate request and hands the rate to the plug-in.
    virtual void SetPluginSampleRate(double hz) = 0;
    // The plug-in's sampling mode's first result is non-zero.
    virtual bool DrivesSampling() = 0;
    virtual void PluginTick(unsigned tickBits) = 0;
    virtual WString GetClassIdText() = 0;
    // The Subscriber's slot 2: that data set (null: the whole publisher); true when it took it.
    virtual bool Subscribe(Publisher* publisher, DataStore* dataSet) = 0;
    // Makes the plug-in of that class; 0 or -1.
    virtual int CreatePlugin(const WString& classId, int typeIndex) = 0;
    // The plug-in's DragDrop (phase 1 enter, 2 over, 3 leave, 4 drop).
    virtual int PluginDragDrop(int x, int y, int phase, const void* record) = 0;
    // The source key of the display's first input; -1 without one.
    virtual int FirstInputKey() { return -1; }
    // The plug-in enters what is typed in it and not yet entered.
    virtual void TakeEditInProgress() {}
};

// A text item (kind 1).
class PageText {
public:
    virtual ~PageText() = default;
    virtual bool IsEditable() = 0;
    virtual void SetEditable(bool editable) = 0;
    virtual bool IsTransparent() = 0;
    virtual void SetText(const WString& text) = 0;
};

// A picture item (kind 2).
class PagePicture {
public:
    virtual ~PagePicture() = default;
    bool transparent = false;
    virtual void OnPictureCommand(int commandId) = 0;
};

// A movie item (kind 3).
class PageMovie {
public:
    virtual ~PageMovie() = default;
    virtual bool HasLinkedItems() = 0;
    virtual void Link(WorkbookItem* item) = 0;
    virtual void OnMovieCommand(int commandId) = 0;
    // The movie command's enabling: enabled and checked as the movie answers.
    virtual void UpdateMovieCommand(int commandId, bool* enabled, bool* checked) = 0;
};

// A text link (kind 4): the text item it shows.
class PageTextLink {
public:
    virtual ~PageTextLink() = default;
    virtual WorkbookItem* LinkedText() = 0;
    virtual void SetLinkedText(WorkbookItem* textItem) = 0;
};

// Makes items by kind. The item kinds install one; without it the page makes no items.
class WorkbookItemFactory {
public:
    virtual ~WorkbookItemFactory() = default;
    // An empty item of that kind with that rectangle (a movie with an empty file name); null for a kind
    // it does not make.
    virtual WorkbookItem* MakeItem(int kind, DisplayContainer* page, const platform::Rect& rect) = 0;
    // A picture item from a picture file at (x, y); null with *message the text to show (10278, 10283).
    virtual WorkbookItem* MakePictureFromFile(DisplayContainer* page, const WString& path, int x, int y,
                                              unsigned* message) = 0;
    // A picture item from a bitmap (a paste) at (x, y); null when no picture can be made.
    virtual WorkbookItem* MakePictureFromBitmap(DisplayContainer* page, const platform::gui::Bitmap& bitmap, int x,
                                                int y) = 0;
    // A movie item for the movie file at (x, y); null when none can be made.
    virtual WorkbookItem* MakeMovie(DisplayContainer* page, const WString& path, int x, int y) = 0;
};

// A factory installed in a chain: what it does not make, it leaves to the factory it wraps (null: none).
class ChainedItemFactory : public WorkbookItemFactory {
public:
    explicit ChainedItemFactory(WorkbookItemFactory* others) : others_(others) {}
    WorkbookItem* MakeItem(int kind, DisplayContainer* page, const platform::Rect& rect) override {
        return others_ ? others_->MakeItem(kind, page, rect) : nullptr;
    }
    WorkbookItem* MakePictureFromFile(DisplayContainer* page, const WString& path, int x, int y,
                                      unsigned* message) override {
        return others_ ? others_->MakePictureFromFile(page, path, x, y, message) : nullptr;
    }
    WorkbookItem* MakePictureFromBitmap(DisplayContainer* page, const platform::gui::Bitmap& bitmap, int x,
                                        int y) override {
        return others_ ? others_->MakePictureFromBitmap(page, bitmap, x, y) : nullptr;
    }
    WorkbookItem* MakeMovie(DisplayContainer* page, const WString& path, int x, int y) override {
        return others_ ? others_->MakeMovie(page, path, x, y) : nullptr;
    }

private:
    WorkbookItemFactory* others_;
};

// The program's factory (not owned; null: none).
void SetWorkbookItemFactory(WorkbookItemFactory* factory);
WorkbookItemFactory* GetWorkbookItemFactory();
