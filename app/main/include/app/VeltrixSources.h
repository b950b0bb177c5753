// The one place that decides which data sources the program's experiments have: the plug-and-play
// manager, the classic interface and the sound card, made by the data manager at its initialisation.
#pragma once
#include <memory>

#include "datamodel/manager/DataManager.h"

std::unique_ptr<DataSourceFactory> MakeVeltrixSources();
