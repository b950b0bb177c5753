// The property sheets that the data manager runs on parts of the data model: the sampling options
// (manual keeping, start and stop conditions) and the properties of a measurement. The pages are the
// tool windows'; these functions assemble the sheet (title, page order, help, no Apply, the page that
// opens first) and apply what the user accepted.
#pragma once
#include "datamodel/manager/StartupActions.h"
#include "platform/gui/propsheet.h"

class DataManager;
struct MeasurementProperties;

inline constexpr unsigned kSamplingHelpNumber = 220;

// The three pages of the sampling options sheet, each working on the record it is given. The pages
// stay owned by the maker and must outlive the sheet.
class SamplingOptionsPages {
public:
    virtual ~SamplingOptionsPages() = default;
    virtual platform::gui::PropertyPage* ManualPage(SamplingOptions* options, unsigned helpNumber) = 0;
    virtual platform::gui::PropertyPage* StartPage(SamplingOptions* options, unsigned helpNumber) = 0;
    virtual platform::gui::PropertyPage* StopPage(SamplingOptions* options, unsigned helpNumber) = 0;
};

// The three pages of the measurement properties sheet (general, numbers, looks), on the caller's record.
class MeasurementPropertiesPages {
public:
    virtual ~MeasurementPropertiesPages() = default;
    virtual platform::gui::PropertyPage* GeneralPage(MeasurementProperties* properties) = 0;
    virtual platform::gui::PropertyPage* NumericPage(MeasurementProperties* properties) = 0;
    virtual platform::gui::PropertyPage* VisualPage(MeasurementProperties* properties) = 0;
};

// Runs the sheet (no owner) on the record filled from the data manager; on OK settles the record and
// applies it (ApplySamplingOptions). On cancel nothing changes. 0.
int EditSamplingOptions(DataManager& manager, SamplingOptionsPages& pages, platform::gui::Window* owner = nullptr);

// Runs the sheet on the record (the looks page first when it describes data sets); true on OK, when
// the experiment is marked modified. The caller writes the record back.
bool EditMeasurementProperties(DataManager& manager, MeasurementPropertiesPages& pages,
                               MeasurementProperties* properties, platform::gui::Window* owner = nullptr);
