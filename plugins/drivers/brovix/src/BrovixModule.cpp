// BrovixInterface.so: the Brovix driver's COM class and the module's exports.
#include "brovix/BrovixInterface.h"
#include "drivers/DriverModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_BrovixInterface, u"BrovixInterface Class", u"BrovixInterface.BrovixInterface.1",
     u"BrovixInterface.BrovixInterface", u"Apartment", &platform::com::server::CreateObject<BrovixInterface>}};
}  // namespace

VX_DRIVER_MODULE_EXPORTS(kClasses, u"Brovix")
