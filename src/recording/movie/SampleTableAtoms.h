/*
 * Gives each sample-table atom its entry layout on file and its form in the contents dictionary. A
 * traits struct holds the entry type, its size in bytes, a writer and a reader, and TableAtom
 * calls them for every entry, so a change to one of these has to be matched in the others. An atom
 * is built from its values or filled by parseStructureInData, then sized with computeTotalSize and
 * written with writeStructureInData; those two must agree byte for byte. Where the fixed part
 * differs, as in stsz and sdtp, the atom replaces the layout but keeps the table helpers.
 */
#pragma once
// The sample-table atoms: time-to-sample, composition offsets and shift, sync and partial sync
// samples, sample sizes, sample-to-chunk, 64- and 32-bit chunk offsets and sample dependencies.
// Each lays out values the track sample table decides; ctts and cslg derive theirs from the chunks.
// All but cslg are a TableAtom; each one's traits say how its entries look on file and in the
// contents dictionary.

#include "recording/movie/Atom.h"
#include "recording/movie/KTAtomSampleChunk.h"
#include "recording/movie/TableAtom.h"

// A run of samples that share a signed 32-bit value (stts: a duration, ctts: a display offset).
template <typename RunEntry, int32_t RunEntry::*Value>
struct SampleRunTraits {
    using Entry = RunEntry;
    // Four bytes of count and four of value. This must equal what write puts out and read takes,
    // because the atom's size and the check of a parsed count are worked out from it: three runs
    // take 24 bytes, so the atom has 16 + 24 = 40.
    static constexpr uint64_t kEntryBytes = 8;
    static void write(KTBitStream& stream, const Entry& entry)
    {
        stream.writeUInt32(entry.sampleCount);
        // The member pointer picks the field at compile time, so one writer serves both kinds of
        // run. The value goes out signed, which lets a display offset be negative.
        stream.writeSInt32(entry.*Value);
    }
    // Takes the fields in the order write puts them. A failed read is not reported from here;
    // TableAtom looks at the stream's error state once the whole table is read.
    static void read(KTBitStream& stream, Entry& entry)
    {
        entry.sampleCount = stream.readUInt32();
        entry.*Value = stream.readSInt32();
    }
};

// Stands for sampleCount samples in a row that last sampleDuration each: {3, 100} followed by {1,
// 50} describes four samples lasting 350 units of the media time scale.
struct TimeToSampleNum {
    uint32_t sampleCount = 0;
    int32_t sampleDuration = 0;
};

struct TimeToSampleTraits : SampleRunTraits<TimeToSampleNum, &TimeToSampleNum::sampleDuration> {
    static constexpr const char* kName = "stts";
    static constexpr const char* kTableKey = "timeToSampleNumTable";
    static QVariant contents(const Entry& entry)
    {
        return QVariantMap{{"sampleCount", entry.sampleCount}, {"sampleDuration", entry.sampleDuration}};
    }
};

class sttsAtom : public TableAtom<TimeToSampleTraits> {
public:
    sttsAtom();
    // Describes the samples with one count and one duration. The added timecode track passes 1 and
    // the movie's duration, so its one sample spans the whole movie. The count is signed here but
    // unsigned in the entry, so it must not be negative.
    sttsAtom(int32_t sampleCount, int32_t sampleDuration);
    const std::vector<TimeToSampleNum>& timeToSampleNumTable() const { return m_table; }
};

// The offset is what is added to a sample's decode time to get its display time. Three samples
// with offsets 0, 0 and 200 become the runs {2, 0} and {1, 200}.
struct CompositionOffsetEntry {
    uint32_t sampleCount = 0;
    int32_t displayOffset = 0;
};

struct CompositionOffsetTraits : SampleRunTraits<CompositionOffsetEntry, &CompositionOffsetEntry::displayOffset> {
    static constexpr const char* kName = "ctts";
    static constexpr const char* kTableKey = "compositionOffsetTable";
    static QVariant contents(const Entry& entry)
    {
        return QVariantMap{{"sampleCount", entry.sampleCount}, {"displayOffset", entry.displayOffset}};
    }
};

class cttsAtom : public TableAtom<CompositionOffsetTraits> {
public:
    cttsAtom();
    // Groups consecutive chunks with the same display offset.
    explicit cttsAtom(const std::vector<KTAtomSampleChunk>& chunks);
    const std::vector<CompositionOffsetEntry>& compositionOffsetTable() const { return m_table; }
};

// Sums up the display offsets of a track in five signed values. It has no table, so it derives
// from Atom directly and brings its own size, writer, reader and dictionary.
class cslgAtom : public Atom {
public:
    cslgAtom();
    // Least and greatest start from 0, so least <= 0 <= greatest.
    explicit cslgAtom(const std::vector<KTAtomSampleChunk>& chunks);
    int32_t compositionOffsetToDTDDeltaShift() const { return m_shift; }
    int32_t leastDecodeToDisplayDelta() const { return m_least; }
    int32_t greatestDecodeToDisplayDelta() const { return m_greatest; }
    int32_t displayStartTime() const { return m_start; }
    int32_t displayEndTime() const { return m_end; }

