// List view, tree view and tab control made from a dialog template, driven by control number the way the
// programs do (messages and methods), with the notices their owner receives; plus a screenshot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/listview.h"
#include "platform/gui/loop.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "platform/gui/treeview.h"
#include "platform/module.h"

#include "cc_resources.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

struct Notice {
    uint32_t id = 0;
    uint32_t code = 0;
    int item = -1;
    int subItem = 0;
    uint32_t newState = 0, oldState = 0;
    uint32_t action = 0;
    HTREEITEM hItem = nullptr, hOld = nullptr;
    LPARAM data = 0;
    bool hasText = false;
    std::u16string text;
};

// The owner: records every notice and answers through `answer` (0 when unset).
class ControlsHost : public Dialog {
public:
    ControlsHost() : Dialog(CcResources(), 100) {}
    std::vector<Notice> notices;
    std::function<LRESULT(NMHDR*)> answer;

    bool OnNotify(NMHDR* h, LRESULT* r) override {
        Notice n;
        n.id = uint32_t(h->idFrom);
        n.code = h->code;
        if (n.id == 1001 && (h->code == LVN_ITEMCHANGED || h->code == LVN_ITEMCHANGING || h->code == LVN_COLUMNCLICK ||
                             h->code == LVN_BEGINDRAG)) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(h);
            n.item = lv->iItem;
            n.subItem = lv->iSubItem;
            n.newState = lv->uNewState;
            n.oldState = lv->uOldState;
            n.data = lv->lParam;
        } else if (n.id == 1001 && (h->code == NM_CLICK || h->code == NM_DBLCLK)) {
            n.item = reinterpret_cast<NMITEMACTIVATE*>(h)->iItem;
        } else if (n.id == 1002 &&
                   (h->code == TVN_SELCHANGED || h->code == TVN_SELCHANGING || h->code == TVN_ITEMEXPANDING ||
                    h->code == TVN_ITEMEXPANDED || h->code == TVN_BEGINDRAG)) {
            auto* tv = reinterpret_cast<NMTREEVIEW*>(h);
            n.action = tv->action;
            n.hItem = tv->itemNew.hItem;
            n.hOld = tv->itemOld.hItem;
            n.data = tv->itemNew.lParam;
        } else if (n.id == 1002 && (h->code == TVN_BEGINLABELEDIT || h->code == TVN_ENDLABELEDIT)) {
            auto* di = reinterpret_cast<NMTVDISPINFO*>(h);
            n.hItem = di->item.hItem;
            n.data = di->item.lParam;
            n.hasText = di->item.pszText != nullptr;
            if (di->item.pszText) n.text = di->item.pszText;
        }
        notices.push_back(n);
        *r = answer ? answer(h) : 0;
        return true;
    }
    std::vector<Notice> Take(uint32_t code) const {
        std::vector<Notice> out;
        for (const Notice& n : notices)
            if (n.code == code) out.push_back(n);
        return out;
    }
};

class CommonControls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CcResources(), nullptr);
        ASSERT_TRUE(host.CreateModeless(nullptr));
        host.Show(SW_SHOW);
        list = dynamic_cast<ListView*>(host.GetDlgItem(1001));
        tree = dynamic_cast<TreeView*>(host.GetDlgItem(1002));
        tab = dynamic_cast<TabControl*>(host.GetDlgItem(1003));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tab, nullptr);
        gt::RunUntilIdle();
    }
    void TearDown() override {
        if (host.IsWindow()) host.Destroy();
        gt::RunUntilIdle();
    }
    // A click as the window system delivers it (down and up), at a point of control w.
    static void Click(Window* w, Point p, WPARAM keys = 0) {
        w->Send(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y));
        w->Send(WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y));
    }
    static Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    ControlsHost host;
    ListView* list = nullptr;
    TreeView* tree = nullptr;
    TabControl* tab = nullptr;
};

int CompareDescending(LPARAM a, LPARAM b, LPARAM sign) { return int(sign * (b - a)); }

}  // namespace

// ---- List view ----

TEST_F(CommonControls, ListViewByMessagesColumnsItemsAndSubItems) {
    std::u16string h0 = u"Name", h1 = u"Value";
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.pszText = h0.data();
    col.cx = 90;
    EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_INSERTCOLUMNW, 0, LPARAM(&col)), 0);
    col.pszText = h1.data();
    col.cx = 60;
    col.fmt = LVCFMT_RIGHT;
    EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_INSERTCOLUMNW, 1, LPARAM(&col)), 1);
    EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_GETCOLUMNWIDTH, 1), 60);

    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma"};
    for (int i = 0; i < 3; ++i) {
        std::u16string t = names[i];
        LVITEM it;
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = t.data();
        it.lParam = 100 + i;
        EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_INSERTITEMW, 0, LPARAM(&it)), i);
        std::u16string v = std::u16string(1, char16_t(u'1' + i));
        LVITEM sub;
        sub.iSubItem = 1;
        sub.pszText = v.data();
        EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&sub)), 1);
    }
    EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_GETITEMCOUNT), 3);
    // Reading back through a short buffer closes the text and cuts it.
    char16_t buf[4] = {u'x', u'x', u'x', u'x'};
    LVITEM get;
    get.mask = LVIF_TEXT | LVIF_PARAM;
    get.iItem = 2;
    get.pszText = buf;
    get.cchTextMax = 4;
    ASSERT_EQ(host.SendDlgItemMessage(1001, LVM_GETITEMW, 0, LPARAM(&get)), 1);
    EXPECT_EQ(std::u16string(buf), u"Gam");
    EXPECT_EQ(get.lParam, 102);
    EXPECT_EQ(list->GetItemText(1, 1), u"2");
    EXPECT_EQ(list->GetItemText(1, 5), u"");
    EXPECT_EQ(list->GetItemData(7), 0);
    // An item inserted in the middle moves the later ones.
    EXPECT_EQ(list->InsertItem(1, u"Between"), 1);
    EXPECT_EQ(list->GetItemText(2, 0), u"Beta");
    EXPECT_EQ(list->GetItemText(2, 1), u"2");
    EXPECT_TRUE(list->DeleteItem(1));
    EXPECT_FALSE(list->DeleteItem(3));
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(host.Take(LVN_DELETEITEM).size(), 1u);
    // Colours.
    host.SendDlgItemMessage(1001, LVM_SETTEXTCOLOR, 0, LPARAM(RGB(0, 0, 128)));
    host.SendDlgItemMessage(1001, LVM_SETBKCOLOR, 0, LPARAM(RGB(255, 255, 206)));
    EXPECT_EQ(COLORREF(host.SendDlgItemMessage(1001, LVM_GETTEXTCOLOR)), RGB(0, 0, 128));
    EXPECT_EQ(list->GetBkColor(), RGB(255, 255, 206));
}

