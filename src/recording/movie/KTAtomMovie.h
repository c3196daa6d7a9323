#pragma once
// Writes a QuickTime movie file while it is being recorded. The movie atom lives in memory; sample
// data is written straight to its final place from a running data offset (4 MiB into the file in
// recordings); the movie atom is rewritten whenever the writer resynchronises, so a recording that
// is cut short plays up to its last header.
//
// Two file forms, chosen at each resynchronisation:
// - header first (the moov fits before the first sample data): moov at 0, followed by an 8-byte
//   mdat header of size 0 that runs to the end of the file and so holds all data;
// - header last: a 16-byte mdat header (64-bit size) at 0 spanning the data, the moov after the
//   data, then an 8-byte 'free' atom of size 0. The moov's place is reserved like sample data, so
//   samples written later never overwrite it, and the mdat header at 0 is switched to the new moov
//   only after that moov is on disk.
// Either way the header on disk describes only samples that were written before it.
//
// Use: make it with a path, set the data offset, add tracks, store samples through the tracks,
// resynchronise now and then, finishMovie. One writing thread; the lock only guards the data offset
// and the file writes. Every write is checked: after a failure every later write answers false and
// errorString() tells why.

#include "recording/movie/Atom.h"
#include "recording/movie/KTAtomMovieTrack.h"
#include "recording/movie/MovieFile.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class mvhdAtom;
class udtaAtom;

class KTAtomMovie {
public:
    // Where recordings start their sample data.
    static constexpr uint64_t RecordedDataOffset = 0x400000;

    // An empty movie without a file.
    KTAtomMovie();
    ~KTAtomMovie();
    KTAtomMovie(const KTAtomMovie&) = delete;
    KTAtomMovie& operator=(const KTAtomMovie&) = delete;

    // A movie writing to the file at the path (created, or emptied); nullptr when it cannot be opened.
    static std::unique_ptr<KTAtomMovie> initMovieWithPath(const QString& path);
    bool setUpOutputMovie(const QString& path);
    // Only when no path is set yet.
    bool setPathToMovieOnDisk(const QString& path);
    const QString& pathToMovieOnDisk() const { return m_pathToMovieOnDisk; }

    const std::shared_ptr<ContainerAtom>& moov() const { return m_moov; }
    // Appends the track; its number is its position + 1.
    void addMovieTrack(std::shared_ptr<KTAtomMovieTrack> track);
    KTAtomMovieTrack* findTrackOfType(uint32_t type) const;
    std::vector<KTAtomMovieTrack*> findTracksOfType(uint32_t type) const;
    const std::vector<std::shared_ptr<KTAtomMovieTrack>>& trackArray() const { return m_trackArray; }

    uint64_t currentDataOffset() const;
    void setCurrentDataOffset(uint64_t offset);
    uint64_t originalMdatOffset() const;
    void setOriginalMdatOffset(uint64_t offset);

    // Hands out the next `size` bytes of file space; space is never reused.
    uint64_t allocSegmentOfSize(uint64_t size);
    bool writeDataToFile(const void* bytes, uint64_t length, uint64_t offset);

    // Brings every track up to date and writes the header. False when any write fails.
    // Allocates the first `bytes` of the file on disk (the header area before the data), so the
    // header written there never meets a full disk. False when the disk has no room.
    bool reserveHeaderArea(uint64_t bytes);
    bool resyncMovAtomsToDisk(bool unused = false);
    bool flushFile() { return resyncMovAtomsToDisk(false); }
    // The last resynchronisation, then the file is closed. False when anything failed on the way.
    bool finishMovie();

    void addUserData(const QString& text, uint32_t type);
    void addMetadataEntry(const QString& value, const QString& key);

    // Always write the header after the data (tests and tools that need that form).
    void setForceHeaderLast(bool force) { m_forceHeaderLast = force; }
    // Whether the last resynchronisation wrote the header first.
    bool headerIsFirst() const { return m_headerIsFirst; }
    bool hasFailed() const;
    QString errorString() const;

private:
    bool writeHeaderFirst(const QByteArray& moov);
    bool writeHeaderLast(const QByteArray& moov);

    QString m_pathToMovieOnDisk;
    MovieFile m_file;
    mutable std::mutex m_lock;
    uint64_t m_currentDataOffset = 0;
    uint64_t m_originalMdatOffset = 0;
    std::vector<AtomPtr> m_movieData; // the top-level atoms: moov
    std::shared_ptr<ContainerAtom> m_moov;
    std::shared_ptr<mvhdAtom> m_mvhd;
    std::shared_ptr<udtaAtom> m_udta;
    AtomPtr m_meta;
    std::vector<std::shared_ptr<KTAtomMovieTrack>> m_trackArray;
    bool m_forceHeaderLast = false;
    bool m_headerIsFirst = false;
    // Header-last rewrites alternate between two slots reserved side by side, so the header in
    // use stays whole while the other is written; a header that outgrows its slot gets a new pair
    // twice its size.
    uint64_t m_headerSlotsStart = 0;
    uint64_t m_headerSlotSize = 0;
    int m_nextHeaderSlot = 0;
    bool m_finished = false;
};
