/*
 * Carries a track's sound format both ways: a constructor copies a SoundDescription into typed
 * fields and walks its trailing extension atoms, and the write method lays those fields out again
 * as one serialised entry. The base class does the shared copying and the reading and writing of
 * atoms, while the two derived classes add the fixed fields of their own version. A write computes
 * the whole entry length before the first byte, because that length sizes the stream and opens the
 * entry, so the size methods and the write methods must agree byte for byte.
 */
#include "recording/movie/sounDataDescription.h"

#include "foundation/FourCC.h"
#include "recording/movie/Atom.h"
#include "recording/movie/SampleDescriptionEntry.h"

#include <cstring>

namespace {

// 16 bytes of common start, 20 of fields shared by both versions and four 32-bit packet fields: 16
// + 20 + 16 = 52.
constexpr uint32_t VersionOneSize = 52;
// The same 36 bytes, then 36 of version-2 fields, one of which is the 8-byte sample rate.
constexpr uint32_t VersionTwoSize = 72;
// Five 32-bit values: label, flags and three coordinates.
constexpr uint32_t ChannelDescriptionSize = 20;
// Descriptions a 'chan' atom may announce: a layout never has more channels than this.
constexpr uint32_t MaximumChannelDescriptions = 64;

} // namespace

// Copies the fields that precede the version-specific part. The handle's rate is 16.16 fixed
// point, so 3145728000 becomes 48000.0, and the cast of the compression id turns -2 into 65534
// while keeping its bits.
void sounV0DataDescription::copyCommonFields(const SoundDescription& handle)
{
    dataFormat = handle.dataFormat;
    version = handle.version;
    revision = handle.revlevel;
    vendor = handle.vendor;
    numberOfChannels = handle.numChannels;
    sampleSize = handle.sampleSize;
    compressionId = uint16_t(handle.compressionID);
    packetSize = handle.packetSize;
    sampleRate = float(handle.sampleRate / 65536.0);
}

// The handle's declared size and the bytes it really holds may differ, so the smaller of the two
// bounds the stream. A declared size of 96 with a fixed part of 52 gives at most 44 bytes to
// parse. A handle with nothing after its fixed part leaves every have-flag as it was.
void sounV0DataDescription::readHandleExtensions(const SoundDescription& handle)
{
    if (handle.descSize <= handle.fixedSize() || handle.extensions.isEmpty())
        return;
    const auto length = std::min<qsizetype>(handle.descSize - handle.fixedSize(), handle.extensions.size());
    KTBitStream stream(reinterpret_cast<const uint8_t*>(handle.extensions.constData()), uint64_t(length));
    parseExtensionsFromBitstream(stream);
}

