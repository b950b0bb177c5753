// Installs the data sources' dialogs into the program's source factory: the plug-and-play manager's
// datalogger transfer and timer sequence dialogs, the log retrieval question, the service chords' key
// state, and the classic source's timer editor.
#pragma once

class AcquisitionSourceFactory;

namespace acquisition_ui {

void InstallAcquisitionDialogs(AcquisitionSourceFactory& factory);

}  // namespace acquisition_ui
