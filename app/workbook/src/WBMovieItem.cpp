// The movie item: opening the movie (and looking for it beside the experiment file), the record, the
// controller's clicks and keys, the tick that drives the linked items' time, links, the movie commands
// with their states, and the placeholder shown without a movie.
#include "app/WBMovieItem.h"

#include <algorithm>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/ShellHooks.h"
#include "platform/clock.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"
#include "platform/gui/movie.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;
using platform::Rect;

namespace {

// The factory sits in a function-local static, so it is built on first use and SetPlayerFactory
// can assign through the returned reference. It starts empty, which means the built-in backend is
// used.
WBMovieItem::PlayerFactory& Players() {
    static WBMovieItem::PlayerFactory factory;
    return factory;
}

// An installed factory takes precedence and its result is final: when it returns null, the
// built-in backend is not tried.
std::unique_ptr<gui::MovieBackend> MakePlayer() {
    if (Players()) return Players()();
    return gui::QtMoviesAvailable() ? gui::MakeQtMovieBackend() : nullptr;
}

// The last element of a stored path, split at either separator.
WString LastName(const WString& path) {
    // Both separators count because a stored path may come from another platform:
    // "C:\data/clip.mov" gives "clip.mov". A path ending in a separator gives an empty name, which
    // Load refuses to look up.
    const std::u16string_view v = path.View();
    const size_t cut = v.find_last_of(u"\\/");
    return WString(cut == std::u16string_view::npos ? v : v.substr(cut + 1));
}

// The folder of the experiment file the data manager has open (empty when none).
std::u16string ExperimentFolder() {
    DataManager* dm = DataManager::Get();
    if (!dm) return {};
    const std::u16string_view v = dm->GetExperimentPath().View();
    const size_t cut = v.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? std::u16string() : std::u16string(v.substr(0, cut));
}

}  // namespace

void WBMovieItem::SetPlayerFactory(PlayerFactory factory) { Players() = std::move(factory); }

// With a factory installed the only test is to build a backend and discard it, so each call has
// the cost and side effects of creating one.
bool WBMovieItem::PlayerAvailable() {
    if (Players()) return Players()() != nullptr;
    return gui::QtMoviesAvailable();
}

// A null rectangle becomes an empty one. The item remains usable without a movie: the other
// methods test movie for null, and Paint draws a placeholder instead.
WBMovieItem::WBMovieItem(DisplayContainer* window, const Rect* r, const WString& path)
    : WorkbookItem(window, r ? *r : Rect{}) {
    kind = kMovieItemKind;
    playerAvailable = PlayerAvailable();
    if (!playerAvailable) {
        // Without a player there is no natural movie size to take over, so the item keeps its
        // top-left corner and gets the fixed placeholder size.
        rect = {rect.left, rect.top, rect.left + kPlaceholderWidth, rect.top + kPlaceholderHeight};
        movieHeight = kPlaceholderHeight;
    }
    // The path is kept even when nothing is opened, because Paint shows it and Save writes it.
    moviePath = path;
    if (!path.IsEmpty() && playerAvailable) OpenMovie(path, rect);
}

WBMovieItem::~WBMovieItem() {
    if (movie) movie->Stop();
    movie.reset();
    linkedItems.clear();
    pendingLinkIds.clear();
}

// The item's rectangle is the picture box plus, when the controller is shown, the controller's
// height below it. Without a movie the current rectangle is returned unchanged.
Rect WBMovieItem::ControllerBounds() const {
    if (!movie) return rect;
    const Rect box = movie->GetBox();
    return {box.left, box.top, box.right, box.bottom + (controllerVisible ? gui::Movie::kControllerHeight : 0)};
}

// Any earlier movie is dropped first, so a failed open leaves movie null and takes movieHeight
// from the given rectangle. On success only the top-left corner of r counts; the size is the
// movie's own.
bool WBMovieItem::OpenMovie(const WString& path, const Rect& r) {
    movie.reset();
    auto m = std::make_unique<gui::Movie>(MakePlayer());
    // The port opens local regular files only.
    if (!m->Open(path.ToUtf8())) {
        movieHeight = r.bottom - r.top;
        return false;
    }
    const Rect natural = m->GetBox();
    movieHeight = natural.Height();
    m->SetBox({r.left, r.top, r.left + natural.Width(), r.top + natural.Height()});
    m->SetControllerVisible(controllerVisible);
    movie = std::move(m);
    // Callers pass rect itself as r, so rect may be assigned only once r is no longer needed.
    rect = ControllerBounds();
    return true;
}

