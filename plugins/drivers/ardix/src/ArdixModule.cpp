// ArdixInterface.so: the Ardix driver's COM class and the module's exports.
#include "ardix/ArdixInterface.h"
#include "drivers/DriverModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_ArdixInterface, u"ArdixInterface Class", u"ArdixInterface.ArdixInterface.1",
     u"ArdixInterface.ArdixInterface", u"Apartment", &platform::com::server::CreateObject<ArdixInterface>}};
}  // namespace

VX_DRIVER_MODULE_EXPORTS(kClasses, u"Ardix")
