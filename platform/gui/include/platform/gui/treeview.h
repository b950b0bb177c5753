// The tree view ("SysTreeView32"): items with text, image, selected image and 32-bit item data in a
// hierarchy, drawn with buttons, lines and root lines as the styles ask. Expand/collapse, sorting, hit
// testing, selection, label editing and dragging tell the parent through WM_NOTIFY (TVN_*, NM_*).
// Item handles are opaque numbers that are never reused: a handle of a deleted item is refused.
// Methods and TVM_* messages do the same things; the messages take the records below through lParam.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/window.h"

namespace platform::gui {
namespace detail {
struct VScrollBar;
}

struct TreeItemTag;
using HTREEITEM = TreeItemTag*;
// Insert-after and parent markers.
inline TreeItemTag* const TVI_ROOT = reinterpret_cast<TreeItemTag*>(~uintptr_t(0xFFFF));  // -0x10000
inline TreeItemTag* const TVI_FIRST = reinterpret_cast<TreeItemTag*>(~uintptr_t(0xFFFE));
inline TreeItemTag* const TVI_LAST = reinterpret_cast<TreeItemTag*>(~uintptr_t(0xFFFD));
inline TreeItemTag* const TVI_SORT = reinterpret_cast<TreeItemTag*>(~uintptr_t(0xFFFC));

// Styles.
inline constexpr uint32_t TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                          TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20, TVS_NOTOOLTIPS = 0x80,
                          TVS_CHECKBOXES = 0x100, TVS_TRACKSELECT = 0x200, TVS_SINGLEEXPAND = 0x400,
                          TVS_FULLROWSELECT = 0x1000;
// Item fields and states.
inline constexpr uint32_t TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
                          TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
inline constexpr uint32_t TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8, TVIS_BOLD = 0x10,
                          TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40, TVIS_STATEIMAGEMASK = 0xF000;
// Expand actions, relations, selection causes, hit-test flags, image lists.
inline constexpr uint32_t TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_COLLAPSERESET = 0x8000;
inline constexpr uint32_t TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
                          TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7,
                          TVGN_DROPHILITE = 0x8, TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA;
inline constexpr uint32_t TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
inline constexpr uint32_t TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
                          TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
                          TVHT_ONITEM = 0x46, TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400,
                          TVHT_TOLEFT = 0x800;
inline constexpr int TVSIL_NORMAL = 0, TVSIL_STATE = 2;

// Messages.
inline constexpr uint32_t TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102, TVM_GETITEMRECT = 0x1104, TVM_GETCOUNT = 0x1105,
                          TVM_GETINDENT = 0x1106, TVM_SETINDENT = 0x1107, TVM_GETIMAGELIST = 0x1108,
                          TVM_SETIMAGELIST = 0x1109, TVM_GETNEXTITEM = 0x110A, TVM_SELECTITEM = 0x110B,
                          TVM_GETEDITCONTROL = 0x110F, TVM_GETVISIBLECOUNT = 0x1110, TVM_HITTEST = 0x1111,
                          TVM_SORTCHILDREN = 0x1113, TVM_ENSUREVISIBLE = 0x1114, TVM_SORTCHILDRENCB = 0x1115,
                          TVM_ENDEDITLABELNOW = 0x1116, TVM_SETITEMHEIGHT = 0x111B, TVM_GETITEMHEIGHT = 0x111C,
                          TVM_SETBKCOLOR = 0x111D, TVM_SETTEXTCOLOR = 0x111E, TVM_GETBKCOLOR = 0x111F,
                          TVM_GETTEXTCOLOR = 0x1120, TVM_GETITEMSTATE = 0x1127, TVM_INSERTITEMW = 0x1132,
                          TVM_GETITEMW = 0x113E, TVM_SETITEMW = 0x113F, TVM_EDITLABELW = 0x1141;
inline constexpr uint32_t TVM_INSERTITEM = TVM_INSERTITEMW, TVM_GETITEM = TVM_GETITEMW, TVM_SETITEM = TVM_SETITEMW,
                          TVM_EDITLABEL = TVM_EDITLABELW;
// Notices (the wide forms; the code is UTF-16 throughout).
inline constexpr uint32_t TVN_SELCHANGINGW = uint32_t(-450), TVN_SELCHANGEDW = uint32_t(-451),
                          TVN_GETDISPINFOW = uint32_t(-452), TVN_ITEMEXPANDINGW = uint32_t(-454),
                          TVN_ITEMEXPANDEDW = uint32_t(-455), TVN_BEGINDRAGW = uint32_t(-456),
                          TVN_BEGINRDRAGW = uint32_t(-457), TVN_DELETEITEMW = uint32_t(-458),
                          TVN_BEGINLABELEDITW = uint32_t(-459), TVN_ENDLABELEDITW = uint32_t(-460),
                          TVN_KEYDOWN = uint32_t(-412);
// The 8-bit selection notices (programs of the 8-bit interface answer these as well).
inline constexpr uint32_t TVN_SELCHANGINGA = uint32_t(-401), TVN_SELCHANGEDA = uint32_t(-402);
inline constexpr uint32_t TVN_SELCHANGING = TVN_SELCHANGINGW, TVN_SELCHANGED = TVN_SELCHANGEDW,
                          TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW,
                          TVN_BEGINDRAG = TVN_BEGINDRAGW, TVN_BEGINRDRAG = TVN_BEGINRDRAGW,
                          TVN_DELETEITEM = TVN_DELETEITEMW, TVN_BEGINLABELEDIT = TVN_BEGINLABELEDITW,
                          TVN_ENDLABELEDIT = TVN_ENDLABELEDITW;

struct TVITEM {
    uint32_t mask = 0;
    HTREEITEM hItem = nullptr;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char16_t* pszText = nullptr;  // text to set, or a buffer of cchTextMax characters to fill
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};
struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;  // TVI_ROOT or null: a root item
    HTREEITEM hInsertAfter = TVI_LAST;
    TVITEM item;
};
struct TVHITTESTINFO {
    Point pt{};
    uint32_t flags = 0;
    HTREEITEM hItem = nullptr;
};
// TVM_GETITEMRECT: wParam = text only, lParam = Rect* whose first bytes hold the HTREEITEM on entry.
// TVN_SELCHANGING/CHANGED (action = TVC_*), TVN_ITEMEXPANDING/EXPANDED (action = TVE_*),
// TVN_BEGINDRAG/BEGINRDRAG (itemNew, ptDrag), TVN_DELETEITEM (itemOld).
struct NMTREEVIEW {
    NMHDR hdr;
    uint32_t action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    Point ptDrag{};
};
// TVN_BEGINLABELEDIT (answer non-zero to refuse editing) and TVN_ENDLABELEDIT (item.pszText is the new
// label, null when editing was cancelled; answer non-zero to accept the new label).
struct NMTVDISPINFO {
    NMHDR hdr;
    TVITEM item;
};
struct NMTVKEYDOWN {
    NMHDR hdr;
    uint16_t wVKey = 0;
    uint32_t flags = 0;
};
// Sort callback over the items' data: negative when the first goes first.
using PFNTVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};

