/*
 * Builds, writes and parses the atoms that map a track's samples to times, sizes, chunks and file
 * offsets. Those derived from TableAtom keep their entries in m_table; stsz and sdtp have layouts
 * that need their own writing and parsing here, and cslg is a fixed set of fields with no table.
 * Some constructors produce a finished table, others allocate one by count whose entries are then
 * replaced by index, so the number of entries must be known beforehand.
 */
#include "recording/movie/SampleTableAtoms.h"

#include "foundation/FourCC.h"

// --- stts ---------------------------------------------------------------------------------------

sttsAtom::sttsAtom() : TableAtom(FourCC("stts")) {}

// One run covers all samples, as they share a duration: 300 samples of 1001 units become the
// single entry {300, 1001}.
sttsAtom::sttsAtom(int32_t sampleCount, int32_t sampleDuration) : sttsAtom()
{
    m_table.push_back({uint32_t(sampleCount), sampleDuration});
}

// --- ctts ---------------------------------------------------------------------------------------

cttsAtom::cttsAtom() : TableAtom(FourCC("ctts")) {}

// Joins neighbouring chunks with equal offsets into one run. Chunks of 3, 2 and 4 samples with
// offsets 0, 0 and 100 give {5, 0} and {4, 100}. Equal offsets that are not adjacent stay
// separate, since the order of the runs tells which samples they cover.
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

// --- cslg ---------------------------------------------------------------------------------------

cslgAtom::cslgAtom() : Atom(FourCC("cslg")) {}

cslgAtom::cslgAtom(const std::vector<KTAtomSampleChunk>& chunks) : cslgAtom()
{
    // Starting both at 0 means least is never positive and greatest never negative, even when the
    // offsets all lie on one side of 0 or there are no chunks.
    int32_t least = 0;
    int32_t greatest = 0;
    int64_t end = 0;
    for (const auto& chunk : chunks) {
        const auto displayOffset = int32_t(chunk.displayOffset);
        least = std::min(least, displayOffset);
        greatest = std::max(greatest, displayOffset);
        end += int64_t(chunk.sampleDisplayDuration);
    }
    // The shift that lifts the lowest offset to 0: offsets of -100, 0 and 200 give a shift of 100,
    // a least of -100 and a greatest of 200. Without negative offsets it is 0.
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

stssAtom::stssAtom(const std::vector<uint32_t>& samples) : TableAtom(FourCC("stss"), samples) {}

stpsAtom::stpsAtom(const std::vector<uint32_t>& samples) : TableAtom(FourCC("stps"), samples) {}

// --- stsz ---------------------------------------------------------------------------------------

stszAtom::stszAtom() : TableAtom(FourCC("stsz")) {}

// A nonzero size applies to every sample and needs no table, so the count lives in m_numEntries
// alone. Size 0 means that sizes are listed one by one, and the table starts with a zero for each
// sample.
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
        writeTable(stream);
    return true;
}

bool stszAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    m_sampleSize = stream.readUInt32();
    // With a common size the count is the last field, and entries from an earlier table are
    // dropped. With size 0 the count has not been read yet, and readCountedTable starts at it.
    if (m_sampleSize != 0) {
        m_numEntries = stream.readUInt32();
        m_table.clear();
        return !stream.hasError();
    }
    return readCountedTable(stream, m_numEntries);
}

QString stszAtom::description() const
{
    // Uses m_numEntries because m_table is empty when the samples share one size.
    return describeCount(m_numEntries);
}

QVariantMap stszAtom::atomContentsDictionary() const
{
    QVariantMap dict{{"type", typeString()}, {"flags", m_flags}, {"sampleSize", m_sampleSize}, {"numEntries", m_numEntries}};
    if (m_sampleSize == 0)
        dict.insert(SampleSizeTraits::kTableKey, tableContents());
    return dict;
}

// --- stsc ---------------------------------------------------------------------------------------

stscAtom::stscAtom() : TableAtom(FourCC("stsc"))
{
    // A new atom starts with one entry, first chunk 1 with one sample per chunk; the two factories
    // below replace it and do not append to it.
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

// The arguments come in a different order from the stored fields, where the first chunk precedes
// the samples per chunk. entryNum counts from 0; past the table it returns false and changes
// nothing.
bool stscAtom::setSampleCount(int32_t samplesPerChunk, int32_t firstChunk, uint32_t entryNum)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(entryNum < numEntries))
        return false;
    m_table[entryNum] = {firstChunk, samplesPerChunk, 1};
    return true;
}

// --- co64, stco ---------------------------------------------------------------------------------

co64Atom::co64Atom() : TableAtom(FourCC("co64")) {}

// Makes room for all chunks with offset 0, to be overwritten through setOffset.
co64Atom::co64Atom(uint32_t chunkCount) : co64Atom()
{
    m_table.assign(chunkCount, 0);
}

// Replaces an existing entry and never grows the table, so chunkIndex, counted from 0, must be
// below the count given at construction.
bool co64Atom::setOffset(uint64_t offset, uint32_t chunkIndex)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(chunkIndex < numEntries))
        return false;
    m_table[chunkIndex] = offset;
    return true;
}

stcoAtom::stcoAtom() : TableAtom(FourCC("stco")) {}

stcoAtom::stcoAtom(uint32_t chunkCount) : stcoAtom()
{
    m_table.assign(chunkCount, 0);
}

// Works as in co64Atom, but with a signed 32-bit offset, so positions above 2147483647 need
// co64Atom.
bool stcoAtom::setOffset(int32_t offset, uint32_t chunkIndex)
{
    const auto numEntries = uint32_t(m_table.size());
    if (!ATOM_PARAMETER_ASSERT(chunkIndex < numEntries))
        return false;
    m_table[chunkIndex] = offset;
    return true;
}

// --- sdtp ---------------------------------------------------------------------------------------

sdtpAtom::sdtpAtom() : TableAtom(FourCC("sdtp")) {}

bool sdtpAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(m_flags);
    // One byte per sample with no count before them; a reader has to work the number out from the
    // atom's size.
    stream.writeBytes(m_table.data(), uint32_t(m_table.size()));
    return true;
}

bool sdtpAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_flags = stream.readUInt32();
    // 12 bytes are the atom's size and type plus the flags word, so an atom of 42 bytes holds 30
    // samples. The lower bound is tested first so that the subtraction cannot wrap, and the upper
    // one refuses a size larger than the whole stream before anything is read.
    if (size() < 12 || size() - 12 > stream.bytelength())
        return false;
    const QByteArray bytes = stream.readDataOfLength(uint32_t(size() - 12));
    m_table.assign(bytes.begin(), bytes.end());
    return !stream.hasError();
}

QVariantMap sdtpAtom::atomContentsDictionary() const
{
    return {{"type", typeString()}, {"flags", m_flags}, {SampleDependencyTraits::kTableKey, tableContents()}};
}
