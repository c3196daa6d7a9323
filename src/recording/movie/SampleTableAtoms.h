#pragma once
// The sample-table atoms: time-to-sample, composition offsets and shift, sync and partial sync
// samples, sample sizes, sample-to-chunk, 64- and 32-bit chunk offsets and sample dependencies.
// Each lays out values the track sample table decides; ctts and cslg derive theirs from the chunks.

#include "recording/movie/Atom.h"
#include "recording/movie/KTAtomSampleChunk.h"

struct TimeToSampleNum {
    uint32_t sampleCount = 0;
    int32_t sampleDuration = 0;
};

class sttsAtom : public Atom {
public:
    sttsAtom();
    sttsAtom(int32_t sampleCount, int32_t sampleDuration);
    const std::vector<TimeToSampleNum>& timeToSampleNumTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 8 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<TimeToSampleNum> m_table;
};

struct CompositionOffsetEntry {
    uint32_t sampleCount = 0;
    int32_t displayOffset = 0;
};

class cttsAtom : public Atom {
public:
    cttsAtom();
    // Groups consecutive chunks with the same display offset.
    explicit cttsAtom(const std::vector<KTAtomSampleChunk>& chunks);
    const std::vector<CompositionOffsetEntry>& compositionOffsetTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 8 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<CompositionOffsetEntry> m_table;
};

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
class SampleNumberListAtom : public Atom {
public:
    SampleNumberListAtom(uint32_t type, const std::vector<uint32_t>& samples, const char* tableKey, const char* entryKey);
    const std::vector<uint32_t>& sampleNumbers() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 4 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<uint32_t> m_table;
    const char* m_tableKey;
    const char* m_entryKey;
};

class stssAtom : public SampleNumberListAtom {
public:
    explicit stssAtom(const std::vector<uint32_t>& samples = {})
        : SampleNumberListAtom(0x73747373 /* stss */, samples, "syncSampleTable", "syncSampleEntry")
    {
    }
};

class stpsAtom : public SampleNumberListAtom {
public:
    explicit stpsAtom(const std::vector<uint32_t>& samples = {})
        : SampleNumberListAtom(0x73747073 /* stps */, samples, "partialSyncSampleTable", "partialSyncSampleEntry")
    {
    }
};

class stszAtom : public Atom {
public:
    stszAtom();
    // A constant size; a size of 0 gets a zero-filled table of `count` entries.
    stszAtom(uint32_t sampleSize, uint32_t sampleCount);
    // One size per entry (sampleSize 0).
    explicit stszAtom(const std::vector<uint32_t>& sizes);
    uint32_t sampleSize() const { return m_sampleSize; }
    uint32_t numEntries() const { return m_numEntries; }
    const std::vector<uint32_t>& sampleSizeTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 20 + (m_sampleSize == 0 ? 4 * uint64_t(m_table.size()) : 0); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    uint32_t m_sampleSize = 0;
    uint32_t m_numEntries = 0;
    std::vector<uint32_t> m_table;
};

struct SampleToChunk {
    int32_t firstChunk = 0;
    int32_t samplesPerChunk = 0;
    int32_t sampleDescriptionID = 0;
};

class stscAtom : public Atom {
public:
    // One entry {1, 1, 1}.
    stscAtom();
    static std::shared_ptr<stscAtom> initWithSamplesPerChunkCount(uint32_t entryCount);
    static std::shared_ptr<stscAtom> initWithSamplesPerChunk(int32_t samplesPerChunk);
    // Entry `entry` (from 0) becomes {chunk, count, 1}; false for an entry past the table.
    bool setSampleCount(int32_t samplesPerChunk, int32_t firstChunk, uint32_t entry);
    const std::vector<SampleToChunk>& sampleToChunkTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 12 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<SampleToChunk> m_table;
};

class co64Atom : public Atom {
public:
    co64Atom();
    explicit co64Atom(uint32_t chunkCount);
    bool setOffset(uint64_t offset, uint32_t chunkIndex);
    const std::vector<uint64_t>& chunkOffsetTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 8 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<uint64_t> m_table;
};

class stcoAtom : public Atom {
public:
    stcoAtom();
    explicit stcoAtom(uint32_t chunkCount);
    bool setOffset(int32_t offset, uint32_t chunkIndex);
    const std::vector<int32_t>& chunkOffsetTable() const { return m_table; }

    uint64_t computeTotalSize() const override { return 16 + 4 * uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<int32_t> m_table;
};

class sdtpAtom : public Atom {
public:
    sdtpAtom();
    uint64_t computeTotalSize() const override { return 12 + uint64_t(m_table.size()); }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    std::vector<uint8_t> m_table;
};
