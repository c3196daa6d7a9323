/*
 * The fakes hang together through one CardState per card: the objects a card hands out write
 * settings and log entries into it, and the test presets failures there and reads the log back. To
 * get pictures, a device enables video, sets a callback and starts the streams; the test then
 * queues a request, which the capture thread serves while the test waits. Two mutexes split the
 * work: the state's own guards settings and log, the input's m_threadMutex guards the thread, its
 * queue and the callback pointer. Where both are held, m_threadMutex is taken first. Callbacks
 * into the device run with neither held.
 */
#pragma once
// A fake DeckLink machine for the device tests: cards with a model name, display modes, settings
// and attributes, per-call failures, and an input with its own capture thread. The test asks the
// thread for frames (colour bars with stream times, optional RP 188 timecodes and an audio packet
// each), audio-only packets, or a change of the incoming signal's format; the thread reports a
// format change to the callback when detection was enabled, and delivers frames only while the
// signal matches the enabled mode. Every call the device makes is logged.

#include "foundation/FourCC.h"
#include "sources/DeckLinkApi.h"
#include "sources/TestPatternFrameBuilder.h"

#include <QString>

#include <algorithm>
#include <array>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fakedecklink {

using namespace decklink;

// A frame lasts duration/scale seconds, so 1001/30000 is about 29.97 frames a second. Interlaced
// modes give the frame rate, not the field rate: 1080i59.94 has 1001/30000 as well.
struct CardMode {
    uint32_t code;
    const char* name;
    int32_t width;
    int32_t height;
    int64_t duration;
    int64_t scale;
    uint32_t dominance;
};

// The list is built once and never changes, so pointers into it stay valid and two pointers to the
// same mode compare equal; prepareFrame() relies on both.
inline const std::vector<CardMode>& standardModes()
{
    static const std::vector<CardMode> modes{
        {FourCC("ntsc"), "NTSC", 720, 486, 1001, 30000, kLowerFieldFirst},
        {FourCC("pal "), "PAL", 720, 576, 1000, 25000, kUpperFieldFirst},
        {FourCC("hp59"), "720p59.94", 1280, 720, 1001, 60000, kProgressiveFrame},
        {FourCC("Hi59"), "1080i59.94", 1920, 1080, 1001, 30000, kUpperFieldFirst},
        {FourCC("24ps"), "1080PsF24", 1920, 1080, 1000, 24000, kProgressiveSegmentedFrame},
        {FourCC("Hp30"), "1080p30", 1920, 1080, 1000, 30000, kProgressiveFrame},
        {FourCC("2k24"), "2K 24", 2048, 1080, 1000, 24000, kProgressiveFrame},
        {FourCC("4k24"), "4K 24", 4096, 2160, 1000, 24000, kProgressiveFrame},
    };
    return modes;
}

// Answers null for a code not in the list, which includes 0, the value enabledMode has before
// video is enabled.
inline const CardMode* findMode(uint32_t code)
{
    for (const CardMode& mode : standardModes())
        if (mode.code == code)
            return &mode;
    return nullptr;
}

// Everything a card knows, shared by its objects.
struct CardState {
    // call() and called() do not take this mutex themselves: whoever uses them while another
    // thread may touch the state has to hold it.
    std::mutex mutex;
    QString modelName = QStringLiteral("DeckLink Fake");
    bool modelNameFails = false;
    // Settings: 'fpro' answers kNotImplemented when psfResult says so.
    Result psfResult = kOk;
    // One flag stands for all ids: the configuration's GetFlag and SetFlag read and write it
    // whatever id they are given.
    bool psf = false;
    int64_t videoConnection = 1;
    int64_t audioConnection = FourCC("embd");
    // Attributes.
    bool detectsFormat = true;
    int64_t connections = 1 | 2 | 8; // SDI, HDMI, component
    // Modes that DoesSupportVideoMode answers with a conversion only.
    std::set<uint32_t> convertedModes;
    // A failing call ("StartStreams", "SetInt vicn", ...) answers this result.
    std::map<std::string, Result> failures;
    // In order of arrival, failed calls included, because call() logs before it looks for a
    // failure.
    std::vector<std::string> calls;
    // What the input was last told.
    uint32_t enabledMode = 0;
    uint32_t enabledFormat = 0;
    uint32_t enabledFlags = 0;
    uint32_t audioChannels = 0;
    uint32_t audioSampleType = 0;
    // The signal at the connector (0: whatever mode is enabled).
    uint32_t signalMode = 0;
    // Timecode the frames carry as 'rp18' (hours, minutes, seconds, frames, flags).
    std::optional<std::array<uint8_t, 5>> rp188;

