#pragma once
// The sample-description atom of a track: version and flags, an entry count and the serialised
// entry bytes (video, sound or timecode), written unchanged at every header rewrite.

#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "recording/movie/Atom.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include <QByteArray>
#include <QVariantList>

class stsdAtom : public Atom {
public:
    // No entry: size 16.
    stsdAtom();
    // One entry of already serialised bytes (the entry's own length first).
    explicit stsdAtom(const QByteArray& entry);
    static std::shared_ptr<stsdAtom> initWithVideoFrameInfo(const KTMFVideoDescription& frame);
    // Version-1 or version-2 entry by the description's version; nullptr for a version it cannot
    // write (0), so a track never announces an entry it lacks.
    static std::shared_ptr<stsdAtom> initWithSoundDescriptionHandle(const SoundDescription& handle);
    static std::shared_ptr<stsdAtom> initWithTCInfo(const KTMFTimeCodeDescription& timecode);

    uint32_t numEntries() const { return m_numEntries; }
    const QByteArray& opaqueData() const { return m_opaqueData; }
    // Entries found by the reader, as dictionaries of their fields.
    const QVariantList& mediaDataArray() const { return m_mediaDataArray; }

    uint64_t computeTotalSize() const override { return 16 + uint64_t(m_opaqueData.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    // The handler subtype of the media this atom describes ('vide', 'soun', 'tmcd'), or 0.
    uint32_t mediaHandlerSubType() const;

    uint32_t m_flags = 0;
    uint32_t m_numEntries = 0;
    QByteArray m_opaqueData;
    QVariantList m_mediaDataArray;
};
