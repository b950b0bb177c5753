/*
 * Runs the tool windows as fixed-size MDI child frames that hide instead of closing, and saves,
 * restores and prints them. A template builds the document, frame and view; the view then finds
 * its frame through GetParentFrame to store or reload the place under the tags it was given.
 * Printing keeps its position in the view between pages: preparation resets it, each page advances
 * it, and the check before a page decides whether to go on. Derived views supply their own layout
 * data and page content.
 */
#include "toolwindows/ToolFrames.h"

#include <algorithm>
#include <utility>

#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/UiShell.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/clipboard.h"
#include "toolwindows/ToolWindowPrint.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"

namespace gui = platform::gui;
using platform::Point;

// ---- Document and frame --------------------------------------------------------------------------------

bool HiddenToolDoc::CanCloseFrame(gui::FrameWnd* frame) {
    // Refusing the close after hiding keeps the frame, its view and the document alive, so the
    // window can be shown again with its state.
    if (frame) frame->Show(gui::SW_HIDE);
    return false;
}

bool FixedToolFrame::LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                               gui::Window* parent, gui::CreateContext* ctx) {
    if (!MDIChildWnd::LoadFrame(module, resourceId, style & ~gui::WS_MAXIMIZEBOX, parent, ctx)) return false;
    // Needs the window to exist, so it follows the base call; before that, SetFixedSize would only
    // store the numbers.
    SetFixedSize(width, height);
    return true;
}

void FixedToolFrame::SetFixedSize(int w, int h) {
    // Stored before SetPos, because resizing raises WM_GETMINMAXINFO and WindowProc answers that
    // from these two fields; with old values it would hold the frame at its former size.
    width = w;
    height = h;
    if (IsWindow()) SetPos(nullptr, 0, 0, w, h, gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

bool FixedToolFrame::PreTranslateMessage(gui::Msg& msg) {
    // The active view sees a key before normal translation, but only if it implements
    // ToolKeyFilter and the key is meant for a window inside this frame. A true result from the
    // filter consumes the key.
    if (msg.message == gui::WM_KEYDOWN)
        if (auto* filter = dynamic_cast<ToolKeyFilter*>(GetActiveView()))
            if (gui::Window* target = msg.window(); target && IsChild(target) && filter->FilterKey(msg)) return true;
    return MDIChildWnd::PreTranslateMessage(msg);
}

gui::LRESULT FixedToolFrame::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_GETMINMAXINFO && lParam) {
        auto* info = reinterpret_cast<gui::MinMaxInfo*>(lParam);
        const Point size{width, height};
        // Equal minimum and maximum tracking sizes leave the user nothing to drag.
        info->minTrackSize = info->maxTrackSize = info->maxSize = info->maxPosition = size;
        return 0;
    }
    // Answering 1 ends cursor handling here, so the borders show the plain arrow too and not the
    // sizing arrows.
    if (msg == gui::WM_SETCURSOR) {
        gui::SetCursor(gui::Cursor::System(gui::IDC_ARROW));
        return 1;
    }
    return MDIChildWnd::WindowProc(msg, wParam, lParam);
}

gui::DocTemplate* MakeToolTemplate(const platform::modules::Module* module, uint32_t resourceId, int width, int height,
                                   std::function<gui::View*()> makeView) {
    return new gui::DocTemplate(
        module, resourceId, [] { return new HiddenToolDoc; },
        [width, height] { return new FixedToolFrame(width, height); },
        [makeView = std::move(makeView)] {
            // makeView must return a view, since the result is used at once.
            gui::View* view = makeView();
            view->SetAutoDelete(true);
            return view;
        },
        true);
}

gui::LRESULT ShowToolHelp(uintptr_t topic) {
    auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
    return ShowHelpTopic(ui ? ui->Shell() : nullptr, WString(u"Veltrix.hlp"), 1, topic) ? 1 : 0;
}

// ---- Place in a saved layout ---------------------------------------------------------------------------

bool WriteToolFramePlace(gui::FrameWnd* frame, TaggedFile& file, const ToolLayoutTags& tags) {
    if (!frame) return false;
    file.WriteInt(tags.visible, frame->IsVisible() ? 1 : 0);
    gui::WindowPlacement placement;
    // The normal position is the restored one, so a minimized frame still saves a usable place.
    // The size is not saved, because it is fixed.
    frame->GetPlacement(&placement);
    file.WriteLong(tags.left, placement.normalPosition.left);
    file.WriteLong(tags.top, placement.normalPosition.top);
    return true;
}

void WriteToolFrameIdentity(gui::FrameWnd& frame, TaggedFile& file, const ToolLayoutTags& tags) {
    // After loading, this handle is just a number: ReadToolFramePlace keeps it in the frame's
    // identity field and does not use it as a window.
    file.WriteHandle(tags.identity, frame.Handle());
}

