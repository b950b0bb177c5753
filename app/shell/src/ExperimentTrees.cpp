// The content and handling of the experiment window's two trees: the data tree (enabled publishers with
// their data sets, by source or by run) and the display tree (display types registered as plug-ins with
// their windows, and the workbook root); double clicks, Delete, label editing, expanded state, and the
// drags that start from the trees and end on them.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "acquisition/ui/SensorIcons.h"
#include "app/ExperimentWindow.h"
#include "widgets/LanguagePictures.h"
#include "app/ShellUtilities.h"
#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/MeasurementProperties.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/window.h"
#include "platform/registry.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace vt = veltrix_texts;

namespace {

// Each subkey is one display type: the subkey's name is the type's name, and its ID and
// SHOW_DISPLAY values are read by FillDisplayTree.
constexpr const char16_t* kDisplayPluginsKey = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display";
constexpr unsigned kRunBitmapSmall = 196, kRunBitmapLarge = 197;
constexpr int kGlyphFont = 21;
constexpr int kTreeIndent = 10;
constexpr int kMaxLabel = 127;
// Special run numbers of a publisher, as the by-run tree lists them last.
constexpr uint32_t kRunManualKeep = RunNumber::ManualKeep;       // -2
constexpr uint32_t kRunIndependent = RunNumber::RunIndependent;  // -1

// Stands in while no host is set, so callers of Host() need no null test.
ExperimentWindowHost gDefaultHost;
ExperimentWindowHost* gHost = nullptr;

// The special numbers begin at SpecialBase. As unsigned values -2 and -1 are the two largest
// numbers, so this one comparison excludes them as well.
bool IsOrdinaryRun(uint32_t n) { return n < RunNumber::SpecialBase; }

// Publisher pictures by source key: small and large bitmap numbers; 0 asks the data sources.
std::pair<unsigned, unsigned> IconsForKey(int key, bool keepPublisher) {
    switch (key) {
        case SourceKey::Calculation: return {225, 226};
        case SourceKey::EnteredData: return keepPublisher ? std::pair{356u, 357u} : std::pair{223u, 224u};
        // The pair is small picture first, then large, whatever the order of the numbers: here, as
        // for the aligned copy, the small picture has the higher one.
        case SourceKey::UserTimers: return {321, 320};
        case SourceKey::CurveFit: return {298, 299};
        case SourceKey::AlignedCopy: return {319, 318};
        case SourceKey::SignalOutput: return {310, 311};
        default: break;
    }
    // These keys have no fixed picture; the zeros send AddPublisherIcon on to the interface data
    // sources. The remaining keys share the run picture.
    if (key == SourceKey::SoundCard || key > SourceKey::LastClassicSensor) return {0, 0};
    return {kRunBitmapSmall, kRunBitmapLarge};
}

// Searches depth first through the given item, its later siblings and everything below them, and
// returns the first match. A null first item gives null, which also ends the recursion at items
// without children.
HTREEITEM FindItemWithData(const platform::gui::TreeView& tree, HTREEITEM first, LPARAM data) {
    for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemData(item) == data) return item;
        if (HTREEITEM found = FindItemWithData(tree, tree.GetChildItem(item), data)) return found;
    }
    return nullptr;
}

// A null start gives the first enabled publisher; disabled ones are stepped over, so callers can
// loop until null without testing for them.
Publisher* NextEnabled(DataManager* dm, Publisher* after) {
    Publisher* p = dm->NextPublisher(after, SourceKey::Any);
    while (p && !p->IsEnabled()) p = dm->NextPublisher(p, SourceKey::Any);
    return p;
}

WString DisplayName(Publisher* p) {
    WString name;
    p->GetDisplayName(name);
    return name;
}

// A publisher of the data manager's table (tree items and drag records hold raw pointers).
bool IsListedPublisher(DataManager* dm, const Publisher* publisher) {
    if (!dm || !publisher) return false;
    // The address is compared and not followed, so a pointer whose publisher has been deleted may
    // be passed in.
    for (Publisher* p = dm->NextPublisher(nullptr); p; p = dm->NextPublisher(p))
        if (p == publisher) return true;
    return false;
}

// The images one rebuild of the data tree adds: pictures by bitmap number and glyphs by symbol and
// colour are made once per rebuild and shared by the items that show them.
class DataTreeImages {
public:
    // The list is held by reference and must outlive this object; the size is the side of a
    // picture in pixels, 16 or 32.
    DataTreeImages(ImageList& list, int size) : list_(list), size_(size) {}

    int Bitmap(unsigned id) {
        auto found = bitmaps_.find(id);
        if (found != bitmaps_.end()) return found->second;
        const platform::gui::Bitmap picture = LoadLanguageBitmap(id);
        const int index = picture.IsNull() ? -1 : list_.Add(picture, RGB(255, 255, 255));
        // A failed load is remembered as -1 too, so a missing bitmap is tried once per rebuild and
        // not again for every item.
        bitmaps_[id] = index;
        return index;
    }

    // Adds a new image at each call, without the sharing of Bitmap and Glyph, since the picture
    // has no number to be found by.
    int Drawn(const platform::gui::Bitmap& picture) {
        return picture.IsNull() ? -1 : list_.Add(picture, RGB(255, 255, 255));
    }