TEST_F(CommonControls, ListViewSelectionNoticesClicksAndSorting) {
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    list->InsertColumn(1, u"Size", LVCFMT_LEFT, 40);
    for (int i = 0; i < 4; ++i) {
        list->InsertItem(i, std::u16string(u"Item ") + char16_t(u'0' + i));
        list->SetItemData(i, 10 * i);
    }
    // Selecting by program tells the owner which item changed and how.
    host.notices.clear();
    ASSERT_TRUE(list->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    auto changed = host.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].item, 2);
    EXPECT_EQ(changed[0].newState & LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(changed[0].oldState, 0u);
    EXPECT_EQ(changed[0].data, 20);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(host.SendDlgItemMessage(1001, LVM_GETSELECTEDCOUNT), 1);

    // The owner may refuse a change.
    host.answer = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING ? 1 : 0; };
    EXPECT_FALSE(list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(list->GetItemState(0, LVIS_SELECTED), 0u);
    host.answer = nullptr;

    // A click on item 0 selects it alone: item 2 loses its selection first; then NM_CLICK.
    Rect r0;
    ASSERT_TRUE(list->GetItemRect(0, &r0, LVIR_LABEL));
    host.notices.clear();
    Click(list, Centre(r0));
    changed = host.Take(LVN_ITEMCHANGED);
    ASSERT_GE(changed.size(), 2u);
    EXPECT_EQ(changed[0].item, 2);
    EXPECT_EQ(changed[0].newState & LVIS_SELECTED, 0u);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list->GetNextItem(0, LVNI_SELECTED), -1);
    auto clicks = host.Take(NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 0);

    // Ctrl+click adds to the selection (multiple selection is allowed: no LVS_SINGLESEL).
    Rect r3;
    list->GetItemRect(3, &r3, LVIR_BOUNDS);
    Click(list, Centre(r3), MK_CONTROL);
    EXPECT_EQ(list->GetSelectedCount(), 2);
    // With LVS_SINGLESEL one item at most stays selected.
    list->ModifyStyle(0, LVS_SINGLESEL);
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);

    // Double click and a click on empty space.
    host.notices.clear();
    Rect r1;
    list->GetItemRect(1, &r1, LVIR_LABEL);
    list->Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Centre(r1).x, Centre(r1).y));
    auto dbl = host.Take(NM_DBLCLK);
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].item, 1);
    Rect client = list->GetClientRect();
    uint32_t flags = 0;
    EXPECT_EQ(list->HitTest({5, client.bottom - 3}, &flags), -1);
    EXPECT_EQ(flags, LVHT_NOWHERE);
    EXPECT_EQ(list->HitTest(Centre(r1), &flags), 1);
    EXPECT_EQ(flags, LVHT_ONITEMLABEL);

    // A click on the second column's heading.
    host.notices.clear();
    Click(list, {110, list->GetHeaderHeight() / 2});
    auto col = host.Take(LVN_COLUMNCLICK);
    ASSERT_EQ(col.size(), 1u);
    EXPECT_EQ(col[0].item, -1);
    EXPECT_EQ(col[0].subItem, 1);

    // Dragging the divider after the first column changes its width; no column click.
    host.notices.clear();
    int hy = list->GetHeaderHeight() / 2;
    list->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, hy));
    list->Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, hy));
    list->Send(WM_LBUTTONUP, 0, MAKELPARAM(130, hy));
    EXPECT_EQ(list->GetColumnWidth(0), 130);
    EXPECT_TRUE(host.Take(LVN_COLUMNCLICK).empty());
    list->SetColumnWidth(0, 100);

    // Sorting by callback over the item data; the selection goes with its item.
    ASSERT_TRUE(host.SendDlgItemMessage(1001, LVM_SORTITEMS, WPARAM(1), LPARAM(&CompareDescending)));
    EXPECT_EQ(list->GetItemText(0, 0), u"Item 3");
    EXPECT_EQ(list->GetItemText(3, 0), u"Item 0");
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 2);  // "Item 1"
    EXPECT_EQ(list->GetItemText(2, 0), u"Item 1");
}