    // The size never varies: 8 bytes of atom header, 4 of flags and five 4-byte values make 32.
    uint64_t computeTotalSize() const override { return 32; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    int32_t m_shift = 0;
    int32_t m_least = 0;
    int32_t m_greatest = 0;
    int32_t m_start = 0;
    int32_t m_end = 0;
};

// stss and stps: a list of 1-based sample numbers.
struct SampleNumberTraits {
    using Entry = uint32_t;
    static constexpr uint64_t kEntryBytes = 4;
    static void write(KTBitStream& stream, uint32_t sample) { stream.writeUInt32(sample); }
    static void read(KTBitStream& stream, uint32_t& sample) { sample = stream.readUInt32(); }
};

struct SyncSampleTraits : SampleNumberTraits {
    static constexpr const char* kName = "stss";
    static constexpr const char* kTableKey = "syncSampleTable";
    // Each number is wrapped in a one-key map, whereas sample sizes and 64-bit chunk offsets are
    // listed bare. Code that reads the dictionary has to follow the form of each table.
    static QVariant contents(uint32_t sample) { return QVariantMap{{"syncSampleEntry", sample}}; }
};

struct PartialSyncSampleTraits : SampleNumberTraits {
    static constexpr const char* kName = "stps";
    static constexpr const char* kTableKey = "partialSyncSampleTable";
    static QVariant contents(uint32_t sample) { return QVariantMap{{"partialSyncSampleEntry", sample}}; }
};

class stssAtom : public TableAtom<SyncSampleTraits> {
public:
    // The default argument makes this the default constructor as well, for an atom that lists no
    // samples.
    explicit stssAtom(const std::vector<uint32_t>& samples = {});
    const std::vector<uint32_t>& sampleNumbers() const { return m_table; }
};

class stpsAtom : public TableAtom<PartialSyncSampleTraits> {
public:
    explicit stpsAtom(const std::vector<uint32_t>& samples = {});
    const std::vector<uint32_t>& sampleNumbers() const { return m_table; }
};

struct SampleSizeTraits {
    using Entry = uint32_t;
    static constexpr uint64_t kEntryBytes = 4;
    static constexpr const char* kName = "stsz";
    static constexpr const char* kTableKey = "sampleSizeTable";
    static void write(KTBitStream& stream, uint32_t size) { stream.writeUInt32(size); }
    static void read(KTBitStream& stream, uint32_t& size) { size = stream.readUInt32(); }
    static QVariant contents(uint32_t size) { return size; }
};

// A constant sample size comes before the count; the table is there only when that size is 0.
class stszAtom : public TableAtom<SampleSizeTraits> {
public:
    stszAtom();
    // A constant size; a size of 0 gets a zero-filled table of `count` entries.
    stszAtom(uint32_t sampleSize, uint32_t sampleCount);
    // One size per entry (sampleSize 0).
    explicit stszAtom(const std::vector<uint32_t>& sizes);
    // Zero means that sizes differ and stand in the table; another value is the size of every
    // sample.
    uint32_t sampleSize() const { return m_sampleSize; }
    // Counts samples, not table rows: with a constant size no table is written, so the number of
    // samples cannot be had from the table's length.
    uint32_t numEntries() const { return m_numEntries; }
    const std::vector<uint32_t>& sampleSizeTable() const { return m_table; }

