// The relay with real processes: the relay source in this test starts the server binary, a host
// program (orvane-relay-host, a child) plays bars through the component library, and every frame
// must arrive byte-exact, in order, with its sync time. The server is then killed mid-stream: the
// pair goes on directly, the source starts the server again, and a later host pairs anew.

#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/KTPixelBuffer.h"
#include "platform/ipc/PeerlineProtocol.h"
#include "relay-component/PeerlineConnection.h"
#include "sources/PeerlineVideoDevice.h"
#include "support/Waiting.h"

#include "FreshRuntimeDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <map>
#include <mutex>

using orvane::test::waitUntil;

namespace {

// As orvane-relay-host prints it: FNV-1a over 64-bit words (frames here are a multiple of 8 bytes).
uint64_t checksum(const uint8_t* bytes, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    return hash;
}

struct Received {
    uint32_t hostFrame; // the number the host wrote into the first row
    uint64_t checksum;
    uint64_t syncTime;
    uint64_t deviceFrame;
};

// What the relay source hands to its VideoSource.
class RecordingDelegate : public OVVideoDeviceDelegate {
public:
    std::vector<Received> frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

    QString errorDescription() const override { return m_error; }
    void setErrorDescription(const QString& text) override { m_error = text; }
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>&) override {}
    void resetDroppedFrame() override {}
    QString sourceDescription() const override { return m_description; }
    void setSourceDescription(const QString& text) override { m_description = text; }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        auto buffer = sample ? sample->getPixeBufferRef() : nullptr;
        if (!buffer)
            return;
        Received frame {};
        std::memcpy(&frame.hostFrame, buffer->baseAddress(), sizeof frame.hostFrame);
        frame.checksum = checksum(buffer->baseAddress(), buffer->bytesPerRow() * size_t(info->height()));
        frame.syncTime = info->syncTime();
        frame.deviceFrame = info->frameNumber();
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void setNewAudioData(const AudioBufferList&, const AudioStreamBasicDescription&, const std::shared_ptr<KTMFAudioDescription>&) override {}
    void saveaudioToFile(const AudioBufferList&, const AudioStreamBasicDescription&, uint64_t) override {}
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>&, const std::shared_ptr<KTMFVideoDescription>&, uint64_t) override {}
    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override
    {
        parameters.push_back({type, attributes.value(QStringLiteral("SideBarItemNameKey")).toString()});
    }
    bool isBeingRecorded() const override { return false; }

    std::vector<std::pair<QString, QString>> parameters;

private:
    std::mutex m_mutex;
    std::vector<Received> m_frames;
    QString m_error;
    QString m_description;
};

// Holds the first frame in the source's hands until released, as a slow display or recorder would.
class StallingDelegate : public RecordingDelegate {
public:
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        RecordingDelegate::setNewestFrame(sample, info);
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

bool waitWithEvents(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(30))
{
    return waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    }, deadline);
}