TEST_F(CommonControls, ListViewKeysAndHandlerThatDeletesItems) {
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    for (int i = 0; i < 3; ++i) list->InsertItem(i, u"x");
    list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetFocus();
    host.notices.clear();
    list->Send(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(host.Take(LVN_KEYDOWN).size(), 1u);
    // A handler that empties the list from inside a selection notice does not upset the control.
    host.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == LVN_ITEMCHANGED) list->DeleteAllItems();
        return 0;
    };
    list->Send(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(list->GetItemCount(), 0);
    host.answer = nullptr;
    gt::RunUntilIdle();
}

// ---- Tree view ----

TEST_F(CommonControls, TreeViewItemsExpandSelectAndHitTest) {
    ImageList images = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 4, 4);
    Bitmap strip = Bitmap::Create(32, 16, 32);
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 16; ++y) strip.SetPixel(x, y, x < 16 ? RGB(200, 0, 0) : RGB(0, 0, 200));
    images.Add(strip, RGB(255, 255, 255));
    tree->SetImageList(images, TVSIL_NORMAL);
    tree->SetIndent(10);
    EXPECT_EQ(tree->GetIndent(), 10);

    std::u16string text = u"Sensors";
    TVINSERTSTRUCT ins;
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = text.data();
    ins.item.lParam = 7;
    HTREEITEM root = reinterpret_cast<HTREEITEM>(host.SendDlgItemMessage(1002, TVM_INSERTITEMW, 0, LPARAM(&ins)));
    ASSERT_NE(root, nullptr);
    HTREEITEM a = tree->InsertItem(u"Temperature", 1, 1, root, TVI_LAST, 71);
    HTREEITEM b = tree->InsertItem(u"Light", 1, 1, root, TVI_LAST, 72);
    HTREEITEM other = tree->InsertItem(u"Displays", 0, 0, TVI_ROOT, TVI_LAST, 8);
    EXPECT_EQ(tree->GetCount(), 4);
    EXPECT_EQ(tree->GetChildItem(root), a);
    EXPECT_EQ(tree->GetNextSiblingItem(a), b);
    EXPECT_EQ(tree->GetParentItem(b), root);
    EXPECT_EQ(tree->GetNextSiblingItem(root), other);
    EXPECT_EQ(tree->GetItemData(b), 72);
    EXPECT_TRUE(tree->ItemHasChildren(root));
    // Children of a collapsed item are not shown.
    Rect rc;
    EXPECT_FALSE(tree->GetItemRect(a, &rc, true));

    // A click on the root's button expands it, with both notices.
    Rect rootRow;
    ASSERT_TRUE(tree->GetItemRect(root, &rootRow, false));
    Rect rootText;
    ASSERT_TRUE(tree->GetItemRect(root, &rootText, true));
    Point button{5, Centre(rootRow).y};  // lines at root: the button column is the first indent
    uint32_t flags = 0;
    EXPECT_EQ(tree->HitTest(button, &flags), root);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    host.notices.clear();
    Click(tree, button);
    EXPECT_EQ(tree->GetItemState(root, TVIS_EXPANDED), TVIS_EXPANDED);
    ASSERT_EQ(host.Take(TVN_ITEMEXPANDING).size(), 1u);
    auto expanded = host.Take(TVN_ITEMEXPANDED);
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded[0].hItem, root);
    EXPECT_EQ(expanded[0].action, TVE_EXPAND);
    EXPECT_TRUE(host.Take(TVN_SELCHANGED).empty());  // the button does not select
    ASSERT_TRUE(tree->GetItemRect(b, &rc, true));

    // Hit-test flags across a child's row, and below the last row.
    Rect bText, bRow;
    tree->GetItemRect(b, &bText, true);
    tree->GetItemRect(b, &bRow, false);
    int y = Centre(bRow).y;
    struct Case {
        Point pt;
        HTREEITEM item;
        uint32_t flags;
    };
    const Case cases[] = {
        {{2, y}, b, TVHT_ONITEMINDENT},
        {{bText.left - 5, y}, b, TVHT_ONITEMICON},
        {{bText.left + 3, y}, b, TVHT_ONITEMLABEL},
        {{bText.right + 5, y}, b, TVHT_ONITEMRIGHT},
        {{Centre(rootText).x, Centre(rootRow).y}, root, TVHT_ONITEMLABEL},
        {{5, tree->GetClientRect().bottom - 2}, nullptr, TVHT_NOWHERE},
        {{5, -3}, nullptr, TVHT_ABOVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.pt.x << "," << c.pt.y);
        TVHITTESTINFO ht;
        ht.pt = c.pt;
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(host.SendDlgItemMessage(1002, TVM_HITTEST, 0, LPARAM(&ht))), c.item);
        EXPECT_EQ(ht.flags, c.flags);
    }

    // A click on a label selects: TVN_SELCHANGING then TVN_SELCHANGED, by mouse, with the item data.
    host.notices.clear();
    Click(tree, {bText.left + 3, y});
    EXPECT_EQ(tree->GetSelectedItem(), b);
    auto sel = host.Take(TVN_SELCHANGED);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].hItem, b);
    EXPECT_EQ(sel[0].action, TVC_BYMOUSE);
    EXPECT_EQ(sel[0].data, 72);
    EXPECT_EQ(host.Take(TVN_SELCHANGING).size(), 1u);
    EXPECT_EQ(host.Take(NM_CLICK).size(), 1u);
    // The second press of a double click is no click: NM_DBLCLK only.
    host.notices.clear();
    tree->Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(bText.left + 3, y));
    tree->Send(WM_LBUTTONUP, 0, MAKELPARAM(bText.left + 3, y));
    EXPECT_EQ(host.Take(NM_DBLCLK).size(), 1u);
    EXPECT_TRUE(host.Take(NM_CLICK).empty());
    // The owner may refuse a selection change.
    host.answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_SELCHANGING ? 1 : 0; };
    EXPECT_FALSE(tree->SelectItem(a));
    EXPECT_EQ(tree->GetSelectedItem(), b);
    host.answer = nullptr;
    EXPECT_EQ(tree->GetItemState(b, TVIS_SELECTED), TVIS_SELECTED);

    // Collapsing moves the selection up to the collapsed item; deleting it leaves a stale handle.
    EXPECT_TRUE(tree->Expand(root, TVE_COLLAPSE));
    EXPECT_EQ(tree->GetSelectedItem(), root);
    EXPECT_TRUE(tree->DeleteItem(b));
    EXPECT_FALSE(tree->IsItem(b));
    EXPECT_EQ(tree->GetItemText(b), u"");
    EXPECT_FALSE(tree->SetItemText(b, u"gone"));
    EXPECT_EQ(host.SendDlgItemMessage(1002, TVM_GETCOUNT), 3);
    // Deleting the selected item hands the selection to its next sibling.
    EXPECT_TRUE(tree->DeleteItem(root));
    EXPECT_EQ(tree->GetSelectedItem(), other);
    EXPECT_FALSE(tree->IsItem(a));
    // A handler that deletes from inside TVN_DELETEITEM is refused instead of freeing what is being walked.
    int refused = 0;
    host.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == TVN_DELETEITEM && !tree->DeleteAllItems()) ++refused;
        return 0;
    };
    EXPECT_TRUE(tree->DeleteAllItems());
    host.answer = nullptr;
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_EQ(tree->GetSelectedItem(), nullptr);
}

