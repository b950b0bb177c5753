// The program's data sources: the acquisition layer's factory makes the plug-and-play manager, the classic
// interface and the sound card; the data manager asks it for each when it starts.
#include "app/VeltrixSources.h"

#include "acquisition/sources/AcquisitionSourceFactory.h"

std::unique_ptr<DataSourceFactory> MakeVeltrixSources() { return std::make_unique<AcquisitionSourceFactory>(); }
