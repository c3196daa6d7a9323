/*
 * Converts between timecode fields and absolute frame counts, and does timecode arithmetic, text
 * parsing and archiving on top of that. Two file-local functions hold the drop-frame arithmetic:
 * one turns a label count (the number the fields spell out) into real frames, the other goes back.
 * Sums, differences and offsets take the frame counts of their operands, add them with 32-bit
 * wrapping and rebuild fields from the result. The stored rate code and the drop flag are separate
 * state: storing a different code resets the flag, so a flag that should differ from its code must
 * be set after the code.
 */
#include "foundation/KTMFTimeCodeDescription.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Nominal labels in a minute before any skipping: 3600 at code 2, 1800 at code 5. Widened to 64
// bits for the products built on it.
int64_t framesPerMinute(int32_t framerate)
{
    return 60 * int64_t(KTMFTimeCodeDescription::framesPerSecondForCode(framerate));
}

// Label count -> real count: whole label minutes M; every minute not divisible by ten skipped
// S labels at its start.
uint64_t removeDropped(uint64_t labels, int32_t framerate)
{
    const uint64_t skip = uint64_t(KTMFTimeCodeDescription::droppedLabelsPerMinute(framerate));
    // Label minutes are always full length, because skipped labels still take up numbers. At code
    // 5, label 00:01:00;02 is 1802, which lies in minute 1, so 2 comes off and the real count is
    // 1800. At 00:10:00;00 (18000) the tenth minute skips nothing, so 9 x 2 = 18 comes off, giving
    // 17982.
    const uint64_t minutes = labels / uint64_t(framesPerMinute(framerate));
    return labels - 9 * skip * (minutes / 10) - skip * (minutes % 10);
}

// Real count -> label count: whole ten-minute blocks, then the minute within the block.
uint64_t addDropped(uint64_t count, int32_t framerate)
{
    const int64_t skip = KTMFTimeCodeDescription::droppedLabelsPerMinute(framerate);
    const int64_t perMinute = framesPerMinute(framerate);
    // Real frames in ten minutes: nine minutes lose labels and one does not. At code 5 that is
    // 18000 - 18 = 17982.
    const uint64_t block = uint64_t(10 * perMinute - 9 * skip);
    const uint64_t blocks = count / block;
    const uint64_t rest = count - blocks * block;
    // Real frames in a minute that skips, 1798 at code 5. Dividing by it places minute borders
    // slightly early, because the block's first minute is full length; the branches below correct
    // for that.
    const uint64_t droppedMinute = uint64_t(perMinute - skip);
    const uint64_t minute = rest / droppedMinute;
    uint64_t adjustment;
    // Minute 0 needs its own branch, since minute - 1 would wrap in unsigned arithmetic. The
    // quotient can reach 10 at the end of a block (17980 / 1798), where still only nine minutes
    // have skipped. A remainder below skip belongs to the previous minute: at code 5, count 1799
    // leaves 1 and stays 1799 (00:00:59;29), while 1800 leaves 2 and becomes 1802 (00:01:00;02).
    if (minute == 0)
        adjustment = 0;
    else if (minute > 9)
        adjustment = uint64_t(9 * skip);
    else if (rest % droppedMinute < uint64_t(skip))
        adjustment = uint64_t(skip) * (minute - 1);
    else
        adjustment = uint64_t(skip) * minute;
    return count + uint64_t(9 * skip) * blocks + adjustment;
}

