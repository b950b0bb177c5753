// The data sources' dialogs, installed into the program's source factory.
#include "acquisition/ui/AcquisitionDialogs.h"

#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/ui/LogRetrievalDialog.h"
#include "acquisition/ui/OstroTransferDialog.h"
#include "acquisition/ui/TimerSequenceDialog.h"
#include "acquisition/ui/TimerSetupDialog.h"
#include "platform/gui/window.h"

namespace acquisition_ui {

namespace {

// The classic source's windows as far as they are built: the timer editor.
class ClassicTimerEditor : public ClassicSourceWindows {
public:
    void EditTimers(SignalInterface& source, Publisher* timer) override { acquisition_ui::EditTimers(source, timer); }
};

bool KeyIsDown(int virtualKey) { return platform::gui::GetKeyState(uint32_t(virtualKey)) < 0; }
void ChordBeep() { platform::gui::MessageBeep(0); }

}  // namespace

void InstallAcquisitionDialogs(AcquisitionSourceFactory& factory) {
    InstallTransferDialog(factory.plindoServices);
    InstallSequenceDialog(factory.plindoServices);
    InstallLogRetrievalDialog();
    ServiceKeys keys;
    keys.isDown = KeyIsDown;
    keys.beep = ChordBeep;
    SetServiceKeys(keys);
    static ClassicTimerEditor editor;  // lives as long as the program's sources
    factory.classicWindows = &editor;
}

}  // namespace acquisition_ui
