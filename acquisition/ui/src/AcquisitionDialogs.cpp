// The data sources' dialogs, installed into the program's source factory.
#include "acquisition/ui/AcquisitionDialogs.h"

#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/ui/OstroTransferDialog.h"
#include "acquisition/ui/TimerSequenceDialog.h"
#include "acquisition/ui/TimerSetupDialog.h"

namespace acquisition_ui {

namespace {

// The classic source's windows as far as they are built: the timer editor.
class ClassicTimerEditor : public ClassicSourceWindows {
public:
    void EditTimers(SignalInterface& source, Publisher* timer) override { acquisition_ui::EditTimers(source, timer); }
};

}  // namespace

void InstallAcquisitionDialogs(AcquisitionSourceFactory& factory) {
    InstallTransferDialog(factory.plindoServices);
    InstallSequenceDialog(factory.plindoServices);
    static ClassicTimerEditor editor;  // lives as long as the program's sources
    factory.classicWindows = &editor;
}

}  // namespace acquisition_ui
