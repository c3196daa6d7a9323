/*
 * Takes a video output and a decompressor through one session, from opening to teardown. start
 * carries a single result through its steps, so the first failure skips the rest and ends in stop.
 * The two instance handles and m_began record how far it got, which lets stop undo a partial
 * start. Frames can be sent only while the decompressor is open.
 */
#include "relay-component/host/RelayHostSession.h"

namespace orvane::relay {

PLResult RelayHostSession::start(int width, int height)
{
    // Closes an earlier session first, so its handles are not overwritten while still open.
    stop();
    m_width = width;
    m_height = height;
    PLComponent output = m_host.find(PL_FOURCC('v', 'o', 'u', 't'), PL_FOURCC('P', 'E', 'E', 'R'), PL_FOURCC('O', 'R', 'V', 'N'));
    PLComponent codec = m_host.find(PL_FOURCC('i', 'm', 'd', 'c'), PL_FOURCC('2', 'v', 'u', 'y'), PL_FOURCC('O', 'R', 'V', 'N'));
    if (!output || !codec)
        return plCantFindHandlerErr;
    PLResult result = m_host.open(output, &m_output);
    PLHandle modes = nullptr;
    if (result == plNoErr)
        result = m_host.call(m_output, plVoutGetDisplayModeList, {reinterpret_cast<intptr_t>(&modes)});
    // Tested apart from the result, so a list handed out by a failing call is still released.
    if (modes)
        m_host.services()->disposeHandle(m_host.services()->context, modes);
    if (result == plNoErr)
        result = m_host.call(m_output, plVoutBegin);
    // Recorded at once, so that a failure in a later step still sends End.
    m_began = result == plNoErr;
    if (result == plNoErr)
        result = m_host.open(codec, &m_decompressor);
    PLDecompressCapabilities capabilities {};
    if (result == plNoErr)
        result = m_host.call(m_decompressor, plCodecInitialize, {reinterpret_cast<intptr_t>(&capabilities)});
    // The band's private part lives in a 16-byte member: a request for 16 passes, 24 is refused. A
    // negative size turns huge in the cast and is refused too.
    if (result == plNoErr && size_t(capabilities.decompressRecordSize) > sizeof m_bandPrivate)
        result = plMemFullErr;
    PLCodecCapabilities codecCapabilities {};
    PLCodecDecompressParams params {};
    params.imageWidth = int16_t(width);
    params.imageHeight = int16_t(height);
    params.capabilities = &codecCapabilities;
    if (result == plNoErr)
        result = m_host.call(m_decompressor, plCodecPreflight, {reinterpret_cast<intptr_t>(&params)});
    if (result != plNoErr)
        stop();
    return result;
}

PLResult RelayHostSession::sendFrame(const uint8_t* data, int32_t rowBytes)
{
    if (!m_decompressor)
        return plParamErr;
    PLCodecDecompressParams params {};
    // PLRect runs top, left, bottom, right, so height comes before width: 1920 x 1080 gives {0, 0,
    // 1080, 1920}.
    params.srcRect = PLRect{0, 0, int16_t(m_height), int16_t(m_width)};
    params.bufferSize = rowBytes * m_height;
    params.imageWidth = int16_t(m_width);
    params.imageHeight = int16_t(m_height);
    // One record serves both calls, so what BeginBand leaves in the private part reaches DrawBand.
    PLDecompressRecord band {data, m_bandPrivate};
    PLResult result = m_host.call(m_decompressor, plCodecBeginBand, {reinterpret_cast<intptr_t>(&params), reinterpret_cast<intptr_t>(&band)});
    if (result == plNoErr)
        result = m_host.call(m_decompressor, plCodecDrawBand, {reinterpret_cast<intptr_t>(&band)});
    return result;
}

void RelayHostSession::stop()
{
    // End must come while the output is still open.
    if (m_began && m_output)
        m_host.call(m_output, plVoutEnd);
    m_began = false;
    if (m_decompressor)
        m_host.close(m_decompressor);
    if (m_output)
        m_host.close(m_output);
    // Clearing the handles makes a repeated stop harmless, such as the destructor's after an
    // explicit one.
    m_decompressor = m_output = nullptr;
}

} // namespace orvane::relay
