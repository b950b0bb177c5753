// The workbook item base: its construction, the base behaviour of every slot, the program's id counter and
// the installed factory of item kinds.
#include "app/WorkbookItem.h"

#include "platform/context.h"

namespace {

// The id counter and the installed factory live in one state per platform context, and
// constructing an item takes the next id from it. The base slots do nothing or give a neutral
// answer, so an item kind overrides just those it needs. After loading an item with a stored id,
// RaiseIdCounter has to be called, or a later item could receive the same id.
struct WorkbookItemState {
    int nextId = 1;
    WorkbookItemFactory* factory = nullptr;
};

WorkbookItemState& ItemState() {
    // The address of key identifies the state, not its value, so it must be a static object.
    static const char key = 0;
    return platform::ContextState<WorkbookItemState>(&key);
}

}  // namespace

void TimeControllable::SetTimeControlled(bool) {}
void TimeControllable::SetTime(double) {}
TimeControllable::~TimeControllable() = default;

WorkbookItem::WorkbookItem(DisplayContainer* page, const platform::Rect& r) : container(page), id(NextId()), rect(r) {}

WorkbookItem::~WorkbookItem() = default;

int WorkbookItem::NextId() { return ItemState().nextId++; }

void WorkbookItem::RaiseIdCounter(int loadedId) {
    int& next = ItemState().nextId;
    // With next at 5, a loaded id of 7 moves it to 8, while a loaded id of 3 changes nothing; the
    // counter is not lowered here.
    if (loadedId >= next) next = loadedId + 1;
}

int WorkbookItem::ExportText(const WString&) { return 0; }
int WorkbookItem::RenderTo(platform::gui::DeviceContext*, platform::Rect) { return 0; }
void WorkbookItem::OnMoved() {}
void WorkbookItem::OnResized() {}
void WorkbookItem::Paint(const platform::Rect&) {}
void WorkbookItem::OnDoubleClick(MouseEvent&) {}
bool WorkbookItem::OnButtonDown(MouseEvent&) { return false; }
void WorkbookItem::OnButtonUp(MouseEvent&) {}
void WorkbookItem::Reserved13() {}
void WorkbookItem::OnMouseMove(MouseEvent&) {}
void WorkbookItem::Reserved15() {}
void WorkbookItem::OnKeyDown(KeyEvent&) {}
int WorkbookItem::EditCommand(int) { return 0; }
// The other yes-or-no slots answer false by default; an item without handles has to override this
// one.
bool WorkbookItem::HasSizeHandles() { return true; }
bool WorkbookItem::QueryB() { return false; }
bool WorkbookItem::QueryC() { return false; }
void WorkbookItem::Tick() {}
void WorkbookItem::SetActive(bool) {}
void WorkbookItem::OnCommand(int, int) {}
void WorkbookItem::ChooseDataSet(int) {}
void WorkbookItem::ChooseCurveFit(int) {}
void WorkbookItem::SetVisible(bool) {}
int WorkbookItem::ShowButtonMenu(platform::Point&) { return 0; }
void WorkbookItem::ShowDataMenu(platform::Point&, platform::gui::Window*) {}
void WorkbookItem::ShowCurveFitMenu(platform::Point&, platform::gui::Window*) {}
void WorkbookItem::AppendButtonsToMenu(platform::gui::Menu&) {}
int WorkbookItem::QueryD() { return 0; }
void WorkbookItem::ShowHelp() {}
void WorkbookItem::RefreshSelections() {}
bool WorkbookItem::IsLinkedTo(WorkbookItem*) { return false; }
bool WorkbookItem::Unlink(WorkbookItem*) { return false; }
void WorkbookItem::ResolveLinks() {}
int WorkbookItem::GetKind() { return kind; }

// Just the pointer is kept, so the factory must outlive its installation, and its owner should
// install null before destroying it.
void SetWorkbookItemFactory(WorkbookItemFactory* factory) { ItemState().factory = factory; }
WorkbookItemFactory* GetWorkbookItemFactory() { return ItemState().factory; }
