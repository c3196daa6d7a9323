#pragma once
// The sample-description entries of sound tracks, re-serialised from a sound description: a
// version-1 entry (52 bytes, then 'wave' and 'chan' when present) or a version-2 entry (72 bytes,
// then 'chan'). sounV0DataDescription holds what all versions share and reads the extension atoms.

#include "foundation/KTBitStream.h"
#include "recording/movie/SoundDescriptionBuilder.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

class sounV0DataDescription {
public:
    virtual ~sounV0DataDescription() = default;

    // Fills the extension fields from the atoms in the stream (from its position to its end).
    void parseExtensionsFromBitstream(KTBitStream& stream);
    virtual QByteArray writeToOpaqueData() = 0;
    uint32_t dataSize() const { return m_dataSize; }
    virtual QVariantMap dictionaryOfAtomValues() const;
    QVariantMap dictionaryOfExtensionAtomValues() const;

    int16_t version = 0;
    int16_t revision = 0;
    uint32_t vendor = 0;
    uint32_t dataFormat = 0;
    int16_t numberOfChannels = 0;
    int16_t sampleSize = 0;
    uint16_t compressionId = 0;
    int16_t packetSize = 0;
    float sampleRate = 0;
    bool haveWAVE = false, haveFRMA = false, haveTERM = false, haveESDS = false, haveCHAN = false, haveENDA = false;
    int16_t extEndianType = 0;
    uint32_t extDataFormat = 0;
    int32_t extChanVersionAndFlags = 0;
    int32_t extChannelLayoutTag = 0;
    uint32_t extChannelBitmap = 0;
    uint32_t extNumberChannelDescriptions = 0;
    QVariantList extAudioChannelDescriptionArray;

protected:
    void copyCommonFields(const SoundDescription& handle);
    // Runs the extension reader over the bytes after the handle's fixed part.
    void readHandleExtensions(const SoundDescription& handle);
    uint32_t extensionsSize(bool withWave) const;
    void writeExtensions(KTBitStream& stream, bool withWave) const;
    QByteArray finish(const KTBitStream& stream);

private:
    uint32_t waveSize() const;
    uint32_t chanSize() const;

    uint32_t m_dataSize = 0;
    QByteArray m_opaqueData;
};

class sounV1DataDescription : public sounV0DataDescription {
public:
    explicit sounV1DataDescription(const SoundDescription& handle);
    QByteArray writeToOpaqueData() override;
    QVariantMap dictionaryOfAtomValues() const override;

    int32_t samplesPerPacket = 0;
    int32_t bytesPerPacket = 0;
    int32_t bytesPerFrame = 0;
    int32_t bytesPerSample = 0;
};

class sounV2DataDescription : public sounV0DataDescription {
public:
    explicit sounV2DataDescription(const SoundDescription& handle);
    QByteArray writeToOpaqueData() override;
    QVariantMap dictionaryOfAtomValues() const override;

    int32_t sizeOfStructOnly = 0;
    double audioSampleRate = 0;
    int32_t numAudioChannels = 0;
    int32_t constBitsPerChannel = 0;
    int32_t formatSpecificFlags = 0;
    uint32_t constBytesPerAudioPacket = 0;
    uint32_t constLPCMFramesPerAudioPacket = 0;
};