    int Masked(const platform::gui::Bitmap& picture, const platform::gui::Bitmap& mask) {
        return picture.IsNull() ? -1 : list_.Add(picture, mask);
    }

    // The data set's symbol in its colour on white, black being the mask colour.
    int Glyph(char16_t symbol, COLORREF colour) {
        // The symbol goes into the upper half and the colour into the lower: symbol 0x41 in colour
        // 0xFF gives 0x41000000FF. Neither can spill into the other, so different pairs have
        // different keys.
        const uint64_t key = (uint64_t(symbol) << 32) | colour;
        auto found = glyphs_.find(key);
        if (found != glyphs_.end()) return found->second;
        // The device context and font are made for the first glyph and serve the later ones of
        // this rebuild; a tree without data sets does not create them.
        if (!dc_) {
            dc_ = DeviceContext::CreateMemory();
            GetAppearanceManager().GetFont(kGlyphFont, &font_);
        }
        platform::gui::Bitmap glyph = platform::gui::Bitmap::Create(size_, size_, 24);
        int index = -1;
        if (!glyph.IsNull()) {
            dc_.SelectBitmap(glyph);
            dc_.FillRect(Rect{0, 0, size_, size_}, Brush::CreateSolid(RGB(255, 255, 255)));
            if (!font_.IsNull()) dc_.SelectFont(font_);
            dc_.SetBkMode(TRANSPARENT);
            dc_.SetTextColor(colour);
            const char16_t text[1] = {symbol};
            dc_.TextOut(0, 0, std::u16string_view(text, 1));
            // The glyph is let go before the image list takes it, because a bitmap can be selected
            // into just one device context at a time.
            dc_.SelectBitmap(platform::gui::Bitmap());
            index = list_.Add(glyph, RGB(0, 0, 0));
        }
        glyphs_[key] = index;
        return index;
    }

private:
    ImageList& list_;
    int size_;
    DeviceContext dc_;
    Font font_;
    std::map<unsigned, int> bitmaps_;
    std::map<uint64_t, int> glyphs_;
};

// Points to a local object of FillDataTree and is null outside the filling; AddPublisherIcon then
// answers -1.
DataTreeImages* gImages = nullptr;  // the images of the rebuild under way

}  // namespace

// The pointer is kept and not owned: the host must stay alive until another one or null is set.
// Null brings the default host back.
void SetExperimentWindowHost(ExperimentWindowHost* host) { gHost = host; }
ExperimentWindowHost* GetExperimentWindowHost() { return gHost; }

ExperimentWindowHost& ExpFrameWindow::Host() { return gHost ? *gHost : gDefaultHost; }

// ---- The tree control ----

LRESULT ExpWindowTreeCtrl::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    // Stored before the base class handles the message, because the double-click notice carries no
    // position and OnDisplayDoubleClick needs this one for its hit test.
    if (msg == WM_LBUTTONDBLCLK) lastDoubleClick = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    return TreeView::WindowProc(msg, wp, lp);
}

// ---- Rebuilding the data tree ----

int ExpFrameWindow::AddPublisherIcon(Publisher* publisher) {
    // Three places are asked in turn: the classic sensor lists, the fixed numbers of IconsForKey,
    // and last the interface data sources. The first that has a picture decides, and -1 means the
    // item gets none.
    DataManager* dm = DataManager::Get();
    if (!gImages || !dm) return -1;
    const bool large = sections[0].iconSize == 2;
    const int key = publisher->GetSourceKey();
    // A placed classic sensor shows its own picture from the sensor lists, in the size of the tree's list.
    platform::gui::Bitmap sensorImage, sensorMask;
    if (acquisition_ui::ClassicSensorImage(*dm, key, large, &sensorImage, &sensorMask))
        return gImages->Masked(sensorImage, sensorMask);
    // The different picture is for the one publisher that keep mode is writing to, and just while
    // that mode is on.
    const bool keep = dm->GetKeepMode() && dm->GetKeepPublisher() == publisher;
    const auto [small, big] = IconsForKey(key, keep);
    if (small) return gImages->Bitmap(large ? big : small);
    // The interface data sources draw their own pictures; the first that knows the key answers.
    SensorIconInfo icon;
    icon.iconNumber = large ? 2 : 1;
    // A result other than zero means that no data source supplied a picture for the key.
    if (dm->GetSensorPicture(key, &icon, publisher->IsActive() != 0) != 0) return -1;
    // Takes ownership of the bitmap behind the untyped pointer. The image list makes its own copy,
    // so the bitmap can be freed on return.
    std::unique_ptr<platform::gui::Bitmap> drawn(static_cast<platform::gui::Bitmap*>(icon.bitmap));
    return drawn ? gImages->Drawn(*drawn) : -1;
}