    // The name is both the log entry and the key into `failures`, compared as a whole. An entry
    // there keeps failing each matching call until the test removes it.
    Result call(const std::string& name)
    {
        calls.push_back(name);
        const auto failure = failures.find(name);
        return failure == failures.end() ? kOk : failure->second;
    }
    // Needs the complete entry, arguments included: "SetFlag fpro" does not find "SetFlag fpro 1".
    bool called(const std::string& name) const
    {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
};

class FakeDisplayMode final : public DisplayMode {
public:
    explicit FakeDisplayMode(const CardMode& mode) : m_mode(mode) {}
    Result GetName(QString* name) const override
    {
        *name = QString::fromLatin1(m_mode.name);
        return kOk;
    }
    uint32_t GetDisplayMode() const override { return m_mode.code; }
    int32_t GetWidth() const override { return m_mode.width; }
    int32_t GetHeight() const override { return m_mode.height; }
    Result GetFrameRate(int64_t* duration, int64_t* scale) const override
    {
        *duration = m_mode.duration;
        *scale = m_mode.scale;
        return kOk;
    }
    uint32_t GetFieldDominance() const override { return m_mode.dominance; }
    uint32_t GetFlags() const override { return 0; }

private:
    CardMode m_mode;
};

// Walks standardModes() from the start for each new iterator. Past the end it answers kFail and
// leaves the output pointer as it was.
class FakeModeIterator final : public DisplayModeIterator {
public:
    Result Next(std::shared_ptr<DisplayMode>* mode) override
    {
        if (m_next >= standardModes().size())
            return kFail;
        *mode = std::make_shared<FakeDisplayMode>(standardModes()[m_next++]);
        return kOk;
    }

private:
    size_t m_next = 0;
};

// The five parts are hours, minutes, seconds, frames and flags, handed out as plain stored
// numbers: {1, 2, 3, 4, 0} reads as 01:02:03:04 with no flags.
class FakeTimecode final : public Timecode {
public:
    explicit FakeTimecode(std::array<uint8_t, 5> parts) : m_parts(parts) {}
    Result GetComponents(uint8_t* h, uint8_t* m, uint8_t* s, uint8_t* f) const override
    {
        *h = m_parts[0];
        *m = m_parts[1];
        *s = m_parts[2];
        *f = m_parts[3];
        return kOk;
    }
    uint32_t GetFlags() const override { return m_parts[4]; }

private:
    std::array<uint8_t, 5> m_parts;
};

// FakeInput keeps a single one of these and changes it for each delivery, so a receiver that needs
// the picture, time or timecode after its callback returns must copy them. `mode` has to be set
// before the size or time is asked for.
class FakeFrame final : public VideoInputFrame {
public:
    const CardMode* mode = nullptr;
    uint32_t pixelFormat = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> bytes;
    int64_t index = 0;
    std::optional<std::array<uint8_t, 5>> timecode;

