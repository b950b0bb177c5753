// The program's data sources: the acquisition layer's factory makes the plug-and-play manager, the classic
// interface and the sound card; the data manager asks it for each when it starts.
#include "app/VeltrixSources.h"

#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/ui/AcquisitionDialogs.h"
#include "toolwindows/SignalGenerator.h"

std::unique_ptr<DataSourceFactory> MakeVeltrixSources() {
    auto factory = std::make_unique<AcquisitionSourceFactory>();
    acquisition_ui::InstallAcquisitionDialogs(*factory);
    factory->classicWindows = SignalGeneratorSourceWindows(factory->classicWindows);
    return factory;
}
