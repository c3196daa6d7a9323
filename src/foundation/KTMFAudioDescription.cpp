/*
 * Builds a fresh description member by member, because copy construction is deleted.
 */
#include "foundation/KTMFAudioDescription.h"

KTMFAudioDescription::Ptr KTMFAudioDescription::copy() const
{
    auto copied = std::make_shared<KTMFAudioDescription>();
    copied->m_syncTime = m_syncTime;
    copied->m_timecode = m_timecode;
    return copied;
}
