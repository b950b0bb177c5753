// The journey driver: the program started in this process and driven as a person drives it.
#include "journeys/JourneyDriver.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <optional>
#include <thread>

#include "widgets/DataDropRecords.h"
#include "app/HelpWindow.h"
#include "app/MainFrame.h"
#include "app/ProgramParts.h"
#include "app/TarvoldApp.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/HelpDialog.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "platform/gui/controls.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/SetupStep.h"

namespace gui = platform::gui;
namespace fs = std::filesystem;

namespace journeys {

// A question left up while another program acts beside it: the thread doing what the other program does,
// and the button the person clicks once it is done.
struct JourneyDriver::Asking {
    uint32_t dialog = 0;                       // the question's window handle
    std::function<void(gui::Dialog&)> act;     // the person's answer
    std::function<void(uint32_t)> noteActed;   // records the program's tick of the answer
    std::function<void(uint32_t)> noteClosed;  // and of the dialog's end, whoever ended it
    // Checked on every idle pass while the question is up, even before the other thread has
    // finished. An empty one counts as met.
    std::function<bool()> until;
    // Set by the other thread and read by the dialog's loop, hence atomic. Once it is true the
    // other program's work is over and a join returns promptly.
    std::atomic<bool> done{false};
    std::thread other;
    // Made once the other program's work is done: `until` that never holds ends at a hang's bound.
    std::optional<testsupport::HangBound> bound;
    // Destroying a joinable thread would terminate the process. The join also keeps this object
    // alive for as long as the thread can still touch it through its raw pointer.
    ~Asking() {
        if (other.joinable()) other.join();
    }
};

// The "person" behind the window layer's common dialogs: answers from the driver's script, records what
// was offered.
class JourneyDriver::Dialogs : public gui::CommonDialogProvider {
public:
    explicit Dialogs(JourneyDriver& d) : d_(d) {}
    int MessageBox(const gui::MessageBoxRequest& request) override {
        // Without a scripted answer the person takes the first button the box's type offers, or OK
        // where the type lists none.
        const std::vector<int> buttons = gui::MessageBoxButtons(request.type);
        int answer = buttons.empty() ? gui::IDOK : buttons.front();
        // Scripted answers are used up in the order they were queued, whatever the box says, so an
        // unforeseen box takes the answer meant for a later one.
        if (!d_.layerAnswers_.empty()) {
            answer = d_.layerAnswers_.front();
            d_.layerAnswers_.pop_front();
        }
        d_.messages_.push_back({request.text, 0, answer});
        return answer;
    }
    bool FileDialog(const gui::FileDialogRequest& request, gui::FileDialogResult* result) override {
        // What the program asked for is recorded even when the dialog goes unanswered, so a
        // journey can check the title, filter and proposed name of a dialog that was cancelled.
        ShownFileDialog shown{
            request.save,       false, request.title, request.filter, request.initialDir, request.fileName,
            request.defaultExt, false};
        // A queued act wins over a queued file. It has to be handed over before the layer's own
        // dialog is called, since that call returns only with the dialog's result.
        if (!d_.layerFileActs_.empty()) {
            gui::testing::WhileLayerDialogUp(std::move(d_.layerFileActs_.front()));
            d_.layerFileActs_.pop_front();
            shown.answered = gui::DefaultCommonDialogProvider().FileDialog(request, result);
            d_.fileDialogs_.push_back(shown);
            return shown.answered;
        }
        // Each shown dialog takes one queued path. With the queue empty the result is left
        // untouched and false is returned, which the program sees as a cancelled dialog.
        if (!d_.files_.empty()) {
            result->paths = {d_.files_.front().u16string()};
            result->filterIndex = request.filterIndex;
            d_.files_.pop_front();
            shown.answered = true;
        }
        d_.fileDialogs_.push_back(shown);
        return shown.answered;
    }
    // Folder and colour dialogs are declined and leave no record.
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    // Answered from its own queue, separate from the chosen files. The output is sent to the
    // queued path as a file, so no printer is involved. In the record, `save` tells a real print
    // from a setup-only dialog, and `fileName` is the name the program proposed before it is
    // replaced.
    bool PrintDialog(const gui::PrintDialogRequest& request, gui::PrintSetup* setup) override {
        ShownFileDialog shown;
        shown.print = true;
        shown.save = !request.setupOnly;
        shown.fileName = setup->fileName;
        if (!d_.prints_.empty()) {
            setup->printToFile = true;
            setup->fileName = d_.prints_.front().u16string();
            d_.prints_.pop_front();
            shown.answered = true;
        }
        d_.fileDialogs_.push_back(shown);
        return shown.answered;
    }

private:
    JourneyDriver& d_;
};

// Tells whether a shown text could have come from a printf-style pattern, without knowing the
// values. For "%d of %d files" the pieces are "", " of " and " files". In "3 of 10 files" the
// second is found at 1, so the search goes on from 5, and the last fits since 13 characters are at
// least 5 + 6. The values themselves are not checked: "x of y files" matches too.
bool MatchesFormat(std::u16string_view pattern, std::u16string_view shown) {
    // The literal pieces between format directives appear in order; the first at the start, the last at
    // the end.
    std::vector<std::u16string> pieces{u""};
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            pieces.back() += pattern[i];
            continue;
        }
        // A doubled percent sign is literal text and stays in the current piece rather than
        // starting a new one.
        if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            pieces.back() += u'%';
            ++i;
            continue;
        }
        // Flags, width, precision and length, then the conversion letter.
        ++i;
        // Stops on the conversion letter, which the for loop's own increment then passes over: in
        // "%5.2f" the characters 5, . and 2 are skipped here and f by the loop.
        while (i < pattern.size() &&
               std::u16string_view(u"-+ #0123456789.lhLIw*").find(pattern[i]) != std::u16string_view::npos)
            ++i;
        // A directive at the very end leaves an empty last piece, which accepts any tail.
        pieces.emplace_back();
    }
    size_t at = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const std::u16string& piece = pieces[p];
        if (p == 0) {
            if (shown.substr(0, piece.size()) != piece) return false;
            at = piece.size();
            continue;
        }
        // The length check comes first for two reasons: it keeps the subtraction from wrapping,
        // and it keeps the last piece from reusing characters already matched. "ab%dba" therefore
        // rejects "aba", where 3 is less than 2 + 2.
        if (p + 1 == pieces.size()) {
            return shown.size() >= at + piece.size() && shown.substr(shown.size() - piece.size()) == piece;
        }
        // Taking the earliest place is enough, as it leaves the most text for the pieces that
        // follow.
        const size_t found = shown.find(piece, at);
        if (found == std::u16string_view::npos) return false;
        at = found + piece.size();
    }
    // Reached only when there was no directive, so just the start has been compared. The whole
    // text has to agree here, or a longer message beginning alike would pass.
    return pieces.size() > 1 || shown == pattern;
}

