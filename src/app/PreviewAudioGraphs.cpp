/*
 * Hands a device's monitoring audio and volume to a KTVideoSourcePreviewAudioGraph through the
 * PreviewAudioSink interface. Once install has run, the factory builds a new sink, with a graph of
 * its own, each time it is called.
 */
#include "app/PreviewAudioGraphs.h"

#include "foundation/KTVideoSourcePreviewAudioGraph.h"
#include "sources/PreviewAudioSink.h"

namespace {

class PreviewAudioGraphSink final : public PreviewAudioSink {
public:
    PreviewAudioGraphSink(const AudioStreamBasicDescription& format, KTMFAudioGraph::OutputOpener opener)
        : m_graph(format, std::move(opener))
    {
    }
    void newAudioSamples(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                         uint64_t syncTime) override
    {
        m_graph.newAudioSamples(buffers, format, syncTime);
    }
    void setPreviewVolume(float volume) override { m_graph.setPreviewVolume(volume); }

private:
    KTVideoSourcePreviewAudioGraph m_graph;
};

} // namespace

namespace PreviewAudioGraphs {

void install(KTMFAudioGraph::OutputOpener opener)
{
    // The opener is captured by copy because the factory outlives this call and may build several
    // sinks from it.
    setPreviewAudioSinkFactory([opener](const AudioStreamBasicDescription& format) -> std::unique_ptr<PreviewAudioSink> {
        return std::make_unique<PreviewAudioGraphSink>(format, opener);
    });
}

} // namespace PreviewAudioGraphs
