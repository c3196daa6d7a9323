/*
 * Keeps a movie's header in memory and rewrites it on disk as samples accumulate. Callers reserve
 * file space, write sample bytes there, and then resynchronise, which updates the track durations,
 * serialises the moov and places it before or after the data. The disk is synced before the header
 * is written and again afterwards, so a header does not reach the file ahead of the samples it
 * describes. Reservations and header slots share one running offset under the lock.
 */
#include "recording/movie/KTAtomMovie.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieAtomList.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/UserDataAtoms.h"

#include <QDir>

namespace {

// Movie time units per second. Common frame rates divide it evenly: a frame lasts 25 units at 24
// fps, 24 at 25 fps and 20 at 30 fps.
constexpr int32_t MovieTimeScale = 600;

// Fills from the last byte backwards, so bigEndian(1, 4) gives 00 00 00 01; bits that do not fit
// in the given width are dropped.
QByteArray bigEndian(uint64_t value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

} // namespace

KTAtomMovie::KTAtomMovie() = default;

KTAtomMovie::~KTAtomMovie() = default;

std::unique_ptr<KTAtomMovie> KTAtomMovie::initMovieWithPath(const QString& path)
{
    auto movie = std::make_unique<KTAtomMovie>();
    if (!movie->setPathToMovieOnDisk(path))
        return nullptr;
    return movie;
}

bool KTAtomMovie::setPathToMovieOnDisk(const QString& path)
{
    if (!m_pathToMovieOnDisk.isEmpty())
        return false;
    // The path is stored before the file is opened, so after a failed open a second call is
    // refused too.
    m_pathToMovieOnDisk = QDir::cleanPath(path);
    return setUpOutputMovie(m_pathToMovieOnDisk);
}

bool KTAtomMovie::setUpOutputMovie(const QString& path)
{
    if (!m_file.open(QDir::cleanPath(path)))
        return false;
    m_movieData.clear();
    m_moov = ContainerAtom::containerAtomWithType(FourCC("moov"));
    m_mvhd = std::make_shared<mvhdAtom>();
    m_mvhd->setTimeScale(MovieTimeScale);
    m_moov->addLeafAtom(m_mvhd);
    m_movieData.push_back(m_moov);
    return true;
}

void KTAtomMovie::addMovieTrack(std::shared_ptr<KTAtomMovieTrack> track)
{
    m_trackArray.push_back(std::move(track));
    m_trackArray.back()->setTrackNum(uint32_t(m_trackArray.size()));
    // The first track gets number 1 and leaves 2 as the next free ID. A movie without a file has
    // no mvhd to update.
    if (m_mvhd)
        m_mvhd->setNextTrackID(uint32_t(m_trackArray.size()) + 1);
}

KTAtomMovieTrack* KTAtomMovie::findTrackOfType(uint32_t type) const
{
    for (const auto& track : m_trackArray)
        if (track->trackType() == type)
            return track.get();
    return nullptr;
}

std::vector<KTAtomMovieTrack*> KTAtomMovie::findTracksOfType(uint32_t type) const
{
    std::vector<KTAtomMovieTrack*> found;
    for (const auto& track : m_trackArray)
        if (track->trackType() == type)
            found.push_back(track.get());
    return found;
}

uint64_t KTAtomMovie::currentDataOffset() const
{
    std::lock_guard lock(m_lock);
    return m_currentDataOffset;
}

void KTAtomMovie::setCurrentDataOffset(uint64_t offset)
{
    std::lock_guard lock(m_lock);
    m_currentDataOffset = offset;
}

uint64_t KTAtomMovie::originalMdatOffset() const
{
    std::lock_guard lock(m_lock);
    return m_originalMdatOffset;
}

void KTAtomMovie::setOriginalMdatOffset(uint64_t offset)
{
    std::lock_guard lock(m_lock);
    m_originalMdatOffset = offset;
}

uint64_t KTAtomMovie::allocSegmentOfSize(uint64_t size)
{
    std::lock_guard lock(m_lock);
    // The first 16 bytes belong to the mdat header, whatever offset was set.
    m_currentDataOffset = std::max<uint64_t>(m_currentDataOffset, 16);
    // The first reservation fixes where sample data begins, and this value later decides whether
    // the header fits in front. With the offset at 4194304 and size 1000, the call returns 4194304
    // and the next one 4195304.
    if (m_originalMdatOffset == 0)
        m_originalMdatOffset = m_currentDataOffset;
    const uint64_t offset = m_currentDataOffset;
    m_currentDataOffset += size;
    return offset;
}

bool KTAtomMovie::writeDataToFile(const void* bytes, uint64_t length, uint64_t offset)
{
    std::lock_guard lock(m_lock);
    return m_file.writeAt(bytes, length, offset);
}

bool KTAtomMovie::hasFailed() const
{
    std::lock_guard lock(m_lock);
    return m_file.hasFailed();
}

QString KTAtomMovie::errorString() const
{
    std::lock_guard lock(m_lock);
    return m_file.errorString();
}

bool KTAtomMovie::reserveHeaderArea(uint64_t bytes)
{
    std::lock_guard lock(m_lock);
    return m_file.reserve(0, bytes);
}

bool KTAtomMovie::resyncMovAtomsToDisk(bool)
{
    if (!m_moov || !m_file.isOpen())
        return false;
    int64_t longest = 0;
    // Each track refreshes its duration before it is asked for it in movie units; the longest
    // becomes the movie's duration, or 0 when there are no tracks.
    for (const auto& track : m_trackArray) {
        track->updateMediaTableDuration();
        longest = std::max<int64_t>(longest, int64_t(track->trackDurationInBase(MovieTimeScale)));
    }
    m_mvhd->setDuration(longest);

    moveUserDataLast(m_movieData);
    QByteArray moov;
    if (!MovieAtomList::writeAtomArray(m_movieData, moov)) {
        KTLOG(KTLogging::Error, "movie header did not serialise to its computed size");
        return false;
    }

    std::lock_guard lock(m_lock);
    // Before anything is reserved the data will start at the current offset.
    const uint64_t dataStart = m_originalMdatOffset ? m_originalMdatOffset : m_currentDataOffset;
    // With data starting at 4194304, a moov of up to 4194288 bytes goes first; one byte more sends
    // it behind the data.
    const bool fitsFirst = uint64_t(moov.size()) + 16 <= dataStart;
    // Samples written before this header must be on disk before a header describes them.
    if (!m_file.syncWritten())
        return false;
    const bool written = (fitsFirst && !m_forceHeaderLast) ? writeHeaderFirst(moov) : writeHeaderLast(moov);
    return written && m_file.syncWritten();
}

bool KTAtomMovie::writeHeaderFirst(const QByteArray& moov)
{
    if (!m_file.writeAt(moov.constData(), uint64_t(moov.size()), 0))
        return false;
    // Size 0 means the atom runs to the end of the file, so this header needs no update as samples
    // arrive. The unused gap up to the first sample falls inside the mdat, which is harmless
    // because chunk offsets count from the start of the file.
    const QByteArray mdat = bigEndian(0, 4) + "mdat";
    m_headerIsFirst = true;
    return m_file.writeAt(mdat.constData(), 8, uint64_t(moov.size()));
}

bool KTAtomMovie::writeHeaderLast(const QByteArray& moov)
{
    // The moov and a 'free' atom that runs to the end of the file go into one of two reserved
    // slots, so later samples go after both; the header in the other slot stays valid until the
    // mdat header below points at the new one. Rewrites reuse the slots instead of leaving a dead
    // copy of the header behind each time.
    const QByteArray free = bigEndian(0, 4) + "free";
    const QByteArray tail = moov + free;
    const uint64_t need = uint64_t(tail.size());
    if (m_headerSlotsStart == 0 || need > m_headerSlotSize) {
        constexpr uint64_t kSlotGranule = 64 * 1024;
        m_currentDataOffset = std::max<uint64_t>(m_currentDataOffset, 16);
        // Doubles the need and rounds up to whole granules: 100000 bytes become 200000, then
        // 262144, so the pair takes 524288.
        m_headerSlotSize = (need * 2 + kSlotGranule - 1) / kSlotGranule * kSlotGranule; // room to grow
        m_headerSlotsStart = m_currentDataOffset;
        // The offset is moved directly because the caller already holds the lock, which is not
        // recursive; allocSegmentOfSize would deadlock here.
        m_currentDataOffset += 2 * m_headerSlotSize;
        m_nextHeaderSlot = 0;
    }
    const uint64_t moovOffset = m_headerSlotsStart + uint64_t(m_nextHeaderSlot) * m_headerSlotSize;
    if (!m_file.writeAt(tail.constData(), need, moovOffset) || !m_file.syncWritten())
        return false;
    // Switches slots only after the new moov is synced. A failed write leaves the index alone, so
    // a retry goes to the same slot and not to the one in use.
    m_nextHeaderSlot ^= 1;
    // Size 1 says that a 64-bit size follows. The mdat starts at 0, so its size equals the moov's
    // offset and the next atom a reader meets is the new moov. With slot 1 in use, the older
    // header in slot 0 is covered by the mdat; with slot 0 in use, slot 1 lies within the free
    // atom.
    const QByteArray mdat = bigEndian(1, 4) + "mdat" + bigEndian(moovOffset, 8);
    m_headerIsFirst = false;
    return m_file.writeAt(mdat.constData(), 16, 0);
}

bool KTAtomMovie::finishMovie()
{
    if (m_finished)
        return false;
    m_finished = true;
    // The flush takes the lock itself, so it has to run before the lock below. Its result is kept
    // rather than returned at once, so the file is closed even when the last header could not be
    // written.
    const bool flushed = flushFile();
    std::lock_guard lock(m_lock);
    const bool closed = m_file.close();
    return flushed && closed;
}

void KTAtomMovie::addUserData(const QString& text, uint32_t type)
{
    if (!m_moov)
        return;
    if (!m_udta) {
        m_udta = std::make_shared<udtaAtom>();
        m_moov->addLeafAtom(m_udta);
    }
    m_udta->addUserData(text, type);
}

void KTAtomMovie::addMetadataEntry(const QString& value, const QString& key)
{
    if (!m_moov)
        return;
    if (!m_meta) {
        m_meta = ContainerAtom::containerAtomWithType(FourCC("meta"));
        m_meta->addLeafAtom(std::make_shared<hdlrAtom>(FourCC("mdta"), 0));
        m_meta->addLeafAtom(std::make_shared<keysAtom>());
        m_meta->addLeafAtom(std::make_shared<ilstAtom>());
        m_moov->addLeafAtom(m_meta);
    }
    // The key and its value live in two separate tables whose entries are matched by position, so
    // both must receive every pair in the same order.
    if (auto keys = std::dynamic_pointer_cast<keysAtom>(m_meta->leafAtomOfType(FourCC("keys"))))
        keys->addMetadataEntry(value, key);
    if (auto ilst = std::dynamic_pointer_cast<ilstAtom>(m_meta->leafAtomOfType(FourCC("ilst"))))
        ilst->addMetadataEntry(value, key);
}
