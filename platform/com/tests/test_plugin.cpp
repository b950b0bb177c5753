// A small in-process server: one class, registered and created the way every plug-in is.
#include "platform/com_server.h"
#include "test_adder.h"

namespace {

using namespace platform::com;

class Adder final : public server::Object<Adder, comtest::ITestAdder> {
public:
    bool Supports(REFIID iid) const { return iid == comtest::kAdderIid; }
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    int32_t LiveObjects() override { return int32_t(server::ModuleLockCount()); }
};

const server::ClassRegistration kClasses[] = {
    {comtest::kAdderClsid, u"Test Adder", u"ComTest.Adder.1", u"ComTest.Adder", u"Apartment",
     &server::CreateObject<Adder>},
};

}  // namespace

VX_COM_SERVER_EXPORTS(kClasses)