void ExpFrameWindow::FillDataTree() {
    // The item data written here is a contract with ResolveDataItem, DeleteSelected and
    // OnDataItemExpanded. By source, a root holds its Publisher pointer and a child the run
    // number; by run, a root holds the run number and a child the Publisher pointer. Change one
    // side and the others would read a number as a pointer.
    ExpWindowTreeCtrl* tree = sections[0].tree;
    if (!tree) return;
    // Drawing is off during the rebuild to avoid flicker; both ways out below have to turn it on
    // again.
    tree->SetRedraw(false);
    if (tree->GetCount() > 0) tree->DeleteAllItems();
    // The image list is made anew with each rebuild, in the size the section shows.
    const int size = sections[0].iconSize == 2 ? 32 : 16;
    dataImages = ImageList::Create(size, size, ILC_COLOR16 | ILC_MASK, 25, 125);
    // Icon size 0 gives the tree an empty list, so it shows text alone although the images are
    // still made.
    tree->SetImageList(sections[0].iconSize ? dataImages : ImageList(), TVSIL_NORMAL);
    tree->SetIndent(kTreeIndent);
    DataManager* dm = DataManager::Get();
    if (!dm) {
        tree->SetRedraw(true);
        return;
    }
    DataTreeImages images(dataImages, size);
    // Lends the local image store to AddPublisherIcon for the length of this rebuild.
    gImages = &images;

    if (sections[0].viewMode == kViewBySource) {
        for (Publisher* p = NextEnabled(dm, nullptr); p; p = NextEnabled(dm, p)) {
            const int icon = AddPublisherIcon(p);
            HTREEITEM root = tree->InsertItem(DisplayName(p).View(), icon, icon);
            tree->SetItemData(root, reinterpret_cast<LPARAM>(p));
            for (int n = 0; DataStore* set = p->GetDataSet(n); ++n) {
                const int glyph = images.Glyph(set->GetSymbol(), set->GetColour());
                HTREEITEM child = tree->InsertItem(set->GetName().View(), glyph, glyph, root);
                tree->SetItemData(child, LPARAM(set->GetRunNumber()));
            }
            // Done after the children are in, because a tree item without children cannot be
            // expanded. The flag is the one OnDataItemExpanded saved, so the open state survives a
            // rebuild.
            if (p->GetWindowFlag()) tree->Expand(root, TVE_EXPAND);
        }
    } else if (sections[0].viewMode == kViewByRun) {
        const int runIcon = images.Bitmap(sections[0].iconSize == 2 ? kRunBitmapLarge : kRunBitmapSmall);
        auto addChild = [&](HTREEITEM root, Publisher* p) {
            const int icon = AddPublisherIcon(p);
            HTREEITEM child = tree->InsertItem(DisplayName(p).View(), icon, icon, root);
            tree->SetItemData(child, reinterpret_cast<LPARAM>(p));
        };
        auto addRoot = [&](DataStore* set, uint32_t n) {
            HTREEITEM root = tree->InsertItem(set->GetName().View(), runIcon, runIcon);
            // Through int32_t the special numbers keep their sign, so 0xFFFFFFFE is stored as -2;
            // a cast back to uint32_t gives the same number again.
            tree->SetItemData(root, LPARAM(int32_t(n)));
            return root;
        };
        // Ordinary runs: one root per run with the publishers that hold it.
        const uint32_t lastRun = std::min<uint32_t>(dm->GetLastRunNumber(), RunNumber::LastRun);
        for (uint32_t n = 0; n <= lastRun; ++n) {
            // The root is made when the first enabled publisher holding this run is found and
            // takes the name of that publisher's data set. A run that no enabled publisher holds
            // gets no root.
            HTREEITEM root = nullptr;
            bool expand = false;
            for (Publisher* p = NextEnabled(dm, nullptr); p; p = NextEnabled(dm, p)) {
                DataStore* set = p->FindDataSet(n);
                if (!set) continue;
                if (!root) {
                    root = addRoot(set, n);
                    expand = dm->IsRunVisible(int(n));
                }
                addChild(root, p);
            }
            if (root && expand) tree->Expand(root, TVE_EXPAND);
        }
        // Data sets outside the runs: one root per data set.
        for (uint32_t n = RunNumber::SpecialBase; n <= dm->GetNextSpecialNumber() && n < kRunManualKeep; ++n) {
            HTREEITEM last = nullptr;
            Publisher* lastPublisher = nullptr;
            for (Publisher* p = NextEnabled(dm, nullptr); p; p = NextEnabled(dm, p)) {
                DataStore* set = p->FindDataSet(n);
                if (!set) continue;
                // The root is made inside the publisher loop, so two publishers with the same
                // special number get a root each, unlike the ordinary runs above.
                last = addRoot(set, n);
                addChild(last, p);
                lastPublisher = p;
            }
            if (last && lastPublisher->GetWindowFlag()) tree->Expand(last, TVE_EXPAND);
        }
        // A publisher's special data set (-2, or else -1).
        for (Publisher* p = NextEnabled(dm, nullptr); p; p = NextEnabled(dm, p)) {
            uint32_t n = kRunManualKeep;
            DataStore* set = p->FindDataSet(n);
            // The assignment inside the call matters: n must end up as the number that was found,
            // because addRoot stores it and ResolveDataItem looks the data set up by it.
            if (!set) set = p->FindDataSet(n = kRunIndependent);
            if (!set) continue;
            HTREEITEM root = addRoot(set, n);
            addChild(root, p);
            if (p->GetWindowFlag()) tree->Expand(root, TVE_EXPAND);
        }
    }
    // Must be cleared before the function ends, as the object it points to goes with it.
    gImages = nullptr;
    tree->SetRedraw(true);
    tree->Invalidate(true);
}

// ---- Rebuilding the display tree ----

