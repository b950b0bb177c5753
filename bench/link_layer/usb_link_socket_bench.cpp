// The USB link's socket back end against a device server on another thread: 4096-byte stream reads and
// vendor-request round trips (median), beside a raw SOCK_SEQPACKET pair doing the same exchange.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "testsupport/TempFolder.h"

namespace {

namespace dev = platform::devices;

// A device that always has a full block streamed and answers every vendor request with 16 bytes.
class BusyDevice : public dev::UsbDeviceModel {
public:
    // Every output buffer is filled to its end, but a vendor request reports at most 16 bytes: an
    // output of 64 bytes returns 16, one of 8 returns 8. The request's own contents are ignored,
    // so its parameters do not affect the answer.
    uint32_t Control(uint32_t code, const std::vector<uint8_t>&, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        if (code == dev::kIoctlReadStream || code == dev::kIoctlVendorRequest) {
            std::fill(out.begin(), out.end(), 0x42);
            *returned = uint32_t(code == dev::kIoctlVendorRequest ? std::min<size_t>(out.size(), 16) : out.size());
            return 0;
        }
        return dev::kUsbErrorInvalidFunction;
    }
};

class Server {
public:
    Server() {
        std::string error;
        // The device is plugged at index 0 before the serving thread exists, so server_ is never
        // used by two threads during setup.
        if (!server_.Open(folder_, &error) || !server_.Plug(0, std::make_shared<BusyDevice>(), &error)) std::abort();
        ::setenv(dev::kUsbLinkDirVariable, folder_.c_str(), 1);
        thread_ = std::thread([this] {
            while (!stop_) server_.RunOnce(20, nullptr);
        });
    }
    // The thread uses server_ and stop_, so it has to be joined before the members are destroyed.
    // Destroying a std::thread that is still joinable would also end the process.
    ~Server() {
        stop_ = true;
        thread_.join();
    }

private:
    testsupport::TempFolder scratch_{"zbench"};
    // Initialised from scratch_, which must therefore stay declared above it.
    std::string folder_ = scratch_.str();
    dev::UsbLinkServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Built on the first call and shared by all later runs. A benchmark has to call this before it
// opens a driver, since the constructor sets the link folder's variable and starts the serving.
Server& TheServer() {
    static Server server;
    return server;
}

double Median(std::vector<double>& v) {
    if (v.empty()) return 0;
    // Reorders the caller's samples. With an even count the upper of the two middle values is
    // returned: 4, 1, 3, 2 gives index 2, the value 3.
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_SocketStreamRead4096(benchmark::State& state) {
    TheServer();
    ZarvoUSBDriver d;
    if (!d.Open(0)) std::abort();
    std::vector<uint8_t> buf(4096);
    for (auto _ : state) {
        uint32_t got = 0;
        // A short read aborts, because the throughput below counts 4096 bytes for each iteration.
        if (!d.ReadStream(1, buf.data(), 4096, &got) || got != 4096) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    state.counters["need_MB/s"] = 1.2;  // USB full speed
}
// Wall time is used because the serving thread's work and the waiting for it do not show in this
// thread's CPU time.
BENCHMARK(BM_SocketStreamRead4096)->UseRealTime();

void BM_SocketVendorRoundTrip(benchmark::State& state) {
    TheServer();
    ZarvoUSBDriver d;
    if (!d.Open(0)) std::abort();
    uint8_t status[16];
    std::vector<double> us;
    // Room for 1,048,576 samples, so that the vector does not reallocate inside the loop until
    // that many are stored.
    us.reserve(1 << 20);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!d.VendorRequestIn(241, 0, 0, status, 16)) std::abort();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["median_us"] = Median(us);
    state.counters["need_us"] = 50;
}
BENCHMARK(BM_SocketVendorRoundTrip)->UseRealTime();

// Reference: the same message sizes over a bare socket pair, echoed by a thread.
void RawPair(benchmark::State& state, size_t request, size_t reply) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) std::abort();
    std::thread echo([&] {
        // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole request although
        // the buffer has 64 bytes to spare. The reply is a zeroed block of the wanted size, not
        // the request's bytes.
        std::vector<uint8_t> in(request + 64), out(reply);
        while (::recv(fds[1], in.data(), in.size(), 0) > 0)
            if (::send(fds[1], out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
    });
    std::vector<uint8_t> req(request), rep(reply + 64);
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ::send(fds[0], req.data(), req.size(), MSG_NOSIGNAL);
        ::recv(fds[0], rep.data(), rep.size(), 0);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown makes the blocked recv return 0 and ends the echo loop; without it this join
    // would wait forever. The descriptors are closed only afterwards, when the thread no longer
    // uses them.
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.counters["median_us"] = Median(us);
}

void BM_ReferenceRawStream4096(benchmark::State& state) {
    // The reply is 4120 bytes long, but only 4096 of them count towards the throughput.
    RawPair(state, 28, 4096 + 24);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_ReferenceRawStream4096)->UseRealTime();

void BM_ReferenceRawRoundTrip(benchmark::State& state) { RawPair(state, 34, 40); }
BENCHMARK(BM_ReferenceRawRoundTrip)->UseRealTime();

}  // namespace
