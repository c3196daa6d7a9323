/*
 * Builds the image description on request, compares picture formats and makes the lossy copy. The
 * mutex guards the held image description alone; the setters of codec, width and height do not
 * take it, so those fields must be settled before the first request. A copy starts without an
 * image description and builds its own from the copied codec and size when asked.
 */
#include "foundation/KTMFVideoDescription.h"

#include "foundation/FourCC.h"

#include <syslog.h>

KTMFImageDescription::Ptr KTMFVideoDescription::imageDescriptionH() const
{
    // Held across both the check and the build, so that two threads asking first at the same time
    // get the same object.
    std::lock_guard lock(m_imageDescriptionMutex);
    if (m_imageDescription)
        return m_imageDescription;
    // Written whatever the log threshold: a generated description is worth knowing about when a
    // file comes out with the wrong sample description.
    syslog(LOG_INFO, "generated new imagedesc");
    auto description = std::make_shared<KTMFImageDescription>();
    description->cType = m_codec;
    // The casts leave sizes up to 32767 unchanged, so 3840 x 2160 goes in as it is.
    description->width = int16_t(m_width);
    description->height = int16_t(m_height);
    m_imageDescription = description;
    return description;
}

void KTMFVideoDescription::setImageDescriptionH(KTMFImageDescription::Ptr value)
{
    std::lock_guard lock(m_imageDescriptionMutex);
    m_imageDescription = std::move(value);
}

int KTMFVideoDescription::getBitDepthOfSinglePixelChannel() const
{
    switch (m_codec) {
    case FourCC("R10k"):
    case FourCC("r210"):
    case FourCC("v210"):
        return 10;
    default:
        return 8;
    }
}

bool KTMFVideoDescription::isEqualVideoFormat(const KTMFVideoDescription& other) const
{
    return m_width == other.m_width && m_height == other.m_height && m_codec == other.m_codec &&
           m_displayAspectRatio == other.m_displayAspectRatio && m_colorSpace == other.m_colorSpace;
}

KTMFVideoDescription::Ptr KTMFVideoDescription::copy() const
{
    // Copied field by field because the copy constructor is deleted: a new member stays at its
    // default in copies until it gets a line here.
    auto c = std::make_shared<KTMFVideoDescription>();
    c->m_frameNumber = m_frameNumber;
    c->m_timecode = m_timecode;
    c->m_pts = m_pts;
    c->m_dts = m_dts;
    c->m_isIFrame = m_isIFrame;
    c->m_sampleFlags = m_sampleFlags;
    c->m_timeScale = m_timeScale;
    c->m_videoFrameRate = m_videoFrameRate;
    c->m_framerate = m_framerate;
    c->m_frameDuration = m_frameDuration;
    c->m_displayOffsetTime = m_displayOffsetTime;
    c->m_interlacingStyle = m_interlacingStyle;
    c->m_isInterframeCompression = m_isInterframeCompression;
    c->m_displayAspectRatio = m_displayAspectRatio;
    c->m_colorSpace = m_colorSpace;
    c->m_codec = m_codec;
    c->m_width = m_width;
    c->m_height = m_height;
    c->m_rowBytes = m_rowBytes;
    c->m_syncTime = m_syncTime;
    c->m_frameFormat = m_frameFormat;
    // The map is a value, so entries added to the copy later do not show up in this description.
    c->m_metadataDictionary = m_metadataDictionary;
    return c;
}
