#pragma once
// An SMPTE timecode: hours, minutes, seconds and frames at a frame-rate code, with the drop-frame
// flag and the name of the reel it came from.
//
// All arithmetic runs on frame counts: a timecode converts to the absolute number of frames since
// 00:00:00:00 (frameCount) and a count converts back (timecodeWithFrames), with the drop-frame
// conversion where it applies. The fields are stored as given; nothing range-checks them.
//
// Timecodes are shared between frame and audio descriptions, so they live in std::shared_ptr and
// are treated as fixed once attached; code that wants a changed value makes a new one through the
// arithmetic. The C++ copy constructor is deleted: copy() is the one copy, and it drops the source
// name on purpose.
//
// Rate codes: 1 = 60, 2 = 59.94 drop, 3 = 50, 4 = 30, 5 = 29.97 drop, 6 = 25, 7 = 24,
// 8 = 23.976 (counted without drop frame, as SMPTE has no 23.976 drop frame); any other code
// counts as 30 non-drop. Drop-frame numbering skips labels at the start of every minute except
// each tenth: 4 at 60-frame counts (SMPTE 59.94), 2 at 30-frame counts, none at any other count,
// whatever the flag says.

#include "platform/KeyedArchive.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KTMFTimeCodeDescription {
public:
    using Ptr = std::shared_ptr<KTMFTimeCodeDescription>;

    // All fields zero, no source name.
    KTMFTimeCodeDescription() = default;
    // Sets the four fields, then the rate through setFramerate (a drop code turns dropframe on),
    // and the source name to "".
    KTMFTimeCodeDescription(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t framerate);

    KTMFTimeCodeDescription(const KTMFTimeCodeDescription&) = delete;
    KTMFTimeCodeDescription& operator=(const KTMFTimeCodeDescription&) = delete;

    static Ptr timecodeWithHours(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                                 int32_t framerate);
    // The timecode of an absolute frame count; the drop-frame conversion applies at a drop code.
    static Ptr timecodeWithFrames(int32_t frames, int32_t framerate);
    // The same, but the conversion and the final dropframe follow isDrop instead of the code.
    static Ptr timecodeWithFrames(int32_t frames, int32_t framerate, bool isDrop);
    // Parses "hh:mm:ss:ff" and shorter or longer forms split at ':', ';', '.' or ','; the drop
    // flag follows the code, not the separator.
    static Ptr timecodeWithString(const QString& text, int32_t framerate);

    // Hours, minutes, seconds and frames of this one; the drop flag of this one, then the rate
    // through setFramerate (so a non-zero code decides the flag again). No source name.
    Ptr copy() const;

    int32_t hours() const { return m_hours; }
    int32_t minutes() const { return m_minutes; }
    int32_t seconds() const { return m_seconds; }
    int32_t frames() const { return m_frames; }
    bool dropframe() const { return m_dropframe; }
    int32_t framerate() const { return m_framerate; }
    // std::nullopt after the default constructor or copy(); "" after the numeric constructors.
    const std::optional<QString>& sourceName() const { return m_sourceName; }

    void setHours(int32_t hours) { m_hours = hours; }
    void setMinutes(int32_t minutes) { m_minutes = minutes; }
    void setSeconds(int32_t seconds) { m_seconds = seconds; }
    void setFrames(int32_t frames) { m_frames = frames; }
    void setDropframe(bool dropframe) { m_dropframe = dropframe; }
    // Does nothing when the code is the one stored; otherwise stores it and sets dropframe to
    // whether it is a drop code (2, 5).
    void setFramerate(int32_t framerate);
    void setSourceName(std::optional<QString> sourceName) { m_sourceName = std::move(sourceName); }

    // Nominal frames per second of the code (30 for a code outside 1 to 8).
    int32_t framesPerSecond() const { return framesPerSecondForCode(m_framerate); }
    // The absolute frame number. The drop flag decides whether labels are skipped, at the counts
    // that have drop-frame numbering (30 and 60).
    int32_t frameCount() const;
    // hours x 3600 + minutes x 60 + seconds + frames / N, without drop-frame correction.
    float totalSeconds() const;
    // "hh:mm:ss:ff", or "hh:mm:ss;ff" when labels are skipped (skipsLabels).
    QString timecodeString() const;
    // By frame count only: -1 when this one is earlier, 0 when equal, 1 when later.
    int compare(const KTMFTimeCodeDescription& other) const;

    // Sum of both frame counts at this code and drop flag.
    Ptr timecodePlus(const KTMFTimeCodeDescription& other) const;
    // This frame count minus the other's at this code; the result carries this drop flag. A
    // negative difference gives negative fields (at a drop code: the fields of |difference|,
    // each negated).
    Ptr timecodeMinus(const KTMFTimeCodeDescription& other) const;
    // This frame count plus n, converted back at this code.
    Ptr timecodeOffset(int32_t n) const;

    // Scales the frames field to the new rate and stores the new code directly, leaving the drop
    // flag and the other fields alone. The DV device uses it to move a 30-frame timecode to 24.
    void alterTimecodeToNewFPS(int32_t newFramerate);

    // Label count to real frame count, with the skip rule of this timecode's code.
    uint32_t removeDroppedFramesFromCount(uint32_t labelCount) const;
    // Real frame count to label count, with the skip rule of this timecode's code.
    uint32_t addDroppedFramesToCount(uint32_t frameCount) const;

    // Keyed archiving under "hours", "minutes", "seconds", "frames", "framerate" (integers) and
    // "sourceName" (absent when there is none). The drop flag is not archived: decoding sets the
    // code through setFramerate, so the flag follows the code. Missing integers read as 0.
    QVariantMap toVariantMap() const;
    static Ptr fromVariantMap(const QVariantMap& map);

    // The same keys in our keyed archive, under the class name "KTMFTimeCodeDescription".
    static const QString& archiveClassName();
    void encodeWithCoder(orvane::ArchivedObject& coder) const;
    static Ptr initWithCoder(const orvane::ArchivedObject& coder);
    // A whole archive of this timecode, and back; nullptr (with a log line) for bad bytes or an
    // archive of another class.
    QByteArray archivedData() const;
    static Ptr unarchive(const QByteArray& bytes);

    static int32_t framesPerSecondForCode(int32_t framerate);
    static bool isDropFrameCode(int32_t framerate);
    // Labels skipped at the start of each minute not divisible by ten when counting drop frame
    // at this code: 4 at 60 frames, 2 at 30, 0 otherwise.
    static int32_t droppedLabelsPerMinute(int32_t framerate);
    // Whether this timecode's labels skip: the drop flag is set and the code's count has
    // drop-frame numbering. The movie's timecode entry carries its drop flag by the same rule.
    bool skipsLabels() const;

private:
    int64_t labelCount() const;
    void setFromFrameCount(int32_t frames, int32_t framerate, bool convert);

    std::optional<QString> m_sourceName;
    int32_t m_hours = 0;
    int32_t m_minutes = 0;
    int32_t m_seconds = 0;
    int32_t m_frames = 0;
    bool m_dropframe = false;
    int32_t m_framerate = 0;
};
