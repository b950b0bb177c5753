// The USB link driver layer: I/O control rows on in-process models, the device list, and whole runs
// against a devicesim process on the socket back end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "devicesim/plindo_device.h"
#include "platform/devices/usb_link.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;
using Bytes = std::vector<uint8_t>;

// A device whose answers the test sets per I/O control; it records the last request.
class ScriptedDevice : public dev::UsbDeviceModel {
public:
    struct Answer {
        uint32_t status = 0;
        Bytes out;
    };
    std::map<uint32_t, Answer> answers;
    uint32_t lastCode = 0;
    Bytes lastIn, lastOut;

    uint32_t Control(uint32_t code, const Bytes& in, Bytes& out, uint32_t* returned) override {
        lastCode = code;
        lastIn = in;
        lastOut = out;
        auto it = answers.find(code);
        if (it == answers.end()) return dev::kUsbErrorInvalidFunction;
        size_t n = std::min(it->second.out.size(), out.size());
        std::copy_n(it->second.out.begin(), n, out.begin());
        *returned = uint32_t(n);
        return it->second.status;
    }
};

class UsbLinkModels : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        dev::SetUsbLinkBackend(&backend_);
        backend_.Plug(2, device_);
    }
    void TearDown() override {
        dev::SetUsbLinkBackend(nullptr);
        ResetLinkStateForTests();
    }
    dev::UsbLinkModelBackend backend_;
    std::shared_ptr<ScriptedDevice> device_ = std::make_shared<ScriptedDevice>();
};

TEST_F(UsbLinkModels, RequestBlockAndPresets) {
    ZarvoUSBDriver d;
    EXPECT_FALSE(d.Open(4));
    EXPECT_EQ(d.GetLastErrorCode(), dev::kUsbErrorFileNotFound);
    ASSERT_TRUE(d.Open(2));

    // The vendor request block, byte for byte; an in request's data comes back.
    device_->answers[dev::kIoctlVendorRequest] = {0, {9, 8, 7}};
    uint8_t data[4] = {};
    uint32_t moved = 0;
    ASSERT_TRUE(d.VendorRequestIn(0xF1, 0x1234, 0x0502, data, 4, &moved));
    EXPECT_EQ(device_->lastIn, (Bytes{1, 2, 2, 0, 0xF1, 0, 0x34, 0x12, 0x02, 0x05}));
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{9, 8, 7}));
    const uint8_t config[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(d.VendorRequestOut(129, 0, 3, config, 8));
    EXPECT_EQ(device_->lastIn, (Bytes{0, 2, 2, 0, 129, 0, 0, 0, 3, 0}));
    EXPECT_EQ(device_->lastOut, Bytes(config, config + 8));  // an out request's data reaches the device

    // Presets: what the caller gets when the driver gives nothing.
    EXPECT_EQ(d.GetDriverError(), 0x12345678u);  // the call fails
    device_->answers[dev::kIoctlDriverStatus] = {0, {}};
    EXPECT_EQ(d.GetDriverError(), 0x12345678u);  // succeeds with no bytes
    device_->answers[dev::kIoctlDriverStatus] = {0, {1, 0, 0, 0}};
    EXPECT_EQ(d.GetDriverError(), 1u);
    EXPECT_EQ(d.PipeQuery(1, 8, 1), -1);
    EXPECT_EQ(device_->lastIn, (Bytes{1, 8, 1, 0}));
    device_->answers[dev::kIoctlPipeQuery] = {0, {5, 0, 0, 0}};
    EXPECT_EQ(d.PipeQuery(1, 2, 2), 5);

    // Frame numbers and events need exactly their size; events are signed.
    EXPECT_EQ(d.GetFrameNumber(), -1);
    device_->answers[dev::kIoctlFrameNumber] = {0, {0x34, 0x02, 0, 0}};
    EXPECT_EQ(d.GetFrameNumber(), 0x234);
    device_->answers[dev::kIoctlDeviceEvent] = {0, {0xF0}};
    EXPECT_EQ(d.GetDeviceEvent(), -16);
    device_->answers[dev::kIoctlDeviceEvent] = {0, {}};
    EXPECT_EQ(d.GetDeviceEvent(), -1);

    device_->answers[dev::kIoctlResetPipe] = {0, {}};
    EXPECT_TRUE(d.ResetPipe(7));
    EXPECT_EQ(device_->lastIn, (Bytes{7, 0, 0, 0}));
}

