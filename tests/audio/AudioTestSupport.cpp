/*
 * Builds what the audio tests feed to a graph and measures what comes back. One sample layout
 * gives both the stream format and the bytes of a sine, so the two agree as long as both come from
 * the same layout. pushSine() sends those bytes in blocks; the offline opener gives a graph an
 * output that the test pulls, and remembers it for lastOffline(). That pointer is process-wide and
 * owns nothing, so a test reads it right after constructing its graph.
 */
#include "AudioTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

namespace audiotest {

AudioStreamBasicDescription pcmFormat(const PCMLayout& l)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = l.rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsPacked | (l.isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                     (l.bigEndian ? kAudioFormatFlagIsBigEndian : 0) |
                     (l.nonInterleaved ? kAudioFormatFlagIsNonInterleaved : 0);
    const uint32_t bytes = l.bits / 8;
    // Non-interleaved data has one channel per buffer, so a frame there is one sample: 8 channels
    // of 16 bits take 16 bytes per frame interleaved and 2 bytes otherwise.
    f.mBytesPerFrame = l.nonInterleaved ? bytes : bytes * l.channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = l.channels;
    f.mBitsPerChannel = l.bits;
    return f;
}

AudioStreamBasicDescription mpegFormat(double rate, uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatMPEGLayer2;
    f.mFramesPerPacket = 1152;
    f.mChannelsPerFrame = channels;
    return f;
}

namespace {
void writeSample(uint8_t* to, double value, const PCMLayout& l)
{
    const uint32_t bytes = l.bits / 8;
    uint8_t little[8] = {};
    if (l.isFloat && bytes == 4) {
        const float v = float(value);
        std::memcpy(little, &v, 4);
    } else if (l.isFloat) {
        std::memcpy(little, &value, 8);
    } else {
        const double scale = std::ldexp(1.0, int(l.bits) - 1);
        // The top is one step below full scale: in 16 bits 1.0 becomes 32767, -1.0 becomes -32768
        // and 0.5 becomes 16384, bytes 00 40 before any swap.
        const auto v = int64_t(std::llround(std::clamp(value * scale, -scale, scale - 1)));
        for (uint32_t i = 0; i < bytes; ++i)
            little[i] = uint8_t(uint64_t(v) >> (8 * i));
    }
    for (uint32_t i = 0; i < bytes; ++i)
        to[i] = l.bigEndian ? little[bytes - 1 - i] : little[i];
}
} // namespace

PCMBuffers sine(const PCMLayout& l, double frequency, const std::vector<double>& amplitude, int64_t frames, int64_t first)
{
    PCMBuffers out;
    const uint32_t bytes = l.bits / 8;
    const uint32_t buffers = l.nonInterleaved ? l.channels : 1;
    const uint32_t perFrame = l.nonInterleaved ? bytes : bytes * l.channels;
    out.bytes.assign(buffers, std::vector<uint8_t>(size_t(frames) * perFrame));
    for (int64_t i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame, so blocks made one after another join without a
        // jump.
        const double s = std::sin(2 * M_PI * frequency * double(first + i) / l.rate);
        for (uint32_t c = 0; c < l.channels; ++c) {
            // Needs at least one amplitude, since size() - 1 wraps on an empty vector.
            const double a = amplitude[std::min<size_t>(c, amplitude.size() - 1)];
            uint8_t* to = l.nonInterleaved ? out.bytes[c].data() + size_t(i) * bytes
                                           : out.bytes[0].data() + size_t(i) * perFrame + size_t(c) * bytes;
            writeSample(to, a * s, l);
        }
    }
    out.list.mNumberBuffers = buffers;
    // The list points into out.bytes: moving the result keeps these pointers good, while a copy's
    // list would still point at the original's bytes.
    for (uint32_t b = 0; b < buffers; ++b)
        out.list.mBuffers[b] = {l.nonInterleaved ? 1 : l.channels, uint32_t(out.bytes[b].size()), out.bytes[b].data()};
    return out;
}

void pushSine(KTMFAudioGraph& graph, const PCMLayout& layout, double frequency, const std::vector<double>& amplitude,
              int64_t frames, uint32_t block)
{
    const auto format = pcmFormat(layout);
    // The last block is cut to fit: 1000 frames in blocks of 480 go as 480, 480 and 40. A block of
    // 0 would never end.
    for (int64_t at = 0; at < frames; at += block) {
        const auto buffers = sine(layout, frequency, amplitude, std::min<int64_t>(block, frames - at), at);
        graph.newAudioSamples(buffers.list, format, 1);
    }
}

namespace {
OfflineAudioOutput* gLastOffline = nullptr;
}

KTMFAudioGraph::OutputOpener offlineOpener()
{
    return [](AudioOutputRenderer& renderer, uint32_t channels, double rate) -> std::unique_ptr<AudioOutput> {
        auto output = std::make_unique<OfflineAudioOutput>(renderer, channels, rate);
        gLastOffline = output.get();
        return output;
    };
}

OfflineAudioOutput* lastOffline()
{
    return gLastOffline;
}

OfflineGraph::OfflineGraph(const AudioStreamBasicDescription& format) : KTMFAudioGraph(format, offlineOpener())
{
    createDefaultAU();
}

OfflineGraph::~OfflineGraph()
{
    stopOutput();
}

bool OfflineGraph::setupGraph()
{
    return attachOutput(opener()(renderer(), outputASBD().mChannelsPerFrame, kOutputSampleRate));
}

double rmsDb(const std::vector<float>& samples, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    // The 1e-30 makes silence read -300 dB instead of minus infinity; `from` must be below the
    // size.
    return 10 * std::log10(sum / double(samples.size() - from) + 1e-30);
}

double zeroCrossingFrequency(const std::vector<float>& samples, double rate, size_t from)
{
    size_t firstCrossing = 0, lastCrossing = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    // N crossings span N - 1 periods: 11 crossings over 480 samples at 48000 give 10 * 48000 / 480
    // = 1000.
    return crossings < 2 ? 0 : double(crossings - 1) * rate / double(lastCrossing - firstCrossing);
}

QByteArray runTool(const QString& program, const QStringList& arguments, bool* ok, QByteArray* errors)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program cannot start or runs past two minutes.
    const bool finished = process.waitForFinished(120000);
    const bool good = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = good;
    if (errors)
        *errors = process.readAllStandardError();
    return good ? process.readAllStandardOutput() : QByteArray();
}

QString scratchDir()
{
    // Made on the first call and removed with its contents when the static is destroyed at exit.
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace audiotest
