// Opens a source without a window and prints, for each frame that reaches the source's palettes,
// its description, timecode and a checksum of its bytes; with --png, writes the picture the
// swizzler made of the last frame (that needs an OpenGL context: run under xvfb-run); with
// --sidebar, prints the sidebar rows the device registers.
//
//   orvane-source-probe [--size 1910] [--pixel v210] [--pattern cbar] [--frames 5]     test pattern
//   orvane-source-probe --movie file.mov [--time 1.5] [--rate 1] [--step 2] [--frames 5]
//   orvane-source-probe --v4l2 /dev/video0 [--frames 5]                                   live capture
//   orvane-source-probe --deck /dev/pts/3                          timecode and status of a serial deck
//   orvane-source-probe --relay com.adobe.AdobePremierePro [--seconds 60]    frames relayed from a host
//   orvane-source-probe --fake-decklink Hi59 [--pixel v210] [--frames 5]     a fake DeckLink card's input
//   common: [--png out.png] [--sidebar]
#include "foundation/FourCC.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "FakeDeckLink.h"
#include "sources/BlackMagicVideoDevice.h"
#include "sources/LiveVideoDevice.h"
#include "sources/MovieVideoDevice.h"
#include "sources/OVSerialDeckControl.h"
#include "sources/PeerlineVideoDevice.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// Packs exactly four Latin-1 characters into a code, first character in the highest byte: "v210"
// becomes 0x76323130. Any other length gives 0, which the test pattern branch of main takes as a
// bad argument. Nothing is padded, so a code that ends in a space must be quoted with it on the
// command line, as in "pal ".
uint32_t fourCCArgument(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != 4)
        return 0;
    // The cast to uint8_t comes before the widening because char may be signed: a character above
    // 0x7F would otherwise be sign-extended and set all the bits above its own byte.
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
           uint8_t(bytes[3]);
}

// The reverse of fourCCArgument, for printing. The text ends at the first zero byte, so a small
// numeric code such as 32, whose top three bytes are zero, prints as an empty string.
QString fourCCText(uint32_t code)
{
    const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return QString::fromLatin1(text);
}

// 64-bit FNV-1a of the frame's bytes.
uint64_t checksum(const uint8_t* bytes, size_t length)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Indexed by the numeric value of TapeTransportStatus, so the order must follow that enumeration.
// The 18 entries are also the bound written out in printStatus; change both together.
const char* const kStatusNames[] = {"no medium", "recording", "record pause", "playing", "next frame", "previous frame",
                                    "unused", "slow forward", "reverse play", "fast reverse", "slow reverse",
                                    "forward pause", "rewind", "fast forward", "stopped", "other wind",
                                    "not implemented", "unknown"};

void printStatus(const char* what, TapeTransportStatus status)
{
    // The value is printed as a number as well, so a status outside 0 to 17 can still be told
    // apart when its name is only "?".
    const int code = int(status);
    std::printf("%s status %d (%s)\n", what, code, code >= 0 && code < 18 ? kStatusNames[code] : "?");
}