// The settings folder is made before the registry store is pointed at it. The providers and hooks
// set here are process-wide and refer to this object, so the destructor has to take each of them
// back.
JourneyDriver::JourneyDriver() : dialogs_(std::make_unique<Dialogs>(*this)) {
    fs::create_directories(SettingsFolder());
    platform::registry::SetStoreFolder(SettingsFolder());
    gui::SetCommonDialogProvider(dialogs_.get());
    gui::SetModalDialogHook([this](gui::Dialog& d) { OnModalDialog(d); });
    LanguageResources::Instance().SetSource(&languageSource_);
    // The desktop's opener (help pages) records instead of starting a browser.
    gui::SetHelpOpener([this](const std::string& path) {
        opened_.push_back(path);
        return true;
    });
}

// The order matters. A question still up is dropped first, which waits for its thread while the
// program still exists. The program then ends with the dialog hooks in place, so a dialog raised
// on the way out is still answered. Only after that are the hooks removed and the settings store
// released.
JourneyDriver::~JourneyDriver() {
    asking_.reset();
    End();
    gui::SetModalDialogHook(nullptr);
    gui::SetCommonDialogProvider(nullptr);
    gui::SetHelpOpener({});
    LanguageResources::Instance().SetSource(nullptr);
    devices_.Stop();
    platform::registry::SetStoreFolder({});
}

fs::path JourneyDriver::StageFolder() { return VX_JOURNEY_STAGE_DIR; }

// The environment variable overrides the source path built in at compile time.
fs::path JourneyDriver::ReferenceFolder() {
    const char* source = std::getenv("VX_SOURCE_DIR");
    return fs::path(source ? source : VX_JOURNEY_SOURCE_DIR) / "app" / "journeys" / "reference";
}