int ExpFrameWindow::FillDisplayTree() {
    ExpWindowTreeCtrl* tree = sections[1].tree;
    if (!tree) return 0;
    const ImageList small = Host().DisplayImages(false);
    if (small.IsNull()) return 0;  // the data manager has not made its display lists yet
    tree->SetRedraw(false);
    // Emptied before the registry is opened, so a failure there leaves an empty tree and the
    // answer -1, not the old content.
    tree->DeleteAllItems();
    const int iconSize = sections[1].iconSize;
    tree->SetImageList(iconSize == 1 ? small : iconSize == 2 ? Host().DisplayImages(true) : ImageList(), TVSIL_NORMAL);
    tree->SetIndent(kTreeIndent);
    DataManager* dm = DataManager::Get();

    namespace reg = platform::registry;
    reg::Key key;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &key) != reg::Status::Ok) {
        tree->SetRedraw(true);
        return -1;
    }
    std::u16string name;
    for (uint32_t index = 0; key.EnumKey(index, &name) == reg::Status::Ok; ++index) {
        reg::Key type;
        if (key.OpenSubKey(name, &type) != reg::Status::Ok) continue;
        std::u16string show, idText;
        // A value that begins with "0" hides the type; a missing or empty value leaves it shown.
        if (type.GetString(u"SHOW_DISPLAY", &show) == reg::Status::Ok && !show.empty() && show[0] == u'0') continue;
        // A type whose ID cannot be read is left out; the types after it are still listed.
        if (type.GetString(u"ID", &idText) != reg::Status::Ok) continue;
        // The ID is stored as text and cut to a whole number. It serves as the picture's index in
        // the image list and as the key by which the data manager finds the type's windows.
        const int id = static_cast<int>(WString(std::u16string_view(idText)).ToDouble());
        HTREEITEM root = tree->InsertItem(name, id, id);
        // Roots hold a type ID, children a window pointer. Code that reads item data must
        // therefore look at the parent first.
        tree->SetItemData(root, LPARAM(id));
        if (dm) {
            for (WorkbookPage* w = dm->NextDisplayContainer(id, nullptr); w; w = dm->NextDisplayContainer(id, w)) {
                HTREEITEM child = tree->InsertItem(Host().GetWindowTitle(w).View(), id, id, root);
                tree->SetItemData(child, reinterpret_cast<LPARAM>(w));
            }
        }
        tree->Expand(root, TVE_EXPAND);
    }
    const DataManagerOptions* options = dm ? dm->GetOptions() : nullptr;
    // The workbook root is left out just when options can be read and their workbook flag is off;
    // without a data manager it is shown.
    if (!options || options->workbookFlag) {
        HTREEITEM root = tree->InsertItem(LoadResString(vt::kTextEmptyPage).View(), 1, 1);
        // This marker tells the workbook root from the type roots, whose data is their ID;
        // dragging, dropping and double clicks all test it.
        tree->SetItemData(root, kWorkbookRootData);
        if (dm) {
            for (WorkbookPage* w = dm->NextDisplayContainer(kWorkbookWindowKey, nullptr); w;
                 w = dm->NextDisplayContainer(kWorkbookWindowKey, w)) {
                HTREEITEM child = tree->InsertItem(Host().GetWindowTitle(w).View(), 1, 1, root);
                tree->SetItemData(child, reinterpret_cast<LPARAM>(w));
            }
        }
        tree->Expand(root, TVE_EXPAND);
    }
    // Orders the roots by name, whatever the registry's order. The workbook root may end up
    // between the types, so it has to be known by its data and not by its place.
    tree->SortChildren(TVI_ROOT);
    tree->SetRedraw(true);
    tree->Invalidate(true);
    return 0;
}

// ---- Items ----

int ExpFrameWindow::ResolveDataItem(HTREEITEM item, Publisher** publisher, DataStore** dataSet, int* runNumber) {
    *publisher = nullptr;
    *dataSet = nullptr;
    // The answer is 0 for nothing usable, 1 for a publisher item and 2 for a data set or run item.
    // The outputs are null unless a listed publisher was found, and the data set can still be null
    // with an answer of 1 or 2 when the publisher no longer holds that number.
    ExpWindowTreeCtrl* tree = sections[0].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !item || !tree->IsItem(item)) return 0;
    HTREEITEM parent = tree->GetParentItem(item);
    const LPARAM data = tree->GetItemData(item);
    // Item data can outlive its publisher, so the pointer is checked against the data manager's
    // table before anything uses it.
    auto listed = [&](LPARAM value) {
        auto* p = reinterpret_cast<Publisher*>(value);
        return IsListedPublisher(dm, p) ? p : nullptr;
    };
    if (sections[0].viewMode == kViewBySource) {
        // A root carries the publisher itself; for a data set the publisher is found in the
        // parent's item data.
        Publisher* p = listed(parent ? tree->GetItemData(parent) : data);
        if (!p) return 0;
        *publisher = p;
        if (!parent) return 1;
        *dataSet = p->FindDataSet(uint32_t(data));
        return 2;
    }
    if (sections[0].viewMode == kViewByRun) {
        if (parent) {
            // Under a run, the item holds the publisher and its parent the run number. The answer
            // is 1, yet the data set is filled in too, so a drag from here carries both.
            Publisher* p = listed(data);
            if (!p) return 0;
            *publisher = p;
            *dataSet = p->FindDataSet(uint32_t(tree->GetItemData(parent)));
            return 1;
        }
        // A run root stands for several publishers; the first child's publisher speaks for it in
        // the outputs.
        HTREEITEM first = tree->GetChildItem(item);
        Publisher* p = first ? listed(tree->GetItemData(first)) : nullptr;
        if (!p) return 0;
        *publisher = p;
        *dataSet = p->FindDataSet(uint32_t(data));
        // Set here alone; for other items the caller's value stays as it was.
        if (runNumber) *runNumber = int(data);
        return 2;
    }
    return 0;
}

