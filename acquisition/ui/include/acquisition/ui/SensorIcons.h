// Sensor icons for the setup window: a size × size bitmap compatible with the screen, filled white, with
// a module's icon drawn on it and, when overlay is not 0, a second icon over it (icon 371 marks a sensor
// that is not ready). Also the placed classic sensors' pictures from the data manager's sensor lists.
#pragma once

#include "acquisition/sources/MeasurementManager.h"
#include "platform/gui/gdi.h"
#include "platform/module.h"

class DataManager;

namespace acquisition_ui {

// A null bitmap when the module lacks the icon.
platform::gui::Bitmap DrawSensorIcon(const platform::modules::Module* module, int size, unsigned icon,
                                     unsigned overlay);

// A measurement manager's icon: the icon of its module (the language module when the path is empty)
// or else its own pixels, on white, with the overlay icon of the language module over it.
platform::gui::Bitmap DrawManagerIcon(const ManagerIconRequest& request);

// The picture of the placed classic sensor of a source key: the image of the sensor database entry of the
// same name in the data manager's sensor image lists (the large list or the small one), with its mask.
// False for any other key, or when the index or the lists lack the entry's image.
bool ClassicSensorImage(DataManager& dm, int sourceKey, bool large, platform::gui::Bitmap* image,
                        platform::gui::Bitmap* mask);

// Makes the data sources draw their icons from the program's language module (and the managers' from
// their icon modules).
void InstallSensorIconPainter();

}  // namespace acquisition_ui