// Walks the atoms by their declared sizes and keeps what it recognises; other types are stepped
// over. A malformed size ends the walk quietly, and the fields read before it stay set.
void sounV0DataDescription::parseExtensionsFromBitstream(KTBitStream& stream)
{
    const uint64_t end = stream.bytelength();
    uint64_t position = stream.positionbyte();
    // The positions are unsigned, so position < end is tested before the subtraction, which would
    // otherwise wrap to a huge remainder.
    while (!stream.hasError() && position < end && end - position >= 8) {
        stream.setPositionbyte(position);
        const uint32_t size = stream.readUInt32();
        const uint32_t type = stream.readUInt32();
        // A size below 8 cannot cover its own header, and a size of 0 would keep the loop on the
        // same atom forever.
        if (size < 8 || size > end - position)
            break;
        if (type == FourCC("wave")) {
            haveWAVE = true;
            // 'wave' is a container, so its children get a walk of their own, bounded by the end
            // of the container and not by that of the stream.
            const uint64_t waveEnd = position + size;
            uint64_t inner = position + 8;
            while (!stream.hasError() && waveEnd - inner >= 8) {
                stream.setPositionbyte(inner);
                const uint32_t innerSize = stream.readUInt32();
                const uint32_t innerType = stream.readUInt32();
                if (innerSize < 8 || innerSize > waveEnd - inner)
                    break;
                // The minimum sizes are the 8-byte header plus the payload: 2 bytes here, 4 for
                // 'frma'. A shorter atom is skipped, so its read cannot run into the next one.
                if (innerType == FourCC("enda") && innerSize >= 10) {
                    extEndianType = stream.readSInt16();
                    haveENDA = true;
                } else if (innerType == FourCC("frma") && innerSize >= 12) {
                    extDataFormat = stream.readUInt32();
                    haveFRMA = true;
                }
                // Advancing by the declared size, not by the bytes consumed, also passes over any
                // tail the branches left unread.
                inner += innerSize;
            }
        } else if (type == FourCC("chan") && size >= 24) {
            haveCHAN = true;
            extChanVersionAndFlags = stream.readSInt32();
            extChannelLayoutTag = stream.readSInt32();
            extChannelBitmap = stream.readUInt32();
            const uint32_t count = stream.readUInt32();
            // Only the descriptions that lie inside the atom are taken.
            const uint32_t fits = uint32_t((size - 24) / ChannelDescriptionSize);
            // The announced count is not enough by itself. An atom of 64 bytes has room for (64 -
            // 24) / 20 = 2 descriptions, so a count of 500 is cut to 2.
            extNumberChannelDescriptions = std::min({count, fits, MaximumChannelDescriptions});
            // A second 'chan' atom replaces the list of the first instead of adding to it.
            extAudioChannelDescriptionArray.clear();
            for (uint32_t i = 0; i < extNumberChannelDescriptions; ++i) {
                QVariantMap description;
                description.insert("channelLabel", stream.readUInt32());
                description.insert("channelFlags", stream.readUInt32());
                description.insert("channelCoordinate1", stream.readUInt32());
                description.insert("channelCoordinate2", stream.readUInt32());
                description.insert("channelCoordinate3", stream.readUInt32());
                extAudioChannelDescriptionArray.append(description);
            }
        }
        position += size;
    }
}

// Must match what writeExtensions emits: the container header, the optional children and an 8-byte
// terminator. With both children that is 8 + 12 + 10 + 8 = 38.
uint32_t sounV0DataDescription::waveSize() const
{
    return 8 + (haveFRMA ? 12 : 0) + (haveENDA ? 10 : 0) + 8;
}

// An empty list still takes the room of one description, 24 + 20 = 44, which writeExtensions fills
// with zeros. Two descriptions give 24 + 40 = 64.
uint32_t sounV0DataDescription::chanSize() const
{
    const auto count = uint32_t(extAudioChannelDescriptionArray.size());
    return count == 0 ? 44 : 24 + ChannelDescriptionSize * count;
}

// Pass the same withWave value here and to writeExtensions, or the announced entry length will not
// fit the bytes written.
uint32_t sounV0DataDescription::extensionsSize(bool withWave) const
{
    return (withWave && haveWAVE ? waveSize() : 0) + (haveCHAN ? chanSize() : 0);
}

void sounV0DataDescription::writeExtensions(KTBitStream& stream, bool withWave) const
{
    if (withWave && haveWAVE) {
        stream.writeUInt32(waveSize());
        stream.writeUInt32(FourCC("wave"));
        if (haveFRMA) {
            stream.writeUInt32(12);
            stream.writeUInt32(FourCC("frma"));
            stream.writeUInt32(extDataFormat);
        }
        if (haveENDA) {
            stream.writeUInt32(10);
            stream.writeUInt32(FourCC("enda"));
            stream.writeSInt16(extEndianType);
        }
        // The terminator closing the 'wave' container: a bare header of size 8 and type 0.
        stream.writeUInt32(8);
        stream.writeUInt32(0);
    }
    if (haveCHAN) {
        stream.writeUInt32(chanSize());
        stream.writeUInt32(FourCC("chan"));
        stream.writeSInt32(extChanVersionAndFlags);
        stream.writeSInt32(extChannelLayoutTag);
        stream.writeUInt32(extChannelBitmap);
        // The count comes from the list itself, so it stays 0 when a zeroed description is written
        // as filler, and a reader takes no channel from it.
        stream.writeUInt32(uint32_t(extAudioChannelDescriptionArray.size()));
        if (extAudioChannelDescriptionArray.isEmpty()) {
            for (uint32_t i = 0; i < ChannelDescriptionSize; ++i)
                stream.writeUInt8(0);
        }
        for (const QVariant& entry : extAudioChannelDescriptionArray) {
            const QVariantMap description = entry.toMap();
            stream.writeUInt32(description.value("channelLabel").toUInt());
            stream.writeUInt32(description.value("channelFlags").toUInt());
            stream.writeUInt32(description.value("channelCoordinate1").toUInt());
            stream.writeUInt32(description.value("channelCoordinate2").toUInt());
            stream.writeUInt32(description.value("channelCoordinate3").toUInt());
        }
    }
}