void ExpFrameWindow::SelectPage(WorkbookPage* window) {
    ExpWindowTreeCtrl* tree = sections[1].tree;
    if (!tree || !window) return;
    for (HTREEITEM root = tree->GetRootItem(); root; root = tree->GetNextSiblingItem(root))
        if (HTREEITEM item = FindItemWithData(*tree, tree->GetChildItem(root), reinterpret_cast<LPARAM>(window))) {
            tree->SelectItem(item);
            return;
        }
}

WorkbookPage* ExpFrameWindow::FindDropWindow(void* target) {
    DataManager* dm = DataManager::Get();
    if (!dm || !target) return nullptr;
    for (WorkbookPage* w = dm->NextDisplayContainer(0, nullptr); w; w = dm->NextDisplayContainer(0, w))
        if (Host().DropTargetOf(w) == target) return w;
    return nullptr;
}

// A display-tree child is a window only while the data manager still lists it.
static WorkbookPage* ListedWindow(LPARAM data) {
    DataManager* dm = DataManager::Get();
    auto* page = reinterpret_cast<WorkbookPage*>(data);
    if (!dm || !page) return nullptr;
    // Compares addresses without following the item's pointer, as the window may have been closed
    // since the tree was filled.
    for (WorkbookPage* w = dm->NextDisplayContainer(0, nullptr); w; w = dm->NextDisplayContainer(0, w))
        if (w == page) return w;
    return nullptr;
}

// ---- Dragging from the trees ----

DataDropRecord ExpFrameWindow::MakeDragRecord(int treeIndex, HTREEITEM item) {
    if (treeIndex == 0) {
        Publisher* publisher = nullptr;
        DataStore* dataSet = nullptr;
        // The answer is not needed: an item that does not resolve leaves both pointers null in the
        // record.
        ResolveDataItem(item, &publisher, &dataSet, nullptr);
        return MakeDataDropRecord(DataDropKind::Data, LoadResString(vt::kTextDataHeader).View(), publisher, dataSet);
    }
    ExpWindowTreeCtrl* tree = sections[1].tree;
    if (!tree || !item || !tree->IsItem(item)) return MakeDataDropRecord(0, u"", nullptr, nullptr);
    const std::u16string text = tree->GetItemText(item);
    HTREEITEM parent = tree->GetParentItem(item);
    if (!parent) {
        // A root is dragged as a type: the record carries the type's name and no target, which
        // Drop takes as a wish for a new display.
        const int kind = tree->GetItemData(item) == kWorkbookRootData ? DataDropKind::Workbook : DataDropKind::Display;
        return MakeDataDropRecord(kind, text, nullptr, nullptr);
    }
    WorkbookPage* window = ListedWindow(tree->GetItemData(item));
    // A child is dragged as an existing window. Its record carries the window's drop target, by
    // which Drop finds the window again, and the type name from the parent item.
    if (window && Host().IsDisplayWindow(window) && Host().FirstItemDisplayType(window) != -1)
        return MakeDataDropRecord(DataDropKind::Display, tree->GetItemText(parent), nullptr,
                                  Host().DropTargetOf(window));
    return MakeDataDropRecord(0, u"", nullptr, nullptr);
}