TEST_F(CommonControls, TreeViewSortsAndExpandsLazily) {
    HTREEITEM c = tree->InsertItem(u"charlie");
    tree->InsertItem(u"Alpha");
    tree->InsertItem(u"bravo");
    tree->SortChildren(TVI_ROOT);
    HTREEITEM first = tree->GetRootItem();
    EXPECT_EQ(tree->GetItemText(first), u"Alpha");
    EXPECT_EQ(tree->GetItemText(tree->GetNextSiblingItem(first)), u"bravo");
    EXPECT_EQ(tree->GetNextSiblingItem(tree->GetNextSiblingItem(first)), c);
    HTREEITEM s = tree->InsertItem(u"Beta", TVI_ROOT, TVI_SORT);
    EXPECT_EQ(tree->GetNextSiblingItem(first), s);

    // An item that says it has children is filled when it first opens.
    TVITEM it;
    it.mask = TVIF_CHILDREN;
    it.hItem = c;
    it.cChildren = 1;
    tree->SetItem(it);
    host.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == TVN_ITEMEXPANDING)
            tree->InsertItem(u"late child", reinterpret_cast<NMTREEVIEW*>(h)->itemNew.hItem);
        return 0;
    };
    EXPECT_TRUE(tree->Expand(c, TVE_EXPAND));
    host.answer = nullptr;
    ASSERT_NE(tree->GetChildItem(c), nullptr);
    EXPECT_EQ(tree->GetItemText(tree->GetChildItem(c)), u"late child");
    // A program's second expand asks nothing.
    tree->Expand(c, TVE_COLLAPSE);
    host.notices.clear();
    tree->Expand(c, TVE_EXPAND);
    EXPECT_TRUE(host.Take(TVN_ITEMEXPANDING).empty());
    // Sorting by callback.
    tree->DeleteAllItems();
    for (int i = 0; i < 3; ++i) tree->InsertItem(u"n", 0, 0, TVI_ROOT, TVI_LAST, i);
    TVSORTCB cb;
    cb.hParent = TVI_ROOT;
    cb.lpfnCompare = &CompareDescending;
    cb.lParam = 1;
    EXPECT_TRUE(host.SendDlgItemMessage(1002, TVM_SORTCHILDRENCB, 0, LPARAM(&cb)));
    EXPECT_EQ(tree->GetItemData(tree->GetRootItem()), 2);
}