    // The fixed 20 bytes are header, flags, constant size and count. One sample of constant size 4
    // gives 20 bytes; three samples of differing sizes give 20 + 3 * 4 = 32.
    uint64_t computeTotalSize() const override { return 20 + (m_sampleSize == 0 ? tableBytes() : 0); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_sampleSize = 0;
    uint32_t m_numEntries = 0;
};

// A run of chunks that hold equally many samples; it lasts until the firstChunk of the next entry.
// With {1, 10, 1} then {5, 3, 1}, chunks 1 to 4 hold ten samples each and the later ones three.
// Chunks and sample descriptions both count from 1.
struct SampleToChunk {
    int32_t firstChunk = 0;
    int32_t samplesPerChunk = 0;
    int32_t sampleDescriptionID = 0;
};

struct SampleToChunkTraits {
    using Entry = SampleToChunk;
    static constexpr uint64_t kEntryBytes = 12;
    static constexpr const char* kName = "stsc";
    static constexpr const char* kTableKey = "sampleToChunkTable";
    static void write(KTBitStream& stream, const Entry& entry)
    {
        stream.writeSInt32(entry.firstChunk);
        stream.writeSInt32(entry.samplesPerChunk);
        stream.writeSInt32(entry.sampleDescriptionID);
    }
    static void read(KTBitStream& stream, Entry& entry)
    {
        entry.firstChunk = stream.readSInt32();
        entry.samplesPerChunk = stream.readSInt32();
        entry.sampleDescriptionID = stream.readSInt32();
    }
    static QVariant contents(const Entry& entry)
    {
        return QVariantMap{{"firstChunk", entry.firstChunk},
                           {"samplesPerChunk", entry.samplesPerChunk},
                           {"sampleDescriptionID", entry.sampleDescriptionID}};
    }
};

// Note that setSampleCount takes the samples per chunk before the first chunk, the reverse of the
// entry's field order. Both are int32_t, so swapped arguments compile unnoticed.
class stscAtom : public TableAtom<SampleToChunkTraits> {
public:
    // One entry {1, 1, 1}.
    stscAtom();
    // The argument is a number of table entries, while the next method takes the samples-per-chunk
    // value itself.
    static std::shared_ptr<stscAtom> initWithSamplesPerChunkCount(uint32_t entryCount);
    static std::shared_ptr<stscAtom> initWithSamplesPerChunk(int32_t samplesPerChunk);
    // Entry `entry` (from 0) becomes {chunk, count, 1}; false for an entry past the table.
    bool setSampleCount(int32_t samplesPerChunk, int32_t firstChunk, uint32_t entry);
    const std::vector<SampleToChunk>& sampleToChunkTable() const { return m_table; }
};

struct ChunkOffset64Traits {
    using Entry = uint64_t;
    static constexpr uint64_t kEntryBytes = 8;
    // Its description is headed "o64", not "co64".
    static constexpr const char* kName = "o64";
    static constexpr const char* kTableKey = "chunkOffsetTable";
    static void write(KTBitStream& stream, uint64_t chunkOffset) { stream.writebits(chunkOffset, 64); }
    static void read(KTBitStream& stream, uint64_t& chunkOffset) { chunkOffset = stream.readUInt64(); }
    // The cast picks the 64-bit unsigned type that QVariant holds; uint64_t can be a different
    // built-in type of the same width.
    static QVariant contents(uint64_t chunkOffset) { return qulonglong(chunkOffset); }
};

class co64Atom : public TableAtom<ChunkOffset64Traits> {
public:
    co64Atom();
    // Takes the number of chunks up front; setOffset then fills in each offset by an index from 0.
    // A track of one chunk uses co64Atom(1) and setOffset(offset, 0).
    explicit co64Atom(uint32_t chunkCount);
    bool setOffset(uint64_t offset, uint32_t chunkIndex);
    const std::vector<uint64_t>& chunkOffsetTable() const { return m_table; }
};

// Offsets are held signed, so 2147483647 is the greatest positive one; data beyond that needs the
// 64-bit table. The dictionary key is the same as for that table, but each offset here sits in a
// one-key map.
struct ChunkOffset32Traits {
    using Entry = int32_t;
    static constexpr uint64_t kEntryBytes = 4;
    static constexpr const char* kName = "stco";
    static constexpr const char* kTableKey = "chunkOffsetTable";
    static void write(KTBitStream& stream, int32_t chunkOffset) { stream.writeSInt32(chunkOffset); }
    static void read(KTBitStream& stream, int32_t& chunkOffset) { chunkOffset = stream.readSInt32(); }
    static QVariant contents(int32_t chunkOffset) { return QVariantMap{{"chunkOffsetEntry", chunkOffset}}; }
};

class stcoAtom : public TableAtom<ChunkOffset32Traits> {
public:
    stcoAtom();
    explicit stcoAtom(uint32_t chunkCount);
    bool setOffset(int32_t offset, uint32_t chunkIndex);
    const std::vector<int32_t>& chunkOffsetTable() const { return m_table; }
};

// The byte is passed through whole: its bits are not taken apart when writing, reading or listing.
struct SampleDependencyTraits {
    using Entry = uint8_t;
    static constexpr uint64_t kEntryBytes = 1;
    static constexpr const char* kName = "sdtp";
    static constexpr const char* kTableKey = "sampleDependencyTable";
    static void write(KTBitStream& stream, uint8_t entry) { stream.writeUInt8(entry); }
    static void read(KTBitStream& stream, uint8_t& entry) { entry = stream.readUInt8(); }
    static QVariant contents(uint8_t entry) { return QVariantMap{{"sampleDependencyEntry", entry}}; }
};

// No count: the table (one byte per sample) runs to the end of the atom.
class sdtpAtom : public TableAtom<SampleDependencyTraits> {
public:
    sdtpAtom();
    // Header and flags take 12 bytes; the inherited 16 would count an entry count that this atom
    // does not have. Ten samples give 22 bytes.
    uint64_t computeTotalSize() const override { return 12 + tableBytes(); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    // With no count stored, the number of entries has to follow from the atom's size.
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QVariantMap atomContentsDictionary() const override;
};