bool JourneyDriver::RunSetup(std::string* error) {
    return testsupport::CopyOfVeltrixSetup(StageFolder(), SettingsFolder(), RunFolder(), error);
}

bool JourneyDriver::StartDevices(const std::vector<std::string>& lines, std::string* error, DeviceClock clock) {
    testsupport::DevicesimOptions options;
    options.folder = Scratch() / "usblink";
    options.steppedClock = !clock.wall;
    if (clock.scsi) options.scsiFolder = Scratch() / "scsi";
    // Kept because Advance, WaitUntil and the program clock's Sleep choose by it whether to step
    // devicesim or to keep pace with real time.
    devicesStepped_ = options.steppedClock;
    options.settings = SettingsFolder();
    const std::string stage = StageFolder().string();
    for (std::string line : lines) {
        // Every occurrence in the line is replaced, not just the first. The line is a copy, so the
        // caller's script keeps its placeholders.
        for (size_t at; (at = line.find("$STAGE")) != std::string::npos;) line.replace(at, 6, stage);
        options.lines.push_back(line);
    }
    return devices_.Start(StageFolder() / "bin" / "devicesim", options, error);
}

void JourneyDriver::MarkStartedBefore() { RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER); }

void JourneyDriver::SetStartupDialog(bool ask, int action) { WriteAskValues(ask, action); }

bool JourneyDriver::Start(std::vector<std::u16string> arguments) {
    app_ = std::make_unique<CTarvoldApp>();
    app_->SetArguments(std::move(arguments));
    parts_ = std::make_unique<ProgramParts>(*app_);
    // Set before InitInstance so that End calls ExitInstance even for a start that failed halfway.
    started_ = true;
    if (!app_->InitInstance()) return false;
    // The program's loop runs the application's idle time and hands every key to the frames first
    // (accelerators); here the driver's loop passes do.
    gui::SetIdleHandler([this](long count) { return OnIdle(count); });
    // The check on `app_` covers a key that arrives when there is no program.
    gui::SetPreTranslateHandler([this](gui::Msg& m) { return app_ && app_->PreTranslateMessage(m); });
    // Startup moves on in idle time, so idle passes and message handling alternate until it
    // reports done. The 20 rounds are a bound: a true result means that InitInstance succeeded,
    // not that startup reached its last state.
    for (int i = 0; i < 20 && app_->startupState != kStartupDone; ++i) {
        app_->OnIdle(0);
        Pump();
    }
    return true;
}

// Runs a second program object beside the first, in the same process. If it declines to start, its
// exit status comes from ExitInstance. If it does start, the status is 0 and it is ended at once,
// so it never outlives this call.
bool JourneyDriver::StartSecondCopy(int* exitStatus) {
    CTarvoldApp second;
    ProgramParts parts(second);
    const bool went = second.InitInstance();
    const int status = went ? 0 : second.ExitInstance();
    if (exitStatus) *exitStatus = status;
    if (went) second.ExitInstance();
    // Both copies share this process's language module, which the second's end freed: the first (still
    // running, as in its own process) has it again.
    LanguageResources::Instance().Load(nullptr, u"");
    return went;
}

// Does nothing when no program exists, so a journey may call it before the destructor does. The
// handlers go first because they call into the program being taken down. The parts were built on a
// reference to the application and so are destroyed before it. The last pass handles messages left
// in the queue.
void JourneyDriver::End() {
    if (!app_) return;
    gui::SetIdleHandler(nullptr);
    gui::SetPreTranslateHandler(nullptr);
    if (started_) app_->ExitInstance();
    started_ = false;
    parts_.reset();
    app_.reset();
    gui::testing::RunUntilIdle();
}

CMainFrame* JourneyDriver::Frame() const { return app_ ? app_->GetMainFrame() : nullptr; }

DataManager* JourneyDriver::Dm() const { return DataManager::Get(); }