bool ReadToolFramePlace(gui::FrameWnd* frame, TaggedFile& file, const ToolLayoutTags& tags) {
    if (!frame) return false;
    uint32_t identity = 0;
    if (file.ReadHandle(tags.identity, &identity) == 0)
        if (auto* fixed = dynamic_cast<FixedToolFrame*>(frame)) fixed->identity = identity;
    // Start at zero, so a place that was not read puts the frame in the top left corner.
    int32_t left = 0, top = 0;
    file.ReadLong(tags.left, &left);
    file.ReadLong(tags.top, &top);
    PlaceToolFrame(*frame, left, top);
    int visible = 0;
    // Comes after the move, so the frame appears in its new place. If the read fails, visibility
    // stays as it was.
    if (file.ReadInt(tags.visible, &visible) == 0) frame->Show(visible ? gui::SW_SHOW : gui::SW_HIDE);
    return true;
}

void PlaceToolFrame(gui::FrameWnd& frame, int32_t left, int32_t top) {
    const platform::Size screen = gui::GetScreenSize();
    // Keeps the corner at least 20 units inside the right and bottom edges: on a 1920 wide screen,
    // left 3000 becomes 1900 and -50 becomes 0. The inner max matters because std::clamp is
    // undefined when its upper bound is below the lower one.
    left = std::clamp(left, 0, std::max(0, screen.cx - 20));
    top = std::clamp(top, 0, std::max(0, screen.cy - 20));
    frame.SetPos(nullptr, left, top, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
}

// ---- Commands ------------------------------------------------------------------------------------------

bool RouteToolEditCommand(gui::View& view, uint32_t id, gui::CmdUI* ui) {
    gui::Window* focus = gui::Window::GetFocus();
    auto* edit = focus && view.IsChild(focus) ? dynamic_cast<gui::Control*>(focus) : nullptr;
    // Only a focused control inside this view whose class is exactly "Edit" qualifies. With a
    // CmdUI the call just sets the enabled state; without one it carries the command out.
    const bool isEdit = edit && edit->ClassName() == u"Edit";
    if (id == 57634 || id == 57635 || id == 57637) {
        if (ui)
            ui->Enable(isEdit);
        else if (isEdit)
            focus->Send(id == 57634 ? gui::WM_COPY : id == 57635 ? gui::WM_CUT : gui::WM_PASTE);
        // Handled even when no edit field has the focus, so the command goes no further.
        return true;
    }
    if (id == 57643) {
        if (ui)
            ui->Enable(isEdit && focus->Send(gui::EM_CANUNDO) != 0);
        else if (isEdit)
            focus->Send(gui::WM_UNDO);
        return true;
    }
    return false;
}

// ---- The tool windows' view --------------------------------------------------------------------------

ToolFormView::ToolFormView(uint32_t form, const ToolLayoutTags& layoutTags)
    : FormView(LanguageResources::Instance().GetLanguageModule(), form), layoutTags_(layoutTags) {
    EnablePrintCommands();
}

int ToolFormView::SaveLayout(TaggedFile& file) {
    gui::FrameWnd* frame = GetParentFrame();
    if (!WriteToolFramePlace(frame, file, layoutTags_)) return -1;
    SaveOwnLayout(file);
    // The frame is not null here, because WriteToolFramePlace returns false for a null one.
    WriteToolFrameIdentity(*frame, file, layoutTags_);
    return file.GetFileError();
}

int ToolFormView::LoadLayout(TaggedFile& file) {
    if (!ReadToolFramePlace(GetParentFrame(), file, layoutTags_)) return -1;
    LoadOwnLayout(file);
    return file.GetFileError();
}

bool ToolFormView::OnPreparePrinting(gui::PrintInfo* info) {
    ResetPrintCursor();
    if (ToolPrintListener* listener = GetToolPrintListener()) listener->Started();
    // The page count is not known beforehand, so the limit is set high and OnPrepareDC ends the
    // job.
    info->SetMaxPage(0xFFFF);
    return DoPreparePrinting(info);
}

void ToolFormView::OnPrepareDC(gui::DeviceContext& dc, gui::PrintInfo* info) {
    FormView::OnPrepareDC(dc, info);
    // Set after the base call, so that this decision is the one that stands. The page limit stops
    // a job whose content never runs out.
    if (info) info->continuePrinting = HasMoreToPrint() && info->curPage <= ToolPrintPage::kMaxPages;
}

void ToolFormView::OnPrint(gui::DeviceContext& dc, gui::PrintInfo* info) {
    // The constructor draws the header and sets the body area, so PrintPage only has to place
    // content.
    ToolPrintPage page(dc, *info, GetDocument() ? GetDocument()->GetTitle() : std::u16string());
    PrintPage(page);
    if (ToolPrintListener* listener = GetToolPrintListener()) listener->Printed(page.placed);
}

bool ToolFormView::OnCmdMsg(uint32_t id, int code, gui::CmdUI* ui, gui::Window* sender) {
    if (RouteToolEditCommand(*this, id, ui)) return true;
    return FormView::OnCmdMsg(id, code, ui, sender);
}
