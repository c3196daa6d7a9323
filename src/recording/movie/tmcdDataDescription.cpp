/*
 * Describes how a timecode track counts, from a timecode to entry bytes and from entry bytes back
 * to fields. Construction maps the rate code to a time scale, frame duration and frame count;
 * writing appends the reel name as an atom, and parsing walks such atoms to find it again. Parsing
 * works on a default-constructed object and overwrites the fields it finds.
 */
#include "recording/movie/tmcdDataDescription.h"

#include "foundation/FourCC.h"
#include "foundation/KTMacRoman.h"
#include "recording/movie/SampleDescriptionEntry.h"

namespace {

// The true rate is timeScale / frameDuration, while frames is the whole number the labels count
// to: 30000 / 1001 is about 29.97, counted as 30.
struct TimecodeRate {
    int32_t timeScale;
    int32_t frameDuration;
    uint8_t frames;
};

// An unknown code falls back to the values of code 5, which are also the defaults of the class
// members.
TimecodeRate rateForCode(int32_t code)
{
    switch (code) {
    case 1: return {60000, 1000, 60};
    case 2: return {60000, 1001, 60};
    case 3: return {5000, 100, 50};
    case 4: return {30000, 1000, 30};
    case 5: return {30000, 1001, 30};
    case 6: return {2500, 100, 25};
    case 7: return {24000, 1000, 24};
    case 8: return {24000, 1001, 24};
    default: return {30000, 1001, 30};
    }
}

// In bytes: 16 + 4 + 4 + 4 + 4 + 1 + 1 = 34.
constexpr uint32_t FixedSize = 34; // common start, reserved, flags, scale, duration, frames, pad

} // namespace

tmcdDataDescription::tmcdDataDescription(const KTMFTimeCodeDescription& timecode)
{
    const TimecodeRate rate = rateForCode(timecode.framerate());
    timeScale = rate.timeScale;
    frameDuration = rate.frameDuration;
    numberOfFrames = rate.frames;
    // The flag says what the labels do: drop-frame numbering exists only for 30- and 60-frame
    // counts, and readers refuse a timecode that claims it at 24 frames (23.976 counts straight).
    tcFlags = timecode.skipsLabels() ? DropFrame : 0;
    // A timecode without a source name gives an empty string; the 'name' atom is then still
    // written, with no text.
    udataNameEntry = timecode.sourceName().value_or(QString());
}

QByteArray tmcdDataDescription::writeToOpaqueData()
{
    // The length field is 16 bits.
    const QByteArray name = KTStringToMacRoman(udataNameEntry).left(0xFFFF - 12);
    // The 12 are the atom's size, type, text length and language. A four-character name gives 34 +
    // 12 + 4 = 50.
    const uint32_t length = FixedSize + 12 + uint32_t(name.size());
    KTBitStream stream(length);
    SampleDescriptionEntry::writeCommonStart(stream, length, FourCC("tmcd"));
    stream.writeSInt32(reserved);
    // The bit is added to the written word only, so tcFlags stays 1 for a drop-frame entry whose
    // bytes carry 1 | 4 = 5. Parsing that entry yields 5.
    stream.writeSInt32(negativeTimesOK ? (tcFlags | NegativeTimesOK) : tcFlags);
    stream.writeSInt32(timeScale);
    stream.writeSInt32(frameDuration);
    stream.writeUInt8(numberOfFrames);
    stream.writeUInt8(0);
    stream.writeUInt32(12 + uint32_t(name.size()));
    stream.writeUInt32(FourCC("name"));
    stream.writeUInt16(uint16_t(name.size()));
    stream.writeUInt16(0); // language
    stream.writeBytes(name.constData(), uint32_t(name.size()));
    m_opaqueData = SampleDescriptionEntry::finishedEntry(stream);
    m_dataSize = uint32_t(m_opaqueData.size());
    return m_opaqueData;
}

bool tmcdDataDescription::parseTmcdStructureInData(KTBitStream& stream, uint64_t entryEnd)
{
    const uint64_t start = stream.positionbyte();
    // Guarantees that the fixed reads fit and that entryEnd - position below cannot wrap.
    if (entryEnd > stream.bytelength() || entryEnd < start + FixedSize)
        return false;
    stream.setPositionbyte(start + 16);
    reserved = stream.readSInt32();
    tcFlags = stream.readSInt32();
    timeScale = stream.readSInt32();
    frameDuration = stream.readSInt32();
    numberOfFrames = stream.readUInt8();
    stream.readUInt8();
    uint64_t position = start + FixedSize;
    while (!stream.hasError() && entryEnd - position >= 8) {
        stream.setPositionbyte(position);
        const uint32_t size = stream.readUInt32();
        const uint32_t type = stream.readUInt32();
        if (size < 8 || size > entryEnd - position)
            break;
        if (type == FourCC("name") && size >= 12) {
            const uint16_t textLength = stream.readUInt16();
            stream.readUInt16();
            // The text length is limited to what the atom holds: a length of 20 in an atom of 22
            // bytes reads 22 - 12 = 10.
            const uint32_t available = std::min<uint32_t>(textLength, size - 12);
            const QByteArray text = stream.readDataOfLength(available);
            udataNameEntry = KTMacRomanToString(reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size()));
        }
        position += size;
    }
    return !stream.hasError();
}

QVariantMap tmcdDataDescription::dictionaryOfAtomValues() const
{
    QVariantMap dict{{"tcFlags", tcFlags},
                     {"timeScale", timeScale},
                     {"frameDuration", frameDuration},
                     {"numberOfFrames", numberOfFrames}};
    // An empty name and a missing 'name' atom look alike to the caller: no tapeName key.
    if (!udataNameEntry.isEmpty())
        dict.insert("tapeName", udataNameEntry);
    return dict;
}
