// veltrix: the program. One process context, the window system, the application object, its loop.
#include <memory>
#include <vector>

#include "app/DisplayItem.h"
#include "app/TarvoldApp.h"
#include "app/VeltrixSources.h"
#include "app/WorkbookItemKinds.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    CTarvoldApp app;
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(args));
    // The data sources of the experiment: one place decides which exist.
    std::unique_ptr<DataSourceFactory> sources = MakeVeltrixSources();
    app.SetDataSourceFactory(sources.get());
    // The page's items: display items host the display plug-ins; text, pictures, movies and text links.
    WorkbookItemKinds pageItems;
    DisplayItemFactory items{&pageItems};
    SetWorkbookItemFactory(&items);
    int result = app.InitInstance() ? app.Run() : app.ExitInstance();
    SetWorkbookItemFactory(nullptr);
    return result;
}
