#pragma once
// The sample-description entry of a timecode track: flags, time scale, frame duration and frames
// per second chosen by the timecode's rate code, then a 'name' user-data atom with the reel name.

#include "foundation/KTBitStream.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>

class tmcdDataDescription {
public:
    tmcdDataDescription() = default;
    explicit tmcdDataDescription(const KTMFTimeCodeDescription& timecode);

    QByteArray writeToOpaqueData();
    uint32_t dataSize() const { return m_dataSize; }
    // Reads one entry whose first byte is at the stream's position and which ends at `entryEnd`.
    bool parseTmcdStructureInData(KTBitStream& stream, uint64_t entryEnd);
    QVariantMap dictionaryOfAtomValues() const;

    // Bits of the flags word.
    static constexpr int32_t DropFrame = 1;
    static constexpr int32_t TwentyFourHourMax = 2;
    static constexpr int32_t NegativeTimesOK = 4;

    int32_t reserved = 0;
    int32_t tcFlags = 0;
    int32_t timeScale = 30000;
    int32_t frameDuration = 1001;
    uint8_t numberOfFrames = 30;
    uint32_t reserve = 0;
    QString udataNameEntry;
    // The recorder's entries always set the negative-times bit; a track added to a finished movie
    // does not.
    bool negativeTimesOK = true;

private:
    uint32_t m_dataSize = 0;
    QByteArray m_opaqueData;
};
