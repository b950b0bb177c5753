/*
 * Puts up the program's messages, help and progress display, and keeps the switches that silence
 * some kinds of message. A message runs from ShowMessage through Present, which answers it
 * unasked, runs a modal dialog or writes it into the help window, and hides the progress window
 * meanwhile. Progress goes through BeginProgress, repeated StepProgress and EndProgress; these
 * nest, and only the outermost pair sets the range and closes the window. The help window appears
 * only after it has been allowed, and the main window is reached through the shell, which may be
 * null.
 */
#include "datamodel/UiServicesImpl.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/HelpDialog.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/loop.h"
#include "platform/file.h"
#include "platform/helpindex.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Whether the help window may show: process context state.
struct HelpWindowState {
    bool allowed = false;
};
HelpWindowState& HelpWindow() {
    static const char key = 0;
    return platform::ContextState<HelpWindowState>(&key);
}

constexpr int kWindowlessSpan = 333;   // no window before this
constexpr int kSoonDoneSpan = 3000;    // 25 % within this counts as soon done
constexpr int kCaptionInterval = 300;  // caption redrawn at most this often

// room counts the terminator and must be at least 1: a field of 128 takes 127 characters, and
// longer text is cut.
void CopyField(char16_t* field, size_t room, const WString& text) {
    const size_t n = std::min(static_cast<size_t>(text.GetLength()), room - 1);
    std::copy_n(text.c_str(), n, field);
    field[n] = 0;
}

// Whether the help index names an existing page for the request (the contents for a context without a topic).
bool HelpPageExists(const std::string& indexFile, uint32_t command, uintptr_t data) {
    std::string text;
    if (!platform::ReadWholeFile(indexFile, platform::kMaxHelpIndexBytes, &text, platform::Trust::Own)) return false;
    const std::optional<platform::HelpIndex> index = platform::ParseHelpIndex(text);
    if (!index) return false;
    const std::string& target =
        command == kHelpContext ? index->ForContext(data <= 0x7FFFFFFF ? uint32_t(data) : 0) : index->contents;
    // The part from '#' on names a place inside the page, not a file: a target of a.htm#top is
    // checked as a.htm, in the folder of the index.
    const std::filesystem::path page =
        std::filesystem::path(indexFile).parent_path() / target.substr(0, target.find('#'));
    std::error_code ec;
    return std::filesystem::is_regular_file(page, ec);
}

}  // namespace

// 0 means an unknown kind, and Present shows nothing for it. Kinds 4 and 6 share picture 214.
int MessagePicture(int kind) {
    static constexpr int kPictures[] = {218, 216, 217, 215, 214, 213, 214};
    return kind >= 0 && kind <= 6 ? kPictures[kind] : 0;
}

// ---- Help topics ----

