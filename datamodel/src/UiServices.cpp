/*
 * Keeps one unowned pointer, null until set, so callers test it.
 */
#include "datamodel/UiServices.h"

namespace {
UiServices* theUiServices = nullptr;
}

UiServices* GetUiServices() { return theUiServices; }
void SetUiServices(UiServices* services) { theUiServices = services; }
