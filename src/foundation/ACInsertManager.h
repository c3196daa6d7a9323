#pragma once
// Keeps one insert (an ACInsertProcessor) on one destination of a movie player: the whole movie or
// one track. Once a processor is set up, a change of layout or destination replaces it by a clone,
// which keeps the layouts asked for, the delegate and the preview volume. Main thread only; the
// host and the delegate outlive the manager.

#include "foundation/ACInsertProcessor.h"

#include <memory>

class ACInsertManager {
public:
    explicit ACInsertManager(ACInsertHost* host = nullptr);

    ACInsertHost* host() const { return m_host; }
    const std::shared_ptr<ACInsertProcessor>& currentProcessor() const { return m_currentProcessor; }
    const ACInsertDestination& destination() const { return m_destination; }
    const AudioStreamBasicDescription& outputDescription() const { return m_outputDescription; }
    void setOutputDescription(const AudioStreamBasicDescription& description) { m_outputDescription = description; }

    void createInsertProcessor();
    void setInsertInputLayout(uint32_t tag);
    // Sets the processor up and, once it is, attaches it to the destination.
    void setInsertOutputLayout(uint32_t tag);
    // Moves a set-up insert from `from` to `to` (a clone goes to `to`); answers the attach status.
    int32_t insertDestinationChangedFrom(const ACInsertDestination& from, const ACInsertDestination& to);
    bool insertCanDoInputChannels(uint32_t in, uint32_t out) const;
    void cloneProcessor(ACInsertProcessor& fresh, const ACInsertProcessor& old, bool inputLayout, bool outputLayout) const;
    int32_t attachDetachInsert(bool attach);
    void setInsertSampleDelegate(ACInsertSampleDelegate* delegate, void* userData);
    void setPreviewVolume(float volume);

private:
    int32_t attachDetach(bool attach, const ACInsertDestination& destination);

    ACInsertHost* m_host;
    std::shared_ptr<ACInsertProcessor> m_currentProcessor;
    ACInsertDestination m_destination;
    ACInsertSampleDelegate* m_sampleDelegate = nullptr;
    void* m_sampleDelegateUserData = nullptr;
    AudioStreamBasicDescription m_outputDescription;
};
