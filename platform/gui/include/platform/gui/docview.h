// Documents, views and document templates. A template (by resource id) names its document kind in the
// template string's second part and makes document, frame and view through the factories it was given.
// A view routes commands to itself, then to its document.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dc.h"
#include "platform/gui/frame.h"
#include "platform/gui/window.h"

namespace platform::gui {

class DocTemplate;
class ListView;
class TreeView;
class View;

class Document : public CommandTarget {
public:
    Document();
    ~Document() override;

    const std::u16string& GetTitle() const { return title_; }
    // Sets the title and refreshes the frames' titles.
    virtual void SetTitle(std::u16string_view title);
    const std::u16string& GetPathName() const { return path_; }
    // The path and, as title, its file name; addToMRU puts it in the application's recent-file list.
    virtual void SetPathName(std::u16string_view path, bool addToMRU = true);
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }
    DocTemplate* GetDocTemplate() const { return template_; }

    // ---- Views ----
    const std::vector<View*>& Views() const { return views_; }
    void AddView(View* view);
    void RemoveView(View* view);
    void UpdateAllViews(View* sender, intptr_t hint = 0);

    // ---- Life ----
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(std::u16string_view path);
    // Writes the document; a failure leaves the previous file as it was (the subclass writes safely).
    virtual bool OnSaveDocument(std::u16string_view path);
    // Destroys every frame of the document, then the document.
    virtual void OnCloseDocument();
    // Asks "Save changes to <title>?" when modified: Yes saves (a failed save keeps everything open),
    // No discards, Cancel keeps the document. Answers whether closing may go on.
    virtual bool SaveModified();
    // The last frame of the document asks SaveModified; other frames may always close.
    virtual bool CanCloseFrame(FrameWnd* frame);
    // Save (to the path, or Save As without one) and Save As (asks for a path with the file dialog).
    bool DoFileSave();
    bool DoSave(std::u16string_view path, bool replace = true);

    // Document → its template's commands are not routed further.
    bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) override;

private:
    friend class DocTemplate;
    std::u16string title_;
    std::u16string path_;
    bool modified_ = false;
    bool autoDelete_ = true;
    DocTemplate* template_ = nullptr;
    std::vector<View*> views_;
};

// What the view printing steps share: the print dialog's settings, the page being printed and whether to go
// on. Pages are numbered from 1; a maximum of 0xFFFF means "unknown" (printing goes on until OnPrepareDC
// clears continuePrinting; only page 1 prints unless the view says otherwise).
struct PrintInfo {
    PrintInfo();
    PrintDlg pd;
    bool direct = false;   // print without the dialog
    bool preview = false;  // pages go to the preview, not to paper
    bool continuePrinting = true;
    uint32_t curPage = 1;
    Rect rectDraw{};  // the printable page in device units, set before each OnPrint
    void* userData = nullptr;
    DeviceContext dc;  // the printer context DoPreparePrinting made
    void SetMinPage(uint32_t n) { pd.nMinPage = uint16_t(n); }
    void SetMaxPage(uint32_t n) { pd.nMaxPage = uint16_t(n); }
    uint32_t GetMinPage() const { return pd.nMinPage; }
    uint32_t GetMaxPage() const { return pd.nMaxPage; }
    uint32_t GetFromPage() const { return pd.nFromPage; }
    uint32_t GetToPage() const { return pd.nToPage; }
};

// Command numbers of the view printing commands (print, print without the dialog, print preview).
inline constexpr uint32_t ID_FILE_PRINT = 0xE107, ID_FILE_PRINT_DIRECT = 0xE108, ID_FILE_PRINT_PREVIEW = 0xE109;

class PrintPreview;

class View : public Window, public CommandTarget {
public:
    View();
    ~View() override;
    Document* GetDocument() const { return doc_; }
    FrameWnd* GetParentFrame() const;

    // Creates the view as the frame's pane (id AFX_IDW_PANE_FIRST unless given).
    virtual bool CreateView(Window* parent, const Rect& rc, uint32_t id = AFX_IDW_PANE_FIRST,
                            uint32_t style = WS_CHILD | WS_VISIBLE);
    virtual void OnDraw(DeviceContext& dc);
    virtual void OnInitialUpdate();
    virtual void OnUpdate(View* sender, intptr_t hint);
    virtual void OnActivateView(bool activate, View* activated, View* deactivated);

    // The view deletes itself once its window is gone (views made by factories).
    void SetAutoDelete(bool on) { autoDelete_ = on; }

    // ---- Printing ----
    // The steps, in order: OnPreparePrinting (which calls DoPreparePrinting for the dialog and the printer
    // context), OnBeginPrinting, then per page OnPrepareDC and, while continuePrinting holds, OnPrint
    // between StartPage and EndPage, and OnEndPrinting. OnPrint draws with OnDraw unless overridden.
    virtual bool OnPreparePrinting(PrintInfo* info);
    bool DoPreparePrinting(PrintInfo* info);
    virtual void OnBeginPrinting(DeviceContext& dc, PrintInfo* info);
    virtual void OnPrepareDC(DeviceContext& dc, PrintInfo* info);
    virtual void OnPrint(DeviceContext& dc, PrintInfo* info);
    virtual void OnEndPrinting(DeviceContext& dc, PrintInfo* info);
    // Runs the whole print (direct: without the dialog). False when cancelled or when printing failed (the
    // person is told why).
    bool OnFilePrint(bool direct = false);
    // Opens the preview window of the pages (null when OnPreparePrinting refused).
    PrintPreview* OnFilePrintPreview();
    // Makes the view answer ID_FILE_PRINT, ID_FILE_PRINT_DIRECT and ID_FILE_PRINT_PREVIEW.
    void EnablePrintCommands();

    bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    friend class Document;
    friend class FrameWnd;
    Document* doc_ = nullptr;
    bool autoDelete_ = false;
};

// Print preview: a top-level window over the view's frame showing one page image at a time, with
// buttons to print, go to the next and previous page and close. Pages are drawn by the view's own printing
// steps into a printer context, so the preview shows what prints. Made with new by OnFilePrintPreview; it
// deletes itself when its window is destroyed.
class PrintPreview : public Window {
public:
    static constexpr uint32_t kPrintButton = 0xE300, kNextButton = 0xE301, kPrevButton = 0xE302, kCloseButton = 0xE304;
    PrintPreview(View* view, PrintInfo info);
    ~PrintPreview() override;
    bool Open(Window* owner);
    uint32_t CurrentPage() const { return page_; }
    // The page image at the printer's resolution (null when the page does not exist).
    Bitmap PageImage(uint32_t page);
    bool GoToPage(uint32_t page);
    void Close();
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Layout();
    void UpdateButtons();
    bool PageExists(uint32_t page);
    View* view_;
    PrintInfo info_;
    uint32_t page_ = 1;
    Bitmap shown_;
    Bitmap reduced_;  // shown_ at the size it is painted
    bool ended_ = false;
};

// A view with a scrolled logical area: positions and the drawing origin follow the scroll position.
class ScrollView : public View {
public:
    void SetScrollSizes(int mapMode, Size total, Size page = {}, Size line = {});
    Size GetTotalSize() const { return total_; }
    Point GetScrollPosition() const { return pos_; }
    void ScrollToPosition(Point p);
    // Makes the parent frame just big enough for the whole area (shrinking only when asked).
    void ResizeParentToFit(bool shrinkOnly = true);
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void UpdateBars();
    Size total_{};
    Size page_{};
    Size line_{};
    Point pos_{};
};

// A view whose contents are a WS_CHILD dialog template's controls; controls are addressed by number
// through the view (GetDlgItem), and their notices route like commands.
class FormView : public ScrollView {
public:
    FormView(const modules::Module* module, uint32_t templateId);
    bool CreateView(Window* parent, const Rect& rc, uint32_t id = AFX_IDW_PANE_FIRST,
                    uint32_t style = WS_CHILD | WS_VISIBLE) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    const modules::Module* module_;
    uint32_t templateId_;
};

// Views that are a tree or list control filling the view.
class TreeViewPane : public View {
public:
    explicit TreeViewPane(uint32_t treeStyle = 0) : treeStyle_(treeStyle) {}
    bool CreateView(Window* parent, const Rect& rc, uint32_t id = AFX_IDW_PANE_FIRST,
                    uint32_t style = WS_CHILD | WS_VISIBLE) override;
    TreeView& GetTreeCtrl() const { return *tree_; }
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    uint32_t treeStyle_;
    TreeView* tree_ = nullptr;
};

class ListViewPane : public View {
public:
    explicit ListViewPane(uint32_t listStyle = 0) : listStyle_(listStyle) {}
    bool CreateView(Window* parent, const Rect& rc, uint32_t id = AFX_IDW_PANE_FIRST,
                    uint32_t style = WS_CHILD | WS_VISIBLE) override;
    ListView& GetListCtrl() const { return *list_; }
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    uint32_t listStyle_;
    ListView* list_ = nullptr;
};

// Parts of a template string, "\n"-separated.
enum class DocString {
    WindowTitle = 0,
    DocName = 1,
    FileNewName = 2,
    FilterName = 3,
    FilterExt = 4,
    RegFileTypeId = 5,
    RegFileTypeName = 6
};

class DocTemplate : public CommandTarget {
public:
    using DocFactory = std::function<Document*()>;
    using FrameFactory = std::function<FrameWnd*()>;
    using ViewFactory = std::function<View*()>;
    // multi: each document gets a child frame of the main (MDI) frame; otherwise one frame, reused.
    DocTemplate(const modules::Module* module, uint32_t resourceId, DocFactory doc, FrameFactory frame,
                ViewFactory view, bool multi);
    ~DocTemplate() override;
    uint32_t ResourceId() const { return resourceId_; }
    const modules::Module* ResourceModule() const { return module_; }
    std::u16string GetDocString(DocString part) const;
    // The template's menu (shared by its MDI children), loaded from the resource id.
    Menu SharedMenu() const { return menu_; }

    // Makes document, frame and view. Without a path the document is new (OnNewDocument, titled
    // "<DocName><n>"); with one it is opened (OnOpenDocument). Null when a step fails (nothing is left).
    virtual Document* OpenDocumentFile(const char16_t* path, bool makeVisible = true);
    FrameWnd* CreateNewFrame(Document* doc, FrameWnd* other);
    void InitialUpdateFrame(FrameWnd* frame, Document* doc, bool makeVisible = true);
    const std::vector<Document*>& Documents() const { return docs_; }
    void AddDocument(Document* doc);
    void RemoveDocument(Document* doc);
    void CloseAllDocuments();

private:
    const modules::Module* module_;
    uint32_t resourceId_;
    DocFactory newDoc_;
    FrameFactory newFrame_;
    ViewFactory newView_;
    bool multi_;
    Menu menu_;
    std::vector<Document*> docs_;
    int untitled_ = 0;
};

}  // namespace platform::gui
