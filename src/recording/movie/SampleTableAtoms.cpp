#include "recording/movie/SampleTableAtoms.h"

#include "foundation/FourCC.h"

namespace {

// Reads an entry count and checks that the table it announces lies inside the atom; answers the
// count, or nothing when the atom is too short for it.
bool readTableCount(KTBitStream& stream, const Atom& atom, uint64_t entrySize, uint32_t& count)
{
    count = stream.readUInt32();
    if (stream.hasError() || atom.size() < 8)
        return false;
    const uint64_t atomEnd = atom.position() + atom.size();
    if (atomEnd < stream.positionbyte() || atomEnd > stream.bytelength())
        return false;
    return uint64_t(count) * entrySize <= atomEnd - stream.positionbyte();
}

QString countedDescription(const char* kind, const QString& type, uint64_t size, uint64_t count)
{
    return QString::asprintf("%s Atom (%s) size = %i (numEntries = %i)", kind, qUtf8Printable(type), int(size),
                             int(count));
}

} // namespace

// --- stts ---------------------------------------------------------------------------------------

sttsAtom::sttsAtom() : Atom(FourCC("stts")) {}

sttsAtom::sttsAtom(int32_t sampleCount, int32_t sampleDuration) : sttsAtom()
{
    m_table.push_back({uint32_t(sampleCount), sampleDuration});
}

bool sttsAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (const auto& entry : m_table) {
        stream.writeUInt32(entry.sampleCount);
        stream.writeSInt32(entry.sampleDuration);
    }
    return true;
}

bool sttsAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 8, count))
        return false;
    m_table.resize(count);
    for (auto& entry : m_table) {
        entry.sampleCount = stream.readUInt32();
        entry.sampleDuration = stream.readSInt32();
    }
    return !stream.hasError();
}

QString sttsAtom::description() const
{
    return countedDescription("stts", typeString(), size(), m_table.size());
}

QVariantMap sttsAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (const auto& entry : m_table)
        table.append(QVariantMap{{"sampleCount", entry.sampleCount}, {"sampleDuration", entry.sampleDuration}});
    return {{"type", typeString()},
            {"flags", m_flags},
            {"numEntries", uint32_t(m_table.size())},
            {"timeToSampleNumTable", table}};
}

// --- ctts ---------------------------------------------------------------------------------------

cttsAtom::cttsAtom() : Atom(FourCC("ctts")) {}

cttsAtom::cttsAtom(const std::vector<KTAtomSampleChunk>& chunks) : cttsAtom()
{
    m_table.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        const auto count = uint32_t(chunk.sampleCount());
        const auto displayOffset = int32_t(chunk.displayOffset);
        if (!m_table.empty() && m_table.back().displayOffset == displayOffset)
            m_table.back().sampleCount += count;
        else
            m_table.push_back({count, displayOffset});
    }
}

bool cttsAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (const auto& entry : m_table) {
        stream.writeUInt32(entry.sampleCount);
        stream.writeSInt32(entry.displayOffset);
    }
    return true;
}

bool cttsAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 8, count))
        return false;
    m_table.resize(count);
    for (auto& entry : m_table) {
        entry.sampleCount = stream.readUInt32();
        entry.displayOffset = stream.readSInt32();
    }
    return !stream.hasError();
}

QString cttsAtom::description() const
{
    return countedDescription("ctts", typeString(), size(), m_table.size());
}

QVariantMap cttsAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (const auto& entry : m_table)
        table.append(QVariantMap{{"sampleCount", entry.sampleCount}, {"displayOffset", entry.displayOffset}});
    return {{"type", typeString()},
            {"flags", m_flags},
            {"numEntries", uint32_t(m_table.size())},
            {"compositionOffsetTable", table}};
}

// --- cslg ---------------------------------------------------------------------------------------

cslgAtom::cslgAtom() : Atom(FourCC("cslg")) {}

cslgAtom::cslgAtom(const std::vector<KTAtomSampleChunk>& chunks) : cslgAtom()
{
    int32_t least = 0;
    int32_t greatest = 0;
    int64_t end = 0;
    for (const auto& chunk : chunks) {
        const auto displayOffset = int32_t(chunk.displayOffset);
        least = std::min(least, displayOffset);
        greatest = std::max(greatest, displayOffset);
        end += int64_t(chunk.sampleDisplayDuration);
    }
    m_shift = -least;
    m_least = least;
    m_greatest = greatest;
    m_start = 0;
    m_end = int32_t(end);
}

bool cslgAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeSInt32(m_shift);
    stream.writeSInt32(m_least);
    stream.writeSInt32(m_greatest);
    stream.writeSInt32(m_start);
    stream.writeSInt32(m_end);
    return true;
}

