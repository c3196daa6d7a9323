// Relayed 1080p '2vuy' frames from the component's connection to a pooled sample in the
// application, over real sockets and shared memory, each frame sent once the last one arrived (the
// receiver sets the pace). Two receivers: the relay source itself (its mapping cache keeps both
// surfaces mapped) and a bare receiver that maps the surface afresh for every frame. Each reports
// "vs_memcpy": its frame rate over the rate of a plain memcpy of the frame, timed in the same case
// (target: at least 0.4), and the one-minute load average.

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTMFVideoSampleSource.h"
#include "platform/ipc/LocalRpc.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/SharedSurface.h"
#include "relay-component/PeerlineConnection.h"
#include "relay-server/RelayServerRunner.h"
#include "sources/PeerlineVideoDevice.h"

#include "support/LoadAverage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace peerline = orvane::ipc::peerline;
using orvane::ipc::IpcDict;
using orvane::ipc::IpcValue;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// At two bytes a pixel a row is 3840 bytes, and a frame 3840 * 1080 = 4,147,200 bytes.
constexpr size_t kFrameBytes = size_t(kWidth) * 2 * kHeight;

// Counts frames handed on and wakes the sender.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    uint64_t count = 0;

    // The count changes under the mutex, so a waiter cannot test the old value and then go to
    // sleep just after the notification has passed.
    void add()
    {
        std::lock_guard lock(mutex);
        ++count;
        arrived.notify_all();
    }
    // The target is a total since construction, not a number of further frames: with the count at
    // 3, waitFor(3) returns at once and waitFor(4) sleeps. False means ten seconds went by without
    // reaching it.
    bool waitFor(uint64_t target)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count >= target; });
    }
};

// Stands in for the application behind the relay source. Only setNewestFrame acts; the other
// overrides are there to satisfy the interface.
class CountingDelegate : public OVVideoDeviceDelegate {
public:
    explicit CountingDelegate(Arrivals& arrivals) : m_arrivals(arrivals) {}
    QString errorDescription() const override { return {}; }
    void setErrorDescription(const QString&) override {}
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override {}
    void resetDroppedFrame() override {}
    QString sourceDescription() const override { return {}; }
    void setSourceDescription(const QString&) override {}
    // A null sample, or one without a pixel buffer, is not counted, so the sender keeps waiting
    // rather than taking it for a delivered frame.
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample, const std::shared_ptr<KTMFVideoDescription>&) override
    {
        if (sample && sample->getPixeBufferRef())
            m_arrivals.add();
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void setNewAudioData(const AudioBufferList&, const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void registerParameterOfType(const QString&, const QVariantMap&) override {}
    bool isBeingRecorded() const override { return false; }

private:
    // Held by reference: the Arrivals must outlive the delegate, and so the device that calls it.
    Arrivals& m_arrivals;
};

// The relay source's work without its mapping cache: map, copy into the pool, unmap, per frame.
class UncachedReceiver {
public:
    // The endpoint comes first because its name goes out in the initialize message below. Its
    // handler wraps the descriptor it is given in m_connection, and the messages that arrive there
    // lead to frame().
    UncachedReceiver(const std::string& hostId, Arrivals& arrivals) : m_arrivals(arrivals)
    {
        m_endpoint = orvane::ipc::RpcEndpoint::create([this](int fd) {
            m_connection = std::make_unique<orvane::ipc::RpcConnection>(fd, peerline::clientProtocol(),
                [this](orvane::ipc::RpcConnection&, const orvane::ipc::IpcMessage& message) {
                    // The second argument is the surface id, narrowed to the 32 bits that
                    // SurfaceMapping::open takes.
                    frame(uint32_t(*message.args[1].integer()));
                });
            m_connection->start();
        });
        m_server = orvane::ipc::RpcConnection::connect(*orvane::ipc::serviceSocketPath(peerline::kServiceName),
            peerline::peerConnectionProtocol(), [](orvane::ipc::RpcConnection&, const orvane::ipc::IpcMessage&) {});
        m_server->start();
        m_server->send(peerline::kInitializeFromClient, {IpcValue(m_endpoint->name()), IpcValue(hostId)});
    }
    // m_connection stays null until the endpoint's handler has run, for instance when the relay
    // server never started, hence the test.
    ~UncachedReceiver()
    {
        m_server->close();
        if (m_connection)
            m_connection->close();
    }

private:
    // The mapping is a local, so it lasts for one call and the next frame pays for opening the
    // surface again. That is the cost this case sets against the caching source. A surface that
    // does not open is not counted.
    void frame(uint32_t id)
    {
        auto mapping = orvane::ipc::SurfaceMapping::open(id);
        if (!mapping)
            return;
        mapping->read([&](const uint8_t* pixels, size_t) {
            KTMFVideoDescription info;
            info.setCodec(FourCC("2vuy"));
            info.setWidth(kWidth);
            info.setHeight(kHeight);
            // The copy is made inside the read callback, while the pixels are mapped. Only a
            // sample the pool really delivered counts as an arrival.
            auto sample = m_pool.videoSampleDataForRows(pixels, size_t(kWidth) * 2, kHeight, info, false);
            if (sample)
                m_arrivals.add();
        });
    }

    Arrivals& m_arrivals;
    // Members are destroyed from the bottom up, so both connections and the endpoint go before the
    // pool that frame() copies into. Keep the pool above them.
    KTMFVideoSampleSource m_pool;
    std::unique_ptr<orvane::ipc::RpcEndpoint> m_endpoint;
    std::unique_ptr<orvane::ipc::RpcConnection> m_connection;
    std::unique_ptr<orvane::ipc::RpcConnection> m_server;
};

// A fresh runtime folder and a relay server in this process for the whole run.
struct RelayWorld {
    std::string runtime;
    std::unique_ptr<orvane::relay::FormatStore> store;
    std::unique_ptr<orvane::relay::RelayServerRunner> server;

    // The variable is set before the server starts and before a benchmark connects, so both ends
    // look in the same fresh folder. mkdtemp writes the unique name over the X's of the pattern,
    // which is why that is a writable array.
    RelayWorld()
    {
        char pattern[] = "/tmp/orvane-relay-bench-XXXXXX";
        runtime = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        store = std::make_unique<orvane::relay::FormatStore>(runtime + "/formats.plist");
        orvane::relay::RelayServerRunner::StartError status;
        // A failed start shows as a null server, which runRelay turns into a skipped case.
        server = orvane::relay::RelayServerRunner::start(*store, &status);
    }
    // The server was started on the store and works in the folder, so it goes first. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~RelayWorld()
    {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
};

// Built by the first call and shared by both cases. Each case calls it before making its receiver,
// which needs the folder and the server in place.
RelayWorld& world()
{
    static RelayWorld instance;
    return instance;
}

std::vector<uint8_t>& frameBytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> frame(kFrameBytes);
        // The bytes run 7, 38, 69 and so on, wrapping at 256: byte 8 is 255 and byte 9 is 286 -
        // 256 = 30.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31 + 7);
        return frame;
    }();
    return bytes;
}

