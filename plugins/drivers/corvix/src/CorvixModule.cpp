// CorvixInterface.so: the Corvix driver's COM class and the module's exports.
#include "corvix/CorvixInterface.h"
#include "drivers/DriverModule.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {CLSID_CorvixInterface, u"CorvixInterface Class", u"CorvixInterface.CorvixInterface.1",
     u"CorvixInterface.CorvixInterface", u"Apartment", &platform::com::server::CreateObject<CorvixInterface>}};
}  // namespace

VX_DRIVER_MODULE_EXPORTS(kClasses, u"Corvix")