class TreeView : public Control {
public:
    TreeView();
    ~TreeView() override;
    std::u16string_view ClassName() const override { return WC_TREEVIEW; }

    // ---- Items ----
    HTREEITEM InsertItem(const TVINSERTSTRUCT& ins);
    HTREEITEM InsertItem(std::u16string_view text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST, LPARAM data = 0);
    HTREEITEM InsertItem(std::u16string_view text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    // Deletes an item and its children (TVN_DELETEITEM for each); TVI_ROOT deletes everything. Refused
    // (false) from inside a TVN_DELETEITEM handler.
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    int GetCount() const { return int(items_.size()); }
    bool IsItem(HTREEITEM item) const;
    bool SetItem(const TVITEM& item);
    bool GetItem(TVITEM* item) const;
    bool SetItemText(HTREEITEM item, std::u16string_view text);
    std::u16string GetItemText(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, LPARAM data);
    LPARAM GetItemData(HTREEITEM item) const;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);
    bool GetItemImage(HTREEITEM item, int* image, int* selectedImage) const;
    bool SetItemState(HTREEITEM item, uint32_t state, uint32_t mask);
    uint32_t GetItemState(HTREEITEM item, uint32_t mask) const;
    bool ItemHasChildren(HTREEITEM item) const;

    // ---- Relations ----
    HTREEITEM GetNextItem(HTREEITEM item, uint32_t code) const;  // TVGN_*
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }

    // ---- Expanding, selecting, sorting ----
    // TVE_EXPAND / TVE_COLLAPSE / TVE_TOGGLE (| TVE_COLLAPSERESET). The user's expanding (button, double
    // click, keys) sends TVN_ITEMEXPANDING (non-zero refuses) and TVN_ITEMEXPANDED; a program's Expand
    // sends only TVN_ITEMEXPANDING, and only when the item opens for the first time, so that its children
    // can be added then. An item without children does not expand.
    bool Expand(HTREEITEM item, uint32_t action);
    // TVGN_CARET (sends TVN_SELCHANGING, which may refuse, and TVN_SELCHANGED; makes the item visible),
    // TVGN_DROPHILITE or TVGN_FIRSTVISIBLE. Null clears.
    bool Select(HTREEITEM item, uint32_t code);
    bool SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    bool SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    // Sorts the children of parent (TVI_ROOT/null: the roots) by text, without regard to case; recurse
    // sorts every level below too.
    bool SortChildren(HTREEITEM parent, bool recurse = false);
    bool SortChildrenCB(const TVSORTCB& sort);
    bool EnsureVisible(HTREEITEM item);

    // ---- Label editing ----
    // Starts editing (TVN_BEGINLABELEDIT may refuse); returns the in-place edit control or null. Enter or
    // the focus leaving ends it with the text, Escape cancels (TVN_ENDLABELEDIT either way; a non-zero
    // answer takes the new label).
    Window* EditLabel(HTREEITEM item);
    Window* GetEditControl() const;
    bool EndEditLabelNow(bool cancel);

    // ---- Look ----
    ImageList SetImageList(const ImageList& list, int which);
    ImageList GetImageList(int which) const;
    int GetIndent() const { return indent_; }
    void SetIndent(int indent);
    int GetItemHeight() const;
    int SetItemHeight(int h);         // -1: the default; returns the previous height
    COLORREF SetBkColor(COLORREF c);  // CLR_NONE (-1): the system colour
    COLORREF GetBkColor() const { return bk_; }
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return text_; }

    // ---- Geometry ----
    // Whole row, or only the text part with textOnly; false when the item is hidden (a collapsed parent).
    bool GetItemRect(HTREEITEM item, Rect* rc, bool textOnly) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;
    HTREEITEM HitTest(Point pt, uint32_t* flags = nullptr) const;
    int GetVisibleCount() const;

    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(DeviceContext& dc) override;
    uint32_t DialogCode(uint32_t vk) const override;

