// The image lists of display plug-ins and classic sensors, on the drawing layer: 32 × 32 and 16 × 16,
// white background, pictures from the language module and from the plug-in modules. Under a
// right-to-left user interface a module's icon is drawn onto bitmaps 301 and 300 of the language module
// first, so that it keeps its own orientation in the mirrored lists.
#pragma once
#include "datamodel/manager/PluginRegistry.h"
#include "platform/gui/gdi.h"
#include "platform/gui/imagelist.h"

class IZarvoAppearanceServices;

class PluginImageListsImpl : public PluginImageLists {
public:
    // The appearance services tell the reading direction; null: left to right.
    explicit PluginImageListsImpl(IZarvoAppearanceServices* appearance = nullptr) : appearance_(appearance) {}

    bool CreateDisplayLists() override;
    bool CreateSensorLists(int count) override;
    int AddLanguageIcon(unsigned iconId) override;
    int AddSensorBitmaps(unsigned smallId, unsigned largeId) override;
    int AddModuleIcon(bool sensorLists, platform::modules::Module* module, unsigned iconId) override;

    const platform::gui::ImageList& DisplayLarge() const { return displayLarge_; }
    const platform::gui::ImageList& DisplaySmall() const { return displaySmall_; }
    const platform::gui::ImageList& SensorLarge() const { return sensorLarge_; }
    const platform::gui::ImageList& SensorSmall() const { return sensorSmall_; }

    static constexpr platform::gui::COLORREF kBackground = 0xFFFFFF;

private:
    bool RightToLeft() const;
    int AddIconPair(platform::gui::ImageList& large, platform::gui::ImageList& small,
                    const platform::modules::Module* module, unsigned iconId, const char* name);

    IZarvoAppearanceServices* appearance_;
    platform::gui::ImageList displayLarge_, displaySmall_, sensorLarge_, sensorSmall_;
};
