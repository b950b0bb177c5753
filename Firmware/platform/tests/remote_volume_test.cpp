// Remote volumes: the requests they send to the other unit byte for byte (through a real unit that
// records them), and the whole round trip when, without a real unit, they loop back into this
// firmware's own file server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fw/platform/computer_link.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_remote_unit.h"
#include "fw/platform/volume.h"
#include "mounted_disks.h"
#include "platform/bytes.h"

namespace fw {
namespace {

using Bytes = std::vector<uint8_t>;

// The real unit on the computer's link: records every vendor request and answers through `answer`.
class RecordingUnitHost : public FirmwareHost {
public:
    struct Sent {
        bool in;
        uint8_t request;
        uint16_t value, index;
        Bytes data;
    };
    int ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                             uint16_t* received) override {
        sent.push_back({in, request, value, index, in ? Bytes() : Bytes(data, data + length)});
        if (!answer) return 0;
        Bytes reply;
        if (!answer(sent.back(), reply)) return 0;
        if (in) {
            const uint16_t n = uint16_t(std::min<size_t>(reply.size(), length));
            std::copy(reply.begin(), reply.begin() + n, data);
            if (received) *received = n;
        }
        return 1;
    }
    std::vector<Sent> sent;
    std::function<bool(const Sent&, Bytes&)> answer;
};

std::u16string PathOf(const Bytes& data, size_t offset) {
    std::u16string path;
    for (size_t at = offset; at + 1 < data.size(); at += 2) {
        const char16_t c = char16_t(platform::LoadLe16(data.data() + at));
        if (!c) break;
        path.push_back(c);
    }
    return path;
}

TEST(FwRemoteVolume, OpensSendTheRootedPathAndAnswersOfZeroFail) {
    RecordingUnitHost host;
    SetHost(&host);
    UsbRemoteUnit unit;
    unit.controller = &UsbController::Sie(0);
    unit.CreateVolumes();
    RemoteVolume* ram = unit.GetVolume(0);
    ASSERT_NE(ram, nullptr);

    // Every open is taken and its handle asked for; the handle answer is 0.
    host.answer = [](const RecordingUnitHost::Sent& s, Bytes& reply) {
        if (s.in) reply = {0, 0};
        return true;
    };
    EXPECT_EQ(ram->Open(0, u"experiments\\a.ostro"), 0u);
    EXPECT_EQ(ram->Open(0, u"\\experiments\\a.ostro"), 0u);
    ASSERT_EQ(host.sent.size(), 4u);
    const Bytes& first = host.sent[0].data;
    EXPECT_EQ(PathOf(first, 28), u"\\\\__ram\\experiments\\a.ostro");
    EXPECT_EQ(PathOf(host.sent[2].data, 28), u"\\\\__ram\\experiments\\a.ostro");
    EXPECT_EQ(first.size(), 30u + 2 * 27);
    EXPECT_EQ(platform::LoadLe32(first.data() + 16), 0u);  // not create
    // Request numbers count up, and the handle is asked for under the open's number.
    EXPECT_EQ(host.sent[0].value, 1);
    EXPECT_EQ(host.sent[1].value, 14);
    EXPECT_EQ(host.sent[1].index, host.sent[0].index);
    EXPECT_EQ(host.sent[2].index, uint16_t(host.sent[0].index + 1));

    host.sent.clear();
    EXPECT_EQ(unit.GetVolume(1)->Create(0, 5, 6, u"x"), 0u);
    EXPECT_EQ(PathOf(host.sent[0].data, 28), u"\\\\__flash\\x");
    EXPECT_EQ(platform::LoadLe32(host.sent[0].data.data()), 5u);
    EXPECT_EQ(platform::LoadLe32(host.sent[0].data.data() + 4), 6u);
    EXPECT_EQ(platform::LoadLe32(host.sent[0].data.data() + 16), 1u);

    // Deleting by path stays on the volume's own file system on the other unit.
    host.sent.clear();
    EXPECT_TRUE(unit.GetVolume(1)->DeletePath(u"old.ostro", true));
    EXPECT_EQ(host.sent[0].value, 15);
    EXPECT_EQ(PathOf(host.sent[0].data, 0), u"\\\\__flash\\old.ostro");

    // No answer at all: nothing to report.
    host.answer = nullptr;
    EXPECT_EQ(ram->FreeKB(), 0u);
    EXPECT_EQ(ram->TotalKB(), 0u);
    EXPECT_EQ(ram->GetSize(0x0101), 0u);
    EXPECT_TRUE(ram->GetEntryName(0x0101, true).IsEmpty());
    EXPECT_FALSE(ram->Rename(0x0101, u"b"));
    SetHost(nullptr);
}

// Entry blocks from the other unit are read only as far as they came.
TEST(FwRemoteVolume, RepliesAreTakenWithinTheirLength) {
    RecordingUnitHost host;
    SetHost(&host);
    UsbRemoteUnit unit;
    unit.CreateVolumes();
    Bytes block(540, 0);
    platform::StoreLe32(block.data(), 1);
    platform::StoreLe32(block.data() + 12, 77);
    for (size_t at = 28; at < block.size(); at += 2) platform::StoreLe16(block.data() + at, u'n');  // no NUL
    host.answer = [&](const RecordingUnitHost::Sent&, Bytes& reply) {
        reply = block;
        return true;
    };
    VolumeFindState state;
    ASSERT_TRUE(unit.GetVolume(0)->FindNext(7, &state));
    EXPECT_EQ(state.type, 1u);
    EXPECT_EQ(state.size, 77u);
    EXPECT_EQ(state.name.GetLength(), (540 - 28) / 2);
    block.resize(29);  // not more than 29 bytes: no entry
    EXPECT_FALSE(unit.GetVolume(0)->FindNext(7, &state));
    SetHost(nullptr);
}

class FwRemoteVolumeLoop : public ::testing::Test {
protected:
    MountedDisks disks;
};

TEST_F(FwRemoteVolumeLoop, VolumesAreMadeOnceAndLeaveWithTheUnit) {
    static std::vector<std::pair<bool, Volume*>> notices;
    notices.clear();
    Kernel().hooks.storageAttached = [](Volume* v) { notices.push_back({true, v}); };
    Kernel().hooks.storageDetached = [](Volume* v) { notices.push_back({false, v}); };
    const size_t before = Volumes().size();
    {
        UsbRemoteUnit unit;
        unit.controller = &UsbController::Sie(0);
        unit.Start();
        unit.CreateVolumes();
        ASSERT_EQ(Volumes().size(), before + 2);
        EXPECT_EQ(notices.size(), 2u);
        RemoteVolume* ram = unit.GetVolume(0);
        RemoteVolume* flash = unit.GetVolume(1);
        EXPECT_EQ(ram->GetName(), WString(u"__rram0"));
        EXPECT_EQ(flash->GetName(), WString(u"__rflash0"));
        EXPECT_EQ(ram->GetDisplayName(), WString(u"RAM"));
        EXPECT_EQ(ram->GetVolumeId(), kVolumeIdRemoteRam);
        EXPECT_EQ(flash->GetVolumeId(), kVolumeIdRemoteFlash);
        EXPECT_EQ(ram->GetKind(), kVolumeKindRemote);
    }
    EXPECT_EQ(Volumes().size(), before);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_FALSE(notices[2].first);
}

// The service command's unit is made once, on the first SIE, shows this unit's own RAM disk, and goes with
// the disks its requests reach.
TEST_F(FwRemoteVolumeLoop, TheSimulatedUnitIsMadeOnceAndLeavesWithTheDisks) {
    ASSERT_TRUE(FileStream().Create(u"\\\\__ram\\mine.txt", 0, 0, false));
    const size_t before = Volumes().size();
    UsbRemoteUnit& unit = SimulateRemoteUnit();
    EXPECT_EQ(&SimulateRemoteUnit(), &unit);
    ASSERT_EQ(Volumes().size(), before + 2);
    EXPECT_EQ(unit.GetVolume(0)->GetName(), WString(u"__rram0"));
    EXPECT_EQ(unit.GetVolume(1)->GetName(), WString(u"__rflash0"));
    EXPECT_TRUE(PathExists(u"\\\\__rram0\\mine.txt"));
    FreeDisks();
    EXPECT_EQ(Volumes().size(), before - 2);
}

// Without a real unit the remote volume is this firmware's own RAM disk seen a second time.
TEST_F(FwRemoteVolumeLoop, FileCopiesThroughTheOwnServer) {
    UsbRemoteUnit unit;
    unit.controller = &UsbController::Sie(0);
    unit.Start();
    ASSERT_TRUE(FileStream().Create(u"\\\\__ram\\experiments", kEntryTypeFolder, 0, false));

    Bytes data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    {
        FileStream out;
        ASSERT_TRUE(out.Create(u"\\\\__rram0\\experiments\\copy.ostro", 0, 0, true));
        for (size_t at = 0; at < data.size(); at += 10000)
            ASSERT_TRUE(out.Write(data.data() + at, uint16_t(std::min<size_t>(10000, data.size() - at))));
    }
    FileStream local;
    ASSERT_TRUE(local.Open(u"\\\\__ram\\experiments\\copy.ostro"));
    EXPECT_EQ(local.GetSize(), data.size());
    Bytes back(data.size());
    uint16_t got = 0;
    for (size_t at = 0; at < back.size(); at += got) {
        ASSERT_TRUE(local.Read(back.data() + at, uint16_t(std::min<size_t>(16000, back.size() - at)), &got));
        ASSERT_GT(got, 0);
    }
    EXPECT_EQ(back, data);

    // Through the remote volume: listing, entry words and the name, reading back.
    FileStream folder;
    ASSERT_TRUE(folder.Open(u"\\\\__rram0\\experiments"));
    VolumeFindState state;
    ASSERT_TRUE(folder.FindNext(&state));
    EXPECT_EQ(state.name, WString(u"copy.ostro"));
    EXPECT_EQ(state.size, data.size());
    EXPECT_FALSE(folder.FindNext(&state));
    FileStream remote;
    ASSERT_TRUE(remote.Open(u"\\\\__rram0\\experiments\\copy.ostro"));
    EXPECT_EQ(remote.GetSize(), data.size());
    EXPECT_EQ(remote.GetName(false, false), WString(u"copy.ostro"));
    EXPECT_EQ(remote.GetName(true, false), WString(u"\\experiments\\copy.ostro"));
    ASSERT_TRUE(remote.Seek(39990, false));
    uint8_t tail[16] = {};
    ASSERT_TRUE(remote.Read(tail, sizeof tail, &got));
    EXPECT_EQ(got, 10);
    EXPECT_EQ(Bytes(tail, tail + 10), Bytes(data.end() - 10, data.end()));
    EXPECT_FALSE(remote.Rename(u"other.ostro"));

    RemoteVolume* ram = unit.GetVolume(0);
    EXPECT_EQ(ram->TotalKB(), RamDisk()->TotalKB());
    EXPECT_EQ(ram->FreeKB(), RamDisk()->FreeKB());
    EXPECT_EQ(ram->UsedKB(), RamDisk()->UsedKB());

    remote.Close();
    ASSERT_TRUE(remote.Open(u"\\\\__rram0\\experiments\\copy.ostro"));
    EXPECT_TRUE(remote.Delete(false));
    EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\copy.ostro"));
}

}  // namespace
}  // namespace fw
