#pragma once
// User data (udta) and the metadata key list (keys) and item list (ilst) that, with an 'mdta'
// handler, make up a metadata container. keys and ilst walk their keys in the order of first
// addition, so the n-th item of ilst belongs to the n-th key.

#include "recording/movie/Atom.h"

#include <QList>
#include <QPair>

class udtaAtom : public Atom {
public:
    udtaAtom();
    // One text per type; a second text under a type replaces the first.
    void addUserData(const QString& text, uint32_t type);
    const QList<QPair<uint32_t, QString>>& userDataList() const { return m_items; }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QString description() const override;
    QVariantMap atomContentsDictionary() const override;

private:
    // The text's bytes as its type stores them: UTF-8 for 'XMP_', Mac OS Roman otherwise.
    static QByteArray encodedText(uint32_t type, const QString& text);
    QList<QPair<uint32_t, QString>> m_items;
};

// An insertion-ordered key -> value list shared by keys and ilst.
class MetadataEntries {
public:
    void add(const QString& value, const QString& key);
    const QList<QPair<QString, QString>>& entries() const { return m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
};

class keysAtom : public Atom {
public:
    keysAtom();
    void addMetadataEntry(const QString& value, const QString& key) { m_metadata.add(value, key); }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QVariantMap atomContentsDictionary() const override;

private:
    MetadataEntries m_metadata;
    QVariantList m_keysArray;
};

class ilstAtom : public Atom {
public:
    ilstAtom();
    void addMetadataEntry(const QString& value, const QString& key) { m_metadata.add(value, key); }

    uint64_t computeTotalSize() const override;
    bool writeStructureInData(KTBitStream& stream, uint64_t offset) const override;
    bool parseStructureInData(KTBitStream& stream, uint64_t offset) override;
    QVariantMap atomContentsDictionary() const override;

private:
    MetadataEntries m_metadata;
    QVariantList m_ilstArray;
};
