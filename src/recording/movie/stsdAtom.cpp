/*
 * Builds, writes and reads the atom that tells a player how a track's samples are encoded. The
 * factories have a description class serialise one entry and wrap the bytes, which the writer
 * later emits untouched. The reader keeps the same raw bytes and also decodes the entries into
 * dictionaries, choosing the decoder by the handler type found higher up in the atom tree. It
 * therefore needs the parent links and the media's 'hdlr' atom in place before it runs.
 */
#include "recording/movie/stsdAtom.h"

#include "foundation/FourCC.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/sounDataDescription.h"
#include "recording/movie/tmcdDataDescription.h"
#include "recording/movie/videDataDescription.h"

#include <cstring>
#include <optional>

namespace {

// A sound entry read back into the description it was made from; nothing for a version other than
// 1 or 2, or an entry shorter than its version's fixed part.
std::optional<SoundDescription> soundDescriptionFromEntry(KTBitStream& stream, uint64_t start, uint64_t end)
{
    // Starts at byte 4, past the entry's length, and then jumps to byte 16, where the sound fields
    // follow the common start.
    SoundDescription handle;
    stream.setPositionbyte(start + 4);
    handle.dataFormat = stream.readUInt32();
    stream.setPositionbyte(start + 16);
    handle.version = stream.readSInt16();
    handle.revlevel = stream.readSInt16();
    handle.vendor = stream.readUInt32();
    // The version has to be read first because the size of the fixed part depends on it. Checking
    // the length here keeps the reads below inside the entry.
    if ((handle.version != 1 && handle.version != 2) || end - start < uint64_t(handle.fixedSize()))
        return std::nullopt;
    handle.numChannels = stream.readSInt16();
    handle.sampleSize = stream.readSInt16();
    handle.compressionID = stream.readSInt16();
    handle.packetSize = stream.readSInt16();
    handle.sampleRate = stream.readUInt32();
    if (handle.version == 1) {
        handle.samplesPerPacket = stream.readUInt32();
        handle.bytesPerPacket = stream.readUInt32();
        handle.bytesPerFrame = stream.readUInt32();
        handle.bytesPerSample = stream.readUInt32();
    } else {
        handle.sizeOfStructOnly = stream.readSInt32();
        // The rate is stored as the bits of a double, so they are copied back unchanged instead of
        // being converted as a number.
        const uint64_t rateBits = stream.readUInt64();
        std::memcpy(&handle.audioSampleRate, &rateBits, sizeof rateBits);
        handle.numAudioChannels = stream.readUInt32();
        stream.readUInt32();
        handle.constBitsPerChannel = stream.readUInt32();
        handle.formatSpecificFlags = stream.readUInt32();
        handle.constBytesPerAudioPacket = stream.readUInt32();
        handle.constLPCMFramesPerAudioPacket = stream.readUInt32();
    }
    // What remains after the fixed part is the extension atoms: 44 bytes for a version-1 entry of
    // 96. Setting descSize to the full 96 lets readHandleExtensions arrive at the same 44.
    handle.extensions = stream.readDataOfLength(uint32_t(end - stream.positionbyte()));
    handle.descSize = int32_t(end - start);
    if (stream.hasError())
        return std::nullopt;
    return handle;
}

} // namespace

stsdAtom::stsdAtom() : Atom(FourCC("stsd"))
{
    // Header 8, flags 4 and entry count 4.
    setSize(16);
}

// Empty bytes give a count of 0, so the count and the bytes agree. An entry of 134 bytes makes the
// atom 150 long.
stsdAtom::stsdAtom(const QByteArray& entry) : stsdAtom()
{
    m_opaqueData = entry;
    m_numEntries = entry.isEmpty() ? 0 : 1;
    setSize(computeTotalSize());
}

std::shared_ptr<stsdAtom> stsdAtom::initWithVideoFrameInfo(const KTMFVideoDescription& frame)
{
    videDataDescription description(frame);
    return std::make_shared<stsdAtom>(description.writeToOpaqueData());
}

std::shared_ptr<stsdAtom> stsdAtom::initWithSoundDescriptionHandle(const SoundDescription& handle)
{
    QByteArray entry;
    if (handle.version == 1)
        entry = sounV1DataDescription(handle).writeToOpaqueData();
    else if (handle.version == 2)
        entry = sounV2DataDescription(handle).writeToOpaqueData();
    // Any version other than 1 or 2 leaves the entry empty and ends here, so callers must check
    // for null.
    if (entry.isEmpty())
        return nullptr;
    return std::make_shared<stsdAtom>(entry);
}