bool cslgAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_shift = stream.readSInt32();
    m_least = stream.readSInt32();
    m_greatest = stream.readSInt32();
    m_start = stream.readSInt32();
    m_end = stream.readSInt32();
    return !stream.hasError();
}

QString cslgAtom::description() const
{
    return QString::asprintf("cslg Atom (%s) size = %i (start = %i, end = %i)", qUtf8Printable(typeString()),
                             int(size()), m_start, m_end);
}

QVariantMap cslgAtom::atomContentsDictionary() const
{
    return {{"type", typeString()},
            {"flags", m_flags},
            {"compositionOffsetToDTDDeltaShift", m_shift},
            {"greatestDecodeToDisplayDelta", m_greatest},
            {"displayStartTime", m_start},
            {"displayEndTime", m_end}};
}

// --- stss, stps ---------------------------------------------------------------------------------

SampleNumberListAtom::SampleNumberListAtom(uint32_t type, const std::vector<uint32_t>& samples, const char* tableKey,
                                           const char* entryKey)
    : Atom(type), m_table(samples), m_tableKey(tableKey), m_entryKey(entryKey)
{
}

bool SampleNumberListAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (uint32_t sample : m_table)
        stream.writeUInt32(sample);
    return true;
}

bool SampleNumberListAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 4, count))
        return false;
    m_table.resize(count);
    for (auto& sample : m_table)
        sample = stream.readUInt32();
    return !stream.hasError();
}

QString SampleNumberListAtom::description() const
{
    return countedDescription(qPrintable(typeString()), typeString(), size(), m_table.size());
}

QVariantMap SampleNumberListAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (uint32_t sample : m_table)
        table.append(QVariantMap{{m_entryKey, sample}});
    return {{"type", typeString()}, {"flags", m_flags}, {"numEntries", uint32_t(m_table.size())}, {m_tableKey, table}};
}

// --- stsz ---------------------------------------------------------------------------------------

stszAtom::stszAtom() : Atom(FourCC("stsz")) {}

stszAtom::stszAtom(uint32_t sampleSize, uint32_t sampleCount) : stszAtom()
{
    m_sampleSize = sampleSize;
    m_numEntries = sampleCount;
    if (sampleSize == 0)
        m_table.assign(sampleCount, 0);
}

stszAtom::stszAtom(const std::vector<uint32_t>& sizes) : stszAtom()
{
    m_sampleSize = 0;
    m_numEntries = uint32_t(sizes.size());
    m_table = sizes;
}

bool stszAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(m_sampleSize);
    stream.writeUInt32(m_numEntries);
    if (m_sampleSize == 0)
        for (uint32_t size : m_table)
            stream.writeUInt32(size);
    return true;
}

bool stszAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_sampleSize = stream.readUInt32();
    if (m_sampleSize != 0) {
        m_numEntries = stream.readUInt32();
        m_table.clear();
        return !stream.hasError();
    }
    if (!readTableCount(stream, *this, 4, m_numEntries))
        return false;
    m_table.resize(m_numEntries);
    for (auto& size : m_table)
        size = stream.readUInt32();
    return !stream.hasError();
}

QString stszAtom::description() const
{
    return countedDescription("stsz", typeString(), size(), m_numEntries);
}

QVariantMap stszAtom::atomContentsDictionary() const
{
    QVariantMap dict{{"type", typeString()}, {"flags", m_flags}, {"sampleSize", m_sampleSize}, {"numEntries", m_numEntries}};
    if (m_sampleSize == 0) {
        QVariantList table;
        for (uint32_t size : m_table)
            table.append(size);
        dict.insert("sampleSizeTable", table);
    }
    return dict;
}

// --- stsc ---------------------------------------------------------------------------------------

stscAtom::stscAtom() : Atom(FourCC("stsc"))
{
    m_table.push_back({1, 1, 1});
}

std::shared_ptr<stscAtom> stscAtom::initWithSamplesPerChunkCount(uint32_t entryCount)
{
    auto atom = std::make_shared<stscAtom>();
    atom->m_table.assign(entryCount, SampleToChunk{});
    return atom;
}

std::shared_ptr<stscAtom> stscAtom::initWithSamplesPerChunk(int32_t samplesPerChunk)
{
    auto atom = std::make_shared<stscAtom>();
    atom->m_table = {{1, samplesPerChunk, 1}};
    return atom;
}

bool stscAtom::setSampleCount(int32_t samplesPerChunk, int32_t firstChunk, uint32_t entryNum)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(entryNum < numEntries))
        return false;
    m_table[entryNum] = {firstChunk, samplesPerChunk, 1};
    return true;
}

