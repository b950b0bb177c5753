// DorvixInterface.so: the Dorvix driver's COM class and the module's exports.
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_DorvixInterface, u"DorvixInterface Class", u"DorvixInterface.DorvixInterface.1",
     u"DorvixInterface.DorvixInterface", u"Apartment", &platform::com::server::CreateObject<DorvixInterface>}};
}  // namespace

VX_DRIVER_MODULE_EXPORTS(kClasses, u"Dorvix")