TEST_F(UsbLinkModels, DescriptorErrors) {
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(2));
    EXPECT_FALSE(d.GetDeviceDescriptor(nullptr));
    EXPECT_EQ(d.GetLastErrorCode(), 1u);
    Bytes descriptor(18, 0);
    descriptor[8] = 0x45;
    descriptor[9] = 0x09;
    descriptor[10] = 6;
    device_->answers[dev::kIoctlGetDescriptor] = {0, Bytes(descriptor.begin(), descriptor.begin() + 17)};
    uint8_t out[18];
    EXPECT_FALSE(d.GetDeviceDescriptor(out));
    EXPECT_EQ(d.GetLastErrorCode(), 2u);
    device_->answers[dev::kIoctlGetDescriptor] = {0, descriptor};
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(d.GetVendorProduct(&vendor, &product));
    EXPECT_EQ(d.GetLastErrorCode(), 0u);
    EXPECT_EQ(vendor, 0x0945);
    EXPECT_EQ(product, 6);
    device_->answers[dev::kIoctlGetDescriptor] = {dev::kUsbErrorGenFailure, {}};
    EXPECT_FALSE(d.GetDeviceDescriptor(out));
    EXPECT_EQ(d.GetLastErrorCode(), dev::kUsbErrorGenFailure);
}

TEST_F(UsbLinkModels, AcceptTableUnderTheMask) {
    struct Case {
        uint16_t vendor, product;
        bool underF301, underFFFF;
    } cases[] = {
        {0x0945, 2, true, true},   {0x0945, 3, true, true},   {0x0945, 5, true, true},    {0x0945, 6, true, true},
        {0x0945, 7, true, true},   {0x0945, 256, true, true}, {0x0945, 257, false, true}, {0x0547, 0x2131, true, true},
        {0x0945, 4, false, false}, {0x1234, 2, false, false},
    };
    EXPECT_EQ(GetUsbDeviceMask(), 0xFFFFu);
    for (const Case& c : cases) {
        SetUsbDeviceMask(0xF301);
        EXPECT_EQ(IsAcceptedUsbDevice(c.vendor, c.product), c.underF301) << c.vendor << "/" << c.product;
        SetUsbDeviceMask(0xFFFF);
        EXPECT_EQ(IsAcceptedUsbDevice(c.vendor, c.product), c.underFFFF) << c.vendor << "/" << c.product;
    }
    ResetSerialLink(false);
    EXPECT_EQ(GetUsbDeviceMask(), 0u);
}

TEST_F(UsbLinkModels, PollTurnsProbesIntoArrivalAndRemoval) {
    devicesim::DeviceConfig config;
    config.product = 257;
    backend_.Plug(5, std::make_shared<devicesim::PlindoDevice>(config));
    SetUsbDeviceMask(0xF301);
    EXPECT_EQ(PollUsbDevice(5), 0);  // present but not accepted
    SetUsbDeviceMask(0xFFFF);
    uint16_t vendor = 0, product = 0;
    EXPECT_EQ(PollUsbDevice(5, &vendor, &product), -1);
    EXPECT_EQ(product, 257);
    SetUsbDeviceMask(0xF301);
    EXPECT_EQ(PollUsbDevice(5), 1);  // stays present once taken
    EXPECT_EQ(PollUsbDevice(5), 1);
    backend_.Unplug(5);
    EXPECT_EQ(PollUsbDevice(5), -2);
    EXPECT_EQ(PollUsbDevice(5), 0);
    EXPECT_EQ(PollUsbDevice(10), 0);
    SetUsbDeviceMask(0xFFFF);
    backend_.Plug(5, std::make_shared<devicesim::PlindoDevice>(config));
    EXPECT_EQ(PollUsbDevice(5), -1);
    ResetUsbDeviceTable();
    EXPECT_EQ(PollUsbDevice(5), -1);  // arrives again after a reset
}

TEST_F(UsbLinkModels, UnplugEndsOpenHandles) {
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(2));
    device_->answers[dev::kIoctlFrameNumber] = {0, {1, 0, 0, 0}};
    EXPECT_EQ(d.GetFrameNumber(), 1);
    backend_.Unplug(2);
    EXPECT_EQ(d.GetFrameNumber(), -1);
    // A vanished device: error 31 and the status the drivers test for.
    EXPECT_EQ(d.GetLastErrorCode(), ZarvoUSBDriver::kDeviceGoneError);
    EXPECT_EQ(d.GetDriverError(), ZarvoUSBDriver::kDeviceGoneStatus);
}