// Answers as a person opening the menu would see it. The menu's state is brought up to date by the
// messages sent here, so reading it without them could give the state of an earlier moment. An id
// that is not in the menu bar counts as not enabled.
bool JourneyDriver::MenuEnabled(uint32_t id) {
    CMainFrame* frame = Frame();
    if (!frame) return false;
    const gui::Menu bar = frame->GetMenu();
    frame->Send(gui::WM_INITMENU, bar.Handle());
    gui::Menu owner;
    int position = 0;
    if (!bar.FindCommand(id, &owner, &position)) return false;
    // Opening each popup on the way, as the person's clicks do, runs its update handlers.
    for (int i = 0; i < bar.GetMenuItemCount(); ++i) {
        gui::Menu sub = bar.GetSubMenu(i);
        if (!sub) continue;
        gui::Menu inner;
        int at = 0;
        if (!sub.FindCommand(id, &inner, &at)) continue;
        frame->Send(gui::WM_INITMENUPOPUP, sub.Handle(), gui::MAKELPARAM(i, 0));
        // A command in a nested popup needs that popup opened too. When it sits directly in the
        // top-level one, both handles are the same and a second message would only repeat the
        // first.
        if (inner.Handle() != sub.Handle()) frame->Send(gui::WM_INITMENUPOPUP, inner.Handle(), gui::MAKELPARAM(at, 0));
        break;
    }
    // Looked up again because the update handlers may have added, removed or moved items, which
    // would make the earlier position stale.
    if (!bar.FindCommand(id, &owner, &position)) return false;
    const uint32_t state = owner.GetMenuState(static_cast<uint32_t>(position), gui::MF_BYPOSITION);
    return state != gui::kMenuNoItem && !(state & gui::MF_GRAYED);
}

// Refuses a greyed or absent command and sends nothing, where Command sends the id without looking
// at the menu.
bool JourneyDriver::Menu(uint32_t id) {
    if (!MenuEnabled(id)) return false;
    Command(id);
    return true;
}

void JourneyDriver::Command(uint32_t id) {
    if (CMainFrame* frame = Frame()) frame->Send(gui::WM_COMMAND, id, 0);
    Pump();
}

// Only injects the input. Unlike Key and Type it does not run the loop afterwards, so the caller
// pumps when it needs the effect.
void JourneyDriver::Click(gui::Window* window, platform::Point client) {
    gui::testing::InjectMouse(window, gui::WM_MOUSEMOVE, client);
    gui::testing::InjectMouse(window, gui::WM_LBUTTONDOWN, client);
    gui::testing::InjectMouse(window, gui::WM_LBUTTONUP, client);
}

// The second press arrives as a double-click message in place of a button-down, the order in which
// a window receives a real double click.
void JourneyDriver::DoubleClick(gui::Window* window, platform::Point client) {
    Click(window, client);
    gui::testing::InjectMouse(window, gui::WM_LBUTTONDBLCLK, client);
    gui::testing::InjectMouse(window, gui::WM_LBUTTONUP, client);
}

