#pragma once
// Handler reference and the media-information atoms: video, sound and base media headers, the
// timecode media information and the data reference.

#include "recording/movie/Atom.h"

class hdlrAtom : public Atom {
public:
    hdlrAtom();
    // Manufacturer 'appl'; the name follows the subtype ("Apple Video Media Handler", ...).
    hdlrAtom(uint32_t componentType, uint32_t componentSubType);
    uint32_t componentType() const { return m_componentType; }
    uint32_t componentSubType() const { return m_componentSubType; }
    const QString& componentName() const { return m_componentName; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    uint32_t m_componentType = 0;
    uint32_t m_componentSubType = 0;
    uint32_t m_componentManufacturer = 0;
    uint32_t m_componentFlags = 0;
    uint32_t m_componentFlagsMask = 0;
    QString m_componentName;
    QByteArray m_encodedName; // the name in Mac OS Roman, as written
};

// The video (vmhd) and base (gmin) media headers share a graphics mode and an opcolour; gmin adds a
// balance. smhd is the sound header.
class vmhdAtom : public Atom {
public:
    vmhdAtom();
    uint64_t computeTotalSize() const override { return 20; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

protected:
    uint32_t m_flags = 0x00000001;
    int16_t m_graphicsMode = 0x0040;
    int16_t m_opColorRed = int16_t(0x8000);
    int16_t m_opColorGreen = int16_t(0x8000);
    int16_t m_opColorBlue = int16_t(0x8000);
};

class gminAtom : public vmhdAtom {
public:
    gminAtom();
    uint64_t computeTotalSize() const override { return 24; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    int16_t m_balance = 0;
    int16_t m_rsrvd = 0;
};

class smhdAtom : public Atom {
public:
    smhdAtom();
    uint64_t computeTotalSize() const override { return 16; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0x00000001;
    int16_t m_balance = 0;
    int16_t m_rsrvd = 0;
};

class tcmiAtom : public Atom {
public:
    tcmiAtom();
    uint64_t computeTotalSize() const override { return 33; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    uint32_t m_flags = 0;
    int16_t m_textFont = 0;
    int16_t m_textFace = 0;
    int16_t m_textSize = 12;
    int16_t m_textColorR = 0;
    int16_t m_textColorG = 0;
    int16_t m_textColorB = 0;
    int16_t m_backgroundColorR = 0x00FF;
    int16_t m_backgroundColorG = 0x00FF;
    int16_t m_backgroundColorB = 0x00FF;
};

// One 'alis' entry whose flag 1 says the data is in this file.
class drefAtom : public Atom {
public:
    drefAtom();
    uint64_t computeTotalSize() const override { return 28; }
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
};