// Stands where a preview would: on screen, told of every frame, so the source uploads the picture.
class ProbePalette : public VideoSourcePalette {
public:
    // wantsPicture is fixed for the palette's life. Main sets it when a --png path was given, and
    // both on-screen answers below come from it.
    explicit ProbePalette(bool wantsPicture) : m_wantsPicture(wantsPicture) {}
    bool isDataPalette() const override { return true; }
    void newSourceFormat(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        // Prints the frame first and counts it last, so when a waiting thread wakes, the line for
        // that frame has already been written. Frames may come from a device's own thread while
        // main sleeps in one of the wait methods.
        uint64_t sum = 0;
        // A sample backed by a pixel buffer is read through that buffer. Any other sample is read
        // through its own pointer, which is used only between lockSampleData and unlockSampleData.
        if (const auto buffer = sample->getPixeBufferRef()) {
            sum = checksum(buffer->baseAddress(), buffer->dataSize());
        } else {
            sample->lockSampleData();
            sum = checksum(sample->getSamplePtr(), sample->getSampleLength());
            sample->unlockSampleData();
        }
        // A frame may carry no timecode, so the pointer is tested before use and "-" is printed in
        // its place.
        const QString timecode = info->timecode() ? info->timecode()->timecodeString() : QStringLiteral("-");
        std::printf("frame %llu  %dx%d '%s'  rowBytes %d  timeScale %d  duration %lld  sync %llu us  colorSpace %d"
                    "  aspect %d  field %d  timecode %s  checksum %016llx\n",
                    static_cast<unsigned long long>(info->frameNumber()), info->width(), info->height(),
                    qPrintable(fourCCText(info->codec())), info->rowBytes(), int(info->timeScale()),
                    static_cast<long long>(info->frameDuration()), static_cast<unsigned long long>(info->syncTime()),
                    info->colorSpace(), info->displayAspectRatio(), info->interlacingStyle(), qPrintable(timecode),
                    static_cast<unsigned long long>(sum));
        // Output to a pipe or a file is block buffered; flushing after each frame lets a reader
        // follow a live source as it runs.
        std::fflush(stdout);
        // The lock is taken only now, after the checksum and the printing, so the slow work does
        // not hold up a thread that is checking the count. The count and the frame number change
        // under the same lock, so a waiter sees both from the same frame.
        std::lock_guard lock(m_mutex);
        ++m_frames;
        m_lastFrameNumber = info->frameNumber();
        m_arrived.notify_all();
    }
    // Follows --png: without it the probe reads the bytes of each frame but does not ask for a
    // picture, so a plain run can do without OpenGL.
    bool answersSourceHasNewFrame() const override { return m_wantsPicture; }
    bool isOnScreen() const override { return m_wantsPicture; }

    // Waits for `count` frames in all; false after `seconds`.
    bool waitForFrames(int count, int seconds)
    {
        // The count runs from the palette's creation and is not reset, so frames that came before
        // this call are included and the call returns at once if enough have arrived. The
        // condition is checked again after each wake-up, since notify_all fires for each frame and
        // a wait can also wake for no reason.
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_frames >= count; });
    }
    uint64_t lastFrameNumber()
    {
        // Locked because the number is written by whichever thread delivers the frame.
        std::lock_guard lock(m_mutex);
        return m_lastFrameNumber;
    }
    // Waits for a frame other than `number`: a paused movie sends its frame again now and then,
    // which is not the frame a step asked for. False after `seconds`.
    bool waitForFrameOtherThan(uint64_t number, int seconds)
    {
        // The caller must read `number` before it asks for the new frame. Read afterwards, it
        // could already be the new frame's number, and the wait would run to its timeout.
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_lastFrameNumber != number; });
    }

private:
    // Set in the constructor and not changed afterwards, so it is read without the lock.
    bool m_wantsPicture;
    // Guards m_frames and m_lastFrameNumber; m_arrived is signalled when they change.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    // Counts deliveries, not different pictures: a paused movie that sends the same frame three
    // times adds three.
    int m_frames = 0;
    uint64_t m_lastFrameNumber = 0;
};

