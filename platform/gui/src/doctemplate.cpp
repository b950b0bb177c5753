// Document templates: the template string, and making document, frame and view together.
#include <algorithm>

#include "platform/gui/docview.h"
#include "platform/gui/winapp.h"

namespace platform::gui {

DocTemplate::DocTemplate(const modules::Module* module, uint32_t resourceId, DocFactory doc, FrameFactory frame,
                         ViewFactory view, bool multi)
    : module_(module),
      resourceId_(resourceId),
      newDoc_(std::move(doc)),
      newFrame_(std::move(frame)),
      newView_(std::move(view)),
      multi_(multi) {
    menu_ = Menu::Load(module, resourceId);
}

DocTemplate::~DocTemplate() {
    // The documents are not deleted here. Clearing the back pointer keeps their destructors from
    // calling RemoveDocument on a template that is gone.
    for (Document* d : docs_) d->template_ = nullptr;
}

// The parts are separated by newlines and numbered from 0. For "A\nB\nC" and part 1, start moves
// to 2, end is 3 and the result is "B". Asking for a part beyond the last gives an empty string.
std::u16string DocTemplate::GetDocString(DocString part) const {
    std::u16string s;
    modules::GetString(module_, resourceId_, &s);
    size_t start = 0;
    for (int i = 0; i < int(part); ++i) {
        size_t nl = s.find(u'\n', start);
        if (nl == std::u16string::npos) return {};
        start = nl + 1;
    }
    size_t end = s.find(u'\n', start);
    return s.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

void DocTemplate::AddDocument(Document* doc) {
    if (!doc || std::find(docs_.begin(), docs_.end(), doc) != docs_.end()) return;
    docs_.push_back(doc);
    doc->template_ = this;
}

// Both the closing and the destruction of a document lead here. After the first call template_ is
// null, so the destructor does not come back a second time.
void DocTemplate::RemoveDocument(Document* doc) {
    std::erase(docs_, doc);
    if (doc && doc->template_ == this) doc->template_ = nullptr;
}

void DocTemplate::CloseAllDocuments() {
    // OnCloseDocument takes the document out of docs_, which would invalidate an iterator over the
    // list itself.
    auto copy = docs_;
    for (Document* d : copy) d->OnCloseDocument();
}

FrameWnd* DocTemplate::CreateNewFrame(Document* doc, FrameWnd*) {
    FrameWnd* frame = newFrame_ ? newFrame_() : nullptr;
    if (!frame) return nullptr;
    CreateContext ctx;
    ctx.document = doc;
    ctx.docTemplate = this;
    // The view factory is not called here; it travels in the context to LoadFrame.
    ctx.newView = newView_;
    Window* parent = WinApp::Get() && multi_ ? WinApp::Get()->MainWnd() : nullptr;
    uint32_t style =
        multi_ ? (WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE) : (WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE);
    if (!frame->LoadFrame(module_, resourceId_, style, parent, &ctx)) {
        // Auto-delete is switched on only after success, so a frame that failed to load has to be
        // deleted by hand. Later failures call Destroy instead.
        delete frame;
        return nullptr;
    }
    frame->SetAutoDelete(true);
    return frame;
}

void DocTemplate::InitialUpdateFrame(FrameWnd* frame, Document* doc, bool makeVisible) {
    if (frame) frame->InitialUpdateFrame(doc, makeVisible);
    if (makeVisible)
        if (auto* child = dynamic_cast<MDIChildWnd*>(frame)) child->MDIActivate();
}

Document* DocTemplate::OpenDocumentFile(const char16_t* path, bool makeVisible) {
    // A single-document template reuses its document and frame.
    if (!multi_ && !docs_.empty()) {
        Document* doc = docs_.front();
        // A cancelled prompt or a failed save leaves the current document in place and returns
        // null.
        if (!doc->SaveModified()) return nullptr;
        bool ok = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
        if (!ok) return nullptr;
        if (path)
            doc->SetPathName(path, true);
        else
            doc->SetTitle(GetDocString(DocString::DocName).empty() ? u"Untitled" : GetDocString(DocString::DocName));
        doc->UpdateAllViews(nullptr);
        return doc;
    }
    Document* doc = newDoc_ ? newDoc_() : nullptr;
    if (!doc) return nullptr;
    AddDocument(doc);
    // The frame is made before any content is loaded; its first update waits until the document is
    // filled and named.
    FrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (!path) {
        std::u16string name = GetDocString(DocString::DocName);
        if (name.empty()) name = u"Untitled";
        if (multi_) {
            // The counter goes up for each untitled document of this template, so with the name
            // "Report" the third one becomes "Report3". A failure in OnNewDocument does not give
            // the number back.
            std::string n = std::to_string(++untitled_);
            name += std::u16string(n.begin(), n.end());
        }
        doc->SetTitle(name);
        if (!doc->OnNewDocument()) {
            // The frame goes first, so that its views can leave the document while it still
            // exists. The document's destructor then removes it from the template's list.
            frame->Destroy();
            delete doc;
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(path)) {
            frame->Destroy();
            delete doc;
            return nullptr;
        }
        // The path is set only after a successful load, so a file that failed to open does not
        // enter the recent list.
        doc->SetPathName(path, true);
    }
    // The first frame becomes the main window when the application has none yet.
    if (!WinApp::Get() || !WinApp::Get()->MainWnd()) {
        if (WinApp* app = WinApp::Get()) app->SetMainWnd(frame);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

}  // namespace platform::gui