void JourneyDriver::ClickControl(gui::Window* dialog, uint32_t controlId) {
    gui::Window* control = dialog ? dialog->GetDlgItem(controlId) : nullptr;
    if (!control) return;
    // The click is injected into the dialog, so the control's screen rectangle is turned into the
    // dialog's client coordinates. A control from 10 to 90 across is clicked at 50.
    const platform::Rect r = dialog->ScreenToClient(control->GetWindowRect());
    Click(dialog, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Works on list boxes and combo boxes, which use different messages for the same steps. The first
// line whose text is exactly equal is taken, and false means that no line was chosen.
bool JourneyDriver::SelectLine(gui::Window* dialog, uint32_t controlId, std::u16string_view text) {
    gui::Window* list = dialog ? dialog->GetDlgItem(controlId) : nullptr;
    if (!list) return false;
    const bool combo = list->GetClass().name == u"ComboBox";
    const int count = static_cast<int>(list->Send(combo ? gui::CB_GETCOUNT : gui::LB_GETCOUNT));
    for (int i = 0; i < count; ++i)
        if (gui::GetListText(list, i) == text) {
            // Setting the selection by message does not notify the owner, which is why the
            // notification is sent separately below.
            list->Send(combo ? gui::CB_SETCURSEL : gui::LB_SETCURSEL, static_cast<gui::WPARAM>(i));
            // The owner hears of the choice as it does of the person's.
            const uint32_t code = combo ? gui::CBN_SELCHANGE : gui::LBN_SELCHANGE;
            dialog->Send(gui::WM_COMMAND, gui::MAKEWPARAM(controlId, code), static_cast<gui::LPARAM>(list->Handle()));
            return true;
        }
    return false;
}

void JourneyDriver::Key(uint32_t vk) {
    gui::testing::InjectKey(vk, true);
    gui::testing::InjectKey(vk, false);
    Pump();
}

void JourneyDriver::KeyWith(uint32_t modifier, uint32_t vk) {
    gui::testing::InjectKey(modifier, true);
    gui::testing::InjectKey(vk, true);
    Pump();  // handled while the modifier is down, as the key-state query answers it then
    // The key is released before its modifier, so its release is still seen as part of the
    // combination.
    gui::testing::InjectKey(vk, false);
    gui::testing::InjectKey(modifier, false);
    Pump();
}

void JourneyDriver::Type(std::u16string_view text) {
    for (char16_t c : text) gui::testing::InjectChar(c);
    Pump();
}

// Plays the part of another program dragging a record onto a window. The returned effect is what
// the target accepted, or none when there is no target.
uint32_t JourneyDriver::Drop(const DataDropRecord& record, gui::Window* target, platform::Point client) {
    if (!target) return gui::DROPEFFECT_NONE;
    gui::DataSource source;
    source.CacheData(gui::RegisterClipboardFormat(kTarvoldTypeFormat), DataDropBlock(record));
    // The person moves over the target and lets go there.
    gui::SetDragDropHook([target, client] {
        gui::testing::InjectMouse(target, gui::WM_MOUSEMOVE, client);
        gui::testing::InjectMouse(target, gui::WM_LBUTTONUP, client);
    });
    const uint32_t effect = source.DoDragDrop(gui::DROPEFFECT_COPY | gui::DROPEFFECT_MOVE | gui::DROPEFFECT_LINK);
    // The hook holds the target's pointer, so it must not stay for a later drag.
    gui::SetDragDropHook(nullptr);
    Pump();
    return effect;
}

// Each queued answer serves one box, the first whose text matches the resource's pattern. Boxes
// may therefore come in another order than their answers were queued.
void JourneyDriver::AnswerMessage(unsigned textId, int button) { messageAnswers_.push_back({textId, button}); }

// Only sets up what happens during the question. The button still comes from AnswerMessage, or is
// the default one if none was queued.
void JourneyDriver::WhileAsking(unsigned textId, std::function<void()> meanwhile, std::function<bool()> until) {
    messageActions_.push_back({textId, std::move(meanwhile), std::move(until)});
}

// Called on each idle pass to keep a history of what the help window showed. A window that is
// hidden or still waiting to be painted is skipped, since its picture would not yet belong to its
// text. The same text twice in a row is recorded once.
void JourneyDriver::NoteHelpWindow() {
    CMainFrame* frame = Frame();
    HelpWindowFrame* help = frame ? FindHelpWindowFrame(*frame) : nullptr;
    HelpWindowView* view = help ? help->GetView() : nullptr;
    if (!view || !help->IsVisible() || view->HasUpdate()) return;
    std::u16string text = view->text.ToU16();
    if (!helpPictures_.empty() && helpPictures_.back().text == text) return;
    const gui::Bitmap picture = view->GetBackingImage();
    // Pixels are folded in row by row with an exclusive-or and a multiplication, so both their
    // values and their order affect the digest. Equal pictures give equal digests without keeping
    // the bitmaps.
    uint64_t digest = 14695981039346656037ull;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) digest = (digest ^ picture.GetPixel(x, y)) * 1099511628211ull;
    helpPictures_.push_back({std::move(text), digest});
}

// Runs the program's idle work, then looks after a question that was left up. It runs inside the
// dialog's own loop, which is how a question can be answered while it blocks the program.
// Returning true asks for another pass.
bool JourneyDriver::OnIdle(long count) {
    NoteHelpWindow();
    const bool more = app_ && app_->OnIdle(count);
    if (!asking_) return more;
    auto* question = dynamic_cast<gui::Dialog*>(gui::Window::FromHandle(asking_->dialog));
    if (!question || question->IsEnded()) {
        // The program ended the dialog itself: nobody answers it; the other program's work is let finish.
        if (asking_->noteClosed) {
            // Cleared after the call so that later passes, while the thread is still working, do
            // not overwrite the tick at which the dialog ended.
            asking_->noteClosed(gui::LoopTick());
            asking_->noteClosed = nullptr;
        }
        // Before the thread is done, dropping the question would block the loop in the join, so it
        // is kept for a later pass.
        if (asking_->done) asking_.reset();
        return more;
    }
    // Looked at in the dialog's loop whenever it idles.
    const bool ready = !asking_->until || asking_->until();
    if (!asking_->done) return more;
    if (!ready) {
        // The bound starts here rather than when the question appeared, so long work by the other
        // thread does not use it up.
        if (!asking_->bound) asking_->bound.emplace();
        if (!asking_->bound->Passed()) {
            // Not yet: the loop looks at what arrives and comes back here.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        // What it waited for never came: the journey fails by name, and the question is answered so that
        // the loop ends.
        ADD_FAILURE() << testsupport::WaitedInVain("the state the question waited for before its answer",
                                                   testsupport::kHangBoundMs, asking_->bound->Chance());
    }
    // Taken out of the member before answering. The answer can bring up another dialog at once,
    // and OnModalDialog leaves one up only while `asking_` is empty.
    std::unique_ptr<Asking> asking = std::move(asking_);
    asking->other.join();
    // The person reads the question for a moment and answers it.
    clock_.Advance(kStepMs);
    if (asking->noteActed) asking->noteActed(gui::LoopTick());
    if (asking->noteClosed) asking->noteClosed(gui::LoopTick());
    asking->act(*question);
    return true;
}

// Returns at once with the dialog still open. Callers check first that no other question is being
// held. `work` runs on its own thread, while `until`, `act` and the tick notes run on the loop's
// thread from OnIdle.
void JourneyDriver::LeaveUp(gui::Dialog& dialog, std::function<void()> work, std::function<bool()> until,
                            std::function<void(gui::Dialog&)> act, uint32_t* closedAt) {
    // The dialog stays up, its loop running, while the other program acts; the idle time answers it once
    // that is done. The thread wakes the loop when it ends.
    auto asking = std::make_unique<Asking>();
    asking->dialog = dialog.Handle();
    asking->act = std::move(act);
    if (closedAt) asking->noteClosed = [closedAt](uint32_t tick) { *closedAt = tick; };
    asking->until = std::move(until);
    Asking* raw = asking.get();
    // Started once the fields it reads are filled in. The raw pointer stays valid because the
    // destructor joins the thread.
    asking->other = std::thread([raw, work = std::move(work)] {
        work();
        // Set before the message is posted, so the loop it wakes finds the work finished.
        raw->done = true;
        gui::PostMessage(raw->dialog, gui::WM_NULL, 0, 0);
    });
    asking_ = std::move(asking);
}

void JourneyDriver::UseLayerFileDialog(std::function<void()> act) { layerFileActs_.push_back(std::move(act)); }

void JourneyDriver::ChooseFile(const fs::path& path) { files_.push_back(path); }

void JourneyDriver::PrintToFile(const fs::path& pdf) { prints_.push_back(pdf); }

void JourneyDriver::AnswerLayerBox(int button) { layerAnswers_.push_back(button); }

// Called for each modal dialog that comes up. A message box is settled from the queued answers
// alone. Other dialogs go first to the queued waits, then to the handlers, and whatever remains is
// cancelled. Entries are used up as they match, so a dialog shown twice needs two of them.
void JourneyDriver::OnModalDialog(gui::Dialog& dialog) {
    dialogsShown_.push_back(typeid(dialog).name());
    if (auto* box = dynamic_cast<HelpDialog*>(&dialog)) {
        int answer = 1;
        for (auto it = messageAnswers_.begin(); it != messageAnswers_.end(); ++it)
            if (MatchesFormat(LoadResString(it->first).ToU16(), box->Message().ToU16())) {
                answer = it->second;
                messageAnswers_.erase(it);
                break;
            }
        // Recorded before it is answered, with 0 as the answer's tick, so the journey can find the
        // question while it is still up.
        messages_.push_back({box->Message().ToU16(), box->Picture(), answer, gui::LoopTick(), 0});
        for (auto it = messageActions_.begin(); it != messageActions_.end(); ++it)
            if (MatchesFormat(LoadResString(it->textId).ToU16(), box->Message().ToU16()) && !asking_) {
                // The person clicks the answer's button at its place.
                const uint32_t button = answer == kPressEnter    ? 1u
                                        : answer == kPressEscape ? dialog.GetCancelID()
                                                                 : uint32_t(answer);
                // An index rather than a pointer, since more messages may be recorded before this
                // one is answered.
                const size_t message = messages_.size() - 1;
                LeaveUp(
                    dialog, std::move(it->work), std::move(it->until),
                    [button](gui::Dialog& d) { ClickControl(&d, button); }, nullptr);
                // Possible only after LeaveUp, which creates `asking_`. No pass of the loop comes
                // in between, so the note is in place before the question can be answered.
                asking_->noteActed = [this, message](uint32_t tick) { messages_[message].answeredAt = tick; };
                messageActions_.erase(it);
                return;
            }
        messages_.back().answeredAt = gui::LoopTick();
        if (answer == kPressEnter || answer == kPressEscape) {
            // The person has let go of any modifier of the key that brought the question up, then
            // presses Enter or Esc: the dialog's loop takes it to the button it stands for.
            for (uint32_t held : {gui::VK_CONTROL, gui::VK_SHIFT, gui::VK_MENU})
                if (gui::GetKeyState(held) < 0) gui::testing::InjectKey(held, false);
            const uint32_t key = answer == kPressEnter ? gui::VK_RETURN : gui::VK_ESCAPE;
            gui::testing::InjectKey(key, true);
            gui::testing::InjectKey(key, false);
            // The keys are only queued so far; the dialog ends when its loop handles them, so
            // EndDialog must not be called here.
            return;
        }
        if (!dialog.IsEnded()) dialog.EndDialog(answer);
        return;
    }
    for (auto it = dialogWaits_.begin(); it != dialogWaits_.end() && !asking_; ++it)
        if (it->matches(dialog)) {
            if (it->shownAt) *it->shownAt = gui::LoopTick();
            // Moved out before the entry is erased, as its functions are still needed to leave the
            // dialog up.
            DialogWait wait = std::move(*it);
            dialogWaits_.erase(it);
            LeaveUp(dialog, std::move(wait.work), std::move(wait.until), std::move(wait.act), wait.closedAt);
            return;
        }
    for (auto it = dialogHandlers_.begin(); it != dialogHandlers_.end(); ++it) {
        Handler handler = *it;
        // A handler that returns false has declined this dialog and stays queued for a later one.
        // The first that accepts is removed.
        if (!handler.act(dialog)) continue;
        dialogHandlers_.erase(it);
        return;
    }
    // Nobody expected it: it is cancelled rather than left waiting, and named in the journey's findings.
    unexpected_.push_back(typeid(dialog).name());
    if (!dialog.IsEnded()) dialog.EndDialog(gui::IDCANCEL);
}

void JourneyDriver::Pump() { gui::testing::RunUntilIdle(); }

void JourneyDriver::FollowRealTime(std::chrono::steady_clock::time_point* last) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = std::chrono::steady_clock::now();
    // Only whole milliseconds are taken, and `last` moves on by just that much, so the rest is
    // carried over. After 1.7 ms the program's clock gets 1 and the remaining 0.7 counts towards
    // the next call.
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last);
    *last += real;
    gui::testing::RunFor(uint32_t(real.count()));
}