// One run of the host program; its printed checksums by frame number.
class HostRun {
public:
    HostRun(const QString& hostId, int frames)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PEERLINE_HOST_BUNDLE_ID"), hostId);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(RELAY_HOST_PATH));
        m_process.setArguments({QStringLiteral("--bars"), QStringLiteral("1920x1080"), QStringLiteral("--frames"),
            QString::number(frames), QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--hold"), QStringLiteral("2")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~HostRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    std::map<uint32_t, uint64_t> checksums()
    {
        std::map<uint32_t, uint64_t> sums;
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            unsigned frame = 0;
            unsigned long long sum = 0;
            if (std::sscanf(line.constData(), "frame %u %llx", &frame, &sum) == 2)
                sums[frame] = sum;
        }
        return sums;
    }
    int exitCode() const { return m_process.exitCode(); }
    pid_t pid() const { return pid_t(m_process.processId()); }

private:
    QProcess m_process;
};

// From the first frame that arrived: each one byte-exact to what the host sent under its number, in
// order, with its sync time, up to the last one sent. A receiver that falls more than a frame behind
// finds the surface a message named refilled (the host alternates two) and drops that frame: on a
// machine this test shares with others that happens now and then (a new pool's first frames, a
// descheduled thread), so skipped frames are counted and bounded; on a quiet machine there are none.
void expectInOrderAndExact(const std::vector<Received>& frames, size_t from, const std::map<uint32_t, uint64_t>& sent)
{
    ASSERT_LT(from, frames.size());
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(frames[from].hostFrame, 5u) << "only frames sent before the pairing may be missing";
    size_t skipped = 0;
    uint32_t newest = frames[from].hostFrame;
    for (size_t i = from; i < frames.size(); ++i) {
        if (i > from) {
            ASSERT_GT(frames[i].hostFrame, newest) << "in order, no frame twice";
            skipped += frames[i].hostFrame - newest - 1;
            newest = frames[i].hostFrame;
        }
        auto it = sent.find(frames[i].hostFrame);
        ASSERT_NE(it, sent.end());
        EXPECT_EQ(frames[i].checksum, it->second) << "host frame " << frames[i].hostFrame;
        EXPECT_EQ(frames[i].syncTime, frames[i].deviceFrame * 1000000 / 30);
    }
    EXPECT_EQ(newest, sent.rbegin()->first) << "the last frame sent arrived";
    EXPECT_LE(skipped * 4, sent.size()) << skipped << " frames skipped by a receiver that fell behind";
    if (skipped)
        std::fprintf(stderr, "a late receiver skipped %zu of %zu frames\n", skipped, sent.size());
}

// Surfaces in /dev/shm that one of these processes made (their header names the creator; other
// tests running beside this one make surfaces of their own).
size_t surfacesMadeBy(const std::set<pid_t>& creators)
{
    size_t count = 0;
    const std::string prefix = "peerline." + std::to_string(geteuid()) + ".";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        uint32_t header[5] = {}; // magic, version, allocation size (two words), creator pid
        if (file.read(reinterpret_cast<char*>(header), sizeof header) && creators.count(pid_t(header[4])))
            ++count;
    }
    return count;
}

} // namespace

TEST(RelayEndToEnd, FramesArriveExactAndSurviveTheServerBeingKilled)
{
    // The relay's log lines explain a failure here.
    KTLogging::setLevelReader([] { return 0; });
    KTLogging::setSink([](int, const QString& line) { std::fprintf(stderr, "%s\n", qUtf8Printable(line)); });
    orvane::test::FreshRuntimeDir runtime;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("ORVANE_PEERLINE_SERVER", RELAY_SERVER_PATH);
    std::set<pid_t> hosts;
    const QString host = QStringLiteral("com.adobe.AdobePremierePro");

    RecordingDelegate delegate;
    auto device = std::make_unique<PeerlineVideoDevice>();
    const QVariantMap premiere {{QStringLiteral("Name"), QStringLiteral("Premiere Pro")}, {QStringLiteral("bundleID"), host}};
    device->setupAsyncWithAttributes(premiere);
    device->setSourceDelegate(&delegate);
    ASSERT_TRUE(device->isConnectedToServer()) << "the source starts the relay server";
    const pid_t firstServer = device->relayServerPid();
    EXPECT_TRUE(std::filesystem::exists(config.path().toStdString() + "/autostart/com.kestova.peerlineserver.desktop"));
    EXPECT_EQ(delegate.parameters.size(), 5u);
    // The server's default format for the host reaches the properties.
    ASSERT_TRUE(waitWithEvents([&] { return device->deckControlFrameRate() != 5; }));

    {
        HostRun run(host, 60);
        hosts.insert(run.pid());
        ASSERT_TRUE(waitWithEvents([&] { return run.finished(); }));
        ASSERT_EQ(run.exitCode(), 0);
        ASSERT_TRUE(waitWithEvents([&] { return delegate.count() > 0 && delegate.frames().back().hostFrame == 59; }));
        expectInOrderAndExact(delegate.frames(), 0, run.checksums());
    }

    // The server dies mid-stream: the pair keeps going and the source starts a new server.
    const size_t before = delegate.count();
    HostRun run(host, 300);
    hosts.insert(run.pid());
    ASSERT_TRUE(waitWithEvents([&] { return delegate.count() > before + 10; }));
    ASSERT_EQ(::kill(firstServer, SIGKILL), 0);
    const size_t atKill = delegate.count();
    ASSERT_TRUE(waitWithEvents([&] { return device->isConnectedToServer() && device->relayServerPid() != firstServer; }));
    ASSERT_TRUE(waitWithEvents([&] { return delegate.count() > atKill + 30; })) << "frames go on while the server is gone";

    // The application side goes away and comes back while the same host plays: the component
    // registered again with the new server, so the new source pairs with it.
    device.reset();
    RecordingDelegate second;
    device = std::make_unique<PeerlineVideoDevice>();
    device->setupAsyncWithAttributes(premiere);
    device->setSourceDelegate(&second);
    ASSERT_TRUE(waitWithEvents([&] { return second.count() > 10; }));
    ASSERT_TRUE(waitWithEvents([&] { return run.finished(); }));
    ASSERT_TRUE(waitWithEvents([&] { return second.frames().back().hostFrame == 299; }));
    // Paired in mid-stream: the first frames it sees are late in the run.
    auto frames = second.frames();
    const uint32_t pairedAt = frames.front().hostFrame;
    for (auto& frame : frames)
        frame.hostFrame -= pairedAt;
    std::map<uint32_t, uint64_t> fromPairing;
    for (const auto& [number, sum] : run.checksums())
        if (number >= pairedAt)
            fromPairing[number - pairedAt] = sum;
    expectInOrderAndExact(frames, 0, fromPairing);

    const pid_t secondServer = device->relayServerPid();
    device.reset();
    ::kill(secondServer, SIGTERM);
    EXPECT_EQ(surfacesMadeBy(hosts), 0u) << "hosts that ended leave no surfaces behind";
}