std::shared_ptr<stsdAtom> stsdAtom::initWithTCInfo(const KTMFTimeCodeDescription& timecode)
{
    tmcdDataDescription description(timecode);
    return std::make_shared<stsdAtom>(description.writeToOpaqueData());
}

// The offset is that of the flags word, just past the 8-byte atom header; the header itself is not
// written here.
bool stsdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(m_numEntries);
    stream.writeBytes(m_opaqueData.constData(), uint32_t(m_opaqueData.size()));
    return true;
}

// Climbs three parents and looks for the handler atom there. A missing link or handler gives 0,
// which makes the parser keep the entries as raw bytes.
uint32_t stsdAtom::mediaHandlerSubType() const
{
    const Atom* stbl = parentAtom();
    const Atom* minf = stbl ? stbl->parentAtom() : nullptr;
    const Atom* mdia = minf ? minf->parentAtom() : nullptr;
    if (!mdia)
        return 0;
    const auto handler = std::dynamic_pointer_cast<hdlrAtom>(mdia->leafAtomOfType(FourCC("hdlr")));
    return handler ? handler->componentSubType() : 0;
}

bool stsdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_numEntries = stream.readUInt32();
    const uint64_t atomEnd = position() + size();
    // The size must be known to be at least 16 before size() - 16 is computed below, as the
    // unsigned result would wrap.
    if (stream.hasError() || size() < 16 || atomEnd > stream.bytelength())
        return false;
    m_opaqueData = stream.readDataOfLength(uint32_t(size() - 16));
    const uint32_t handler = mediaHandlerSubType();
    uint64_t entryStart = offset + 8;
    m_mediaDataArray.clear();
    // The announced count is only an upper limit: the walk also stops when fewer than 8 bytes are
    // left.
    for (uint32_t i = 0; i < m_numEntries && atomEnd - entryStart >= 8; ++i) {
        stream.setPositionbyte(entryStart);
        const uint32_t entrySize = stream.readUInt32();
        // Unlike a bad extension atom inside an entry, a bad entry size fails the whole parse. 16
        // bytes is the common start.
        if (entrySize < 16 || entrySize > atomEnd - entryStart)
            return false;
        stream.setPositionbyte(entryStart);
        const uint64_t entryEnd = entryStart + entrySize;
        if (handler == FourCC("vide")) {
            videDataDescription entry;
            // An entry that cannot be decoded is left out and the walk goes on, so the list can be
            // shorter than numEntries.
            if (entry.parseVideoStructureInData(stream, entryEnd))
                m_mediaDataArray.append(entry.dictionaryOfAtomValues());
        } else if (handler == FourCC("tmcd")) {
            tmcdDataDescription entry;
            if (entry.parseTmcdStructureInData(stream, entryEnd))
                m_mediaDataArray.append(entry.dictionaryOfAtomValues());
        } else if (const auto sound = handler == FourCC("soun") ? soundDescriptionFromEntry(stream, entryStart, entryEnd)
                                                                : std::nullopt) {
            if (sound->version == 1)
                m_mediaDataArray.append(sounV1DataDescription(*sound).dictionaryOfAtomValues());
            else
                m_mediaDataArray.append(sounV2DataDescription(*sound).dictionaryOfAtomValues());
        } else {
            // A sound entry of another version also lands here, after soundDescriptionFromEntry
            // has moved the stream, so the position is set back before the raw copy.
            stream.setPositionbyte(entryStart);
            m_mediaDataArray.append(stream.readDataOfLength(entrySize));
        }
        entryStart = entryEnd;
    }
    return !stream.hasError();
}

QString stsdAtom::description() const
{
    return QString::asprintf("stsd Atom (%s) size = %i (numEntries = %i)", qUtf8Printable(typeString()), int(size()),
                             int(m_numEntries));
}

// The mediaAtoms list is filled by the parser alone. An atom made by a factory shows numEntries 1
// with an empty list.
QVariantMap stsdAtom::atomContentsDictionary() const
{
    return {{"type", typeString()}, {"flags", m_flags}, {"numEntries", m_numEntries}, {"mediaAtoms", m_mediaDataArray}};
}