// Whole runs against a devicesim process.
class UsbLinkProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        scratch_ = std::make_unique<testsupport::TempFolder>("zusb");
        dir_ = scratch_->path();
        folder_ = (dir_ / "devices").string();
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(folder_), &error)) << error;
    }
    void TearDown() override {
        sim_.Stop();
        ResetLinkStateForTests();
        scratch_.reset();
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // What devicesim's device sent on a port in its latest stream, sample by sample as `size`-byte
    // little-endian numbers, and when (its times in milliseconds).
    Bytes Sent(const std::string& source, size_t size, std::vector<uint64_t>* timesMs = nullptr) {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(sim_.Record(&record, &error)) << error;
        Bytes bytes;
        for (const testsupport::RecordedLine& l : record.LatestStream(source)) {
            for (size_t i = 0; i < size; ++i) bytes.push_back(uint8_t(uint32_t(l.value) >> (8 * i)));
            if (timesMs) timesMs->push_back(l.timeUs / 1000);
        }
        return bytes;
    }
    // Configures port 0 (period 1000 ms, 2-byte samples) and starts the stream at the current frame.
    void StartStream(ZarvoUSBDriver& d) {
        const uint8_t config[8] = {0xE8, 0x03, 2, 0, 0, 0, 1, 0};
        ASSERT_TRUE(d.VendorRequestOut(129, 0, 0, config, 8));
        ASSERT_TRUE(d.VendorRequestOut(130, uint16_t(d.GetFrameNumber() & 0x7FF), 0, nullptr, 0));
    }

    std::unique_ptr<testsupport::TempFolder> scratch_;
    std::filesystem::path dir_;
    std::string folder_;
    testsupport::DevicesimLauncher sim_;
};

TEST_F(UsbLinkProcess, DescriptorFrameNumberAndEvents) {
    Control("plug 3 product=6 ports=1 version=2.5:Ostro");
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(3));
    uint16_t vendor = 0, product = 0;
    ASSERT_TRUE(d.GetVendorProduct(&vendor, &product));
    EXPECT_EQ(vendor, 0x0945);
    EXPECT_EQ(product, 6);

    Control("step 2100");
    EXPECT_EQ(d.GetFrameNumber(), 2100 & 0x7FF);

    Control("event 3 12");
    Control("event 3 -3");
    EXPECT_EQ(d.GetDeviceEvent(), 12);
    EXPECT_EQ(d.GetDeviceEvent(), -3);
    EXPECT_EQ(d.GetDeviceEvent(), -1);

    uint8_t version[64] = {};
    uint32_t moved = 0;
    ASSERT_TRUE(d.VendorRequestIn(242, 0, 0, version, 63, &moved));
    EXPECT_EQ(Bytes(version, version + moved), (Bytes{2, 5, 'O', 's', 't', 'r', 'o', 0}));
    EXPECT_EQ(d.PipeQuery(1, 2, 2), 1);
    EXPECT_EQ(d.GetDriverError(), 0u);
    EXPECT_FALSE(d.VendorRequestIn(250, 0, 0, version, 4));  // unknown requests stall
    EXPECT_EQ(d.GetLastErrorCode(), dev::kUsbErrorGenFailure);

    // One port streams bare samples from its start frame on.
    StartStream(d);
    Control("step 3000");
    uint8_t stream[64];
    uint32_t got = 0;
    ASSERT_TRUE(d.ReadStream(1, stream, sizeof stream, &got));
    std::vector<uint64_t> times;
    EXPECT_EQ(Bytes(stream, stream + got), Sent("usb3/0", 2, &times));
    EXPECT_EQ(times, (std::vector<uint64_t>{2100, 3100, 4100, 5100}));
}

TEST_F(UsbLinkProcess, PlugPollUnplug) {
    Control("plug 0 product=2");
    std::vector<int> results;
    results.push_back(PollUsbDevice(0));
    results.push_back(PollUsbDevice(0));
    results.push_back(PollUsbDevice(0));
    Control("unplug 0");
    results.push_back(PollUsbDevice(0));
    results.push_back(PollUsbDevice(0));
    EXPECT_EQ(results, (std::vector<int>{-1, 1, 1, -2, 0}));
}