// The source holds a surface's lock only while it copies the frame out: a host whose next frames
// go into the same surfaces never waits for the displays and recorders the frame goes on to.
TEST(RelayEndToEnd, TheHostNeverWaitsForWhatTheSourceDoesWithAFrame)
{
    orvane::test::FreshRuntimeDir runtime;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("ORVANE_PEERLINE_SERVER", RELAY_SERVER_PATH);
    const std::string host = "com.adobe.QT32Server";

    StallingDelegate delegate;
    auto device = std::make_unique<PeerlineVideoDevice>();
    device->setupAsyncWithAttributes({{QStringLiteral("Name"), QStringLiteral("After Effects Legacy")},
        {QStringLiteral("bundleID"), QString::fromStdString(host)}});
    device->setSourceDelegate(&delegate);
    ASSERT_TRUE(device->isConnectedToServer());
    const pid_t relayServer = device->relayServerPid();

    auto component = orvane::relay::PeerlineConnection::create({std::chrono::seconds(10), host});
    ASSERT_TRUE(component->setupConnection());
    ASSERT_TRUE(waitWithEvents([&] { return component->isPaired(); }));
    namespace peerline = orvane::ipc::peerline;
    const orvane::ipc::IpcDict attributes = {{peerline::kWidth, orvane::ipc::IpcValue(4)},
        {peerline::kHeight, orvane::ipc::IpcValue(2)}, {peerline::kRowBytes, orvane::ipc::IpcValue(8)},
        {peerline::kCodecType, orvane::ipc::IpcValue(peerline::fourCC("2vuy"))}};
    std::vector<uint8_t> frame(16, 0x80);
    component->sendImageDataToClient(frame.data(), frame.size(), attributes); // surface 0
    ASSERT_TRUE(delegate.waitEntered());

    // The next two frames fill surface 1 and then surface 0 again, the one the stalled frame came from.
    auto sending = std::async(std::launch::async, [&] {
        component->sendImageDataToClient(frame.data(), frame.size(), attributes);
        component->sendImageDataToClient(frame.data(), frame.size(), attributes);
    });
    EXPECT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the host waited for the source's delegate";
    delegate.release();
    sending.wait();
    EXPECT_TRUE(waitWithEvents([&] { return delegate.count() == 3; }));

    component.reset();
    device.reset();
    ::kill(relayServer, SIGTERM);
}