// Passes everything on to the source and prints the sidebar rows the device registers.
class SidebarPrinter : public OVVideoDeviceDelegate {
public:
    // Keeps only a reference, so the source must outlive the printer. In main the source is
    // declared first and therefore destroyed last.
    explicit SidebarPrinter(VideoSource& source) : m_source(source) {}
    QString errorDescription() const override { return m_source.errorDescription(); }
    // Errors have to reach the source even while the printer stands in as delegate, because main
    // reads them from source.errorDescription().
    void setErrorDescription(const QString& text) override { m_source.setErrorDescription(text); }
    void warnOfDroppedFrame(const std::shared_ptr<KTMFVideoDescription>& lost) override { m_source.warnOfDroppedFrame(lost); }
    void resetDroppedFrame() override { m_source.resetDroppedFrame(); }
    QString sourceDescription() const override { return m_source.sourceDescription(); }
    void setSourceDescription(const QString& text) override { m_source.setSourceDescription(text); }
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& info) override
    {
        // Without this call no frame would reach the palettes while --sidebar is on, and the waits
        // in main would time out.
        m_source.setNewestFrame(sample, info);
    }
    void setAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        m_source.setAudioFormatASBD(format, metaData);
    }
    void setNewAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        m_source.setNewAudioData(buffers, format, metaData);
    }
    void saveaudioToFile(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         uint64_t syncTime) override
    {
        m_source.saveaudioToFile(buffers, format, syncTime);
    }
    void saveVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                         const std::shared_ptr<KTMFVideoDescription>& info, uint64_t syncTime) override
    {
        m_source.saveVideoToFile(sample, info, syncTime);
    }
    void saveDecompedVideoToFile(const std::shared_ptr<KTMFVideoSampleData>& sample,
                                 const std::shared_ptr<KTMFVideoDescription>& info, uint64_t syncTime) override
    {
        m_source.saveDecompedVideoToFile(sample, info, syncTime);
    }
    void registerParameterOfType(const QString& kind, const QVariantMap& attributes) override
    {
        // Gives null when the attribute is missing or holds no QObject; the row is then printed
        // with an empty value.
        QObject* object = attributes.value(QStringLiteral("SideBarItemBindObject")).value<QObject*>();
        QString binding;
        // A row can be bound through one of several keys, and the first one with a non-empty name
        // wins. If the value binding is empty and the tag binding is "mode", the property "mode"
        // is the one read and printed.
        for (const char* key : {"SideBarItemValueBinding", "SideBarItemTagBinding", "SideBarItemIndexBinding",
                                "SideBarItemObjectBinding"}) {
            const QString name = attributes.value(QString::fromLatin1(key)).toString();
            if (!name.isEmpty()) {
                binding = name;
                break;
            }
        }
        // The value is read through Qt's property system at the moment of registration, so the row
        // shows the state the object has now. A name that is not a property of the object gives an
        // invalid QVariant, which prints as an empty string.
        const QVariant value = object && !binding.isEmpty() ? object->property(binding.toLatin1().constData()) : QVariant();
        // Line breaks inside a value become " | " to keep each row on one line of output. The
        // temporary strings behind qPrintable live until the end of the whole statement, so their
        // pointers are still valid inside printf.
        std::printf("sidebar %-18s %-14s %-24s = %s%s\n", qPrintable(kind),
                    qPrintable(attributes.value(QStringLiteral("SideBarItemNameKey")).toString()), qPrintable(binding),
                    qPrintable(value.toString().replace(QLatin1Char('\n'), QLatin1String(" | "))),
                    attributes.contains(QStringLiteral("GroupName"))
                        ? qPrintable(QStringLiteral("  [in %1]").arg(attributes.value(QStringLiteral("GroupName")).toString()))
                        : "");
        // The row is passed on after printing, so the source still learns of it just as it would
        // without the printer.
        m_source.registerParameterOfType(kind, attributes);
    }
    bool isBeingRecorded() const override { return m_source.isBeingRecorded(); }

private:
    VideoSource& m_source;
};