// The player counts time in units of its time scale: a time of 1500 at a scale of 600 is 2.5. The
// casts come before the division to keep the fraction.
double WBMovieItem::MovieTime() const { return movie ? double(movie->GetTime()) / double(movie->TimeScale()) : 0.0; }

// ---- The record ----

int WBMovieItem::Save(TaggedFile& record) {
    record.WriteString(kTagPath, moviePath);
    record.WriteString(kTagFileName, LastName(moviePath));
    // Links are stored as item ids under one repeated tag, since pointers mean nothing in a file.
    // Load reads them back by occurrence number.
    for (WorkbookItem* item : linkedItems) record.WriteInt(kTagLinkedId, item->id);
    record.WriteDouble(kTagOffset, timeOffset);
    record.WriteBool(kTagAutoPlay, autoPlay);
    record.WriteBool(kTagController, controllerVisible);
    return record.GetError();
}

// Only an unreadable path makes loading fail. The remaining fields are optional and keep their
// present values when absent. Links are merely collected as ids here; ResolveLinks turns them into
// items once those can be found in the container.
int WBMovieItem::Load(TaggedFile& record, int) {
    const int error = record.ReadString(kTagPath, moviePath);
    if (error != 0) return error;
    // Without a player the movie is not opened, but its links, offset and flags are still read, so
    // that the next save writes them back as they were.
    if (playerAvailable && !OpenMovie(moviePath, rect)) {
        WString name;
        if (record.ReadString(kTagFileName, name) != 0 || name.IsEmpty()) name = moviePath;
        // A missing file name is tolerated, so its read error must not stay in the record.
        record.SetError(0);
        // Only the stored name's last element is looked for beside the experiment file.
        const WString last = LastName(name);
        const std::u16string folder = ExperimentFolder();
        // The names "." and ".." denote folders, not a file to open.
        if (!folder.empty() && !last.IsEmpty() && last.View() != u"." && last.View() != u"..") {
            moviePath = WString(folder + u"/" + std::u16string(last.View()));
            OpenMovie(moviePath, rect);
        }
    }
    pendingLinkIds.clear();
    // Occurrences count from 1, and the first failed read marks the end of the list. That expected
    // failure is why the error is cleared after the loop.
    for (int occurrence = 1;; ++occurrence) {
        int32_t id = 0;
        if (record.ReadInt(kTagLinkedId, &id, occurrence) != 0) break;
        pendingLinkIds.push_back(id);
    }
    record.SetError(0);
    double offset = 0;
    if (record.ReadDouble(kTagOffset, &offset) == 0) timeOffset = offset;
    bool flag = false;
    if (record.ReadBool(kTagAutoPlay, &flag) == 0) autoPlay = flag;
    if (record.ReadBool(kTagController, &flag) == 0) controllerVisible = flag;
    record.SetError(0);
    // The movie was opened with the controller flag as it stood before the record's flag was read,
    // so the flag and the bounds are applied again.
    if (movie) {
        movie->SetControllerVisible(controllerVisible);
        rect = ControllerBounds();
    }
    if (!controllerVisible) rect.bottom = rect.top + movieHeight - 1;
    return 0;
}

// ---- Slots ----

void WBMovieItem::OnResized() {
    rect.bottom = rect.top + movieHeight - 1;
    if (movie) {
        const Rect box = movie->GetBox();
        movie->SetBox({rect.left, rect.top, rect.left + box.Width(), rect.top + movieHeight});
        rect = ControllerBounds();
        if (!controllerVisible) rect.bottom = rect.top + movieHeight - 1;
    }
}