uint32_t ExpFrameWindow::BeginDrag(int treeIndex, const NMTREEVIEW* info) {
    if (!info) return DROPEFFECT_NONE;
    // The record is complete before the drag starts, so it no longer depends on the tree item when
    // the drop changes the tree.
    const DataDropRecord record = MakeDragRecord(treeIndex, info->itemNew.hItem);
    platform::gui::DataSource source;
    source.CacheData(RegisterClipboardFormat(kTarvoldTypeFormat), DataDropBlock(record));
    return source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

// ---- Dropping on the trees ----

int ExpFrameWindow::DragOver(const DataObject& data, uint32_t, Point screenPoint) {
    const int kind = GetTarvoldTypeClipboardData(&data);
    // Two coordinate systems are in play: the section headers are measured in the frame's client
    // area, while the hit test below needs the point in the tree's own.
    const Point p = ScreenToClient(screenPoint);
    int section = -1;
    // Each kind has its goal in the other tree: data is taken over the display section, a display
    // over the data section between the two headers.
    if (kind == DataDropKind::Accepted || kind == DataDropKind::Data) {
        if (p.y >= sections[1].headerTop) section = 1;
    } else if (kind == DataDropKind::Display) {
        if (p.y > sections[0].headerTop && p.y < sections[1].headerTop) section = 0;
    }
    if (section < 0 || !sections[section].tree) return 0;
    ExpWindowTreeCtrl* tree = sections[section].tree;
    uint32_t flags = 0;
    HTREEITEM item = tree->HitTest(tree->ScreenToClient(screenPoint), &flags);
    // The selection follows the pointer to show where the drop would land. The answer is 1 for the
    // whole section, even between items.
    if (item && (flags & TVHT_ONITEM)) tree->SelectItem(item);
    return 1;
}

int ExpFrameWindow::Drop(const DataObject& data, uint32_t, Point screenPoint) {
    const int kind = GetTarvoldTypeClipboardData(&data);
    const Point p = ScreenToClient(screenPoint);
    DataManager* dm = DataManager::Get();
    if (!dm) return 0;
    if (kind == DataDropKind::Display) {
        ExpWindowTreeCtrl* tree = sections[0].tree;
        // The same limits as in DragOver, tested again because the drop decides by its own point.
        if (!tree || p.y <= sections[0].headerTop || p.y >= sections[1].headerTop) return 0;
        uint32_t flags = 0;
        HTREEITEM item = tree->HitTest(tree->ScreenToClient(screenPoint), &flags);
        // Unlike hovering, a drop must hit an item, since the item says which publisher or window
        // is meant.
        if (!item || !(flags & TVHT_ONITEM)) return 0;
        Publisher* publisher = nullptr;
        DataStore* dataSet = nullptr;
        if (ResolveDataItem(item, &publisher, &dataSet, nullptr) == 0) return 0;
        const std::vector<DataDropRecord> records = ReadDataDropRecords(data);
        if (records.empty()) return 0;
        // One display is dragged at a time, so the first record counts. With a target, that window
        // receives the data; without one, the record's text names the type of display to create.
        const DataDropRecord& record = records.front();
        if (record.target) {
            // The named window must still be one of the experiment's windows.
            WorkbookPage* window = FindDropWindow(record.target);
            if (!window) return 0;
            window->AddData(publisher, dataSet);
        } else if (record.text[0]) {
            dm->CreateDisplay(WString(record.text), publisher, dataSet, nullptr, nullptr);
        }
        return 1;
    }
    if (kind == DataDropKind::Data) {
        ExpWindowTreeCtrl* tree = sections[1].tree;
        if (!tree || p.y < sections[1].headerTop) return 0;
        uint32_t flags = 0;
        HTREEITEM item = tree->HitTest(tree->ScreenToClient(screenPoint), &flags);
        if (!item || !(flags & TVHT_ONITEM)) return 0;
        HTREEITEM parent = tree->GetParentItem(item);
        const LPARAM itemData = tree->GetItemData(item);
        // Parent, data and text are read before the loop. The loop then no longer asks the tree,
        // so it does not matter if a new display changes the items.
        const std::u16string typeName = tree->GetItemText(item);
        bool taken = false;
        for (const DataDropRecord& record : ReadDataDropRecords(data)) {
            // On the workbook root a record just brings up a text; no data is added, but the drop
            // counts as taken.
            if (!parent && itemData == kWorkbookRootData) {
                if (UiServices* ui = GetUiServices()) ui->AskSaveChanges(LoadResString(vt::kTextDropOnDisplay));
                taken = true;
                continue;
            }
            // The record's publisher and data set must be live objects of the experiment.
            if (!IsLiveDataDrop(record)) continue;
            // In a data record the target is the data set; in a display record the same field
            // holds a window's drop target. The cast may come only after the live check above.
            auto* dataSet = static_cast<DataStore*>(record.target);
            if (parent) {
                WorkbookPage* window = ListedWindow(itemData);
                // A window closed since the tree was filled skips this record without counting it
                // as taken.
                if (!window) continue;
                window->AddData(record.publisher, dataSet);
            } else {
                dm->CreateDisplay(WString(std::u16string_view(typeName)), record.publisher, dataSet, nullptr, nullptr);
            }
            taken = true;
        }
        return taken ? 1 : 0;
    }
    return 0;
}

// ---- Double clicks ----

void ExpFrameWindow::OnDataDoubleClick() {
    ExpWindowTreeCtrl* tree = sections[0].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !dm) return;
    HTREEITEM item = tree->GetSelectedItem();
    // Without a selection the topmost visible item is used; OnTreeNotify makes the same choice
    // before it calls this method, and the two must agree.
    if (!item) item = tree->GetFirstVisibleItem();
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    const int resolved = ResolveDataItem(item, &publisher, &dataSet, nullptr);
    if (resolved == 0) return;
    // A publisher with an editor of its own opens that and is done. Other publishers, and data set
    // or run items whatever their source, go on to the measurement properties below.
    if (resolved == 1) {
        switch (publisher->GetSourceKey()) {
            case SourceKey::Calculation: Host().ShowCalculation(publisher); return;
            case SourceKey::UserTimers: dm->ShowTimerSetup(publisher); return;
            case SourceKey::CurveFit: Host().ShowCurveFit(publisher); return;
            case SourceKey::SignalOutput:
                // Without a voltage output the double click does nothing; it does not fall through
                // to the properties.
                if (dm->HasVoltageOutput()) Host().ShowSignalGenerator();
                return;
            default: break;
        }
    }
    MeasurementProperties props;
    // The dialog works on this copy, so leaving it without acceptance changes nothing in the
    // publisher; ApplyTo writes the values back after acceptance.
    props.LoadFromPublisher(publisher, resolved == 2, dataSet);
    if (!dm->EditMeasurementProperties(&props)) return;
    props.ApplyTo(publisher, *dm);
}

