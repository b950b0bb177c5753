// What the calculator and curve-fit windows share: the hidden tool document, the fixed-size frame, the
// frame's place in a saved layout, the edit commands of the view, the views' key filter, and the view's
// base that puts these and the printout's page loop together.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "datamodel/manager/DataManagerSlave.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"

class TaggedFile;
class ToolPrintPage;

// A tool window's document: no data; closing its frame hides the frame instead.
class HiddenToolDoc : public platform::gui::Document {
public:
    bool CanCloseFrame(platform::gui::FrameWnd* frame) override;
    bool OnSaveDocument(std::u16string_view) override { return true; }
    int GetProperty() const { return property_; }
    void SetProperty(int value) { property_ = value; }

private:
    int property_ = 0;
};

// A tool window's MDI child frame: no maximize box, its size fixed at the stored size (every size query is
// answered with it), the arrow cursor everywhere. Keys go to the view's key filter first.
class FixedToolFrame : public platform::gui::MDIChildWnd {
public:
    FixedToolFrame(int width, int height) : width(width), height(height) {}
    bool LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                   platform::gui::Window* parent, platform::gui::CreateContext* ctx) override;
    // Stores the size and resizes without moving or activating.
    void SetFixedSize(int w, int h);
    bool PreTranslateMessage(platform::gui::Msg& msg) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    int width;
    int height;
    uint32_t identity = 0;  // the frame's id read back from a saved layout
};

// Moves a tool window's frame to a stored place, pulled back onto the screen when it lies far outside,
// without sizing, reordering or activating it.
void PlaceToolFrame(platform::gui::FrameWnd& frame, int32_t left, int32_t top);

// The edit commands (copy, cut, paste, undo) of a tool window's view: enabled and carried out only while
// one of the view's edit controls has the focus. False for other commands.
bool RouteToolEditCommand(platform::gui::View& view, uint32_t id, platform::gui::CmdUI* ui);

// Views of fixed tool frames see the frame's keys first; true consumes the key.
class ToolKeyFilter {
public:
    virtual bool FilterKey(platform::gui::Msg& msg) = 0;

protected:
    ~ToolKeyFilter() = default;
};

// A tool window's template: the hidden document, a fixed frame of width x height, and the view `makeView`
// makes (deleted with its window).
platform::gui::DocTemplate* MakeToolTemplate(const platform::modules::Module* module, uint32_t resourceId, int width,
                                             int height, std::function<platform::gui::View*()> makeView);

// Shows the program's help at a tool window's topic; 1 when it was shown (the answer to WM_HELP).
platform::gui::LRESULT ShowToolHelp(uintptr_t topic);

// The tags of a tool window's frame in a saved layout.
struct ToolLayoutTags {
    uint16_t visible, left, top, identity;
};
// Writes whether the frame shows and its place (normal position); the identity is written by the caller
// (after any fields of its own). False without a frame.
bool WriteToolFramePlace(platform::gui::FrameWnd* frame, TaggedFile& file, const ToolLayoutTags& tags);
void WriteToolFrameIdentity(platform::gui::FrameWnd& frame, TaggedFile& file, const ToolLayoutTags& tags);
// Reads the frame's identity and place back, moves it there and shows or hides it as saved. False
// without a frame.
bool ReadToolFramePlace(platform::gui::FrameWnd* frame, TaggedFile& file, const ToolLayoutTags& tags);

// The view of the calculator or curve-fit window: its form from the language module, the edit commands,
// the frame's place in a saved layout (the view's own fields before the identity), and printing from the
// view's print cursor, page after page while it has more (at most ToolPrintPage::kMaxPages).
class ToolFormView : public platform::gui::FormView, public DataManagerSlave, public ToolKeyFilter {
public:
    ToolFormView(uint32_t form, const ToolLayoutTags& layoutTags);

    // ---- Layout record ----
    int SaveLayout(TaggedFile& file);
    int LoadLayout(TaggedFile& file);

    // ---- Printing ----
    bool OnPreparePrinting(platform::gui::PrintInfo* info) override;
    void OnPrepareDC(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    // One page: its header, then PrintPage; what it placed goes to the print listener.
    void OnPrint(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    // Sets the print cursor to the start (what preparing the printout does before its dialog).
    virtual void ResetPrintCursor() = 0;

    bool OnCmdMsg(uint32_t id, int code, platform::gui::CmdUI* ui, platform::gui::Window* sender) override;

protected:
    virtual bool HasMoreToPrint() const = 0;
    // Places what the print cursor holds, from where it stands, and moves it past what fitted.
    virtual void PrintPage(ToolPrintPage& page) = 0;
    // The view's own fields of the layout record.
    virtual void SaveOwnLayout(TaggedFile&) {}
    virtual void LoadOwnLayout(TaggedFile&) {}

private:
    ToolLayoutTags layoutTags_;
};