int HelpContextOf(const void* helpReference) {
    if (!helpReference) return 0;
    // kHelpReferenceBytes are read whatever the text's length, so the caller's buffer must be that
    // large; no terminator is needed when digits fill it.
    char16_t text[kHelpReferenceBytes / 2];
    std::memcpy(text, helpReference, sizeof text);
    int64_t value = 0;
    for (size_t i = 0; i < std::size(text) && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Tested at each digit, so value cannot overflow its 64 bits. "220 x" gives 220, text
        // without a leading digit gives 0, and 2147483648 gives 0 too.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int>(value);
}

bool ShowHelpTopic(UiShell* shell, const WString& helpFile, uint32_t command, uintptr_t data) {
    WString path;
    GetHelpFolder(path);
    // The French help is not shipped.
    if (path.IsEmpty() || GetPrimaryLanguageId() == 12 || !shell) return false;
    const char16_t last = path.c_str()[path.GetLength() - 1];
    if (last != u'/' && last != u'\\') path += u'/';
    const WString folder = path;
    path += helpFile;
    if (shell->WinHelp(path, command, data)) return true;
    // A help command that shows nothing says why: no page for the topic (the index or its page is
    // missing), or nothing to show an existing page with; and where the pages are.
    if (GetUiServices()) {
        WString text;
        if (!HelpPageExists(path.ToUtf8(), command, data))
            text.FormatId(veltrix_texts::kTextHelpNoPage, helpFile.c_str(), int(command == kHelpContext ? data : 0),
                          folder.c_str());
        else
            text.FormatId(veltrix_texts::kTextHelpNotShown, folder.c_str());
        ShowError(text, false);
    }
    return false;
}

// ---- Construction ----

UiServicesImpl::UiServicesImpl(UiShell* shell) : shell_(shell) {}

UiServicesImpl::~UiServicesImpl() = default;

bool UiServicesImpl::HelpWindowAllowed() { return HelpWindow().allowed; }
void UiServicesImpl::SetHelpWindowAllowed(bool on) { HelpWindow().allowed = on; }

Window* UiServicesImpl::MainWindow() const { return shell_ ? shell_->GetMainWindow() : nullptr; }

// ---- Messages ----

int UiServicesImpl::ShowMessage(const WString& text, int kind, MessageOptions* options, const void* helpReference) {
    if (!platform::gui::OnWindowThread()) {
        int answer = 0;
        // The lambda refers to locals and to the caller's arguments, so it must have finished
        // before this returns; the second call then finds itself on the window thread.
        platform::gui::CallOnWindowThread([&] { answer = ShowMessage(text, kind, options, helpReference); });
        return answer;
    }
    // A switched-off question answers the caller's preset. The program's own two-button question
    // (no options) confirms deleting or discarding, so it is asked even then: answering it "yes"
    // unasked would throw data away.
    return Present(text, kind, options, helpReference, kind == kMessageQuestion && !options);
}

int UiServicesImpl::Present(const WString& text, int kind, MessageOptions* options, const void* helpReference,
                            bool alwaysAsk) {
    const int picture = MessagePicture(kind);
    if (picture == 0) return 0;
    // A switched-off kind returns the preset answer, or 1 without options, before anything on
    // screen changes. Kinds other than these three have no switch here.
    if (!alwaysAsk && ((kind == kMessageTip && !showTips_) || (kind == kMessageQuestion && !askQuestions_) ||
                       (kind == kMessageStatus && !showStatus_)))
        return options ? options->answer : 1;
    currentPicture_ = picture;
    // From here on each way out calls ShowProgressAfterMessage, or the progress window would stay
    // hidden.
    HideProgressForMessage();

    if (options) {
        HideHelpWindow();
        const intptr_t r = RunDialog(text, kind, options, helpReference);
        // Only buttons 1 to 3 overwrite the answer; any other result leaves the caller's preset.
        if (r >= 1 && r <= 3) options->answer = static_cast<int32_t>(r);
        currentPicture_ = kDefaultPicture;
        ShowProgressAfterMessage();
        return options->answer;
    }
    if (kind == kMessageQuestion) {
        // The program's own two-button question.
        MessageOptions local{};
        CopyField(local.button1, 128, LoadResString(veltrix_texts::kTextOk));
        CopyField(local.button2, 128, LoadResString(veltrix_texts::kTextCancel));
        HideHelpWindow();
        const intptr_t r = RunDialog(text, kind, &local, helpReference);
        if (r >= 1 && r <= 3) {
            ShowProgressAfterMessage();
            return static_cast<int>(r);
        }
    }
    // Reached by messages without options, and by a question whose dialog returned no button; 0
    // tells the caller that no button was chosen.
    ShowInHelpWindow(text, kind, 0, helpReference);
    ShowProgressAfterMessage();
    return 0;
}

int UiServicesImpl::ShowMessageById(unsigned textId, int kind, MessageOptions* options, const void* helpReference) {
    WString text;
    if (!text.LoadString(textId)) {
        if (!LanguageResources::Instance().GetLanguageModule()) return 0;
        // A text the module lacks (already reported): ask anyway, naming the text, rather than answer
        // for the user without a word.
        text.Format(u"text %u", textId);
    }
    return ShowMessage(text, kind, options, helpReference);
}

// Goes straight to Present to force the question, and so without ShowMessage's switch of thread:
// call it on the window thread.
bool UiServicesImpl::AskSaveChanges(const WString& text) {
    MessageOptions options{};
    CopyField(options.button1, 128, LoadResString(veltrix_texts::kTextOk));
    CopyField(options.button2, 128, LoadResString(veltrix_texts::kTextCancel));
    options.answer = 1;
    // Every caller confirms deleting or discarding something; a switched-off question kind must not
    // turn that into "yes" without asking, so this question is always shown.
    return Present(text, kMessageQuestion, &options, nullptr, true) == 1;
}

intptr_t UiServicesImpl::RunDialog(const WString& text, int kind, MessageOptions* options, const void* helpReference) {
    HelpDialog dialog(MainWindow());
    dialog.SetMessage(currentPicture_, text, kind, options, helpReference);
    // A count rather than a flag: the dialog runs a message loop, in which another dialog may open
    // and close.
    ++asking_;
    const intptr_t answer = dialog.Run();
    --asking_;
    return answer;
}

void UiServicesImpl::HideProgressForMessage() {
    if (progressWnd_) progressWnd_->HideForMessage();
}

void UiServicesImpl::ShowProgressAfterMessage() {
    if (progressWnd_) progressWnd_->ShowAfterMessage();
}

void ShowError(const WString& text, bool withButton) {
    UiServices* ui = GetUiServices();
    if (!ui) {
        platform::gui::MessageBox(nullptr, text.View(), u"An Error Has Occured", MB_ICONINFORMATION);
        return;
    }
    // Without options Present writes the text into the help window; with them it runs a dialog
    // with one OK button.
    if (!withButton) {
        ui->ShowMessage(text, kMessageError, nullptr, nullptr);
        return;
    }
    MessageOptions options{};
    CopyField(options.button1, 128, LoadResString(veltrix_texts::kTextOk));
    options.answer = 1;
    ui->ShowMessage(text, kMessageError, &options, nullptr);
}

// ---- Help window ----

HelpWindowFrameBase* UiServicesImpl::ShowHelpWindow(int command) {
    // Finds the help window, or makes it, and applies command; -1 asks for the frame without a
    // change to its visibility. Null comes back while the window is not allowed, without an MDI
    // main frame, when making it fails, or when it is to be hidden and does not exist.
    if (!HelpWindow().allowed || !shell_ || !shell_->GetMainWindow() || !shell_->IsMdiMainFrame()) return nullptr;
    if (HelpWindowFrameBase* frame = shell_->FindHelpFrame()) {
        // While the active child is maximized, an existing help window is neither shown nor hidden
        // here.
        if (command == -1 || shell_->IsActiveChildMaximized()) return frame;
        Window* w = frame->GetFrameWindow();
        if (!w) return frame;
        if (command == SW_SHOW) {
            if (Window* client = shell_->GetMdiClient()) {
                client->Send(kMdiRestoreMessage, WPARAM(w->Handle()), 0);
                client->Send(kMdiActivateMessage, WPARAM(w->Handle()), 0);
            }
        }
        w->Show(command);
        return frame;
    }
    if (command == SW_HIDE) return nullptr;  // hiding never makes the window
    shell_->OpenHelpDocument(LoadResString(veltrix_texts::kTextHelpTitle));
    HelpWindowFrameBase* frame = shell_->FindHelpFrame();
    if (!frame) return nullptr;
    frame->InitializeView();
    Window* w = frame->GetFrameWindow();
    if (w) w->ModifyStyleEx(0, WS_EX_TOOLWINDOW);
    if (!shell_->IsActiveChildMaximized()) {
        // PlaceHelpWindow calls this method again with -1; that returns at once, because the frame
        // exists by now.
        PlaceHelpWindow();
        if (w && command != -1) w->Show(command);
    }
    return frame;
}

void UiServicesImpl::RunBeside(const std::function<void()>& work) { platform::gui::RunBesideLoop(work, MainWindow()); }

int UiServicesImpl::HideHelpWindow() {
    if (!platform::gui::OnWindowThread()) {
        platform::gui::CallOnWindowThread([this] { HideHelpWindow(); });
        return 0;
    }
    ShowHelpWindow(SW_HIDE);
    return 0;
}

void UiServicesImpl::EnableHelpWindow() {
    // Set first, because ShowHelpWindow returns early without it. Hiding makes no window; a later
    // message can.
    HelpWindow().allowed = true;
    ShowHelpWindow(SW_HIDE);
}

void UiServicesImpl::ShowInHelpWindow(const WString& text, int kind, int value, const void* helpReference) {
    lastHelpText_ = text;
    if (HelpWindowFrameBase* frame = ShowHelpWindow(SW_SHOW)) {
        frame->ShowText(currentPicture_, text, kind, value, helpReference);
        // Sized to the new text.
        if (!shell_->IsActiveChildMaximized()) PlaceHelpWindow();
    }
}

void UiServicesImpl::ShowLastTip() {
    const WString text = lastHelpText_;  // ShowInHelpWindow stores it again
    ShowInHelpWindow(text, kMessageTip, 0, nullptr);
}

// At the bottom left of the workbook area (the MDI client, beside a docked experiment bar), as high as
// its text needs, and never larger than that area: every line of the message stays on screen.
void UiServicesImpl::PlaceHelpWindow() {
    HelpWindowFrameBase* frame = ShowHelpWindow(-1);
    Window* main = MainWindow();
    Window* w = frame ? frame->GetFrameWindow() : nullptr;
    if (!w || !main) return;
    Window* client = shell_->GetMdiClient();
    const Rect area = client ? client->GetClientRect() : main->GetClientRect();
    Size size = frame->WantedSize();
    const Rect now = w->GetWindowRect();
    if (size.cx <= 0 || size.cy <= 0) size = {now.Width(), now.Height()};
    size.cx = std::min(size.cx, area.Width());
    size.cy = std::min(size.cy, area.Height());
    // In an area 600 high from 0, a wanted height of 200 gives top 400; a wanted 800 is cut to 600
    // and gives top 0.
    const int top = std::max(area.top, area.bottom - size.cy);
    w->SetPos(nullptr, area.left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int UiServicesImpl::ShowHelp(const WString& helpFile, int context) {
    if (context == 0)
        ShowHelpTopic(shell_, helpFile, kHelpContents, 0);
    else
        ShowHelpTopic(shell_, helpFile, kHelpContext, static_cast<uintptr_t>(context));
    return 0;
}

// ---- Progress ----

int UiServicesImpl::BeginProgress(const WString& text, int low, int high, int* depth) {
    // A nested operation keeps the outer range, text and start time. The depth handed back is the
    // level before this call, 0 for the outermost.
    if (progressDepth_ == 0) {
        progressLow_ = low;
        progressHigh_ = high;
        progressTick_ = platform::TickCount();
        progressText_ = text;
    }
    if (depth) *depth = progressDepth_;
    ++progressDepth_;
    return 0;
}

// Returns -1 when the operation should stop, otherwise 0. Before the window exists progressTick_
// is the start time; afterwards it is the time of the last update.
int UiServicesImpl::StepProgress(int position, int pumpOnly) {
    const uint32_t now = platform::TickCount();
    if (!cursorSaved_) {
        savedCursor_ = platform::gui::SetCursor(Cursor::System(IDC_WAIT));
        cursorSaved_ = true;
    }
    const uint32_t elapsed = platform::TicksSince(progressTick_, now);
    if (progressWnd_) {
        // The window opens later than 333 ms after the start, so the first step after that with
        // pumpOnly 0 is already past the 300 ms limit and need not wait.
        if (!pumpOnly && elapsed >= uint32_t(kCaptionInterval)) {
            progressTick_ = now;
            // progressLow_ now serves as the last position shown, so the bar only moves forward;
            // the window got the true lower end when it was made.
            if (position > progressLow_) {
                progressWnd_->SetPos(position);
                progressLow_ = position;
            }
        }
        progressWnd_->PumpMessages();
        return progressWnd_->IsCancelled() ? -1 : 0;
    }
    if (elapsed <= uint32_t(kWindowlessSpan)) return 0;
    // Floating point: an empty range gives an infinity or no number, never a trap.
    const double percent = (double(position) - progressLow_) / (double(progressHigh_) - progressLow_) * 100.0;
    // With a range of 0 to 200 at 1000 ms, position 40 (20 %) opens the window and 60 (30 %) does
    // not; at 5000 ms 60 opens it, while 160 (80 %) is near enough to the end to go without. In an
    // empty range, a position at the lower end gives no number, the comparison fails and the
    // window opens.
    if (percent >= 25.0 && (elapsed <= uint32_t(kSoonDoneSpan) || percent >= 75.0)) return 0;
    HideHelpWindow();
    progressWnd_ = std::make_unique<CProgressWnd>(MainWindow());
    // A window that cannot be made returns -1, as a cancel does.
    if (!progressWnd_->BeginModalState(LoadResString(veltrix_texts::kTextWorking), true)) {
        progressWnd_.reset();
        return -1;
    }
    progressWnd_->SetRange(progressLow_, progressHigh_, 1);
    progressWnd_->SetText(progressText_);
    return 0;
}

int UiServicesImpl::EndProgress() {
    if (progressDepth_ > 0) --progressDepth_;
    if (progressDepth_ == 0) {
        // Only the outermost end gets here. Deleting the window also ends its modal state, which
        // gives the main window back.
        progressWnd_.reset();
        if (cursorSaved_) {
            platform::gui::SetCursor(savedCursor_);
            savedCursor_ = Cursor();
            cursorSaved_ = false;
        }
    }
    return 0;
}

// ---- Switches ----

namespace {}  // namespace

// Tags 1 to 3 must stay the same here and in Load, or stored switches are read into the wrong
// ones.
int UiServicesImpl::Save(TaggedFile* record) {
    if (!record) return -1;
    record->WriteBool(1, showTips_);
    record->WriteBool(2, askQuestions_);
    record->WriteBool(3, showStatus_);
    return record->GetFileError();
}

int UiServicesImpl::Load(TaggedFile* record) {
    if (!record) return -1;
    record->ReadBool(1, &showTips_);
    record->ReadBool(2, &askQuestions_);
    record->ReadBool(3, &showStatus_);
    if (!showTips_) HideHelpWindow();
    return record->GetFileError();
}