void WBMovieItem::Paint(const Rect&) {
    if (!container || !container->IsWindow()) return;
    gui::DeviceContext dc = container->GetDC();
    if (movie) {
        movie->Draw(dc);
    } else {
        dc.FillRect(rect, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
        dc.FrameRect(rect, gui::Brush::CreateSolid(gui::RGB(0, 0, 0)));
        WString text = playerAvailable ? LoadResString(veltrix_texts::kTextMovieNotOpened)
                                       : LoadResString(veltrix_texts::kTextMoviePlayerMissing);
        text += u"\r";
        text += moviePath;
        gui::Font font;
        if (GetAppearanceManager().GetFont(8, &font) == 0 && !font.IsNull()) dc.SelectFont(font);
        dc.SetBkMode(gui::TRANSPARENT);
        dc.SetTextColor(gui::RGB(0, 0, 0));
        Rect inner{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
        // DT_NOPREFIX keeps an ampersand in the path from being drawn as an underline.
        dc.DrawText(text.View(), &inner, gui::DT_WORDBREAK | gui::DT_EDITCONTROL | gui::DT_NOPREFIX);
    }
    for (WorkbookItem* item : linkedItems) container->DrawConnector(this, item);
}

bool WBMovieItem::OnButtonDown(MouseEvent& event) {
    if (!movie) return true;
    // With the controller shown, the movie interprets the click itself. Without it, a click
    // anywhere on the item toggles between stop and normal-speed play.
    if (controllerVisible) {
        movie->MouseDown({event.x, event.y});
    } else if (movie->IsPlaying()) {
        movie->Stop();
    } else {
        movie->Play(1.0);
    }
    return true;
}

void WBMovieItem::OnMouseMove(MouseEvent&) { gui::SetCursor(gui::Cursor::System(gui::IDC_ARROW)); }

void WBMovieItem::OnKeyDown(KeyEvent& event) {
    if (movie) movie->Key(uint32_t(event.virtualKey));
}

// Puts the item under time control on first use, so SetTimeControlled is called only on a change
// of state. Times before the data's start are clamped: movie time 2 with offset 5 gives -3, which
// becomes 0.
void WBMovieItem::Drive(WorkbookItem* item, double dataTime) {
    if (!item->timeControlled) {
        item->timeControlled = 1;
        item->SetTimeControlled(true);
    }
    item->controlTime = dataTime < 0 ? 0 : dataTime;
    item->SetTime(item->controlTime);
}

void WBMovieItem::Tick() {
    if (!movie || !shown) return;
    // The movie gets its idle time even with nothing linked, and before the time is read, so
    // linked items follow the position it has just reached.
    movie->Idle();
    if (linkedItems.empty()) return;
    const double t = MovieTime();
    // Linked items are updated only when the movie time has changed, so a paused movie does not
    // set them again on each tick.
    if (t == lastMovieTime) return;
    for (WorkbookItem* item : linkedItems) Drive(item, t - timeOffset);
    lastMovieTime = t;
}

void WBMovieItem::SetActive(bool active) {
    // Deactivation leaves shown alone, so the tick goes on for an item that is visible but not
    // active; SetVisible(false) clears it.
    if (active) shown = true;
}

void WBMovieItem::SetVisible(bool on) {
    shown = on;
    if (!movie) return;
    if (on) {
        // Auto play starts from the beginning each time the item is shown, not from where it was
        // stopped.
        if (autoPlay) {
            movie->GoToTime(0);
            movie->Play(1.0);
        }
    } else {
        movie->Stop();
    }
}

int WBMovieItem::ShowButtonMenu(platform::Point& screenPoint) {
    if (!container || !container->layoutMode) return 0;
    gui::Menu menu = gui::Menu::Load(LanguageResources::Instance().GetLanguageModule(), kMovieMenu);
    if (!menu) return 0;
    gui::Window* owner = container->GetChildFrame();
    gui::TrackPopupMenu(menu.GetSubMenu(0), gui::TPM_LEFTBUTTON, screenPoint.x, screenPoint.y,
                        owner ? owner : static_cast<gui::Window*>(container));
    return 0;
}

bool WBMovieItem::IsLinkedTo(WorkbookItem* other) {
    return std::find(linkedItems.begin(), linkedItems.end(), other) != linkedItems.end();
}

bool WBMovieItem::Unlink(WorkbookItem* other) {
    linkedItems.erase(std::remove(linkedItems.begin(), linkedItems.end(), other), linkedItems.end());
    if (other && other->timeControlled) {
        other->timeControlled = 0;
        other->SetTimeControlled(false);
    }
    return true;
}

// Turns the ids collected by Load into items, which start at time 0. Ids without a matching item
// are dropped, and the list is emptied so that a second call does nothing.
void WBMovieItem::ResolveLinks() {
    for (int linkedId : pendingLinkIds) {
        WorkbookItem* item = container ? container->FindItemById(linkedId) : nullptr;
        if (!item) continue;
        if (!item->timeControlled) {
            item->timeControlled = 1;
            item->SetTimeControlled(true);
        }
        item->controlTime = 0;
        item->SetTime(0);
        linkedItems.push_back(item);
    }
    pendingLinkIds.clear();
}

// Null and already linked items are ignored. The first link fixes the offset and later ones share
// it: if the first is made at movie time 12.5, that item starts at 0, and one linked when the tick
// has reached 20 starts at 7.5.
void WBMovieItem::Link(WorkbookItem* item) {
    if (!item || IsLinkedTo(item)) return;
    // The frame now shown becomes data time 0: the movie's own time, since the tick only follows it
    // while something is linked.
    if (linkedItems.empty()) {
        if (movie) lastMovieTime = MovieTime();
        timeOffset = lastMovieTime;
    }
    linkedItems.push_back(item);
    Drive(item, lastMovieTime - timeOffset);
}

void WBMovieItem::UnlinkAll() {
    // Unlink erases from linkedItems, so the loop must run over a copy.
    const std::vector<WorkbookItem*> items = linkedItems;
    for (WorkbookItem* item : items) Unlink(item);
}

void WBMovieItem::OnMovieCommand(int command) {
    switch (command) {
        case kMovieLinkDisplays:
            if (container) container->BeginMovieLink(this);
            break;
        case kMovieLinkAll:
            // Emptying the list first makes the next Link call take a new offset from the frame
            // now shown.
            UnlinkAll();
            if (container) container->LinkMovieToAll(this);
            DisplayContainer::MarkChanged();
            break;
        case kMovieUnlinkAll:
            // The list has to be tested before UnlinkAll empties it; with no links the document is
            // not marked as changed.
            if (!linkedItems.empty()) DisplayContainer::MarkChanged();
            UnlinkAll();
            break;
        case kMovieSynchronise: {
            DataManager* dm = DataManager::Get();
            ToolWindowDialogs* dialogs = dm ? dm->GetToolWindows() : nullptr;
            double value = 0;
            if (dialogs && dialogs->SyncMovieTime(value) && value >= 0) {
                // The value entered is the data time belonging to the current frame: at movie time
                // 12 a value of 5 gives offset 7, and 12 - 7 is 5 again. Setting lastMovieTime to
                // -1 makes the next tick see a difference and update the items even if the movie
                // is paused.
                timeOffset = lastMovieTime - value;
                lastMovieTime = -1;
                DisplayContainer::MarkChanged();
            }
            break;
        }
        case kMovieAutoPlay:
            autoPlay = !autoPlay;
            DisplayContainer::MarkChanged();
            break;
        case kMovieController:
            controllerVisible = !controllerVisible;
            if (movie) movie->SetControllerVisible(controllerVisible);
            // The item's height depends on the controller, so the bounds are recomputed after the
            // flag has changed.
            OnResized();
            DisplayContainer::MarkChanged();
            break;
        default: break;
    }
}

// Both pointers must be valid, as they are written before the command is examined. An unknown
// command stays disabled and unchecked.
void WBMovieItem::GetCommandState(int command, bool* enabled, bool* checked) {
    *enabled = false;
    *checked = false;
    switch (command) {
        case kMovieLinkDisplays:
        case kMovieLinkAll: *enabled = container && container->HasUnlinkedDisplay(); break;
        case kMovieUnlinkAll:
        case kMovieSynchronise: *enabled = !linkedItems.empty(); break;
        case kMovieAutoPlay:
            *enabled = true;
            *checked = autoPlay;
            break;
        case kMovieController:
            *enabled = true;
            *checked = controllerVisible;
            break;
        default: break;
    }
}