// Pulled and plugged in again at once: the handle opened before never reaches the device there now, however
// often it asks; a handle opened afresh does.
TEST_F(UsbLinkProcess, AHandleNeverReachesTheDevicePluggedInAgainAtItsIndex) {
    Control("plug 1");
    ZarvoUSBDriver before;
    ASSERT_TRUE(before.Open(1));
    ASSERT_GE(before.GetFrameNumber(), 0);
    Control("unplug 1");
    Control("plug 1");
    for (int call = 0; call < 3; ++call) EXPECT_EQ(before.GetFrameNumber(), -1) << call;
    EXPECT_TRUE(before.IsGone());
    ZarvoUSBDriver after;
    ASSERT_TRUE(after.Open(1));
    EXPECT_GE(after.GetFrameNumber(), 0);
    EXPECT_FALSE(after.IsGone());
}

TEST_F(UsbLinkProcess, RemovalEndsABlockingStreamRead) {
    Control("plug 1");
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(1));
    StartStream(d);
    uint32_t error = 0;
    std::thread reader([&] {
        // No time passes, so no data: the read waits until the device goes (or its time-out passes).
        uint8_t buf[4096];
        uint32_t got = 0;
        for (int i = 0; i < 100 && d.ReadStream(1, buf, sizeof buf, &got); ++i) {
        }
        error = d.GetLastErrorCode();
    });
    Control("unplug 1");
    reader.join();
    EXPECT_EQ(error, ZarvoUSBDriver::kDeviceGoneError);
}

TEST_F(UsbLinkProcess, RequestsRunBesideAPendingStreamRead) {
    Control("plug 2");
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(2));
    StartStream(d);
    Bytes data;
    std::thread reader([&] {
        uint8_t buf[64];
        uint32_t got = 0;
        for (int i = 0; i < 100 && data.empty() && d.ReadStream(1, buf, sizeof buf, &got); ++i)
            data.assign(buf, buf + got);
    });
    // The same handle serves other calls while the read waits; then time passes and data comes.
    uint8_t status[16] = {};
    EXPECT_TRUE(d.VendorRequestIn(241, 0, 0, status, 16));
    EXPECT_EQ(status[10], 1);
    uint16_t product = 0;
    EXPECT_TRUE(d.GetVendorProduct(nullptr, &product));
    Control("step 1000");
    reader.join();
    EXPECT_EQ(data, Sent("usb2/0", 2));  // due at 0 and 1000
    EXPECT_EQ(data.size(), 4u);
}

TEST_F(UsbLinkProcess, ClosingTheHandleEndsAPendingRead) {
    Control("plug 1");
    dev::UsbLinkHandle h = dev::kInvalidUsbLink;
    ASSERT_EQ(dev::UsbLinkOpen(u"\\\\.\\zvusb-1", &h), 0u);
    ZarvoUSBDriver d;
    d.Attach(1, h);
    StartStream(d);
    uint32_t error = 0;
    std::thread reader([&] {
        uint8_t buf[64];
        const int32_t pipe = 1;
        uint32_t got = 0, e = 0;
        for (int i = 0; i < 100 && (e = dev::UsbLinkIoControl(h, dev::kIoctlReadStream, &pipe, 4, buf, 64, &got)) == 0;
             ++i) {
        }
        error = e;
    });
    d.Close();
    reader.join();
    EXPECT_TRUE(error == dev::kUsbErrorOperationAborted || error == dev::kUsbErrorInvalidHandle) << error;
}

TEST_F(UsbLinkProcess, TwoProcessesOpenOneDevice) {
    Control("plug 4 product=3");
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(4));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZarvoUSBDriver other;
        uint16_t product = 0;
        ::_exit(other.Open(4) && other.GetVendorProduct(nullptr, &product) && product == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    uint16_t product = 0;
    EXPECT_TRUE(d.GetVendorProduct(nullptr, &product));
    EXPECT_EQ(product, 3);
}