    int32_t GetWidth() const override { return mode->width; }
    int32_t GetHeight() const override { return mode->height; }
    int32_t GetRowBytes() const override { return rowBytes; }
    uint32_t GetPixelFormat() const override { return pixelFormat; }
    // Gives out the frame's own buffer. Receivers must only read it: the bars are not redrawn
    // between frames of the same mode and format, so a write would show up in later frames.
    Result GetBytes(void** out) const override
    {
        *out = const_cast<uint8_t*>(bytes.data());
        return kOk;
    }
    // Multiplies by the index before dividing, so rounding down does not add up over a run. At
    // 1001/30000 and a scale of 1000, each frame's duration is 33, yet frame 30 starts at 30 *
    // 1001 * 1000 / 30000 = 1001, not at 990.
    Result GetStreamTime(int64_t* time, int64_t* duration, int64_t scale) const override
    {
        *time = index * mode->duration * scale / mode->scale;
        *duration = mode->duration * scale / mode->scale;
        return kOk;
    }
    Result GetTimecode(uint32_t format, std::shared_ptr<Timecode>* out) const override
    {
        if (format != FourCC("rp18") || !timecode)
            return kFail;
        *out = std::make_shared<FakeTimecode>(*timecode);
        return kOk;
    }
};

// `frames` counts sample frames, one sample for each channel, so `bytes` holds frames * channels *
// bytes per sample.
class FakePacket final : public AudioInputPacket {
public:
    int32_t frames = 0;
    std::vector<uint8_t> bytes;
    int32_t GetSampleFrameCount() const override { return frames; }
    Result GetBytes(void** out) const override
    {
        *out = const_cast<uint8_t*>(bytes.data());
        return kOk;
    }
};

// Holds no settings of its own. A value set through one object is seen by the card's other
// configuration objects and by the test.
class FakeConfiguration final : public Configuration {
public:
    explicit FakeConfiguration(std::shared_ptr<CardState> state) : m_state(std::move(state)) {}
    Result GetFlag(uint32_t id, bool* value) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("GetFlag " + StringName(id));
        if (failure != kOk)
            return failure;
        // Checked after the failure table, so an entry for this call there wins over psfResult.
        // Either way the caller's value stays untouched.
        if (m_state->psfResult != kOk)
            return m_state->psfResult;
        *value = m_state->psf;
        return kOk;
    }
    Result SetFlag(uint32_t id, bool value) override
    {
        std::lock_guard lock(m_state->mutex);
        // The value is part of the name, so a test can make switching on fail ("SetFlag fpro 1")
        // while switching off still works.
        const Result failure = m_state->call("SetFlag " + StringName(id) + " " + std::to_string(int(value)));
        if (failure == kOk)
            m_state->psf = value;
        return failure;
    }
    Result GetInt(uint32_t id, int64_t* value) override
    {
        std::lock_guard lock(m_state->mutex);
        // Unlike GetFlag, the value is stored even when a failure is answered. Any id other than
        // the video connection reads the audio connection.
        const Result failure = m_state->call("GetInt " + StringName(id));
        *value = id == kConfigVideoInputConnection ? m_state->videoConnection : m_state->audioConnection;
        return failure;
    }
    Result SetInt(uint32_t id, int64_t value) override
    {
        std::lock_guard lock(m_state->mutex);
        // Failures are looked up without the value, so "SetInt vicn" fails for whatever value is
        // set. The next line adds a second entry with the value, for the test to check; a failure
        // keyed with a value would never match.
        const Result failure = m_state->call("SetInt " + StringName(id));
        m_state->calls.push_back("SetInt " + StringName(id) + " " + std::to_string(value));
        if (failure == kOk)
            (id == kConfigVideoInputConnection ? m_state->videoConnection : m_state->audioConnection) = value;
        return failure;
    }
    // Spells a code with its highest byte first: 0x6670726F gives "fpro". FakeInput uses it too,
    // for the mode and format in its log entries.
    static std::string StringName(uint32_t id)
    {
        return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    }

private:
    std::shared_ptr<CardState> m_state;
};