// Moves the transport of a real deck: it reports status and timecode, starts play, reports both
// again, then stops and reports the status. It uses neither a VideoSource nor a palette. Returns 1
// if the port gives no deck control, otherwise 0, whatever status the deck answers.
int probeDeck(const QString& port)
{
    OVSerialDeckControl deck;
    deck.setPort(port);
    if (!deck.hasDeckControl()) {
        std::fprintf(stderr, "cannot open the deck port %s\n", qPrintable(port));
        return 1;
    }
    printStatus("deck", deck.deviceControlTapeTransportStatus());
    std::printf("deck timecode %s\n", qPrintable(deck.getTC(5)->timecodeString()));
    deck.deviceControlPlay();
    printStatus("after play:", deck.deviceControlTapeTransportStatus());
    std::printf("deck timecode %s\n", qPrintable(deck.getTC(5)->timecodeString()));
    deck.deviceControlStop();
    printStatus("after stop:", deck.deviceControlTapeTransportStatus());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Both attributes must be set before the QApplication exists. This one drops Qt's check that a
    // context is made current only on the thread it belongs to; the other lets contexts share
    // textures.
    QApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // With neither variable set there is no X display to connect to, and Qt would abort at
    // start-up, so the offscreen platform is chosen. A platform set by the user is kept. Under
    // xvfb-run DISPLAY is set, so the normal platform is used, which --png needs for OpenGL. This
    // too must come before the QApplication.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a source (test pattern, movie, live capture) or asks a "
                                                    "serial deck, and prints what it delivers."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size"), QStringLiteral("Test pattern frame format code (1910, 7486, ...)."), QStringLiteral("code"), QStringLiteral("1910")});
    parser.addOption({QStringLiteral("pixel"), QStringLiteral("Test pattern pixel format code (2vuy, v210, ...)."), QStringLiteral("code"), QStringLiteral("2vuy")});
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("cbar, rswp or lswp."), QStringLiteral("code"), QStringLiteral("cbar")});
    parser.addOption({QStringLiteral("frames"), QStringLiteral("Frames to wait for."), QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("movie"), QStringLiteral("Play this movie file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("time"), QStringLiteral("Movie: start at this time."), QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("rate"), QStringLiteral("Movie: play at this rate (0 pauses)."), QStringLiteral("rate"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("step"), QStringLiteral("Movie: then step this many pictures (negative: back)."), QStringLiteral("count")});
    parser.addOption({QStringLiteral("v4l2"), QStringLiteral("Capture from this V4L2 node."), QStringLiteral("node")});
    parser.addOption({QStringLiteral("deck"), QStringLiteral("Ask the serial deck on this port."), QStringLiteral("port")});
    parser.addOption({QStringLiteral("png"), QStringLiteral("Write the last picture to this PNG file."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("sidebar"), QStringLiteral("Print the device's sidebar rows.")});
    parser.addOption({QStringLiteral("relay"), QStringLiteral("Receive frames relayed from this host id."), QStringLiteral("host")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Relay: how long to wait for the frames."), QStringLiteral("seconds"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("fake-decklink"), QStringLiteral("Capture this display mode (Hi59, ...) from a fake DeckLink card."), QStringLiteral("mode")});
    // Does not return for --help or an unknown option: Qt prints its text and ends the process.
    parser.process(app);

    // Handled before the other options are looked at, so --frames, --png and --sidebar have no
    // effect together with --deck.
    if (parser.isSet(QStringLiteral("deck")))
        return probeDeck(parser.value(QStringLiteral("deck")));

    // toInt gives 0 for text that is not a number, so "abc" is refused along with 0 and negative
    // counts. Exit code 2 stands for bad arguments, 1 for a run that failed.
    const int frames = parser.value(QStringLiteral("frames")).toInt();
    if (frames < 1) {
        std::fprintf(stderr, "frames at least 1\n");
        return 2;
    }
    const QString pngPath = parser.value(QStringLiteral("png"));
    // The order of these three matters: locals are destroyed in reverse, so the source outlives
    // the printer that refers to it, but also outlives the probe, whose address it is given. That
    // is why the probe is taken off the source before main ends.
    VideoSource source;
    SidebarPrinter sidebar(source);
    ProbePalette probe(!pngPath.isEmpty());
    int status = 0;

    if (parser.isSet(QStringLiteral("relay"))) {
        auto relay = std::make_unique<PeerlineVideoDevice>();
        // The source takes ownership in the next step, so a plain pointer is kept for the calls
        // that only this device type has. It stays valid as long as the source keeps the device.
        PeerlineVideoDevice* relayDevice = relay.get();
        source.setVideoDevice(std::move(relay));
        // Added before the setup, so frames that arrive as soon as the connection stands are
        // counted too.
        source.addPaletteToDelegates(&probe);
        relayDevice->setupAsyncWithAttributes({{QStringLiteral("Name"), QStringLiteral("Relay")},
            {QString::fromLatin1(PeerlineVideoDevice::kBundleIDKey), parser.value(QStringLiteral("relay"))}});
        if (parser.isSet(QStringLiteral("sidebar")))
            relayDevice->setSourceDelegate(&sidebar);
        if (!relayDevice->isConnectedToServer()) {
            std::fprintf(stderr, "the relay server could not be reached or started\n");
            status = 1;
        } else {
            std::printf("waiting for frames from %s\n", qPrintable(parser.value(QStringLiteral("relay"))));
            // The wait that follows can last the full --seconds, 60 by default, so the message is
            // pushed out now, even into a pipe.
            std::fflush(stdout);
            // A value of --seconds that is not a number becomes 0, and the wait then succeeds only
            // if enough frames are already there.
            if (!probe.waitForFrames(frames, parser.value(QStringLiteral("seconds")).toInt())) {
                std::fprintf(stderr, "fewer than %d frames arrived\n", frames);
                status = 1;
            }
        }
        // The device belongs to the source and outlives the printer, so it gets the source back as
        // its delegate before the printer goes away.
        if (parser.isSet(QStringLiteral("sidebar")))
            relayDevice->setSourceDelegate(&source);
    } else if (parser.isSet(QStringLiteral("fake-decklink"))) {
        // A simulated card: its capture thread delivers colour bars of the mode and pixel format.
        auto api = std::make_shared<fakedecklink::FakeApi>(1);
        // The simulated interface has to be in place before the device is set up, since the setup
        // opens its card by index through it.
        decklink::setApi(api);
        auto owned = std::make_unique<BlackMagicVideoDevice>();
        BlackMagicVideoDevice* device = owned.get();
        // Opened first and then given to the source, as the source menus do.
        device->setupAsyncWithAttributes({{QStringLiteral("decklinkIndex"), 0},
            {QStringLiteral("decklinkInput"), fourCCArgument(parser.value(QStringLiteral("fake-decklink")))},
            {QStringLiteral("decklinkFormat"), fourCCArgument(parser.value(QStringLiteral("pixel")))}});
        if (parser.isSet(QStringLiteral("sidebar")))
            device->setSourceDelegate(&sidebar);
        source.setVideoDevice(std::move(owned));
        // The probe must be registered before deliverFrames below: exactly `frames` frames are
        // requested, so missing a single one would leave the wait short.
        source.addPaletteToDelegates(&probe);
        device->setEnableTimecode(true);
        std::printf("source: %s\n", qPrintable(source.sourceDescription()));
        api->cards[0]->input->deliverFrames(frames);
        // The running test comes first, so a mode or pixel format that could not be started fails
        // at once instead of after 20 seconds.
        if (!device->isSetupAndRunning() || !probe.waitForFrames(frames, 20)) {
            std::fprintf(stderr, "fewer than %d frames arrived (modes: ntsc, pal , hp59, Hi59, 24ps, Hp30, 2k24, 4k24)\n", frames);
            status = 1;
        }
        device->stop();
    } else if (parser.isSet(QStringLiteral("movie")) || parser.isSet(QStringLiteral("v4l2"))) {
        // If both options are given, --movie wins and --v4l2 is ignored.
        const bool movie = parser.isSet(QStringLiteral("movie"));
        std::unique_ptr<OVVideoDevice> owned;
        // Stays null for a live capture, and so also serves below as the test for the steps that
        // only a movie has: start time, rate and stepping.
        MovieVideoDevice* movieDevice = nullptr;
        if (movie) {
            auto device = std::make_unique<MovieVideoDevice>();
            movieDevice = device.get();
            owned = std::move(device);
        } else {
            owned = std::make_unique<LiveVideoDevice>();
        }
        OVVideoDevice* device = owned.get();
        source.setVideoDevice(std::move(owned));
        // The palette and the timecode switch come before the setup, so the first frame the device
        // sends already reaches the probe with timecode enabled.
        source.addPaletteToDelegates(&probe);
        device->setEnableTimecode(true);
        if (movie)
            device->setupAsyncWithAttributes({{QStringLiteral("MoviePath"), parser.value(QStringLiteral("movie"))}});
        else
            device->setupAsyncWithAttributes({{QString::fromLatin1(LiveVideoDevice::kDevicePathKey),
                                               parser.value(QStringLiteral("v4l2"))}});
        // Once open, so the rows show what the device found.
        if (parser.isSet(QStringLiteral("sidebar")))
            device->setSourceDelegate(&sidebar);
        // The setup's result is not returned to main; a failure shows up as the error text the
        // device leaves with the source, and any non-empty text counts as one.
        if (!source.errorDescription().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(source.errorDescription()));
            status = 1;
        } else {
            std::printf("source: %s\n", qPrintable(source.sourceDescription()));
            if (movieDevice) {
                // The position is set before the rate, so playback starts from the requested time
                // rather than from the beginning. The seconds are converted to the movie's own
                // time scale.
                if (parser.isSet(QStringLiteral("time")))
                    movieDevice->movie()->setCurrentTime(MoviePlayback::Time::fromSeconds(
                        parser.value(QStringLiteral("time")).toDouble(), movieDevice->player().timeScale()));
                // A rate of 0 leaves the movie paused, and text that is not a number also gives 0.
                // Even then the wait below can be met, because a paused movie repeats its frame.
                movieDevice->movie()->setRate(parser.value(QStringLiteral("rate")).toFloat());
                printStatus("movie", movieDevice->deviceControlTapeTransportStatus());
            }
            // Counts what has arrived since the palette was added, including frames sent during
            // the setup and before the time and rate were set.
            if (!probe.waitForFrames(frames, 20)) {
                std::fprintf(stderr, "fewer than %d frames arrived\n", frames);
                status = 1;
            }
            if (movieDevice && parser.isSet(QStringLiteral("step"))) {
                const int steps = parser.value(QStringLiteral("step")).toInt();
                // The sign chooses the direction and the size the number of steps: --step -2 steps
                // back twice, and --step 0 does nothing.
                for (int i = 0; i < std::abs(steps); ++i) {
                    // Read before the step so that the wait can recognise the new frame. Each step
                    // waits for its picture before the next is asked for; if none comes within 5
                    // seconds, as can happen at the end of a movie, the loop simply goes on and
                    // the exit status is unchanged.
                    const uint64_t before = probe.lastFrameNumber();
                    if (steps > 0)
                        movieDevice->deviceControlStepForward();
                    else
                        movieDevice->deviceControlStepBackward();
                    probe.waitForFrameOtherThan(before, 5);
                }
                printStatus("movie", movieDevice->deviceControlTapeTransportStatus());
            }
        }
        // Reached after a failed setup as well as after a good run.
        device->stop();
        if (parser.isSet(QStringLiteral("sidebar")))
            device->setSourceDelegate(&source);
    } else {
        const uint32_t size = fourCCArgument(parser.value(QStringLiteral("size")));
        const uint32_t pixel = fourCCArgument(parser.value(QStringLiteral("pixel")));
        const uint32_t pattern = fourCCArgument(parser.value(QStringLiteral("pattern")));
        // fourCCArgument gives 0 for text that is not four characters long. Returning directly is
        // possible here because neither the probe nor a device has been handed to the source yet.
        if (!size || !pixel || !pattern) {
            std::fprintf(stderr, "sizes, pixel formats and patterns are four-character codes\n");
            return 2;
        }
        auto device = std::make_unique<TestPatternVideoDevice>();
        TestPatternVideoDevice* patternDevice = device.get();
        source.setVideoDevice(std::move(device));
        if (parser.isSet(QStringLiteral("sidebar")))
            patternDevice->setSourceDelegate(&sidebar);
        // Size, pixel format and pattern are chosen before setupDevice, so the device is set up
        // once with the requested values rather than its defaults.
        patternDevice->setSelectedVideoInput(size);
        patternDevice->setSelectedVideoFormat(pixel);
        patternDevice->setSelectedTestPattern(int32_t(pattern));
        patternDevice->setupDevice();
        source.addPaletteToDelegates(&probe);
        // This loop drives the device itself, one call for each requested frame, so unlike the
        // other branches it has no wait and no timeout, and leaves the status at 0.
        for (int i = 0; i < frames; ++i)
            patternDevice->emitOneFrame();
        if (parser.isSet(QStringLiteral("sidebar")))
            patternDevice->setSourceDelegate(&source);
    }
    // The source holds only the probe's address, and the probe is destroyed before the source; it
    // must be off the list by then. Removing it is also correct in the branches that failed, since
    // each of them had added it.
    source.removePaletteFromDelegates(&probe);
    std::printf("dropped frames: %d\n", source.droppedFrameCount());

    // After a failed run no file is written, so a PNG left by an earlier run stays as it was.
    if (!pngPath.isEmpty() && status == 0) {
        const QImage picture = source.currentPicture();
        if (picture.isNull()) {
            std::fprintf(stderr, "no picture: the frame road needs an OpenGL context (run under xvfb-run)\n");
            status = 1;
        } else if (!picture.save(pngPath, "PNG")) {
            // The format is named in the save call, so the file is a PNG whatever its suffix.
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pngPath));
            status = 1;
        } else {
            std::printf("picture %dx%d written to %s\n", picture.width(), picture.height(), qPrintable(pngPath));
        }
    }
    source.stop();
    return status;
}