// A sleep on a thread other than the window's also moves a stepped devicesim on by the same time,
// so a thread waiting for data does not sleep past its sender.
void JourneyDriver::ProgramClock::Sleep(uint32_t ms) {
    Advance(ms);
    if (!gui::OnWindowThread() && driver_.devices_.Running() && driver_.devicesStepped_) driver_.devices_.Step(ms);
}

// Moves the program's time on by `ms`. How it does so depends on devicesim's clock: on the wall
// clock this call really takes that long, otherwise it runs as fast as the program can.
void JourneyDriver::Advance(uint32_t ms) {
    if (devices_.Running() && !devicesStepped_) {
        // devicesim keeps real time: the program's clock may not run ahead of what its boxes sent.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto last = std::chrono::steady_clock::now(); last < end;) FollowRealTime(&last);
        Pump();
        return;
    }
    for (uint32_t done = 0; done < ms; done += kStepMs) {
        // The last slice is whatever remains: with a step of 10, 25 ms are run as 10, 10 and 5.
        const uint32_t step = std::min(kStepMs, ms - done);
        // devicesim goes first in each slice, so what it sends is on its way before the program's
        // timers for the same slice run.
        if (devices_.Running() && devicesStepped_) devices_.Step(step);
        gui::testing::RunFor(step);
    }
    Pump();
}