void ExpFrameWindow::OnDisplayDoubleClick() {
    ExpWindowTreeCtrl* tree = sections[1].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !dm) return;
    uint32_t flags = 0;
    // Uses the recorded point and not the selection, so a double click on empty ground does
    // nothing even while an item is selected.
    HTREEITEM item = tree->HitTest(tree->lastDoubleClick, &flags);
    if (!item || !(flags & TVHT_ONITEM)) return;
    if (tree->GetParentItem(item)) {
        if (WorkbookPage* window = ListedWindow(tree->GetItemData(item))) Host().ActivateWindow(window);
        return;
    }
    // The default for a new display is the first enabled publisher with its first data set. Both
    // may be null, and the display is then created without data.
    Publisher* publisher = NextEnabled(dm, nullptr);
    DataStore* dataSet = publisher ? publisher->GetDataSet(0) : nullptr;
    if (tree->GetItemData(item) == kWorkbookRootData) {
        dm->CreateDisplay(WString(), nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // The list is shown just when there is something to choose: more than one publisher, or more
    // than one data set in the first enabled one. A single publisher with a single run is taken
    // without asking.
    if (dm->CountPublishers(true) > 1 || (publisher && publisher->GetDataSetCount() > 1)) {
        // The measurement chosen rather than one of its runs: the display shows every run of it, the one
        // being recorded too.
        publisher = dm->ShowPublisherList(&dataSet, 0, nullptr);
        // No publisher chosen means that no display is made.
        if (!publisher) return;
    }
    dm->CreateDisplay(WString(std::u16string_view(tree->GetItemText(item))), publisher, dataSet, nullptr, nullptr);
    dm->ShowNoRunNotice();
}

// ---- Delete ----

void ExpFrameWindow::DeleteSelected(int treeIndex) {
    ExpWindowTreeCtrl* tree = sections[treeIndex].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !dm) return;
    if (treeIndex == 0) {
        const int state = dm->GetRunState();
        // Data cannot be deleted while a run is recording or waiting; the user is told and nothing
        // changes. The display tree below has no such limit.
        if (state == kRunRecording || state == kRunWaiting) {
            if (UiServices* ui = GetUiServices())
                ui->ShowMessageById(vt::kTextNoDeleteWhileRunning, 2, nullptr, nullptr);
            return;
        }
        HTREEITEM item = tree->GetSelectedItem();
        Publisher* publisher = nullptr;
        DataStore* dataSet = nullptr;
        // ResolveDataItem fills this in for a run root, the one case below that uses it.
        int run = 0;
        const int resolved = ResolveDataItem(item, &publisher, &dataSet, &run);
        if (resolved == 0) return;
        const bool root = !tree->GetParentItem(item);
        if (sections[0].viewMode == kViewBySource) {
            // By source, a root deletes the whole publisher and a child deletes that one run of
            // it.
            if (root)
                dm->DeletePublisher(publisher);
            else
                dm->DeleteRun(publisher, int(tree->GetItemData(item)), true);
        } else {
            // By run, a root names no publisher, so the deletion is for the run as a whole; a
            // child limits it to its own publisher, with the run number taken from the parent
            // item.
            if (root)
                dm->DeleteRun(nullptr, run, true);
            else
                dm->DeleteRun(publisher, int(tree->GetItemData(tree->GetParentItem(item))), true);
        }
        return;
    }
    HTREEITEM item = tree->GetSelectedItem();
    if (!item || !tree->GetParentItem(item)) return;  // roots are not deleted
    WorkbookPage* window = ListedWindow(tree->GetItemData(item));
    if (!window) return;
    const unsigned question =
        Host().IsDisplayWindow(window) ? vt::kTextCloseDisplayQuestion : vt::kTextCloseWorkbookWindow;
    UiServices* ui = GetUiServices();
    // Closing needs a yes to the question; without the user interface services nothing can be
    // asked and the window stays open.
    if (ui && ui->AskSaveChanges(LoadResString(question))) Host().CloseWindow(window);
}

// ---- Label editing and expanded state ----

LRESULT ExpFrameWindow::OnBeginLabelEdit(int treeIndex, NMTVDISPINFO* info) {
    ExpWindowTreeCtrl* tree = sections[treeIndex].tree;
    // For this notice an answer other than zero stops the edit before it begins.
    if (!tree || !info) return 1;
    HTREEITEM item = info->item.hItem;
    if (treeIndex == 1) return tree->GetParentItem(item) ? 0 : 1;  // roots are not renamed
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
    // Answer 1 covers publisher items in both views, so a publisher below a run is also edited by
    // its plain name. Data set and run names are edited as shown.
    if (ResolveDataItem(item, &publisher, &dataSet, nullptr) == 1) {
        // A publisher is edited by its plain name, without units.
        ChannelSensorInfo description;
        publisher->GetDescription(&description);
        std::u16string name(description.name, std::char_traits<char16_t>::length(description.name));
        if (name.size() > size_t(kMaxLabel)) name.resize(kMaxLabel);
        tree->SetItemText(item, name);
    }
    return 0;
}