TEST_F(CommonControls, TreeViewLabelEditingAcceptRefuseAndCancel) {
    HTREEITEM item = tree->InsertItem(u"Run 1", 0, 0, TVI_ROOT, TVI_LAST, 5);
    tree->SelectItem(item);
    // Refused at the start: no edit control.
    host.answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_BEGINLABELEDIT ? 1 : 0; };
    EXPECT_EQ(tree->EditLabel(item), nullptr);
    host.answer = nullptr;

    struct Case {
        const char16_t* typed;
        uint32_t endKey;
        LRESULT accept;
        const char16_t* result;
        bool hasText;
    };
    const Case cases[] = {
        {u"Warm-up", VK_RETURN, 1, u"Warm-up", true},  // accepted
        {u"Bad", VK_RETURN, 0, u"Warm-up", true},      // the owner refuses the new label
        {u"Esc", VK_ESCAPE, 1, u"Warm-up", false},     // cancelled: no text at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "typed " << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        host.notices.clear();
        host.answer = [&](NMHDR* h) -> LRESULT { return h->code == TVN_ENDLABELEDIT ? c.accept : 0; };
        Window* edit = tree->EditLabel(item);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Window::FromHandle(uint32_t(host.SendDlgItemMessage(1002, TVM_GETEDITCONTROL))), edit);
        EXPECT_EQ(edit->GetText(), tree->GetItemText(item));
        // The edit field is reachable and takes a limit, as the label code sets one.
        edit->Send(EM_LIMITTEXT, 127);
        EXPECT_EQ(edit->Send(EM_GETLIMITTEXT), 127);
        edit->Send(EM_SETSEL, 0, -1);
        for (const char16_t* p = c.typed; *p; ++p) edit->Send(WM_CHAR, *p);
        edit->Send(WM_KEYDOWN, c.endKey);
        gt::RunUntilIdle();
        EXPECT_EQ(tree->GetEditControl(), nullptr);
        auto end = host.Take(TVN_ENDLABELEDIT);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].hItem, item);
        EXPECT_EQ(end[0].data, 5);
        EXPECT_EQ(end[0].hasText, c.hasText);
        if (c.hasText) {
            EXPECT_EQ(end[0].text, c.typed);
        }
        EXPECT_EQ(tree->GetItemText(item), c.result);
        EXPECT_EQ(host.Take(TVN_BEGINLABELEDIT).size(), 1u);
    }
    host.answer = nullptr;
    // Deleting the item while it is edited ends the editing (cancelled) without touching freed memory.
    ASSERT_NE(tree->EditLabel(item), nullptr);
    host.notices.clear();
    tree->DeleteItem(item);
    EXPECT_EQ(tree->GetEditControl(), nullptr);
    EXPECT_EQ(host.Take(TVN_ENDLABELEDIT).size(), 1u);
    gt::RunUntilIdle();
}

// Delete and Backspace as the window system delivers them (Delete carries the DEL character as its text)
// erase in the label editor and in an edit field; no control character gets into the text.
TEST_F(CommonControls, DeleteAndBackspaceEraseWithoutTypingAControlCharacter) {
    HTREEITEM item = tree->InsertItem(u"Run 1", 0, 0, TVI_ROOT, TVI_LAST, 5);
    tree->SelectItem(item);
    Window* field =
        CreateControl(u"Edit", &host, 1090, u"Run 1", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, {5, 200, 120, 220});
    ASSERT_NE(field, nullptr);
    for (bool label : {true, false}) {
        SCOPED_TRACE(label ? "label editor" : "edit field");
        Window* edit = label ? tree->EditLabel(item) : field;
        ASSERT_NE(edit, nullptr);
        edit->SetFocus();
        edit->Send(EM_SETSEL, 0, 0);
        std::vector<std::u16string> seen;
        for (uint32_t vk : {VK_DELETE, VK_DELETE, VK_END, VK_BACK}) {
            gt::InjectSystemKey(vk);
            gt::RunUntilIdle();
            seen.push_back(edit->GetText());
        }
        gt::InjectTypedChar(u'x');
        gt::RunUntilIdle();
        seen.push_back(edit->GetText());
        EXPECT_EQ(seen, (std::vector<std::u16string>{u"un 1", u"n 1", u"n 1", u"n ", u"n x"}));
        if (label) {
            host.answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_ENDLABELEDIT ? 1 : 0; };
            gt::InjectSystemKey(VK_RETURN);
            gt::RunUntilIdle();
            host.answer = nullptr;
            EXPECT_EQ(tree->GetItemText(item), u"n x");
        }
    }
}

TEST_F(CommonControls, TreeViewClickOnTheSelectedLabelStartsEditing) {
    HTREEITEM item = tree->InsertItem(u"Data set", 0, 0, TVI_ROOT, TVI_LAST, 9);
    tree->SetFocus();
    Rect t;
    tree->GetItemRect(item, &t, true);
    Click(tree, Centre(t));  // selects
    EXPECT_EQ(tree->GetSelectedItem(), item);
    EXPECT_EQ(tree->GetEditControl(), nullptr);
    Click(tree, Centre(t));  // a second click on the selected label edits it
    Window* edit = tree->GetEditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Window::GetFocus(), edit);
    host.answer = [](NMHDR* h) -> LRESULT { return h->code == TVN_ENDLABELEDIT ? 1 : 0; };
    edit->Send(WM_CHAR, u'X');
    // Taking the focus away ends the editing with the text typed.
    host.GetDlgItem(IDOK)->SetFocus();
    gt::RunUntilIdle();
    host.answer = nullptr;
    EXPECT_EQ(tree->GetEditControl(), nullptr);
    EXPECT_EQ(tree->GetItemText(item), u"X");
}

TEST_F(CommonControls, ListViewIconViewGridAndTwoLineTexts) {
    list->ModifyStyle(LVS_TYPEMASK, LVS_ICON);
    ImageList large = ImageList::Create(32, 32, ILC_COLOR16 | ILC_MASK, 4, 4);
    large.SetBkColor(RGB(255, 255, 255));
    Bitmap b = Bitmap::Create(32, 32, 32);
    DeviceContext dc = DeviceContext::ForBitmap(b);
    dc.FillRect({0, 0, 32, 32}, Brush::CreateSolid(RGB(255, 255, 255)));
    dc.FillRect({4, 4, 28, 28}, Brush::CreateSolid(RGB(0, 128, 0)));
    large.Add(b, RGB(255, 255, 255));
    list->SetImageList(large, LVSIL_NORMAL);
    for (int i = 0; i < 5; ++i) list->InsertItem(i, u"Plug 1\nGate opens", 0);
    // Items fill rows left to right.
    Rect r0, r1, r2;
    list->GetItemRect(0, &r0, LVIR_BOUNDS);
    list->GetItemRect(1, &r1, LVIR_BOUNDS);
    EXPECT_EQ(r1.top, r0.top);
    EXPECT_EQ(r1.left, r0.right);
    int perRow = list->GetClientRect().Width() / r0.Width();
    ASSERT_GE(perRow, 1);
    list->GetItemRect(perRow, &r2, LVIR_BOUNDS);
    EXPECT_EQ(r2.top, r0.bottom);
    Rect icon;
    list->GetItemRect(1, &icon, LVIR_ICON);
    uint32_t flags = 0;
    EXPECT_EQ(list->HitTest(Centre(icon), &flags), 1);
    EXPECT_EQ(flags, LVHT_ONITEMICON);
    gt::RunUntilIdle();
    Bitmap shot = list->Capture();
    EXPECT_EQ(shot.GetPixel(Centre(icon).x, Centre(icon).y), RGB(0, 128, 0));
    gt::SaveBitmapPng(shot, std::string(VX_GUI_TEST_OUT) + "/list_icons.png");
}