// The integer a piece starts with: leading white space, an optional sign, digits; 0 without
// digits; clamped to the int range.
int32_t leadingInt(const QString& piece)
{
    // Keeps the bytes alive in a local while strtoll reads them through the raw pointer.
    const QByteArray bytes = piece.toUtf8();
    const long long value = std::strtoll(bytes.constData(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int32_t(value);
}

// Counts are 32-bit; a sum past the range (only absurd field values get there) wraps as 32-bit
// arithmetic does, instead of overflowing a signed integer.
int32_t wrappedSum(int64_t a, int64_t b)
{
    return int32_t(uint32_t(uint64_t(a + b)));
}

} // namespace

KTMFTimeCodeDescription::KTMFTimeCodeDescription(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                                                 int32_t framerate)
    : m_sourceName(QString())
    , m_hours(hours)
    , m_minutes(minutes)
    , m_seconds(seconds)
    , m_frames(frames)
{
    // Must go through the setter, since it also derives the drop flag. With code 0, the default
    // already stored, it returns early and the flag stays false.
    setFramerate(framerate);
}

int32_t KTMFTimeCodeDescription::framesPerSecondForCode(int32_t framerate)
{
    switch (framerate) {
    case 1:
    case 2:
        return 60;
    case 3:
        return 50;
    case 4:
    case 5:
        return 30;
    case 6:
        return 25;
    case 7:
    case 8:
        return 24;
    default:
        return 30;
    }
}

bool KTMFTimeCodeDescription::isDropFrameCode(int32_t framerate)
{
    return framerate == 2 || framerate == 5;
}

// Looks only at the frame count, so codes 1 and 4 give 4 and 2 just as the drop codes do. Whether
// the skip applies is decided by the callers, through the drop flag or isDropFrameCode.
int32_t KTMFTimeCodeDescription::droppedLabelsPerMinute(int32_t framerate)
{
    // SMPTE drop frame exists only for 30- and 60-frame counts: 59.94 skips four labels (00 to
    // 03), 29.97 two. 23.976 and the other counts have no drop-frame numbering and skip none; a
    // 23.976 movie's own time base absorbs the difference from 24.
    switch (framesPerSecondForCode(framerate)) {
    case 60:
        return 4;
    case 30:
        return 2;
    default:
        return 0;
    }
}

bool KTMFTimeCodeDescription::skipsLabels() const
{
    return m_dropframe && droppedLabelsPerMinute(m_framerate) > 0;
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeWithHours(int32_t hours, int32_t minutes,
                                                                        int32_t seconds, int32_t frames,
                                                                        int32_t framerate)
{
    return std::make_shared<KTMFTimeCodeDescription>(hours, minutes, seconds, frames, framerate);
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeWithFrames(int32_t frames, int32_t framerate)
{
    auto timecode = std::make_shared<KTMFTimeCodeDescription>();
    timecode->setFromFrameCount(frames, framerate, isDropFrameCode(framerate));
    return timecode;
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeWithFrames(int32_t frames, int32_t framerate,
                                                                         bool isDrop)
{
    auto timecode = std::make_shared<KTMFTimeCodeDescription>();
    timecode->setFromFrameCount(frames, framerate, isDrop);
    // Has to follow setFromFrameCount, which sets the flag from the code and would overwrite an
    // earlier value.
    timecode->setDropframe(isDrop);
    return timecode;
}

void KTMFTimeCodeDescription::setFromFrameCount(int32_t frames, int32_t framerate, bool convert)
{
    // A negative count (a difference) is converted by magnitude and every field negated, since
    // drop-frame numbering is only defined forwards from zero.
    const bool negative = convert && frames < 0;
    // Widened before negating, as the magnitude of the smallest int32_t does not fit in 32 bits.
    int64_t count = negative ? -int64_t(frames) : int64_t(frames);
    if (convert)
        count = int64_t(addDropped(uint64_t(count), framerate));

    // Without conversion a negative count is divided as it is. C++ division truncates toward zero,
    // so the fields still come out zero or negative: -31 at code 4 gives -1 second and -1 frame.
    const int64_t perSecond = framesPerSecondForCode(framerate);
    const int64_t hours = count / (3600 * perSecond);
    count -= 3600 * perSecond * hours;
    const int64_t minutes = count / (60 * perSecond);
    count -= 60 * perSecond * minutes;
    const int64_t seconds = count / perSecond;
    const int64_t rest = count % perSecond;
    const int sign = negative ? -1 : 1;

    m_hours = int32_t(sign * hours);
    m_minutes = int32_t(sign * minutes);
    m_seconds = int32_t(sign * seconds);
    m_frames = int32_t(sign * rest);
    m_sourceName = QString();
    // Clearing the code first keeps setFramerate from returning early on an equal code, so the
    // flag is always derived afresh.
    m_framerate = 0;
    m_dropframe = false;
    setFramerate(framerate);
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeWithString(const QString& text, int32_t framerate)
{
    static const QRegularExpression separators(QStringLiteral("[:;.,]"));
    // With more than four pieces only the last four count. Splitting an empty text still yields
    // one empty piece, which reads as 0 frames.
    QStringList pieces = text.split(separators);
    while (pieces.size() > 4)
        pieces.removeFirst();

    int32_t fields[4] = {0, 0, 0, 0}; // hours, minutes, seconds, frames
    // Aligns the pieces to the right, so that missing leading fields stay 0: "10:05" has two
    // pieces, starts at slot 2 and means 10 seconds and 5 frames.
    for (int slot = 4 - int(pieces.size()); slot < 4; ++slot)
        fields[slot] = leadingInt(pieces[slot - (4 - int(pieces.size()))]);
    return timecodeWithHours(fields[0], fields[1], fields[2], fields[3], framerate);
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::copy() const
{
    auto timecode = std::make_shared<KTMFTimeCodeDescription>();
    timecode->m_hours = m_hours;
    timecode->m_minutes = m_minutes;
    timecode->m_seconds = m_seconds;
    timecode->m_frames = m_frames;
    timecode->setDropframe(m_dropframe);
    timecode->setFramerate(m_framerate);
    return timecode;
}

void KTMFTimeCodeDescription::setFramerate(int32_t framerate)
{
    // Storing the same code again leaves a flag chosen through setDropframe untouched.
    if (framerate == m_framerate)
        return;
    m_framerate = framerate;
    m_dropframe = isDropFrameCode(framerate);
}

int64_t KTMFTimeCodeDescription::labelCount() const
{
    const int64_t perSecond = framesPerSecond();
    // Computed in 64 bits, which holds the result for any 32-bit field values, even unchecked
    // ones.
    return perSecond * (3600 * int64_t(m_hours) + 60 * int64_t(m_minutes) + int64_t(m_seconds)) + m_frames;
}

int32_t KTMFTimeCodeDescription::frameCount() const
{
    const int64_t labels = labelCount();
    if (!skipsLabels())
        return int32_t(labels);
    // Mirrors setFromFrameCount: the skip rule works on unsigned magnitudes, so the sign is taken
    // off and put back. At a drop code 5, labels of -1802 give -1800.
    if (labels < 0)
        return int32_t(-int64_t(removeDropped(uint64_t(-labels), m_framerate)));
    return int32_t(removeDropped(uint64_t(labels), m_framerate));
}

float KTMFTimeCodeDescription::totalSeconds() const
{
    return float(m_hours) * 3600.0f + float(m_minutes) * 60.0f + float(m_seconds) +
           float(m_frames) / float(framesPerSecond());
}

QString KTMFTimeCodeDescription::timecodeString() const
{
    // Each field prints its own sign, and the sign uses up part of the width: minus one minute and
    // two frames with skipping reads "00:-1:00;-2".
    return QString::asprintf("%02d:%02d:%02d%s%02d", m_hours, m_minutes, m_seconds, skipsLabels() ? ";" : ":",
                             m_frames);
}

int KTMFTimeCodeDescription::compare(const KTMFTimeCodeDescription& other) const
{
    // Rates are not reconciled: one second at code 6 (25 frames) sorts before one second at code 4
    // (30 frames).
    const int32_t mine = frameCount();
    const int32_t theirs = other.frameCount();
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodePlus(const KTMFTimeCodeDescription& other) const
{
    auto sum = timecodeWithFrames(wrappedSum(frameCount(), other.frameCount()), m_framerate, m_dropframe);
    sum->setDropframe(m_dropframe);
    return sum;
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeMinus(const KTMFTimeCodeDescription& other) const
{
    // The other count is widened before it is negated, so even the smallest int32_t can be
    // subtracted; wrappedSum then brings the result back to 32 bits.
    auto difference = timecodeWithFrames(wrappedSum(frameCount(), -int64_t(other.frameCount())), m_framerate);
    difference->setDropframe(m_dropframe);
    return difference;
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::timecodeOffset(int32_t n) const
{
    // The flag of the result comes from the code alone; unlike in timecodePlus and timecodeMinus,
    // this timecode's own flag is not carried over.
    return timecodeWithFrames(wrappedSum(frameCount(), n), m_framerate);
}

void KTMFTimeCodeDescription::alterTimecodeToNewFPS(int32_t newFramerate)
{
    if (newFramerate == m_framerate)
        return;
    const float ratio = float(framesPerSecond()) / float(framesPerSecondForCode(newFramerate));
    // Truncates toward zero: from 30 to 24 the ratio is 1.25, so frame 10 becomes 8 and frame 29
    // (23.2) becomes 23.
    const float scaled = float(m_frames) / ratio;
    // Converting an out-of-range float to an integer is undefined, hence the clamp. The upper
    // literal rounds to 2^31 as a float, so the comparison must include equality.
    m_frames = scaled >= 2147483647.0f ? INT_MAX : scaled <= -2147483648.0f ? INT_MIN : int32_t(scaled);
    m_framerate = newFramerate;
}

uint32_t KTMFTimeCodeDescription::removeDroppedFramesFromCount(uint32_t labelCount) const
{
    // Goes by the code and ignores the drop flag, so the skip is also taken off at code 4.
    return uint32_t(removeDropped(labelCount, m_framerate));
}

uint32_t KTMFTimeCodeDescription::addDroppedFramesToCount(uint32_t frameCount) const
{
    return uint32_t(addDropped(frameCount, m_framerate));
}

namespace {

// These keys are part of the stored format: after a rename, integers saved under the old key would
// read as 0.
const QString kHours = QStringLiteral("hours");
const QString kMinutes = QStringLiteral("minutes");
const QString kSeconds = QStringLiteral("seconds");
const QString kFrames = QStringLiteral("frames");
const QString kFramerate = QStringLiteral("framerate");
const QString kSourceName = QStringLiteral("sourceName");

// Stored integers outside the int range (only a damaged or hostile file has them) are clamped.
int32_t clampedInt(qint64 value)
{
    return int32_t(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace

QVariantMap KTMFTimeCodeDescription::toVariantMap() const
{
    orvane::ArchivedObject coder(archiveClassName());
    encodeWithCoder(coder);
    return coder.fields();
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::fromVariantMap(const QVariantMap& map)
{
    orvane::ArchivedObject coder(archiveClassName());
    // Copies just the known keys that are present, so that absent ones stay absent and
    // initWithCoder applies the same defaults as for an archive.
    for (const QString* key : {&kHours, &kMinutes, &kSeconds, &kFrames, &kFramerate, &kSourceName}) {
        if (map.contains(*key))
            coder.encode(*key, map.value(*key));
    }
    return initWithCoder(coder);
}

const QString& KTMFTimeCodeDescription::archiveClassName()
{
    static const QString name = QStringLiteral("KTMFTimeCodeDescription");
    return name;
}

void KTMFTimeCodeDescription::encodeWithCoder(orvane::ArchivedObject& coder) const
{
    coder.encode(kHours, m_hours);
    coder.encode(kMinutes, m_minutes);
    coder.encode(kSeconds, m_seconds);
    coder.encode(kFrames, m_frames);
    coder.encode(kFramerate, m_framerate);
    // Tests whether a name is set, not whether it has text: an empty name is still written and so
    // stays distinct from no name after decoding.
    if (m_sourceName)
        coder.encode(kSourceName, *m_sourceName);
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::initWithCoder(const orvane::ArchivedObject& coder)
{
    auto timecode = std::make_shared<KTMFTimeCodeDescription>();
    timecode->setHours(clampedInt(coder.decodeInt(kHours)));
    timecode->setMinutes(clampedInt(coder.decodeInt(kMinutes)));
    timecode->setSeconds(clampedInt(coder.decodeInt(kSeconds)));
    timecode->setFrames(clampedInt(coder.decodeInt(kFrames)));
    timecode->setFramerate(clampedInt(coder.decodeInt(kFramerate)));
    if (coder.containsValue(kSourceName))
        timecode->setSourceName(coder.decodeString(kSourceName));
    return timecode;
}

QByteArray KTMFTimeCodeDescription::archivedData() const
{
    orvane::ArchivedObject coder(archiveClassName());
    encodeWithCoder(coder);
    return orvane::KeyedArchive::archive(coder);
}

KTMFTimeCodeDescription::Ptr KTMFTimeCodeDescription::unarchive(const QByteArray& bytes)
{
    // Passes our class name as the one accepted class; fields are decoded only when an object
    // comes back.
    const std::optional<orvane::ArchivedObject> coder = orvane::KeyedArchive::unarchive(bytes, {archiveClassName()});
    return coder ? initWithCoder(*coder) : nullptr;
}