bool stscAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (const auto& entry : m_table) {
        stream.writeSInt32(entry.firstChunk);
        stream.writeSInt32(entry.samplesPerChunk);
        stream.writeSInt32(entry.sampleDescriptionID);
    }
    return true;
}

bool stscAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 12, count))
        return false;
    m_table.resize(count);
    for (auto& entry : m_table) {
        entry.firstChunk = stream.readSInt32();
        entry.samplesPerChunk = stream.readSInt32();
        entry.sampleDescriptionID = stream.readSInt32();
    }
    return !stream.hasError();
}

QString stscAtom::description() const
{
    return countedDescription("stsc", typeString(), size(), m_table.size());
}

QVariantMap stscAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (const auto& entry : m_table)
        table.append(QVariantMap{{"firstChunk", entry.firstChunk},
                                 {"samplesPerChunk", entry.samplesPerChunk},
                                 {"sampleDescriptionID", entry.sampleDescriptionID}});
    return {{"type", typeString()},
            {"flags", m_flags},
            {"numEntries", uint32_t(m_table.size())},
            {"sampleToChunkTable", table}};
}

// --- co64, stco ---------------------------------------------------------------------------------

co64Atom::co64Atom() : Atom(FourCC("co64")) {}

co64Atom::co64Atom(uint32_t chunkCount) : co64Atom()
{
    m_table.assign(chunkCount, 0);
}

bool co64Atom::setOffset(uint64_t offset, uint32_t chunkIndex)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(chunkIndex < numEntries))
        return false;
    m_table[chunkIndex] = offset;
    return true;
}

bool co64Atom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (uint64_t chunkOffset : m_table)
        stream.writebits(chunkOffset, 64);
    return true;
}

bool co64Atom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 8, count))
        return false;
    m_table.resize(count);
    for (auto& chunkOffset : m_table)
        chunkOffset = stream.readUInt64();
    return !stream.hasError();
}

QString co64Atom::description() const
{
    // The text form has always read "o64".
    return countedDescription("o64", typeString(), size(), m_table.size());
}

QVariantMap co64Atom::atomContentsDictionary() const
{
    QVariantList table;
    for (uint64_t chunkOffset : m_table)
        table.append(qulonglong(chunkOffset));
    return {{"type", typeString()}, {"flags", m_flags}, {"numEntries", uint32_t(m_table.size())}, {"chunkOffsetTable", table}};
}

stcoAtom::stcoAtom() : Atom(FourCC("stco")) {}

stcoAtom::stcoAtom(uint32_t chunkCount) : stcoAtom()
{
    m_table.assign(chunkCount, 0);
}

bool stcoAtom::setOffset(int32_t offset, uint32_t chunkIndex)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(chunkIndex < numEntries))
        return false;
    m_table[chunkIndex] = offset;
    return true;
}

bool stcoAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeUInt32(uint32_t(m_table.size()));
    for (int32_t chunkOffset : m_table)
        stream.writeSInt32(chunkOffset);
    return true;
}

bool stcoAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    uint32_t count = 0;
    if (!readTableCount(stream, *this, 4, count))
        return false;
    m_table.resize(count);
    for (auto& chunkOffset : m_table)
        chunkOffset = stream.readSInt32();
    return !stream.hasError();
}

QString stcoAtom::description() const
{
    return countedDescription("stco", typeString(), size(), m_table.size());
}

QVariantMap stcoAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (int32_t chunkOffset : m_table)
        table.append(QVariantMap{{"chunkOffsetEntry", chunkOffset}});
    return {{"type", typeString()}, {"flags", m_flags}, {"numEntries", uint32_t(m_table.size())}, {"chunkOffsetTable", table}};
}

// --- sdtp ---------------------------------------------------------------------------------------

sdtpAtom::sdtpAtom() : Atom(FourCC("sdtp")) {}

bool sdtpAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    stream.writeBytes(m_table.data(), m_table.size());
    return true;
}

bool sdtpAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    if (size() < 12 || size() - 12 > stream.bytelength())
        return false;
    const QByteArray bytes = stream.readDataOfLength(uint32_t(size() - 12));
    m_table.assign(bytes.begin(), bytes.end());
    return !stream.hasError();
}

QString sdtpAtom::description() const
{
    return countedDescription("sdtp", typeString(), size(), m_table.size());
}

QVariantMap sdtpAtom::atomContentsDictionary() const
{
    QVariantList table;
    for (uint8_t entry : m_table)
        table.append(QVariantMap{{"sampleDependencyEntry", entry}});
    return {{"type", typeString()}, {"flags", m_flags}, {"sampleDependencyTable", table}};
}
