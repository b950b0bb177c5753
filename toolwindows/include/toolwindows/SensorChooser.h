// The sensor chooser: the modal list of sensors that can be added, with their icons, filtered by a kind
// chosen in a combo box. Its lists come from the data sources; `AddSensorCommand` is the whole add-a-sensor
// action of the setup window and its diagram (list, choose, place).
#pragma once
#include <cstdint>
#include <memory>

#include "datamodel/store/SetupRecords.h"
#include "platform/gui/dialog.h"

class DataSource;

// Runs the chooser on the caller's list (taken over and freed), or with none on the lists the data
// sources offer. The chosen sensor's handle, 0 when nothing was chosen or there was nothing to show.
int ChooseSensor(SensorList* list);
// The kind of the sensor the last ChooseSensor returned.
int ChosenSensorKind();
// Lists the source's sensors for the connector's kind (all sources' without a source), lets the user
// choose one and places it on the connector (a default one without). The new sensor's key, 0 for none.
int AddSensorCommand(DataSource* source, SetupPictureItem* connector);

class AddSensorDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 372, kKindCombo = 1679, kSensorList = 1680;
    static constexpr int kItemHeight = 22;

    AddSensorDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    void FillList();

private:
    void DrawItem(const platform::gui::DrawItemStruct& item);
};