// Ignores the attribute id: the one flag and the one integer answer for all of them, under fixed
// log names. The value is stored even when a failure is answered.
class FakeAttributes final : public Attributes {
public:
    explicit FakeAttributes(std::shared_ptr<CardState> state) : m_state(std::move(state)) {}
    Result GetFlag(uint32_t, bool* value) override
    {
        std::lock_guard lock(m_state->mutex);
        *value = m_state->detectsFormat;
        return m_state->call("GetFlag infd");
    }
    Result GetInt(uint32_t, int64_t* value) override
    {
        std::lock_guard lock(m_state->mutex);
        *value = m_state->connections;
        return m_state->call("GetInt attr vicn");
    }

private:
    std::shared_ptr<CardState> m_state;
};

// Called from three sides: the device uses the Input methods, the test uses the deliver and signal
// methods, and the capture thread runs run() and serve().
class FakeInput final : public Input {
public:
    explicit FakeInput(std::shared_ptr<CardState> state) : m_state(std::move(state)) {}
    ~FakeInput() override
    {
        // The thread must be joined before the callback is released and the members it uses are
        // destroyed. Both calls leave their entries in the log, even if streams were never
        // started.
        StopStreams();
        SetCallback(nullptr);
    }

    // Test side: asks the capture thread for work and waits until it is done.
    void deliverFrames(int count, bool withAudio = true) { request({Request::Frames, count, withAudio, 0}); }
    void deliverAudioOnly(int count) { request({Request::AudioOnly, count, true, 0}); }
    // Mode 0 brings back the state where the signal follows whatever is enabled. It causes no
    // format callback, since findMode(0) finds nothing.
    void changeSignal(uint32_t mode) { request({Request::Signal, 1, false, mode}); }
    // Frames delivered since the input was made.
    int64_t framesDelivered() const
    {
        std::lock_guard lock(m_threadMutex);
        // Counts from the last StartStreams that succeeded; a frame is included once its callback
        // has returned.
        return m_frameIndex;
    }

