#pragma once
// A source's audio as the meters take it: a palette of the source that forwards each track's format
// and buffers to the meters' level slots, as the meter palettes (AudioMeterPaletteBase) do.

#include "scopes/AudioMeterLevels.h"
#include "sources/VideoSourceClients.h"

class AudioMeterSourceLink : public VideoSourcePalette {
public:
    explicit AudioMeterSourceLink(AudioMeterLevels& levels) : m_levels(levels) {}

    bool answersNewAudioFormat() const override { return true; }
    void newAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        m_levels.newAudioFormat(format, metaData);
    }
    bool answersSourceHasAudioData() const override { return true; }
    void sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override
    {
        m_levels.sourceHasAudioData(buffers, format, metaData);
    }

private:
    AudioMeterLevels& m_levels;
};