TEST_F(UsbLinkProcess, ADeviceThatStopsAnsweringIsGoneWithinTheReplyLimit) {
    Control("plug 2");
    ZarvoUSBDriver d;
    ASSERT_TRUE(d.Open(2));
    StartStream(d);
    // The server stops as a hung box would: a stream read and a request wait side by side, both end.
    ASSERT_EQ(::kill(sim_.Pid(), SIGSTOP), 0);
    uint32_t readError = 0;
    std::thread reader([&] {
        uint8_t buf[64];
        uint32_t got = 0;
        while (d.ReadStream(1, buf, sizeof buf, &got)) {
        }
        readError = d.GetLastErrorCode();
    });
    uint16_t product = 0;
    EXPECT_FALSE(d.GetVendorProduct(nullptr, &product));
    EXPECT_EQ(d.GetLastErrorCode(), ZarvoUSBDriver::kDeviceGoneError);
    reader.join();
    EXPECT_EQ(readError, ZarvoUSBDriver::kDeviceGoneError);
    // Once silent, the device answers nothing more: later calls fail without waiting again, and a scan
    // finds nothing plugged there; neither so much as connects to the device (a wait needs a connection).
    const uint64_t connections = dev::UsbLinkDeviceConnections();
    EXPECT_EQ(d.GetFrameNumber(), -1);
    EXPECT_FALSE(QueryUsbDevice(2, false));
    EXPECT_EQ(dev::UsbLinkDeviceConnections(), connections) << "a call on the silent device connected to it";
    ASSERT_EQ(::kill(sim_.Pid(), SIGCONT), 0);
}

// A second device server beside devicesim in its folder: its own control socket, its own index; the
// driver reaches both devices, each server answers its own commands, and an index the other serves is
// refused.
TEST_F(UsbLinkProcess, TwoServersShareALinkFolder) {
    Control("plug 0 product=5");
    dev::UsbLinkServer second;
    std::string error;
    EXPECT_FALSE(second.Open(folder_, &error));  // devicesim listens on the usual control socket
    ASSERT_TRUE(second.Open(folder_, &error, "datalogger")) << error;
    EXPECT_FALSE(
        second.Plug(0, std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(6)), &error));
    ASSERT_TRUE(
        second.Plug(1, std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(6)), &error))
        << error;
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop)
            second.RunOnce(20, [](std::string_view command, bool* ok) {
                *ok = command == "who";
                return std::string("datalogger");
            });
    });
    for (const auto& [index, want] : {std::pair{0, 5}, {1, 6}}) {
        ZarvoUSBDriver d;
        ASSERT_TRUE(d.Open(index)) << index;
        uint16_t product = 0;
        EXPECT_TRUE(d.GetVendorProduct(nullptr, &product));
        EXPECT_EQ(product, want) << index;
    }
    std::string answer;
    EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder_, "who", &answer, 5000, "datalogger"));
    EXPECT_EQ(answer, "datalogger");
    EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder_, "status", &answer));
    EXPECT_NE(answer.find("device 0"), std::string::npos) << answer;
    stop = true;
    serve.join();
}

TEST_F(UsbLinkProcess, OnlyAPrivateFolderNamesDevices) {
    Control("plug 0");
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    EXPECT_FALSE(QueryUsbDevice(0, false));
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    EXPECT_TRUE(QueryUsbDevice(0, false));
}

}  // namespace

// PlindoDriver against a devicesim process: streams through the reader thread, removal, files.
class PlindoDriverProcess : public UsbLinkProcess {
protected:
    // Reads port's buffer until `want` bytes came or the stream ended.
    static Bytes Collect(PlindoDriver& d, int port, size_t want) {
        Bytes out;
        testsupport::HangBound hang;
        uint8_t buf[256];
        while (out.size() < want && !hang.Passed()) {
            int got = 0;
            if (!d.ReadChannelData(port, buf, sizeof buf, 1, &got)) break;
            out.insert(out.end(), buf, buf + got);
            if (!got) std::this_thread::yield();
        }
        return out;
    }
    static bool WaitStreamEnd(PlindoDriver& d) {
        testsupport::HangBound hang;
        while (d.IsStreaming() && !hang.Passed()) std::this_thread::yield();
        return !d.IsStreaming();
    }
};