    Result GetDisplayModeIterator(std::unique_ptr<DisplayModeIterator>* iterator) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("GetDisplayModeIterator");
        if (failure == kOk)
            *iterator = std::make_unique<FakeModeIterator>();
        return failure;
    }
    // Answers kOk for unknown modes too, with the verdict in `support`. Only the mode matters
    // here, and the call is neither logged nor open to a preset failure.
    Result DoesSupportVideoMode(uint32_t mode, uint32_t, uint32_t, int32_t* support) override
    {
        std::lock_guard lock(m_state->mutex);
        *support = !findMode(mode)                         ? kModeNotSupported
                   : m_state->convertedModes.count(mode) ? kModeSupportedWithConversion
                                                           : kModeSupported;
        return kOk;
    }
    Result SetCallback(InputCallback* callback) override
    {
        std::lock_guard lock(m_threadMutex);
        // The inner scope lets go of the state mutex before the references change. m_threadMutex
        // stays held, so the callback's AddRef and Release must not call back into methods that
        // lock it.
        const Result failure = [&] {
            std::lock_guard stateLock(m_state->mutex);
            return m_state->call(callback ? "SetCallback" : "SetCallback none");
        }();
        if (failure != kOk)
            return failure;
        // The new reference is taken before the old one is dropped, so setting the same callback
        // again cannot release its last reference in between.
        if (callback)
            callback->AddRef();
        if (m_callback)
            m_callback->Release();
        m_callback = callback;
        return kOk;
    }
    Result EnableVideoInput(uint32_t mode, uint32_t format, uint32_t flags) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("EnableVideoInput " + FakeConfiguration::StringName(mode) + " "
                                             + FakeConfiguration::StringName(format) + " " + std::to_string(flags));
        // A refused call keeps the earlier settings. The capture thread reads them at the start of
        // each request, so a change made during a request counts from the next one.
        if (failure == kOk) {
            m_state->enabledMode = mode;
            m_state->enabledFormat = format;
            m_state->enabledFlags = flags;
        }
        return failure;
    }
    // serve() takes sampleType as bits per sample. The rate is only logged; packets are sized for
    // 48000 whatever is passed.
    Result EnableAudioInput(uint32_t rate, uint32_t sampleType, uint32_t channels) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("EnableAudioInput " + std::to_string(rate) + " " + std::to_string(sampleType)
                                             + " " + std::to_string(channels));
        if (failure == kOk) {
            m_state->audioChannels = channels;
            m_state->audioSampleType = sampleType;
        }
        return failure;
    }
    Result StartStreams() override
    {
        {
            // This scope ends before m_threadMutex is taken, which keeps the lock order that
            // SetCallback uses.
            std::lock_guard lock(m_state->mutex);
            const Result failure = m_state->call("StartStreams");
            if (failure != kOk)
                return failure;
        }
        std::lock_guard lock(m_threadMutex);
        if (m_thread.joinable())
            return kFail;
        // Still true from an earlier stop; left so, the new thread would leave run() at once.
        m_quit = false;
        m_frameIndex = 0; // stream time starts again with the streams
        m_thread = std::thread([this] { run(); });
        return kOk;
    }
    Result StopStreams() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            // Written straight to the log, so an entry for "StopStreams" in `failures` has no
            // effect.
            m_state->calls.push_back("StopStreams");
        }
        std::unique_lock lock(m_threadMutex);
        if (!m_thread.joinable())
            return kFail;
        m_quit = true;
        m_wake.notify_all();
        // Moving the thread out under the lock marks the streams as stopped: from here a second
        // stop answers kFail and new requests return at once.
        std::thread thread = std::move(m_thread);
        // run() needs this mutex to wake and finish, so joining with it held would hang. The
        // capture thread itself must not get here, so no stopping from inside a callback: a thread
        // cannot join itself.
        lock.unlock();
        thread.join();
        return kOk;
    }
    Result GetAvailableVideoFrameCount(uint32_t* count) override
    {
        *count = 0;
        return kOk;
    }
    // Makes a new object each time over the same state, so settings made through an earlier one
    // are kept.
    Result QueryConfiguration(std::shared_ptr<Configuration>* configuration) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("QueryConfiguration");
        if (failure == kOk)
            *configuration = std::make_shared<FakeConfiguration>(m_state);
        return failure;
    }
    Result QueryAttributes(std::shared_ptr<Attributes>* attributes) override
    {
        std::lock_guard lock(m_state->mutex);
        const Result failure = m_state->call("QueryAttributes");
        if (failure == kOk)
            *attributes = std::make_shared<FakeAttributes>(m_state);
        return failure;
    }