TEST_F(CommonControls, RowsThatDoNotFitScrollWithTheBarWheelAndKeys) {
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    for (int i = 0; i < 30; ++i) list->InsertItem(i, u"row");
    Rect c = list->GetClientRect();
    int bx = c.right - 2 - 8;  // inside the bar (the client edge takes 2 pixels)
    uint32_t flags = 0;
    EXPECT_EQ(list->HitTest({bx, c.bottom / 2}, &flags), -1);
    EXPECT_EQ(flags, LVHT_NOWHERE);
    Click(list, {bx, c.bottom - 2 - 8});  // down arrow
    EXPECT_EQ(list->GetTopIndex(), 1);
    Click(list, {bx, list->GetHeaderHeight() + 8});  // up arrow (the bar starts below the header)
    EXPECT_EQ(list->GetTopIndex(), 0);
    Click(list, {bx, c.bottom - 2 - 20});  // track below the thumb: a page
    int page = list->GetTopIndex();
    EXPECT_GT(page, 3);
    EXPECT_TRUE(list->EnsureVisible(29));
    int top = list->GetTopIndex();
    Rect last;
    list->GetItemRect(29, &last, LVIR_BOUNDS);
    EXPECT_LE(last.bottom, c.bottom);
    list->Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(list->GetTopIndex(), top - 3);
    // The selection follows the keys and stays in view.
    list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->Send(WM_KEYDOWN, VK_END);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 29);
    EXPECT_EQ(list->GetTopIndex(), top);

    for (int i = 0; i < 20; ++i) tree->InsertItem(u"node");
    Rect tc = tree->GetClientRect();
    Click(tree, {tc.right - 2 - 8, tc.bottom - 2 - 8});
    EXPECT_EQ(tree->GetFirstVisibleItem(), tree->GetNextSiblingItem(tree->GetRootItem()));
    EXPECT_EQ(tree->GetSelectedItem(), nullptr);  // the bar does not select
    gt::RunUntilIdle();
    gt::SaveWindowPng(&host, std::string(VX_GUI_TEST_OUT) + "/scrolled.png");
}

// Columns wider than the list: a bar along the bottom edge scrolls them sideways; rows stop above it, and a
// click lands on the column drawn under the pointer. Once the columns fit, the bar goes.
TEST_F(CommonControls, ColumnsWiderThanTheListScrollSidewaysWithABottomBar) {
    const Rect c = list->GetClientRect();
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, c.Width() / 2);
    list->InsertColumn(1, u"Type", LVCFMT_LEFT, c.Width());
    for (int i = 0; i < 30; ++i) {
        list->InsertItem(i, u"row");
        list->SetItemText(i, 1, u"type");
    }
    const int by = c.bottom - 2 - 8;  // inside the bottom bar (the client edge takes 2 pixels)
    uint32_t flags = 0;
    EXPECT_EQ(list->HitTest({c.Width() / 2, by}, &flags), -1);
    EXPECT_EQ(flags, LVHT_NOWHERE);
    // The rows in view end above the bar: the last one scrolled to is whole above it.
    EXPECT_TRUE(list->EnsureVisible(29));
    Rect last;
    list->GetItemRect(29, &last, LVIR_BOUNDS);
    EXPECT_LE(last.bottom, c.bottom - 2 - 16);
    EXPECT_EQ(last.left, 0);
    // The right arrow moves the columns left; the track beside the thumb moves them a page.
    Click(list, {c.right - 2 - 16 - 8, by});  // the right arrow, left of the right bar's corner
    list->GetItemRect(29, &last, LVIR_BOUNDS);
    EXPECT_EQ(last.left, -16);
    Click(list, {c.right - 2 - 16 - 24, by});
    list->GetItemRect(29, &last, LVIR_BOUNDS);
    EXPECT_EQ(last.right, c.right - 2 - 16);  // scrolled to the end: the last column ends at the bar
    // A click at the left edge now lands on the second column.
    LVHITTESTINFO hit;
    hit.pt = {4, (last.top + last.bottom) / 2};
    EXPECT_EQ(list->SubItemHitTest(&hit), 29);
    EXPECT_EQ(hit.iSubItem, 1);
    gt::RunUntilIdle();
    gt::SaveWindowPng(&host, std::string(VX_GUI_TEST_OUT) + "/list_sideways.png");
    // Narrow columns fit: no bar, the columns back at the left edge.
    list->SetColumnWidth(1, 20);
    list->GetItemRect(29, &last, LVIR_BOUNDS);
    EXPECT_EQ(last.left, 0);
    flags = 0;
    EXPECT_NE(list->HitTest({4, last.top + 2}, &flags), -1);
}

