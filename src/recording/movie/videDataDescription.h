#pragma once
// The sample-description entry of a video track, made from the first frame's description: the
// 86-byte image description followed by the pixel aspect, field, colour and (for DNxHD and H.264)
// codec extension atoms and a 4-byte zero terminator.

#include "foundation/KTBitStream.h"
#include "foundation/KTMFVideoDescription.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>

class videDataDescription {
public:
    videDataDescription() = default;
    // Fills the fields from the frame description (codec, size, aspect, fields, colour, extensions).
    explicit videDataDescription(const KTMFVideoDescription& frame);

    // Serialises the entry; keeps the bytes and their length in size().
    QByteArray writeToOpaqueData();
    uint32_t size() const { return m_size; }

    // Reads one entry (its length field first) from the stream's position; the fields found go to
    // dictionaryOfAtomValues(). False when the entry does not fit the data.
    bool parseVideoStructureInData(KTBitStream& stream, uint64_t entryEnd);
    QVariantMap dictionaryOfAtomValues() const;

    // The fields the entry is written from.
    uint32_t dataFormat = 0;
    uint32_t vendor = 0;
    int16_t width = 0;
    int16_t height = 0;
    QString compressorName;
    bool havePASP = false, haveCLAP = false, haveFIEL = false, haveCOLR = false;
    bool haveAVID = false, haveAVCC = false, haveGAMA = false, haveESDS = false;
    int32_t extHSpacing = 1, extVSpacing = 1;
    int32_t extApertureWidth_N = 0, extApertureWidth_D = 0, extApertureHeight_N = 0, extApertureHeight_D = 0;
    int32_t extHorizOff_N = 0, extHorizOff_D = 0, extVertOff_N = 0, extVertOff_D = 0;
    uint8_t extFielValue1 = 1, extFielValue2 = 0;
    uint32_t extColrType = 0;
    int16_t extPrimaries = 0, extTransfer = 0, extMatrix = 0;
    int32_t avidIdentifier = 0, avidWidth = 0, avidHeight = 0, avidFieldHeight = 1, avidFrameSizeId = 0;
    QByteArray extAvcCData;
    uint32_t extGama = 0;

    // The AVC decoder configuration record of a frame's parameter sets: profile, compatibility and
    // level from the first sequence parameter set, then every set (up to the 31 sequence and 255
    // picture sets the counts can hold). Empty without a sequence parameter set.
    static QByteArray avcConfigurationRecord(const QList<QByteArray>& spsArray, const QList<QByteArray>& ppsArray);

private:
    uint32_t entryLength() const;

    uint32_t m_size = 0;
    QByteArray m_opaqueData;
    // Filled by the reader only.
    int16_t m_version = 0, m_revision = 0, m_depth = 0, m_colorTableId = 0, m_frameCount = 0;
    uint32_t m_temporalQuality = 0, m_spatialQuality = 0, m_dataSize = 0;
};