private:
    // `withAudio` matters for Frames only and `mode` for Signal only; `count` is not used for
    // Signal.
    struct Request {
        enum Kind { Frames, AudioOnly, Signal } kind;
        int count;
        bool withAudio;
        uint32_t mode;
    };

    void request(Request request)
    {
        std::unique_lock lock(m_threadMutex);
        // The request is dropped whole, so a changeSignal() before StartStreams does not set
        // signalMode either.
        if (!m_thread.joinable())
            return; // no streams, no signal
        // Tickets work because one thread serves the queue in order: with two requests made and
        // completed, the next gets ticket 3 and is done when m_completed reaches 3.
        const uint64_t ticket = ++m_requested;
        m_requests.push_back(request);
        m_wake.notify_all();
        // Also ends when the streams stop or after 20 seconds, and the caller is not told which.
        // Calling this from a callback would wait out that time, as the thread that has to finish
        // the work is the one waiting.
        m_done.wait_for(lock, std::chrono::seconds(20), [&] { return m_completed >= ticket || !m_thread.joinable(); });
    }

    void run()
    {
        std::unique_lock lock(m_threadMutex);
        while (true) {
            m_wake.wait(lock, [&] { return m_quit || !m_requests.empty(); });
            // Stopping goes before queued work. The dropped requests are added to m_completed so
            // that it catches up with m_requested and tickets still match after the next start.
            if (m_quit) {
                // Requests left behind complete without delivering anything.
                m_completed += m_requests.size();
                m_requests.clear();
                m_done.notify_all();
                return;
            }
            const Request request = m_requests.front();
            m_requests.pop_front();
            InputCallback* callback = m_callback;
            // Unlocked for the delivery, because serve() takes this mutex itself and the callback
            // may call input methods that do.
            lock.unlock();
            // With no callback set the request still counts as completed, but nothing happens, not
            // even a change of signalMode.
            if (callback)
                serve(request, callback);
            lock.lock();
            ++m_completed;
            m_done.notify_all();
        }
    }

    void serve(const Request& request, InputCallback* callback)
    {
        // The settings are copied under the lock and the lock is released before any callback, so
        // the device can reconfigure the card from inside one without a deadlock.
        std::unique_lock state(m_state->mutex);
        if (request.kind == Request::Signal) {
            m_state->signalMode = request.mode;
            // With Hi59 enabled and detection on, a change to hp59 is reported and a change to
            // Hi59 is not. After the report, frames stay away until the device enables the new
            // mode.
            const bool detects = (m_state->enabledFlags & kEnableFormatDetection) != 0 && request.mode != m_state->enabledMode;
            state.unlock();
            if (detects && findMode(request.mode)) {
                FakeDisplayMode mode(*findMode(request.mode));
                // The mode object lives on this stack, so the pointer is good only during the
                // callback.
                callback->VideoInputFormatChanged(1, &mode, 0);
            }
            return;
        }
        const CardMode* mode = findMode(m_state->enabledMode);
        const bool signalMatches = m_state->signalMode == 0 || m_state->signalMode == m_state->enabledMode;
        const uint32_t format = m_state->enabledFormat;
        const uint32_t channels = m_state->audioChannels;
        // 16 gives 2 bytes. Before audio is enabled this and the channel count are 0, so packets
        // have a frame count but no bytes.
        const uint32_t bytesPerSample = m_state->audioSampleType / 8;
        const auto timecode = m_state->rp188;
        state.unlock();
        // The request then completes with nothing delivered, and the frame index does not move.
        if (!mode || !signalMatches)
            return;
        for (int i = 0; i < request.count; ++i) {
            FakePacket packet;
            // One video frame's worth of sound, rounded down: 1920 at 25 frames a second, and
            // 48000 * 1001 / 30000 = 1601.6, so 1601, at 29.97.
            packet.frames = int32_t(48000 * mode->duration / mode->scale);
            packet.bytes.resize(size_t(packet.frames) * channels * bytesPerSample);
            // The pattern shifts by one with each packet, so neighbours differ: the first starts
            // 0, 7, 14 and the second 1, 8, 15. The packet number also moves on for frames
            // delivered without audio and is not reset by StartStreams.
            for (size_t b = 0; b < packet.bytes.size(); ++b)
                packet.bytes[b] = uint8_t(b * 7 + size_t(m_audioPackets));
            ++m_audioPackets;
            if (request.kind == Request::AudioOnly) {
                // A null frame marks a packet that came without a picture; the frame index stays
                // where it is.
                callback->VideoInputFrameArrived(nullptr, &packet);
                continue;
            }
            prepareFrame(mode, format);
            {
                std::lock_guard lock(m_threadMutex);
                m_frame.index = m_frameIndex;
            }
            m_frame.timecode = timecode;
            callback->VideoInputFrameArrived(&m_frame, request.withAudio ? &packet : nullptr);
            // Counted after the callback, so the first frame has index 0 and a framesDelivered()
            // call from inside the callback does not include the current frame.
            std::lock_guard lock(m_threadMutex);
            ++m_frameIndex;
        }
    }

    void prepareFrame(const CardMode* mode, uint32_t format)
    {
        // Drawing the bars is skipped while mode and format stay the same. Comparing addresses is
        // enough because modes come from the one static list.
        if (m_frame.mode == mode && m_frame.pixelFormat == format)
            return;
        m_frame.mode = mode;
        m_frame.pixelFormat = format;
        m_frame.rowBytes = int32_t(TestPatternFrameBuilder::rowBytesForPixelFormat(format, uint32_t(mode->width)));
        // The buffer has to have its full size, row bytes times height, before the bars are drawn
        // into it.
        m_frame.bytes.assign(size_t(m_frame.rowBytes) * size_t(mode->height), 0);
        TestPatternFrameBuilder::buildColorBars(m_frame.bytes.data(), uint32_t(mode->height), uint32_t(mode->width),
                                                uint32_t(m_frame.rowBytes), format);
    }

    std::shared_ptr<CardState> m_state;
    // Guards the queue, the counters, m_quit, m_thread, m_callback and m_frameIndex. It is mutable
    // so that the const framesDelivered() can lock it.
    mutable std::mutex m_threadMutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Request> m_requests;
    // This and m_completed run on across stops and starts; resetting one without the other would
    // break the ticket comparison in request().
    uint64_t m_requested = 0;
    uint64_t m_completed = 0;
    bool m_quit = false;
    std::thread m_thread;
    InputCallback* m_callback = nullptr;
    // Capture thread only (m_frameIndex also read by the test under the thread mutex).
    FakeFrame m_frame;
    int64_t m_frameIndex = 0;
    uint64_t m_audioPackets = 0;
};