TEST_F(CommonControls, TreeViewBeginDragAfterTheDragDistance) {
    HTREEITEM item = tree->InsertItem(u"Publisher", 0, 0, TVI_ROOT, TVI_LAST, 33);
    Rect t;
    tree->GetItemRect(item, &t, true);
    Point p = Centre(t);
    host.notices.clear();
    tree->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    tree->Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x + 1, p.y));
    EXPECT_TRUE(host.Take(TVN_BEGINDRAG).empty());
    tree->Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x + 10, p.y + 4));
    auto drag = host.Take(TVN_BEGINDRAG);
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_EQ(drag[0].hItem, item);
    EXPECT_EQ(drag[0].data, 33);
    tree->Send(WM_LBUTTONUP, 0, MAKELPARAM(p.x + 10, p.y + 4));
    EXPECT_TRUE(host.Take(NM_CLICK).empty());  // a drag is no click
}

// ---- Tab control ----

TEST_F(CommonControls, TabControlItemsAdjustRectAndSelectionNotices) {
    const char16_t* names[] = {u"Display", u"Trigger", u"Axes"};
    for (int i = 0; i < 3; ++i) {
        std::u16string t = names[i];
        TCITEM it;
        it.mask = TCIF_TEXT;
        it.pszText = t.data();
        EXPECT_EQ(host.SendDlgItemMessage(1003, TCM_INSERTITEMW, WPARAM(i), LPARAM(&it)), i);
    }
    EXPECT_EQ(host.SendDlgItemMessage(1003, TCM_GETITEMCOUNT), 3);
    EXPECT_EQ(host.SendDlgItemMessage(1003, TCM_GETCURSEL), 0);  // the first item is selected

    // Window rectangle → display area → window rectangle gives back the same rectangle.
    Rect win = tab->GetClientRect();
    Rect area = win;
    host.SendDlgItemMessage(1003, TCM_ADJUSTRECT, 0, LPARAM(&area));
    EXPECT_GT(area.top, win.top);
    EXPECT_LT(area.Width(), win.Width());
    Rect back = area;
    host.SendDlgItemMessage(1003, TCM_ADJUSTRECT, 1, LPARAM(&back));
    EXPECT_EQ(back, win);
    // The display area lies below the tabs.
    Rect item0;
    ASSERT_TRUE(host.SendDlgItemMessage(1003, TCM_GETITEMRECT, 0, LPARAM(&item0)));
    EXPECT_GE(area.top, item0.bottom);
    EXPECT_EQ(item0.left, 2);

    // Quiet selection by program.
    host.notices.clear();
    EXPECT_EQ(host.SendDlgItemMessage(1003, TCM_SETCURSEL, 2), 0);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(host.SendDlgItemMessage(1003, TCM_SETCURSEL, 9), -1);
    EXPECT_EQ(tab->GetCurSel(), 2);

    // A click asks first (TCN_SELCHANGING), then tells (TCN_SELCHANGE).
    Rect item1;
    tab->GetItemRect(1, &item1);
    Click(tab, Centre(item1));
    EXPECT_EQ(tab->GetCurSel(), 1);
    std::vector<Notice> fromTab;
    for (const Notice& n : host.notices)
        if (n.id == 1003) fromTab.push_back(n);
    ASSERT_EQ(fromTab.size(), 2u);
    EXPECT_EQ(fromTab[0].code, TCN_SELCHANGING);
    EXPECT_EQ(fromTab[1].code, TCN_SELCHANGE);
    // Refused: the old tab stays, and no TCN_SELCHANGE.
    host.notices.clear();
    host.answer = [](NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING ? 1 : 0; };
    Click(tab, Centre(item0));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_TRUE(host.Take(TCN_SELCHANGE).empty());
    host.answer = nullptr;
    // Keys move the selection the same way.
    tab->Send(WM_KEYDOWN, VK_RIGHT);
    EXPECT_EQ(tab->GetCurSel(), 2);
    // Input from the window system reaches the tab under the pointer.
    Rect item2;
    tab->GetItemRect(0, &item2);
    Point inHost = host.ScreenToClient(tab->ClientToScreen(Centre(item2)));
    gt::InjectMouse(&host, WM_LBUTTONDOWN, inHost);
    gt::InjectMouse(&host, WM_LBUTTONUP, inHost);
    gt::RunUntilIdle();
    EXPECT_EQ(tab->GetCurSel(), 0);
    // Temporary tab for measuring, then all deleted (the setup window's way of measuring the strip).
    EXPECT_TRUE(host.SendDlgItemMessage(1003, TCM_DELETEALLITEMS));
    EXPECT_EQ(tab->GetCurSel(), -1);
    tab->InsertItem(0, u"HeightTest");
    Rect ht;
    ASSERT_TRUE(tab->GetItemRect(0, &ht));
    EXPECT_EQ(ht.bottom - ht.top, tab->GetItemHeight());
}

