/*
 * Turns the loose attribute dictionary of a relayed frame into a checked RelayedFrame, and
 * compares that with the chosen settings. A caller first matches the host, then reads the frame,
 * then runs the format check, which works on the values the read step derived. The host table
 * decides which of those format checks apply. Apart from that constant table the functions share
 * no state.
 */
#include "sources/PeerlineFrameRules.h"

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTPixelBuffer.h"
#include "platform/ipc/PeerlineProtocol.h"

namespace PeerlineFrameRules {

namespace peerline = orvane::ipc::peerline;
using orvane::ipc::IpcDict;

const std::vector<Host>& hosts()
{
    static const std::vector<Host> list = {
        {"Final Cut Pro X", "com.apple.FinalCut", true},
        {"Premiere Pro", "com.adobe.AdobePremierePro", true},
        {"SpeedGrade", "adobe.SpeedGrade", true},
        {"After Effects 2014", "com.adobe.AfterEffects", true},
        {"After Effects Legacy", "com.adobe.QT32Server", false},
        {"Prelude", "com.adobe.Prelude", true},
    };
    return list;
}

// A host that is not in the table counts as one without format controls, so passesFormatCheck lets
// its frames through unchecked.
bool hostSupportsFormatSelection(const std::string& hostId)
{
    for (const Host& host : hosts())
        if (hostId == host.bundleID)
            return host.formatControls;
    return false;
}

bool hostSupportsFramesizeSelection(const std::string& hostId)
{
    return hostSupportsFormatSelection(hostId);
}

namespace {

std::optional<int64_t> integerOf(const IpcDict& attributes, const char* key)
{
    auto it = attributes.find(key);
    if (it == attributes.end() || !it->second.integer())
        return std::nullopt;
    return *it->second.integer();
}

} // namespace

bool isFromHost(const IpcDict& attributes, const std::string& hostId)
{
    auto it = attributes.find(peerline::kHostBundleID);
    return it != attributes.end() && it->second.string() && *it->second.string() == hostId;
}

std::optional<RelayedFrame> readFrame(const IpcDict& attributes, size_t allocationSize, QString* why)
{
    auto fail = [&](const QString& reason) -> std::optional<RelayedFrame> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const auto width = integerOf(attributes, peerline::kWidth);
    const auto height = integerOf(attributes, peerline::kHeight);
    const auto rowBytes = integerOf(attributes, peerline::kRowBytes);
    // The upper limits keep the casts to int32_t below exact, and hold height times row bytes to
    // 2^34 at most, which a 64-bit size_t can carry.
    if (!width || !height || !rowBytes || *width <= 0 || *height <= 0 || *rowBytes <= 0 || *width > 16384 || *height > 16384
        || *rowBytes > (int64_t(1) << 20))
        return fail(QStringLiteral("a relayed frame without a usable width, height or row bytes"));

    RelayedFrame frame;
    frame.width = int32_t(*width);
    frame.height = int32_t(*height);
    frame.rowBytes = int32_t(*rowBytes);
    frame.describedWidth = frame.width == 1 ? 2 : frame.width;
    frame.describedHeight = frame.height == 1 ? 2 : frame.height;
    const auto codec = integerOf(attributes, peerline::kCodecType);
    frame.codec = codec ? uint32_t(*codec) : FourCC("BGRA");
    auto flipped = attributes.find(peerline::kIsFlipped);
    frame.flipped = flipped != attributes.end() && flipped->second.boolean() && *flipped->second.boolean();

    const size_t minimumRowBytes = KTPixelBufferRowBytes(frame.codec, frame.width);
    if (minimumRowBytes == 0)
        return fail(QStringLiteral("a relayed frame of a pixel format the relay does not take"));
    if (size_t(frame.rowBytes) < minimumRowBytes)
        return fail(QStringLiteral("a relayed frame whose rows are shorter than its width"));
    // The last row is counted at its full length, padding included: 1080 rows of 7680 bytes need
    // 8294400 bytes.
    if (size_t(frame.height) * size_t(frame.rowBytes) > allocationSize)
        return fail(QStringLiteral("a relayed frame larger than its surface"));

    // A named colour space gives 2 for "rec709" and 1 for any other string. Without a string the
    // height decides: 486 or 576 lines give 1, 720 or 1080 give 2.
    auto colorSpace = attributes.find(peerline::kColorSpace);
    if (colorSpace != attributes.end() && colorSpace->second.string())
        frame.colorSpace = *colorSpace->second.string() == "rec709" ? 2 : 1;
    else
        frame.colorSpace = frame.describedHeight < 601 ? 1 : 2;

    // 720 by 486 is about 1.48 and gives 1; 1920 by 1080 is about 1.7778 and gives 2. Anything
    // from 1.7878 up, such as 2048 by 1080 at about 1.896, stays 0.
    const float ratio = float(frame.describedWidth) / float(frame.describedHeight);
    if (ratio < 1.51f)
        frame.aspect = 1;
    else if (ratio < 1.7878f)
        frame.aspect = 2;
    return frame;
}

bool passesFormatCheck(const RelayedFrame& frame, const Settings& settings, const std::string& hostId)
{
    if (hostSupportsFramesizeSelection(hostId)) {
        if (frame.describedWidth != KTMFVideoDescription::getDisplayWidthForFrameFormat(settings.frameSize)
            || frame.describedHeight != KTMFVideoDescription::getDisplayHeightForFrameFormat(settings.frameSize))
            return false;
    }
    if (hostSupportsFormatSelection(hostId)) {
        if (frame.codec != settings.videoFormat)
            return false;
        // The colour space is compared for the two YCbCr formats only; with another format chosen,
        // a frame in either colour space passes.
        if ((settings.videoFormat == FourCC("2vuy") || settings.videoFormat == FourCC("v210"))
            && frame.colorSpace != settings.colorSpace)
            return false;
    }
    return true;
}

} // namespace PeerlineFrameRules