LRESULT ExpFrameWindow::OnEndLabelEdit(int treeIndex, NMTVDISPINFO* info) {
    ExpWindowTreeCtrl* tree = sections[treeIndex].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !info || !dm) return 0;
    // A cancelled edit arrives with a null text; an empty name is treated in the same way.
    bool typed = info->item.pszText && info->item.pszText[0];
    std::u16string text = typed ? std::u16string(info->item.pszText) : std::u16string();
    if (text.size() > size_t(kMaxLabel)) text.resize(kMaxLabel);
    // A name of control characters would show as nothing (or as boxes) in every list: refused, and said.
    if (typed &&
        std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); })) {
        // Clearing the flag sends the data tree down the path of a cancelled edit, so the rebuild
        // below restores the old name; the display tree can stop at once.
        typed = false;
        if (UiServices* ui = GetUiServices()) ui->ShowMessageById(vt::kTextNameControlCharacters, 2, nullptr, nullptr);
        if (treeIndex == 1) return 0;
    }
    if (treeIndex == 1) {
        if (!typed) return 0;
        WorkbookPage* window = ListedWindow(tree->GetItemData(info->item.hItem));
        if (!window) return 0;
        Host().SetWindowTitle(window, WString(std::u16string_view(text)));
        // The answer 1 lets the control keep the new text, since this tree is not rebuilt here.
        return 1;
    }
    if (typed) {
        Publisher* publisher = nullptr;
        DataStore* dataSet = nullptr;
        // Answer 1 renames the publisher, answer 2 the run. The data set must be tested as well,
        // because ResolveDataItem can answer 2 with a null one.
        const int resolved = ResolveDataItem(info->item.hItem, &publisher, &dataSet, nullptr);
        if (resolved == 1)
            publisher->SetName(WString(std::u16string_view(text)));
        else if (resolved == 2 && dataSet)
            dm->RenameRun(publisher, dataSet, WString(std::u16string_view(text)));
    }
    // The tree keeps nothing typed: the rebuild shows the names as they now are (a cancelled edit
    // brings the publisher's units back too).
    FillDataTree();
    // The edited item was deleted by the rebuild, so the control must not be told to store a text
    // in it.
    return 0;
}

void ExpFrameWindow::OnDataItemExpanded(const NMTREEVIEW* info) {
    ExpWindowTreeCtrl* tree = sections[0].tree;
    DataManager* dm = DataManager::Get();
    if (!tree || !info || !dm) return;
    HTREEITEM item = info->itemNew.hItem;
    // Children have no expanded state worth keeping, and their item data means something else than
    // a root's.
    if (!tree->IsItem(item) || tree->GetParentItem(item)) return;
    // Read from the item itself, so opening and closing take the same path.
    const bool expanded = (tree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    const LPARAM data = tree->GetItemData(item);
    if (sections[0].viewMode == kViewBySource) {
        auto* p = reinterpret_cast<Publisher*>(data);
        if (IsListedPublisher(dm, p)) p->SetWindowFlag(expanded ? 1 : 0);
        return;
    }
    const uint32_t run = uint32_t(data);
    if (IsOrdinaryRun(run)) {
        // Ordinary runs keep their state in the data manager, where FillDataTree reads it back
        // through IsRunVisible.
        dm->SetRunVisible(int(run), expanded ? 1 : 0);
        return;
    }
    // A special data set has no such entry, so its state is kept in the flag of the publisher
    // below it. By source the same flag is used, so the two views share it.
    HTREEITEM child = tree->GetChildItem(item);
    auto* p = child ? reinterpret_cast<Publisher*>(tree->GetItemData(child)) : nullptr;
    if (IsListedPublisher(dm, p)) p->SetWindowFlag(expanded ? 1 : 0);
}

// ---- Notices of the trees ----

LRESULT ExpFrameWindow::OnTreeNotify(NMHDR* header) {
    int treeIndex = -1;
    if (header->idFrom == kDataTreeId) treeIndex = 0;
    if (header->idFrom == kDisplayTreeId) treeIndex = 1;
    if (treeIndex < 0) return 0;
    switch (header->code) {
        case NM_DBLCLK:
            if (treeIndex == 0) {
                Publisher* publisher = nullptr;
                DataStore* dataSet = nullptr;
                HTREEITEM item = sections[0].tree->GetSelectedItem();
                if (!item) item = sections[0].tree->GetFirstVisibleItem();
                // An item that cannot be resolved leaves the double click to the control's own
                // handling.
                if (ResolveDataItem(item, &publisher, &dataSet, nullptr) == 0) return 0;
                OnDataDoubleClick();
            } else {
                OnDisplayDoubleClick();
            }
            // An answer other than zero keeps the control from also opening or closing the item.
            return 1;
        case TVN_BEGINDRAG: BeginDrag(treeIndex, reinterpret_cast<NMTREEVIEW*>(header)); return 0;
        case TVN_BEGINLABELEDIT: return OnBeginLabelEdit(treeIndex, reinterpret_cast<NMTVDISPINFO*>(header));
        case TVN_ENDLABELEDIT: return OnEndLabelEdit(treeIndex, reinterpret_cast<NMTVDISPINFO*>(header));
        case TVN_ITEMEXPANDED:
            // The display tree's state is not saved; FillDisplayTree opens its roots at each
            // rebuild.
            if (treeIndex == 0) OnDataItemExpanded(reinterpret_cast<NMTREEVIEW*>(header));
            return 0;
        case TVN_KEYDOWN: {
            const uint16_t vk = reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey;
            if (vk == VK_DELETE || vk == VK_BACK) {
                DeleteSelected(treeIndex);
            } else if (vk == 'V' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                Publisher* publisher = nullptr;
                DataStore* dataSet = nullptr;
                PasteClipboardAsDataFile(1, &publisher, &dataSet);
            }
            return 0;
        }
        default: return 0;
    }
}