::testing::AssertionResult JourneyDriver::WaitUntil(const std::function<bool()>& done, uint32_t boundMs) {
    auto last = std::chrono::steady_clock::now();
    return testsupport::WaitForStepping(
        "the state the journey waits for", done,
        [&] {
            // devicesim's data reaches the program's reader threads in real time; the program's own timers
            // move on its clock meanwhile (with devicesim on the wall clock, as fast as real time only).
            if (devices_.Running() && !devicesStepped_) {
                FollowRealTime(&last);
                return;
            }
            // Here the program's clock may run ahead of real time: each round gives it 5 ms, then
            // leaves the reader threads a real millisecond to deliver.
            gui::testing::RunFor(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        boundMs);
}

bool JourneyDriver::Asked(unsigned textId) const { return FindMessage(textId) != nullptr; }

// Gives the earliest recorded message that fits the text, or null. When the same question came up
// more than once, the later ones are not reached through here.
const ShownMessage* JourneyDriver::FindMessage(unsigned textId) const {
    const std::u16string pattern = LoadResString(textId).ToU16();
    // A text that loads as empty counts as not found; otherwise it would match a message without
    // text.
    if (pattern.empty()) return nullptr;
    for (const ShownMessage& m : messages_)
        if (MatchesFormat(pattern, m.text)) return &m;
    return nullptr;
}

// Gives an empty text when there is no frame, help window or view, so callers cannot tell a
// missing window from an empty one.
std::u16string JourneyDriver::HelpWindowText() const {
    CMainFrame* frame = Frame();
    HelpWindowFrame* help = frame ? FindHelpWindowFrame(*frame) : nullptr;
    HelpWindowView* view = help ? help->GetView() : nullptr;
    return view ? view->text.ToU16() : std::u16string();
}

bool JourneyDriver::HelpWindowShows(unsigned textId) const {
    const std::u16string pattern = LoadResString(textId).ToU16();
    return !pattern.empty() && MatchesFormat(pattern, HelpWindowText());
}

fs::path JourneyDriver::PngFile(const std::string& name) const {
    const char* folder = std::getenv("VX_JOURNEY_PNG_DIR");
    return fs::path(folder ? folder : Scratch().string()) / (name + ".png");
}

fs::path JourneyDriver::SavePng(const gui::Window* window, const std::string& name) {
    const fs::path out = PngFile(name);
    gui::testing::SaveWindowPng(window, out.string());
    return out;
}

// A missing window counts as entirely different, so a comparison with it fails rather than passes.
double JourneyDriver::DifferenceFromReference(const gui::Window* window, const std::string& name) {
    return window ? DifferenceFromReference(window->Capture(), name) : 1.0;
}

// Gives the share of differing pixels, from 0.0 for none to 1.0 for all. The shot is saved before
// anything is compared, so the picture is there to look at even when the reference cannot be read.
// A missing picture or a different size gives 1.0.
double JourneyDriver::DifferenceFromReference(const gui::Bitmap& shot, const std::string& name) {
    gui::testing::SaveBitmapPng(shot, PngFile(name).string());
    const gui::Bitmap reference = gui::testing::ReadPng((ReferenceFolder() / (name + ".png")).string());
    if (shot.IsNull() || reference.IsNull() || shot.Width() != reference.Width() || shot.Height() != reference.Height())
        return 1.0;
    int64_t differing = 0;
    // Small differences in shade, such as those of smoothed text edges, are let through: a pixel
    // differs only if one of its colour channels is more than 64 away. 200 against 136 is still
    // alike, 200 against 135 is not.
    auto apart = [](gui::COLORREF a, gui::COLORREF b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 64) return true;
        return false;
    };
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) differing += apart(shot.GetPixel(x, y), reference.GetPixel(x, y));
    // With 50 differing pixels in a picture of 100 by 50 the result is 50 / 5000, or 0.01.
    return double(differing) / (double(shot.Width()) * double(shot.Height()));
}

void JourneyDriver::KeepCopy(const fs::path& file) {
    const char* folder = std::getenv("VX_JOURNEY_PNG_DIR");
    std::error_code ec;
    // Copies only when the picture folder is set. The error code form does not throw, so a copy
    // that fails leaves the journey's result as it was.
    if (folder) fs::copy_file(file, fs::path(folder) / file.filename(), fs::copy_options::overwrite_existing, ec);
}

}  // namespace journeys