class FakeCard final : public Card {
public:
    // The input is built from `state`, so `state` must stay declared before `input`: members are
    // initialised in the order of their declaration.
    FakeCard() : state(std::make_shared<CardState>()), input(std::make_shared<FakeInput>(state)) {}
    Result GetModelName(QString* name) override
    {
        std::lock_guard lock(state->mutex);
        // This call is not logged and has its own failure switch instead of an entry in
        // `failures`.
        if (state->modelNameFails)
            return kFail;
        *name = state->modelName;
        return kOk;
    }
    // Hands out the same input each time, the one the test drives through the `input` member.
    Result QueryInput(std::shared_ptr<Input>* out) override
    {
        std::lock_guard lock(state->mutex);
        const Result failure = state->call("QueryInput");
        if (failure == kOk)
            *out = input;
        return failure;
    }

    const std::shared_ptr<CardState> state;
    const std::shared_ptr<FakeInput> input;
};

class FakeApi final : public Api {
public:
    // Cards are numbered from 0: two cards are "DeckLink Fake 0" and "DeckLink Fake 1". A count of
    // 0 gives a machine without cards.
    explicit FakeApi(int cardCount = 1)
    {
        for (int i = 0; i < cardCount; ++i) {
            cards.push_back(std::make_shared<FakeCard>());
            cards.back()->state->modelName = QStringLiteral("DeckLink Fake %1").arg(i);
        }
    }
    std::unique_ptr<Iterator> CreateIteratorInstance() override
    {
        struct CardIterator final : Iterator {
            std::vector<std::shared_ptr<FakeCard>> cards;
            size_t next = 0;
            Result Next(std::shared_ptr<Card>* card) override
            {
                if (next >= cards.size())
                    return kFail;
                *card = cards[next++];
                return kOk;
            }
        };
        auto iterator = std::make_unique<CardIterator>();
        // The iterator has its own copy of the list, so cards the test adds or removes later show
        // up only in iterators made afterwards.
        iterator->cards = cards;
        return iterator;
    }
    std::unique_ptr<ApiInformation> CreateApiInformationInstance() override
    {
        // Both getters ignore the id and give the same version answer for any of them.
        struct Information final : ApiInformation {
            Result GetInt(uint32_t, int64_t* value) override
            {
                *value = 0x0b050000;
                return kOk;
            }
            Result GetString(uint32_t, QString* value) override
            {
                *value = QStringLiteral("11.5");
                return kOk;
            }
        };
        return std::make_unique<Information>();
    }

    // Open to the test, which reaches each card's state and input through it; its order is the
    // order in which iterators report the cards.
    std::vector<std::shared_ptr<FakeCard>> cards;
};

} // namespace fakedecklink