// Keeps a copy of the finished bytes and their size. Until a write has come through here,
// dataSize() returns 0.
QByteArray sounV0DataDescription::finish(const KTBitStream& stream)
{
    m_opaqueData = SampleDescriptionEntry::finishedEntry(stream);
    m_dataSize = uint32_t(m_opaqueData.size());
    return m_opaqueData;
}

QVariantMap sounV0DataDescription::dictionaryOfAtomValues() const
{
    QVariantMap dict{{"version", version},
                     {"revision", revision},
                     {"vendor", vendor},
                     {"dataFormat", StringFromFourCC(dataFormat)},
                     {"numberOfChannels", numberOfChannels},
                     {"sampleSize", sampleSize},
                     {"compressionId", compressionId},
                     {"packetSize", packetSize},
                     {"sampleRate", sampleRate}};
    dict.insert(dictionaryOfExtensionAtomValues());
    return dict;
}

// Leaves out the keys of atoms that were not found, so a caller can tell an absent atom from one
// holding zeros.
QVariantMap sounV0DataDescription::dictionaryOfExtensionAtomValues() const
{
    QVariantMap dict;
    if (haveENDA)
        dict.insert("extEndianType", extEndianType);
    if (haveFRMA)
        dict.insert("extDataFormat", StringFromFourCC(extDataFormat));
    if (haveCHAN) {
        dict.insert("extChanVersionAndFlags", extChanVersionAndFlags);
        dict.insert("extChannelLayoutTag", extChannelLayoutTag);
        dict.insert("extChannelBitmap", extChannelBitmap);
        dict.insert("extNumberChannelDescriptions", extNumberChannelDescriptions);
        dict.insert("extAudioChannelDescriptionArray", extAudioChannelDescriptionArray);
    }
    return dict;
}

sounV1DataDescription::sounV1DataDescription(const SoundDescription& handle)
{
    copyCommonFields(handle);
    samplesPerPacket = int32_t(handle.samplesPerPacket);
    bytesPerPacket = int32_t(handle.bytesPerPacket);
    bytesPerFrame = int32_t(handle.bytesPerFrame);
    bytesPerSample = int32_t(handle.bytesPerSample);
    readHandleExtensions(handle);
}

// Version, revision and vendor are written as the constants 1, 0 and 0, whatever the handle held.
// The order of the writes is the byte layout of the entry and mirrors soundDescriptionFromEntry in
// stsdAtom.cpp.
QByteArray sounV1DataDescription::writeToOpaqueData()
{
    const uint32_t length = VersionOneSize + extensionsSize(true);
    KTBitStream stream(length);
    SampleDescriptionEntry::writeCommonStart(stream, length, dataFormat);
    stream.writeSInt16(1);
    stream.writeSInt16(0);
    stream.writeUInt32(0);
    stream.writeSInt16(numberOfChannels);
    stream.writeSInt16(sampleSize);
    stream.writeUInt16(compressionId);
    stream.writeSInt16(packetSize);
    // Back to 16.16 fixed point: 44100 becomes 2890137600, which is beyond a signed 32-bit
    // integer, hence the 64-bit step.
    stream.writeUInt32(uint32_t(int64_t(double(sampleRate) * 65536.0)));
    stream.writeSInt32(samplesPerPacket);
    stream.writeSInt32(bytesPerPacket);
    stream.writeSInt32(bytesPerFrame);
    stream.writeSInt32(bytesPerSample);
    writeExtensions(stream, true);
    return finish(stream);
}