// Messages whose record pointer is missing are refused, not followed.
TEST_F(CommonControls, MessagesWithoutTheirRecordAreRefused) {
    list->InsertColumn(0, u"Name", LVCFMT_LEFT, 50);
    list->InsertItem(0, u"a");
    tree->InsertItem(u"a");
    tab->InsertItem(0, u"a");
    struct Case {
        uint32_t id, msg;
        WPARAM wp;
        LRESULT expected;
    };
    const Case cases[] = {
        {1001, LVM_INSERTITEMW, 0, -1},   {1001, LVM_GETITEMW, 0, 0},        {1001, LVM_SETITEMW, 0, 0},
        {1001, LVM_INSERTCOLUMNW, 0, -1}, {1001, LVM_GETCOLUMNW, 0, 0},      {1001, LVM_HITTEST, 0, -1},
        {1001, LVM_GETITEMRECT, 0, 0},    {1001, LVM_SETITEMSTATE, 0, 0},    {1001, LVM_GETITEMTEXTW, 0, 0},
        {1001, LVM_SORTITEMS, 0, 0},      {1002, TVM_INSERTITEMW, 0, 0},     {1002, TVM_GETITEMW, 0, 0},
        {1002, TVM_SETITEMW, 0, 0},       {1002, TVM_HITTEST, 0, 0},         {1002, TVM_GETITEMRECT, 0, 0},
        {1002, TVM_SORTCHILDRENCB, 0, 0}, {1002, TVM_EXPAND, TVE_EXPAND, 0}, {1003, TCM_INSERTITEMW, 0, -1},
        {1003, TCM_GETITEMW, 0, 0},       {1003, TCM_GETITEMRECT, 0, 0},     {1003, TCM_HITTEST, 0, -1},
        {1003, TCM_ADJUSTRECT, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "control " << c.id << " message 0x" << std::hex << c.msg);
        EXPECT_EQ(host.SendDlgItemMessage(c.id, c.msg, c.wp, 0), c.expected);
    }
    // A handle that was never an item is refused too.
    EXPECT_FALSE(tree->DeleteItem(reinterpret_cast<HTREEITEM>(uintptr_t(0x12345))));
    EXPECT_FALSE(tree->Expand(reinterpret_cast<HTREEITEM>(uintptr_t(8)), TVE_EXPAND));
}

// ---- The whole dialog, for a look ----

TEST_F(CommonControls, ScreenshotOfTheFilledDialog) {
    // Image lists of 16 pixels (report rows, tree) and 32 pixels (not shown here, but attached).
    ImageList small = ImageList::Create(16, 16, ILC_COLOR16 | ILC_MASK, 10, 10);
    ImageList large = ImageList::Create(32, 32, ILC_COLOR16 | ILC_MASK, 10, 10);
    COLORREF colours[] = {RGB(200, 40, 40), RGB(40, 150, 40), RGB(40, 40, 200)};
    for (COLORREF c : colours) {
        Bitmap b = Bitmap::Create(16, 16, 32);
        DeviceContext dc = DeviceContext::ForBitmap(b);
        dc.FillRect({0, 0, 16, 16}, Brush::CreateSolid(RGB(255, 255, 255)));
        dc.SelectBrush(Brush::CreateSolid(c));
        dc.SelectPen(Pen::Create(PS_SOLID, 1, RGB(0, 0, 0)));
        dc.Ellipse(1, 1, 15, 15);
        small.Add(b, RGB(255, 255, 255));
        Icon i = Icon::FromKeyColor(b, RGB(255, 255, 255));
        large.AddIcon(i);
    }
    list->SetImageList(small, LVSIL_SMALL);
    list->SetImageList(large, LVSIL_NORMAL);
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    list->InsertColumn(0, u"Workbook", LVCFMT_LEFT, 120);
    list->InsertColumn(1, u"Runs", LVCFMT_RIGHT, 70);
    const char16_t* books[] = {u"Cooling curve", u"Pendulum", u"Light decay", u"Spring constant"};
    for (int i = 0; i < 4; ++i) {
        list->InsertItem(i, books[i], i % 3);
        list->SetItemText(i, 1, std::u16string(1, char16_t(u'1' + i)));
    }
    list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    tree->SetImageList(small, TVSIL_NORMAL);
    HTREEITEM r1 = tree->InsertItem(u"Temperature (\u00b0C)", 0, 0);
    tree->InsertItem(u"Run #1", 1, 1, r1);
    tree->InsertItem(u"Run #2", 2, 2, r1);
    HTREEITEM r2 = tree->InsertItem(u"Light (lux)", 2, 2);
    HTREEITEM r2a = tree->InsertItem(u"Run #1", 1, 1, r2);
    tree->InsertItem(u"Pressure (kPa)", 1, 1);
    tree->Expand(r1, TVE_EXPAND);
    tree->Expand(r2, TVE_EXPAND);
    tree->SelectItem(r2a);

    tab->InsertItem(0, u"Display");
    tab->InsertItem(1, u"Trigger");
    tab->InsertItem(2, u"Axes");
    tab->SetCurSel(1);
    tree->SetFocus();
    gt::RunUntilIdle();

    Bitmap shot = host.Capture();
    ASSERT_FALSE(shot.IsNull());
    std::string path = std::string(VX_GUI_TEST_OUT) + "/common_controls.png";
    EXPECT_TRUE(gt::SaveBitmapPng(shot, path));
    // The selected list row is highlighted across the row (full-row selection).
    Rect r;
    ASSERT_TRUE(list->GetItemRect(1, &r, LVIR_BOUNDS));
    Bitmap lb = list->Capture();
    EXPECT_EQ(lb.GetPixel(r.right - 5, r.top + 3),
              list == Window::GetFocus() ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
    // The tree's selection is highlighted while the tree has the focus.
    Rect t;
    ASSERT_TRUE(tree->GetItemRect(r2a, &t, true));
    EXPECT_EQ(tree->Capture().GetPixel(t.left + 1, t.top + 2), GetSysColor(COLOR_HIGHLIGHT));
}
