#pragma once
// Movie, track and media headers, edit list, track reference and preload atoms.
//
// Durations are held as 64-bit values. A header whose duration (or an edit whose duration or media
// time) no longer fits a signed 32-bit field is written in its version-1 form with 64-bit times, so
// a long recording's durations never wrap: version 0 is what every ordinary recording gets.

#include "recording/movie/Atom.h"

#include <array>

using MatrixRecord = std::array<int32_t, 9>;
// The identity: 16.16 in the first two columns, 2.30 in the third.
constexpr MatrixRecord IdentityMatrix = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// What the movie, track and media headers start with: the version-and-flags word, then the creation
// and modification times, 32-bit in version 0 and 64-bit in version 1.
struct HeaderPrologue {
    uint32_t flags = 0;
    int64_t creationTime = MovieTimeStampFromDate();
    int64_t modificationTime = MovieTimeStampFromDate();

    // Seeks to `offset` and writes the word and the times, as version 1 when `isLong`.
    void write(KTBitStream& stream, uint64_t offset, bool isLong) const;
    // Seeks to `offset` and reads them back; answers whether the header is version 1.
    bool read(KTBitStream& stream, uint64_t offset);
    // The contents dictionary's type, flags and times, to which a header adds its own fields.
    QVariantMap contents(const QString& type) const;
};

class mvhdAtom : public Atom {
public:
    mvhdAtom();
    int32_t timeScale() const { return m_timeScale; }
    void setTimeScale(int32_t timeScale) { m_timeScale = timeScale; }
    int64_t duration() const { return m_duration; }
    void setDuration(int64_t duration) { m_duration = duration; }
    uint32_t nextTrackID() const { return m_nextTrackID; }
    void setNextTrackID(uint32_t id) { m_nextTrackID = id; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    bool isLong() const;
    HeaderPrologue m_prologue;
    int32_t m_timeScale = 0;
    int64_t m_duration = 0;
    int32_t m_preferredRate = 0x00010000;
    int16_t m_preferredVolume = 0x0100;
    int16_t m_reserved1 = 0;
    int32_t m_preferredLong1 = 0;
    int32_t m_preferredLong2 = 0;
    MatrixRecord m_matrix = IdentityMatrix;
    int32_t m_previewTime = 0;
    int32_t m_previewDuration = 0;
    int32_t m_posterTime = 0;
    int32_t m_selectionTime = 0;
    int32_t m_selectionDuration = 0;
    int32_t m_currentTime = 0;
    uint32_t m_nextTrackID = 1;
};

class tkhdAtom : public Atom {
public:
    tkhdAtom();
    // Width and height are converted to 16.16 by truncation; 32768 or more gives 0x7FFFFFFF.
    tkhdAtom(uint32_t trackID, float width, float height);
    int64_t duration() const { return m_duration; }
    void setDuration(int64_t duration) { m_duration = duration; }
    uint32_t trackID() const { return m_trackID; }
    // Bit 0 enabled, 1 in movie, 2 in preview, 3 in poster.
    void setFlags(uint32_t flags) { m_prologue.flags = flags; }
    void setVolume(int16_t volume) { m_volume = volume; }
    int32_t trackWidth() const { return m_trackWidth; }
    int32_t trackHeight() const { return m_trackHeight; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    bool isLong() const;
    HeaderPrologue m_prologue{0x0000000F};
    uint32_t m_trackID = 0;
    int32_t m_reserved1 = 0;
    int64_t m_duration = 0;
    int32_t m_reserved2 = 0;
    int32_t m_reserved3 = 0;
    int16_t m_layer = 0;
    int16_t m_alternateGroup = 0;
    int16_t m_volume = 0x0100;
    int16_t m_reserved4 = 0;
    MatrixRecord m_matrix = IdentityMatrix;
    int32_t m_trackWidth = 0;
    int32_t m_trackHeight = 0;
};

class mdhdAtom : public Atom {
public:
    mdhdAtom();
    explicit mdhdAtom(int32_t timeScale);
    int32_t timeScale() const { return m_timeScale; }
    int64_t duration() const { return m_duration; }
    void setDuration(int64_t duration) { m_duration = duration; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    bool isLong() const;
    HeaderPrologue m_prologue;
    int32_t m_timeScale = 0;
    int64_t m_duration = 0;
    int16_t m_language = 0;
    int16_t m_quality = 0;
};

struct EditListType {
    int64_t trackDuration = 0; // movie time scale
    int64_t mediaTime = 0;
    int32_t mediaRate = 0x00010000; // 16.16
};

class elstAtom : public Atom {
public:
    elstAtom();
    // One edit {duration, 0, 1.0}.
    static std::shared_ptr<elstAtom> initWithSingleEdit(int64_t trackDuration);
    // n edits {0, 0, 1.0}.
    static std::shared_ptr<elstAtom> initWithEditCount(uint32_t count);
    void alterSingleEditDuration(int64_t duration, int64_t mediaTime);
    // Edit `index` (from 0) becomes {duration, media time, 1.0}; false for an index past the list.
    bool alterEditNumber(uint32_t index, int64_t duration, int64_t mediaTime);
    uint32_t numEntries() const { return uint32_t(m_edits.size()); }
    const std::vector<EditListType>& editListTable() const { return m_edits; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    bool isLong() const;
    uint32_t m_flags = 0;
    std::vector<EditListType> m_edits;
};

// A reference of type 'tmcd' to one track.
class trefAtom : public Atom {
public:
    trefAtom();
    explicit trefAtom(uint32_t referencedTrackID);
    uint32_t trefID() const { return m_trefID; }

    uint64_t computeTotalSize() const override { return 20; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_trefID = 0;
};

class loadAtom : public Atom {
public:
    loadAtom();
    uint64_t computeTotalSize() const override { return 24; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    int32_t m_startTime = 0;
    int32_t m_duration = 0;
    int32_t m_loadFlags = 0;
    int32_t m_loadHints = 0x00000100;
};

void writeMatrix(KTBitStream& stream, const MatrixRecord& matrix);
