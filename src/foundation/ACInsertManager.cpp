/*
 * Keeps one processor on one player destination and swaps it for a clone when a set-up processor
 * has to change. The calls build on each other: createInsertProcessor first, then the input
 * layout, then the output layout, which sets the processor up and attaches it. The delegate and
 * its user data are remembered here, so that whichever processor is current gets them.
 */
#include "foundation/ACInsertManager.h"

#include "foundation/KTLogging.h"

ACInsertManager::ACInsertManager(ACInsertHost* host) : m_host(host)
{
}

// The host is not told yet: the new processor reaches it through setInsertOutputLayout. Its
// preview volume starts at 0, as only a clone takes a volume over.
void ACInsertManager::createInsertProcessor()
{
    m_currentProcessor = std::make_shared<ACInsertProcessor>();
    m_currentProcessor->setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
}

void ACInsertManager::setInsertInputLayout(uint32_t tag)
{
    if (!m_currentProcessor)
        return;
    // The player may be rendering through a set-up processor, so its layout is not changed in
    // place. The clone takes neither layout: the input is set below, and until
    // setInsertOutputLayout runs it counts as not set up and is not attached.
    if (m_currentProcessor->processorIsInitialized()) {
        auto fresh = std::make_shared<ACInsertProcessor>();
        cloneProcessor(*fresh, *m_currentProcessor, false, false);
        m_currentProcessor = fresh;
    }
    m_currentProcessor->setInputLayout(tag);
    m_currentProcessor->setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
}

void ACInsertManager::setInsertOutputLayout(uint32_t tag)
{
    if (!m_currentProcessor)
        return;
    // The clone takes the input layout over first, because setOutputLayout builds both formats
    // from the tags it finds.
    if (m_currentProcessor->processorIsInitialized()) {
        auto fresh = std::make_shared<ACInsertProcessor>();
        cloneProcessor(*fresh, *m_currentProcessor, true, false);
        m_currentProcessor = fresh;
    }
    m_currentProcessor->setOutputLayout(tag);
    m_currentProcessor->setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
    if (m_currentProcessor->processorIsInitialized())
        attachDetachInsert(true);
}

int32_t ACInsertManager::insertDestinationChangedFrom(const ACInsertDestination& from, const ACInsertDestination& to)
{
    int32_t status = 0;
    // With `from` None nothing is attached here; `to` is only recorded, for a later
    // setInsertOutputLayout or attachDetachInsert(true).
    if (m_currentProcessor && m_currentProcessor->processorIsInitialized() && from.kind != ACInsertDestination::None) {
        auto fresh = std::make_shared<ACInsertProcessor>();
        cloneProcessor(*fresh, *m_currentProcessor, true, true);
        attachDetach(false, from);
        m_currentProcessor = fresh;
        status = attachDetach(true, to);
    }
    m_destination = to;
    if (m_currentProcessor)
        m_currentProcessor->setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
    return status;
}

bool ACInsertManager::insertCanDoInputChannels(uint32_t in, uint32_t out) const
{
    return m_currentProcessor && m_currentProcessor->canDoInputChannels(in, out);
}

// The input layout goes in before the output layout, since setting the output marks the clone as
// set up.
void ACInsertManager::cloneProcessor(ACInsertProcessor& fresh, const ACInsertProcessor& old, bool inputLayout,
                                     bool outputLayout) const
{
    if (inputLayout)
        fresh.setInputLayout(old.inputLayoutTag());
    if (outputLayout)
        fresh.setOutputLayout(old.outputLayoutTag());
    // A clone plays at the volume the user set: a fresh processor at 0 would mute a moved insert.
    fresh.setPreviewVolume(old.previewVolume());
    fresh.setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
}

int32_t ACInsertManager::attachDetachInsert(bool attach)
{
    return attachDetach(attach, m_destination);
}

int32_t ACInsertManager::attachDetach(bool attach, const ACInsertDestination& destination)
{
    if (!m_host || destination.kind == ACInsertDestination::None)
        return 0;
    if (destination.kind == ACInsertDestination::Track) {
        if (!m_host->hasTrack(destination.track)) {
            KTLOG(1, "registerInsert : Unable to find audio track to register for inserts");
            return 0;
        }
        // The low 16 bits of a layout tag are its channel count: 0x930002 gives 2.
        const uint32_t channels = m_currentProcessor ? (m_currentProcessor->inputLayoutTag() & 0xFFFF) : 0;
        m_host->setTrackChannelLayoutDiscrete(destination.track, channels);
    }
    std::shared_ptr<ACInsertTap> tap;
    // On a detach the tap stays null, which the host takes as removal. On an attach the delegate
    // is set before the host gets the tap, so the first cycle already finds it.
    if (attach && m_currentProcessor) {
        m_currentProcessor->setInsertSampleDelegate(m_sampleDelegate, m_sampleDelegateUserData);
        tap = m_currentProcessor;
    }
    const int32_t status = m_host->setInsertTap(destination, tap);
    if (status != 0)
        KTLOG(1, "registerInsert: Unable to %sregister %s insert (err=%d)", attach ? "" : "un",
              destination.kind == ACInsertDestination::Movie ? "movie" : "track", int(status));
    return status;
}

void ACInsertManager::setInsertSampleDelegate(ACInsertSampleDelegate* delegate, void* userData)
{
    m_sampleDelegate = delegate;
    m_sampleDelegateUserData = userData;
    if (m_currentProcessor)
        m_currentProcessor->setInsertSampleDelegate(delegate, userData);
}

// The volume lives in the processor alone, so a call before createInsertProcessor has no effect.
void ACInsertManager::setPreviewVolume(float volume)
{
    if (m_currentProcessor)
        m_currentProcessor->setPreviewVolume(volume);
}