// Frames per second of a plain copy of one frame, timed here so the ratio has its anchor from the
// same moment of the machine.
double memcpyFramesPerSecond()
{
    std::vector<uint8_t> destination(kFrameBytes);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kCopies = 60;
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(destination.data(), frameBytes().data(), kFrameBytes);
        // These two make the compiler assume the copy is read; without them it could drop the
        // repeated copies and the anchor would be meaningless.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    return kCopies / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

IpcDict frameAttributes()
{
    return {{peerline::kWidth, IpcValue(kWidth)}, {peerline::kHeight, IpcValue(kHeight)}, {peerline::kRowBytes, IpcValue(kWidth * 2)},
        {peerline::kIsFlipped, IpcValue(false)}, {peerline::kCodecType, IpcValue(peerline::fourCC("2vuy"))}};
}

// The host id must be the one the receiver registered with. The steps are pairing, the memcpy
// anchor, then the timed loop in lockstep with the arrivals.
void runRelay(benchmark::State& state, const std::string& hostId, Arrivals& arrivals)
{
    auto component = orvane::relay::PeerlineConnection::create({std::chrono::milliseconds(5000), hostId});
    if (!world().server || !component->setupConnection()) {
        state.SkipWithError("no relay server");
        return;
    }
    const IpcDict attributes = frameAttributes();
    // Frames sent before the pairing only fill surfaces: send until one arrives.
    for (int i = 0; i < 500 && arrivals.count == 0; ++i) {
        component->sendImageDataToClient(frameBytes().data(), kFrameBytes, attributes);
        arrivals.waitFor(1);
    }
    // Measured after the pairing and before the clock starts, so the copies do not count towards
    // the relay's time.
    const double anchor = memcpyFramesPerSecond();
    uint64_t target;
    {
        std::lock_guard lock(arrivals.mutex);
        // The pairing loop may have delivered more than one frame, so the timed loop counts on
        // from the present total: after 2 arrivals its first frame waits for 3.
        target = arrivals.count;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        component->sendImageDataToClient(frameBytes().data(), kFrameBytes, attributes);
        // Raising the target before the wait ties each send to one new arrival. A timeout ends the
        // case before any counter is set, so no rate is reported for it.
        if (!arrivals.waitFor(++target)) {
            state.SkipWithError("a frame did not arrive");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) / seconds;
    state.counters["frames_per_s"] = rate;
    state.counters["memcpy_frames_per_s"] = anchor;
    // For example 240 frames in 2 s are 120 a second; beside an anchor of 300 copies a second that
    // gives 0.4.
    state.counters["vs_memcpy"] = rate / anchor;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

// Locals are destroyed in reverse order: the device goes before the delegate it calls, and the
// delegate before the arrivals it counts in. The bundle id given to the device matches the host id
// passed to runRelay.
void BM_RelayToPooledSampleThroughTheRelaySource(benchmark::State& state)
{
    world();
    Arrivals arrivals;
    CountingDelegate delegate(arrivals);
    PeerlineVideoDevice device;
    device.setupAsyncWithAttributes({{QStringLiteral("Name"), QStringLiteral("Bench")},
        {QString::fromLatin1(PeerlineVideoDevice::kBundleIDKey), QStringLiteral("com.apple.FinalCut")}});
    device.setSourceDelegate(&delegate);
    runRelay(state, "com.apple.FinalCut", arrivals);
}
// Wall time has to drive the measurement, because the sending thread sleeps while the frame
// travels and its CPU time would leave most of that out.
BENCHMARK(BM_RelayToPooledSampleThroughTheRelaySource)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same run with the bare receiver in place of the device, under a host id of its own. The
// receiver refers to the arrivals, so it is declared after them.
void BM_RelayToPooledSampleMappingEachFrame(benchmark::State& state)
{
    world();
    Arrivals arrivals;
    UncachedReceiver receiver("com.adobe.Prelude", arrivals);
    runRelay(state, "com.adobe.Prelude", arrivals);
}
BENCHMARK(BM_RelayToPooledSampleMappingEachFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
