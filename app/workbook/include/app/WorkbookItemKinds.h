// Makes the page's text, picture, movie and text-link items (kinds 1 to 4) and leaves every other kind
// to the factory it wraps (installed chained, like the display items' factory).
#pragma once
#include "app/WorkbookItem.h"

class WorkbookItemKinds : public ChainedItemFactory {
public:
    explicit WorkbookItemKinds(WorkbookItemFactory* others = nullptr) : ChainedItemFactory(others) {}
    WorkbookItem* MakeItem(int kind, DisplayContainer* page, const platform::Rect& rect) override;
    WorkbookItem* MakePictureFromFile(DisplayContainer* page, const WString& path, int x, int y,
                                      unsigned* message) override;
    WorkbookItem* MakePictureFromBitmap(DisplayContainer* page, const platform::gui::Bitmap& bitmap, int x,
                                        int y) override;
    WorkbookItem* MakeMovie(DisplayContainer* page, const WString& path, int x, int y) override;
};
