// A module that registers a class but exports no DllGetClassObject.
#include "platform/com_server.h"
#include "test_adder.h"

namespace {
const platform::com::server::ClassRegistration kClasses[] = {
    {comtest::kPartialClsid, u"Partial", nullptr, nullptr, u"Both", nullptr},
};
}

VX_COM_EXPORT_REGISTRATION(kClasses)
