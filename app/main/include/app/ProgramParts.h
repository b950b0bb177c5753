// What the program installs beside its application object before InitInstance: the data sources of its
// experiments and the page's item kinds (display items hosting the display plug-ins; text, pictures,
// movies and text links). The program's main and the journeys that drive it make one each.
#pragma once
#include <memory>

#include "app/DisplayItem.h"
#include "app/WorkbookItemKinds.h"
#include "datamodel/manager/DataManager.h"

class CTarvoldApp;

class ProgramParts {
public:
    explicit ProgramParts(CTarvoldApp& app);
    ~ProgramParts();
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

private:
    std::unique_ptr<DataSourceFactory> sources_;
    WorkbookItemKinds pageItems_;
    DisplayItemFactory items_{&pageItems_};
};
