// The data tree window: a diagnostic drawing of the experiment's data flow. Every publisher is a box
// labelled with its name and source key, its data sets listed below it, and every subscriber to it a
// smaller box joined to it by a line. Boxes can be dragged to untangle the picture; a pop-up menu
// switches the pointer texts and the data lines. It repaints on every change notice of the data manager.
#pragma once
#include <cstdint>
#include <map>

#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/geometry.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"

inline constexpr uint32_t kDataTreeTemplate = 150;
inline constexpr uint32_t kDataTreeAnchoredChild = 1049;
inline constexpr uint32_t kShowDataPointers = 3024, kShowPublisherPointers = 3025, kShowDataLines = 3026;

class TreeView : public platform::gui::Dialog, public DataManagerSlave {
public:
    TreeView();
    ~TreeView() override;

    // Makes the window once (modeless, owned by `owner`) and shows it; later calls show it again.
    bool Open(platform::gui::Window* owner);

    // Any change notice repaints.
    void ExperimentChanged() override { Repaint(); }
    void DisplayListChanged() override { Repaint(); }
    void SampleRateChanged(double) override { Repaint(); }
    void RunStateChanged() override { Repaint(); }

    // Draws the diagram (the window's paint; tests draw into bitmaps).
    void Draw(platform::gui::DeviceContext& dc);
    // The mouse and menu as the window handles them (points in client coordinates).
    void PressLeft(platform::Point p);
    void ReleaseLeft(platform::Point p);
    void ToggleCommand(uint32_t command);
    void Scroll(bool vertical, int code);

    // The diagram rectangle of a publisher or of a subscription entry (placed on first paint).
    platform::Rect& BoxOf(const void* object) { return boxes_[object]; }

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Members as the window keeps them.
    int horizontalOffset = 0;
    int verticalOffset = 0;
    Publisher* draggedPublisher = nullptr;
    Publisher::SubscriptionEntry* draggedSubscription = nullptr;
    platform::Point pressPoint{};
    bool showDataPointers = false;
    bool showPublisherPointers = false;
    bool showDataLines = true;

    // The process-wide rectangle that the next unplaced box takes (it moves on by (10, 20)).
    static platform::Rect defaultRect;

private:
    bool OnInitDialog() override;
    void Repaint();
    void Place(const void* object);
    void MoveSubscriberBox(Publisher::SubscriptionEntry* entry);
    void PopupMenu(platform::Point client);

    std::map<const void*, platform::Rect> boxes_;
    platform::gui::Brush black_, white_, red_, blue_, green_;
};
