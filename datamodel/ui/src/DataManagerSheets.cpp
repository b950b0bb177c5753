/*
 * Runs two modal property sheets, each built from three pages that the caller's page factory
 * supplies. The sampling sheet edits a copy of the manager's options and applies it after OK; the
 * measurement sheet hands its pages the caller's record and marks the document modified after OK.
 */
#include "datamodel/DataManagerSheets.h"

#include "base/WString.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/MeasurementProperties.h"
#include "VeltrixTexts.h"

using namespace platform::gui;

namespace {
constexpr intptr_t kSheetOk = 1;
}

int EditSamplingOptions(DataManager& manager, SamplingOptionsPages& pages, Window* owner) {
    const SamplingOptions current = FillSamplingOptions(manager);
    // The pages share this copy, so cancelling leaves the manager unchanged; `current` keeps the
    // old values for ApplySamplingOptions.
    SamplingOptions record = current;
    PropertyPage* list[3] = {pages.ManualPage(&record, kSamplingHelpNumber),
                             pages.StartPage(&record, kSamplingHelpNumber),
                             pages.StopPage(&record, kSamplingHelpNumber)};
    CSamplingOptions sheet(LoadResString(veltrix_texts::kTextSamplingOptions).View(), SamplingStartPage(record),
                           record.keepMode != 0);
    for (PropertyPage* page : list) {
        if (!page) return 0;
        page->Flags() |= PSP_HASHELP;
        sheet.AddPage(page);
    }
    if (sheet.DoModal(owner) != kSheetOk) return 0;
    // The record is settled before it is applied. The function returns 0 on every path, so the
    // result does not show whether OK was pressed.
    SettleSamplingOptions(record);
    ApplySamplingOptions(manager, current, record);
    return 0;
}

bool EditMeasurementProperties(DataManager& manager, MeasurementPropertiesPages& pages,
                               MeasurementProperties* properties, Window* owner) {
    if (!properties) return false;
    PropertyPage* list[3] = {pages.GeneralPage(properties), pages.NumericPage(properties),
                             pages.VisualPage(properties)};
    // The sheet opens on the visual page (index 2) when there are data sets, otherwise on the
    // general page.
    PropertySheet sheet(LoadResString(veltrix_texts::kTextMeasurementProperties).View(), owner,
                        properties->dataSetCount != 0 ? 2 : 0);
    sheet.Flags() |= PSH_NOAPPLYNOW;
    for (PropertyPage* page : list) {
        if (!page) return false;
        sheet.AddPage(page);
    }
    if (sheet.DoModal(owner) != kSheetOk) return false;
    manager.SetModified();
    return true;
}
