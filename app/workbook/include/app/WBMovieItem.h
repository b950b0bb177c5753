// WBMovieItem: a movie on a workbook page (kind 3) that drives the time of the items linked to it: on every
// tick the linked items show the data up to movie time - offset. Without a movie player, or when the file
// cannot be opened, a framed placeholder shows a message and the file's path. Only local regular files
// are opened; a stored path that is gone is looked for once more, by its last name only, beside the
// experiment file.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app/WorkbookItem.h"
#include "base/WString.h"

namespace platform::gui {
class Movie;
class MovieBackend;
}  // namespace platform::gui

// The movie commands (menu 365).
enum WBMovieCommand : int {
    kMovieLinkDisplays = 33153,
    kMovieLinkAll = 33154,
    kMovieUnlinkAll = 33155,
    kMovieSynchronise = 33156,
    kMovieAutoPlay = 33157,
    kMovieController = 33158,
};

class WBMovieItem : public WorkbookItem, public PageMovie {
public:
    enum Tag : uint16_t {
        kTagPath = 1,
        kTagLinkedId = 2,
        kTagOffset = 3,
        kTagFileName = 4,
        kTagAutoPlay = 5,
        kTagController = 6
    };
    static constexpr int kPlaceholderWidth = 200, kPlaceholderHeight = 100;
    static constexpr uint32_t kMovieMenu = 365;

    // The movie player: makes a back end per movie; unset: the layer's player when the machine has one.
    // A factory that makes nothing means no player.
    using PlayerFactory = std::function<std::unique_ptr<platform::gui::MovieBackend>()>;
    static void SetPlayerFactory(PlayerFactory factory);
    static bool PlayerAvailable();

    WBMovieItem(DisplayContainer* window, const platform::Rect* rect, const WString& path);
    ~WBMovieItem() override;

    bool OpenMovie(const WString& path, const platform::Rect& r);
    void OnMovieCommand(int command) override;
    void GetCommandState(int command, bool* enabled, bool* checked);
    void UpdateMovieCommand(int command, bool* enabled, bool* checked) override {
        GetCommandState(command, enabled, checked);
    }
    void Link(WorkbookItem* item) override;
    bool HasLinkedItems() override { return !linkedItems.empty(); }
    // The movie time now shown, in seconds (0 without a movie).
    double MovieTime() const;

    int Save(TaggedFile& record) override;
    int Load(TaggedFile& record, int version) override;
    void OnResized() override;
    void Paint(const platform::Rect& invalid) override;
    bool OnButtonDown(MouseEvent& event) override;
    void OnMouseMove(MouseEvent& event) override;
    void OnKeyDown(KeyEvent& event) override;
    bool HasSizeHandles() override { return false; }
    bool QueryB() override { return true; }
    bool QueryC() override { return true; }
    void Tick() override;
    void SetActive(bool active) override;
    void SetVisible(bool shown) override;
    int ShowButtonMenu(platform::Point& screenPoint) override;
    bool IsLinkedTo(WorkbookItem* other) override;
    bool Unlink(WorkbookItem* other) override;
    void ResolveLinks() override;

    // ---- Fields ----
    WString moviePath;
    bool playerAvailable = false;
    std::vector<WorkbookItem*> linkedItems;
    std::vector<int> pendingLinkIds;
    int movieHeight = 0;
    double lastMovieTime = 0;
    double timeOffset = 0;
    bool shown = false;
    bool controllerVisible = true;
    bool autoPlay = false;
    std::unique_ptr<platform::gui::Movie> movie;

private:
    void UnlinkAll();
    void Drive(WorkbookItem* item, double dataTime);
    platform::Rect ControllerBounds() const;
};
