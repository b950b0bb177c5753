// The setup window's picture: every connected interface as its bitmap, the sensors placed on its
// connectors as icons, a status icon with a short text, and (with nothing placed) circles inviting a click
// on a connector. It is also the list of placed sensors: it takes over the form's owner-drawn list box,
// whose items carry the placed sensors' set-up records, and selecting an item (a click on a sensor icon)
// tells the parent which sensor to show. All drawing goes to an off-screen picture.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/store/SetupRecords.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"

class CommonSetupDiagram : public DataManagerSlave {
public:
    static constexpr int kItemHeight = 10;

    CommonSetupDiagram() = default;
    ~CommonSetupDiagram() override;

    // Takes over the list box (its messages pass here first).
    bool SubclassDlgItem(uint32_t id, platform::gui::Window* parent);
    // The off-screen picture at the list box's client size, then the first rebuild.
    void Initialize();
    // The picture and the items again from the data sources' pictures; selects an item again.
    void Rebuild();
    // Selects an item (only when there are items); with notify, the parent hears of it.
    void Select(int index, bool notify);

    int GetCount() const;
    int GetCurSel() const;
    SensorSetupRecord* GetItem(int index) const;
    SensorSetupRecord* Selected() const { return GetItem(GetCurSel()); }
    platform::gui::Window* ListBox() const { return list_; }
    const platform::gui::Bitmap& Picture() const { return bitmap; }
    const platform::gui::DeviceContext& PictureDc() const { return pictureDc; }
    const SetupPictureList* Entries() const { return entries.get(); }

    // Called before the items' records are freed, so whoever borrowed them lets go first.
    std::function<void()> releaseRecords;
    // The sensor key to select after the next rebuild (0: keep the selection's).
    int32_t preferredKey = 0;

    // DataManagerSlave
    void ExperimentChanged() override;
    void SampleRateChanged(double hz) override;
    void RunStateChanged() override;

    void OnPaint();
    void OnLButtonDown(platform::Point point);
    // True when handled.
    bool OnKeyUp(uint32_t key);

private:
    void DrawSensor(SensorSetupRecord& s, int x, int y);
    void DrawPlainSensor(int x, int y);
    void FreeItems();
    void NotifySelection();

    platform::gui::Window* list_ = nullptr;
    uint32_t listHandle_ = 0;
    platform::gui::Bitmap bitmap;
    platform::gui::DeviceContext pictureDc;
    platform::gui::DeviceContext blitDc;
    std::unique_ptr<SetupPictureList> entries;
    std::vector<std::unique_ptr<SensorSetupRecord>> items_;
};