TEST_F(PlindoDriverProcess, TwoPortStreamFillsBothBuffers) {
    Control("plug 3 product=3 ports=2");
    PlindoDriver d(true);
    ASSERT_TRUE(d.Open(3));
    PlindoInterfaceInfo info;
    ASSERT_TRUE(d.GetInterfaceInfo(&info, 3, true));
    EXPECT_EQ(info.portCount, 2);
    EXPECT_TRUE(info.logFiles && info.clock);
    ASSERT_TRUE(d.ConfigurePort(0, 10, 2, false, false, true, 0));
    ASSERT_TRUE(d.ConfigurePort(1, 20, 1, false, false, true, 0));
    uint16_t frame = uint16_t(d.GetFrameNumber());
    const uint16_t starts[2] = {frame, frame};
    ASSERT_TRUE(d.StartStreaming(starts));
    Control("step 100");
    EXPECT_EQ(Collect(d, 0, 22), Sent("usb3/0", 2));  // every 10 ms, at 0 ... 100
    EXPECT_EQ(Collect(d, 1, 6), Sent("usb3/1", 1));   // every 20 ms
    EXPECT_TRUE(d.IsStreaming());
    EXPECT_EQ(d.GetStreamError(), 0);

    // Removal mid-stream: the read fails, the status cannot be read either.
    Control("unplug 3");
    ASSERT_TRUE(WaitStreamEnd(d));
    EXPECT_EQ(d.GetStreamError(), kPlindoStreamNoStatus);
    int got = 0;
    uint8_t byte;
    EXPECT_FALSE(d.ReadChannelData(0, &byte, 1, 1, &got));
}

TEST_F(PlindoDriverProcess, DestroyingTheDriverEndsItsPendingRead) {
    Control("plug 2 product=2");
    for (int i = 0; i < 3; ++i) {
        PlindoDriver d(true);
        ASSERT_TRUE(d.Open(2));
        ASSERT_TRUE(d.GetInterfaceInfo(nullptr, 2, true));
        ASSERT_TRUE(d.ConfigurePort(0, 1000, 2, false, false, true, 0));
        const uint16_t start = uint16_t(d.GetFrameNumber());
        ASSERT_TRUE(d.StartStreaming(&start));
        ASSERT_TRUE(d.StopStreaming(0, 0));  // the next driver starts on an idle device
    }                                        // each destruction closes the handle under the reader's read and joins it
}

TEST_F(PlindoDriverProcess, FileWrittenToAnOstroListsAndReadsBack) {
    Control("plug 1 product=6");
    PlindoDriver d(false);
    ASSERT_TRUE(d.Open(1));
    Bytes content(3000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7);
    uint16_t h = d.FileOpen(u"\\\\__flash\\experiments\\lab1.vx", 0, 0, true);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(d.FileWrite(h, content.data(), 1000));
    ASSERT_TRUE(d.FileWrite(h, content.data() + 1000, 2000));
    ASSERT_TRUE(d.FileClose(h));

    uint16_t dir = d.FileOpen(u"\\\\__flash\\experiments", 0, 0, false);
    ASSERT_NE(dir, 0);
    std::vector<std::u16string> names;
    uint32_t size = 0;
    while (uint16_t entry = d.NextDirectoryEntry(dir)) {
        uint8_t record[kPlindoFileRecordSize];
        ASSERT_TRUE(d.FindFile(entry, record));
        PlindoFileRecord r = PlindoFileRecord::Decode(record, sizeof record);
        names.emplace_back(r.name);
        size = r.size;
    }
    d.FileClose(dir);
    EXPECT_EQ(names, std::vector<std::u16string>{u"lab1.vx"});
    EXPECT_EQ(size, 3000u);

    h = d.FileOpen(u"\\\\__flash\\experiments\\lab1.vx", 0, 0, false);
    ASSERT_NE(h, 0);
    Bytes back;
    uint8_t buf[700];
    uint32_t got = 0;
    while (d.FileRead(h, buf, sizeof buf, &got) && got) back.insert(back.end(), buf, buf + got);
    d.FileClose(h);
    EXPECT_EQ(back, content);

    // The new-file marker: absent, then present and deleted when asked.
    EXPECT_FALSE(d.CheckNewFileMarker(false));
    Control("file 1 \\settings\\NewFileSave");
    EXPECT_TRUE(d.CheckNewFileMarker(true));
    EXPECT_FALSE(d.CheckNewFileMarker(false));
    EXPECT_TRUE(d.FileDelete(u"\\\\__flash\\experiments\\lab1.vx"));
    EXPECT_EQ(d.FileOpen(u"\\\\__flash\\experiments\\lab1.vx", 0, 0, false), 0);
}
