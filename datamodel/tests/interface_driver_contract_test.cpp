// The driver contract is its slot order: separately built drivers are called by position only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: 1 + the byte offset in the table).
template <typename F>
long Slot(F f) {
    static_assert(sizeof(F) == 2 * sizeof(intptr_t));
    intptr_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    return static_cast<long>((raw[0] - 1) / static_cast<intptr_t>(sizeof(void*)));
}

}  // namespace

TEST(InterfaceDriverContract, SlotOrder) {
    using D = IZarvoInterfaceDriver;
    EXPECT_EQ(Slot(&D::QueryInterface), 0);
    EXPECT_EQ(Slot(&D::Release), 2);
    EXPECT_EQ(Slot(&D::SetDataServices), 3);
    EXPECT_EQ(Slot(&D::StartSampling), 6);
    EXPECT_EQ(Slot(&D::ProcessData), 8);
    EXPECT_EQ(Slot(&D::ReadValue), 9);
    EXPECT_EQ(Slot(&D::Connect), 12);
    EXPECT_EQ(Slot(&D::AddDualPlugSensor), 17);
    EXPECT_EQ(Slot(&D::SetSampleRate), 21);
    EXPECT_EQ(Slot(&D::GetMinSamplePeriod), 27);
    EXPECT_EQ(Slot(&D::SupportsRemoteLogging), 30);
    EXPECT_EQ(Slot(&D::GetOutputCapabilities), 34);
    EXPECT_EQ(Slot(&D::SetOutputScale), 41);
    EXPECT_EQ(Slot(&D::SetTrigger), 43);
    EXPECT_EQ(Slot(&D::UploadRemoteData), 48);
    EXPECT_EQ(Slot(&D::TrackPlacement), 52);
    EXPECT_EQ(Slot(&D::GetDigitalChannelPosition), 58);
    EXPECT_EQ(Slot(&D::SendModelCommand0), 61);
}