QVariantMap sounV1DataDescription::dictionaryOfAtomValues() const
{
    QVariantMap dict = sounV0DataDescription::dictionaryOfAtomValues();
    dict.insert("samplesPerPacket", samplesPerPacket);
    dict.insert("bytesPerPacket", bytesPerPacket);
    dict.insert("bytesPerFrame", bytesPerFrame);
    dict.insert("bytesPerSample", bytesPerSample);
    return dict;
}

sounV2DataDescription::sounV2DataDescription(const SoundDescription& handle)
{
    copyCommonFields(handle);
    sizeOfStructOnly = handle.sizeOfStructOnly;
    audioSampleRate = handle.audioSampleRate;
    numAudioChannels = int32_t(handle.numAudioChannels);
    constBitsPerChannel = int32_t(handle.constBitsPerChannel);
    formatSpecificFlags = int32_t(handle.formatSpecificFlags);
    constBytesPerAudioPacket = handle.constBytesPerAudioPacket;
    constLPCMFramesPerAudioPacket = handle.constLPCMFramesPerAudioPacket;
    readHandleExtensions(handle);
}

// No 'wave' atom goes into this version: both extension calls pass false, even if the handle
// carried one and its values show up in the dictionary.
QByteArray sounV2DataDescription::writeToOpaqueData()
{
    const uint32_t length = VersionTwoSize + extensionsSize(false);
    KTBitStream stream(length);
    SampleDescriptionEntry::writeCommonStart(stream, length, dataFormat);
    stream.writeSInt16(2);
    stream.writeSInt16(0);
    stream.writeUInt32(0);
    // From here to the 65536, the old 16-bit sound fields hold fixed values. The real channel
    // count and rate follow in the wider fields below, so numberOfChannels and sampleRate are not
    // written.
    stream.writeSInt16(3);
    stream.writeSInt16(16);
    stream.writeSInt16(-2);
    stream.writeSInt16(0);
    stream.writeSInt32(65536);
    stream.writeSInt32(sizeOfStructOnly);
    // Copies the bit pattern of the double into an integer of equal size, since a plain conversion
    // would drop the fraction and store a different number.
    uint64_t rateBits;
    std::memcpy(&rateBits, &audioSampleRate, sizeof rateBits);
    stream.writeUInt64(rateBits);
    stream.writeSInt32(numAudioChannels);
    // A constant word; soundDescriptionFromEntry reads past its place without keeping it.
    stream.writeUInt32(0x7F000000);
    stream.writeSInt32(constBitsPerChannel);
    stream.writeSInt32(formatSpecificFlags);
    stream.writeUInt32(constBytesPerAudioPacket);
    stream.writeUInt32(constLPCMFramesPerAudioPacket);
    writeExtensions(stream, false);
    return finish(stream);
}

// The inherited values stay beside the version-2 ones: numberOfChannels is the handle's 16-bit
// field and numAudioChannels the 32-bit one, and the two may differ.
QVariantMap sounV2DataDescription::dictionaryOfAtomValues() const
{
    QVariantMap dict = sounV0DataDescription::dictionaryOfAtomValues();
    dict.insert("sizeOfStructOnly", sizeOfStructOnly);
    dict.insert("audioSampleRate", audioSampleRate);
    dict.insert("numAudioChannels", numAudioChannels);
    dict.insert("constBitsPerChannel", constBitsPerChannel);
    dict.insert("formatSpecificFlags", formatSpecificFlags);
    dict.insert("constBytesPerAudioPacket", constBytesPerAudioPacket);
    dict.insert("constLPCMFramesPerAudioPacket", constLPCMFramesPerAudioPacket);
    return dict;
}
