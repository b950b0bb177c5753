// The program's data sources. The sources that exist in this build are listed here; a source not yet
// made leaves its place empty, and the data manager runs without it.
#include "app/VeltrixSources.h"

std::unique_ptr<DataSourceFactory> MakeVeltrixSources() { return std::make_unique<DataSourceFactory>(); }
