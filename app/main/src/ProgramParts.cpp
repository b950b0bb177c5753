// The data sources and page items the program installs around its application object.
#include "app/ProgramParts.h"

#include "app/TarvoldApp.h"
#include "app/VeltrixSources.h"

ProgramParts::ProgramParts(CTarvoldApp& app) : sources_(MakeVeltrixSources()) {
    // The data sources of the experiment: one place decides which exist.
    app.SetDataSourceFactory(sources_.get());
    SetWorkbookItemFactory(&items_);
}

ProgramParts::~ProgramParts() { SetWorkbookItemFactory(nullptr); }