private:
    struct Node {
        uintptr_t id = 0;
        std::u16string text;
        int image = 0, selImage = 0;
        LPARAM data = 0;
        uint32_t state = 0;
        int cChildren = -1;  // -1: from the children present
        Node* parent = nullptr;
        std::vector<Node*> children;
    };
    Node* Find(HTREEITEM h) const;
    static HTREEITEM H(const Node* n) { return n ? reinterpret_cast<HTREEITEM>(n->id) : nullptr; }
    std::vector<Node*>& SiblingsOf(Node* parent) { return parent ? parent->children : roots_; }
    const std::vector<Node*>& SiblingsOf(const Node* parent) const { return parent ? parent->children : roots_; }
    bool HasChildren(const Node* n) const;
    void DeleteNode(Node* n);
    void FillItem(const Node* n, TVITEM* it, uint32_t mask) const;
    std::vector<Node*> VisibleNodes() const;
    int Depth(const Node* n) const;
    int Level(const Node* n) const;  // indentation steps before the node's button column
    Rect RowRect(int row) const;
    void Layout(const Node* n, int row, Rect* button, Rect* icon, Rect* label) const;
    bool ChangeSelection(Node* n, uint32_t action);
    void OnButtonDown(Point pt, bool right, bool dbl);
    bool OnKey(uint32_t vk);
    void EndEdit(bool cancel);
    bool IsVisibleNode(const Node* n) const;

    // The scroll bar at the right edge, when the rows do not fit.
    detail::VScrollBar Bar() const;
    bool OnBarPress(Point pt);
    detail::BarDrag barDrag_;
    std::map<uintptr_t, std::unique_ptr<Node>> items_;
    std::vector<Node*> roots_;
    uintptr_t nextId_ = 0x1000;
    Node* selected_ = nullptr;
    Node* dropHilite_ = nullptr;
    int top_ = 0;  // first visible row
    int indent_ = 19;
    int itemHeight_ = -1;
    COLORREF bk_ = CLR_NONE, text_ = CLR_NONE;
    ImageList normal_, state_;
    // Pressing and dragging.
    Node* pressed_ = nullptr;
    bool pressedRight_ = false;
    Point pressPt_{};
    bool dragDone_ = false;
    bool editOnUp_ = false;
    bool clickPending_ = false;  // a press whose release is a click (not after a double click)  // a click on the
                                 // selected item's label starts editing on release
    // Label editing.
    Window* edit_ = nullptr;
    uint32_t editHandle_ = 0;
    Node* editing_ = nullptr;
    bool ending_ = false;
    bool deleting_ = false;
};

}  // namespace platform::gui
