#pragma once
// Shared by the audio tests: stream formats, a sine written in any linear PCM layout, graphs that end
// in an offline output, and the measurements the tests read from rendered audio.

#include "foundation/AudioTypes.h"
#include "foundation/KTMFAudioGraph.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace audiotest {

struct PCMLayout {
    double rate = 48000;
    uint32_t channels = 2;
    uint32_t bits = 16;
    bool isFloat = false;
    bool bigEndian = false;
    bool nonInterleaved = false;
};
AudioStreamBasicDescription pcmFormat(const PCMLayout& layout);
AudioStreamBasicDescription mpegFormat(double rate, uint32_t channels);

// Samples in the layout's bytes, one vector per buffer, with a list pointing at them.
struct PCMBuffers {
    std::vector<std::vector<uint8_t>> bytes;
    AudioBufferList list;
};
// `frames` frames of amplitude[c] × sin(2π f t) per channel c (the last amplitude repeats), starting
// at frame `first`.
PCMBuffers sine(const PCMLayout& layout, double frequency, const std::vector<double>& amplitude, int64_t frames,
                int64_t first = 0);

// Pushes `frames` of a sine in blocks of `block` frames.
void pushSine(KTMFAudioGraph& graph, const PCMLayout& layout, double frequency, const std::vector<double>& amplitude,
              int64_t frames, uint32_t block = 480);

// A graph that ends in an offline output and leaves the audio as converted.
class OfflineGraph : public KTMFAudioGraph {
public:
    explicit OfflineGraph(const AudioStreamBasicDescription& format);
    ~OfflineGraph() override;
    OfflineAudioOutput* offline() const { return static_cast<OfflineAudioOutput*>(output()); }

protected:
    bool setupGraph() override;
};

// An opener for graphs under test: an offline output the test pulls through lastOffline().
KTMFAudioGraph::OutputOpener offlineOpener();
OfflineAudioOutput* lastOffline();

double rmsDb(const std::vector<float>& samples, size_t from = 0);
// Frequency from the rising zero crossings.
double zeroCrossingFrequency(const std::vector<float>& samples, double rate, size_t from = 0);

// Output of a command (ffmpeg, ffprobe); empty and `ok` false when it fails. `errors` gets stderr.
QByteArray runTool(const QString& program, const QStringList& arguments, bool* ok = nullptr,
                   QByteArray* errors = nullptr);
// A temporary folder that lives for the process.
QString scratchDir();

} // namespace audiotest
