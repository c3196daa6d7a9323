/*
 * Changes finished movie files in place: it gives the timecode track a new reel name, or adds a
 * timecode track with a single sample. Both operations load the movie atom with openFinishedMovie,
 * build a changed copy in memory and hand it to writeMovieAtom. Existing media samples are not
 * moved, so their chunk offsets stay right; the changed atom either fits ahead of the data or goes
 * to the end of the file. Box offsets refer to the bytes as they were read, so a size field is
 * patched only where the edit lies behind it.
 */
#include "recording/movie/TimecodeTrackUtilities.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMacRoman.h"
#include "recording/movie/KTAtomMovieTrack.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieAtomList.h"
#include "recording/movie/MovieBoxReader.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"
#include "recording/movie/stsdAtom.h"
#include "recording/movie/tmcdDataDescription.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

using MovieBoxReader::readUInt32;
using MovieBoxReader::readUInt64;

namespace {

// The fixed part of a timecode sample description entry, before its atoms.
constexpr uint64_t TimecodeEntryFixedSize = 34;
// A movie atom larger than this is not one the writer made.
constexpr uint64_t MaximumMovieAtomSize = 512ull << 20;

// Returns a pointer into moov.children, so it is good only while the parsed boxes live. A hit also
// proves that the track has an 'mdia' with an 'hdlr', which rewriteTimecodeReelName relies on.
const MovieBox* timecodeTrack(const MovieBox& moov, const uint8_t* data)
{
    for (const auto& trak : moov.children) {
        if (trak.type != FourCC("trak"))
            continue;
        const MovieBox* mdia = trak.child(FourCC("mdia"));
        const MovieBox* hdlr = mdia ? mdia->child(FourCC("hdlr")) : nullptr;
        // Version and flags, component type, then the subtype (the media type).
        if (hdlr && hdlr->size >= hdlr->headerSize + 12 && readUInt32(data + hdlr->payloadOffset() + 8) == FourCC("tmcd"))
            return &trak;
    }
    return nullptr;
}

// The 12 bytes in front are size, type, a 16-bit text length and two bytes left at 0. The cut to
// 65523 bytes keeps the length within its 16 bits. "A001" gives an atom of 16 bytes with a text
// length of 4.
QByteArray nameAtom(const QString& name)
{
    const QByteArray text = KTStringToMacRoman(name.isEmpty() ? QStringLiteral("test") : name).left(0xFFFF - 12);
    QByteArray atom(12, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(atom.data());
    MovieBoxReader::writeUInt32(bytes, uint32_t(12 + text.size()));
    MovieBoxReader::writeUInt32(bytes + 4, FourCC("name"));
    bytes[8] = uint8_t(text.size() >> 8);
    bytes[9] = uint8_t(text.size());
    return atom + text;
}

// Adds `delta` to the size field of a box.
bool growBox(QByteArray& moov, const MovieBox& box, int64_t delta)
{
    // The box's offset comes from the bytes before the edit, so it is right only for a box that
    // starts ahead of the changed place.
    auto* bytes = reinterpret_cast<uint8_t*>(moov.data()) + box.offset;
    const int64_t size = int64_t(box.size) + delta;
    if (size < int64_t(box.headerSize))
        return false;
    // With a 16-byte header the size stands in the last 8 bytes, and the 32-bit field in front
    // keeps its marker value.
    if (box.headerSize == 16) {
        MovieBoxReader::writeUInt32(bytes + 8, uint32_t(uint64_t(size) >> 32));
        MovieBoxReader::writeUInt32(bytes + 12, uint32_t(size));
        return true;
    }
    // A short header cannot be widened without moving what follows it, so a size past 32 bits
    // fails.
    if (uint64_t(size) > std::numeric_limits<uint32_t>::max())
        return false;
    MovieBoxReader::writeUInt32(bytes, uint32_t(size));
    return true;
}

// The smallest chunk offset of any track: where the sample data begins.
uint64_t firstChunkOffset(const MovieBox& moov, const uint8_t* data)
{
    // Stays at the maximum when no chunk offset is found, which callers see as data starting
    // beyond any header.
    uint64_t lowest = std::numeric_limits<uint64_t>::max();
    for (const auto& trak : moov.children) {
        const MovieBox* mdia = trak.child(FourCC("mdia"));
        const MovieBox* minf = mdia ? mdia->child(FourCC("minf")) : nullptr;
        const MovieBox* stbl = minf ? minf->child(FourCC("stbl")) : nullptr;
        if (!stbl)
            continue;
        for (const auto& table : stbl->children) {
            const bool wide = table.type == FourCC("co64");
            if (!wide && table.type != FourCC("stco"))
                continue;
            // The version-and-flags word and the count must be there before the count can be read.
            if (table.size < table.headerSize + 8)
                continue;
            const uint64_t count = readUInt32(data + table.payloadOffset() + 4);
            const uint64_t entry = wide ? 8 : 4;
            // Limits the loop to entries that lie inside the box. A 'stco' of 24 bytes has room
            // for (24 - 8 - 8) / 4 = 2 entries, even if its count says 1000.
            const uint64_t available = (table.size - table.headerSize - 8) / entry;
            const uint8_t* first = data + table.payloadOffset() + 8;
            for (uint64_t i = 0; i < std::min(count, available); ++i)
                lowest = std::min<uint64_t>(lowest, wide ? readUInt64(first + i * entry) : readUInt32(first + i * entry));
        }
    }
    return lowest;
}

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file early
// counts as failure, so true means that the whole buffer was filled.
bool readAt(int fd, void* buffer, uint64_t length, uint64_t offset)
{
    auto* cursor = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, cursor, size_t(length), off_t(offset));
        if (got <= 0)
            return false;
        cursor += got;
        length -= uint64_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// Loops over short writes as readAt does over short reads. An offset at or past the end makes the
// file longer, which is how samples and a moved header are appended.
bool writeAt(int fd, const void* buffer, uint64_t length, uint64_t offset)
{
    const auto* cursor = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t put = ::pwrite(fd, cursor, size_t(length), off_t(offset));
        if (put <= 0)
            return false;
        cursor += put;
        length -= uint64_t(put);
        offset += uint64_t(put);
    }
    return true;
}

// The size includes the header and is already resolved: a 64-bit size or a box that runs to the
// end of the file is stored here as its real length.
struct TopLevelBox {
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t headerSize = 8;
};

// The top-level boxes of the file, read header by header.
bool readTopLevel(int fd, uint64_t fileSize, std::vector<TopLevelBox>& boxes)
{
    uint64_t position = 0;
    while (position < fileSize) {
        // Leftover bytes too few for a header make the file invalid, and the limit on boxes keeps
        // a file made of tiny ones from filling memory.
        if (fileSize - position < 8 || boxes.size() > 4096)
            return false;
        uint8_t header[16] = {};
        // The last box may be shorter than 16 bytes, so no more is read than the file has.
        const uint64_t headerBytes = std::min<uint64_t>(16, fileSize - position);
        if (!readAt(fd, header, headerBytes, position))
            return false;
        TopLevelBox box;
        box.offset = position;
        box.size = readUInt32(header);
        box.type = readUInt32(header + 4);
        // A size of 1 means that the real size follows the type as 64 bits; 0 means that the box
        // runs to the end of the file.
        if (box.size == 1) {
            if (headerBytes < 16)
                return false;
            box.size = readUInt64(header + 8);
            box.headerSize = 16;
        } else if (box.size == 0) {
            box.size = fileSize - position;
        }
        // A box at least as long as its header moves the position forward, so the loop ends.
        // Comparing with the bytes left, instead of adding to the position, keeps a huge 64-bit
        // size from overflowing.
        if (box.size < box.headerSize || box.size > fileSize - position)
            return false;
        boxes.push_back(box);
        position += box.size;
    }
    return true;
}

} // namespace

// Works on bytes alone and leaves the input as it is. Use `changed` only after NoError: it is
// filled before the box sizes are patched, and that step can still fail.
int16_t rewriteTimecodeReelName(const QByteArray& moovBytes, const QString& name, QByteArray& changed)
{
    const auto* data = reinterpret_cast<const uint8_t*>(moovBytes.constData());
    std::vector<MovieBox> top;
    if (!MovieBoxReader::readBoxes(data, 0, uint64_t(moovBytes.size()), top) || top.size() != 1 ||
        top.front().type != FourCC("moov"))
        return TimecodeTrackStatus::InvalidMovie;
    const MovieBox& moov = top.front();
    const MovieBox* trak = timecodeTrack(moov, data);
    if (!trak)
        return TimecodeTrackStatus::NoTimecodeTrack;
    const MovieBox* mdia = trak->child(FourCC("mdia"));
    const MovieBox* minf = mdia->child(FourCC("minf"));
    const MovieBox* stbl = minf ? minf->child(FourCC("stbl")) : nullptr;
    const MovieBox* stsd = stbl ? stbl->child(FourCC("stsd")) : nullptr;
    // Eight bytes of version, flags and entry count come before the first entry, whose fixed part
    // must be there in full.
    if (!stsd || stsd->size < stsd->headerSize + 8 + TimecodeEntryFixedSize)
        return TimecodeTrackStatus::InvalidMovie;
    const uint64_t entryStart = stsd->payloadOffset() + 8;
    const uint64_t entrySize = readUInt32(data + entryStart);
    // Just the first entry is examined and renamed; further entries are carried along behind it
    // unchanged.
    if (readUInt32(data + stsd->payloadOffset() + 4) < 1 || entrySize < TimecodeEntryFixedSize ||
        entrySize > stsd->end() - entryStart || readUInt32(data + entryStart + 4) != FourCC("tmcd"))
        return TimecodeTrackStatus::InvalidMovie;
    const uint64_t entryEnd = entryStart + entrySize;

    // The entry's atoms, with the first 'name' atom replaced (or the name added at the end).
    QByteArray entry = moovBytes.mid(qsizetype(entryStart), qsizetype(TimecodeEntryFixedSize));
    bool replaced = false;
    uint64_t position = entryStart + TimecodeEntryFixedSize;
    // The subtraction cannot wrap: the entry is at least as long as its fixed part, and each atom
    // is checked against the bytes left before the position moves.
    while (entryEnd - position >= 8) {
        const uint64_t atomSize = readUInt32(data + position);
        if (atomSize < 8 || atomSize > entryEnd - position)
            return TimecodeTrackStatus::InvalidMovie;
        // The flag lets one atom be replaced; a second 'name' atom is copied like the others.
        if (!replaced && readUInt32(data + position + 4) == FourCC("name")) {
            entry += nameAtom(name);
            replaced = true;
        } else {
            entry += moovBytes.mid(qsizetype(position), qsizetype(atomSize));
        }
        position += atomSize;
    }
    // Up to 7 bytes can remain, too few for an atom header, and are kept as they were.
    entry += moovBytes.mid(qsizetype(position), qsizetype(entryEnd - position));
    if (!replaced)
        entry += nameAtom(name);
    // The copied fixed part still holds the old entry size, so it is set once the new length is
    // known.
    MovieBoxReader::writeUInt32(reinterpret_cast<uint8_t*>(entry.data()), uint32_t(entry.size()));

    // Signed, because a shorter name shrinks the entry. Replacing "A001" with "A001C002" takes the
    // atom from 16 to 20 bytes, a delta of 4.
    const int64_t delta = int64_t(entry.size()) - int64_t(entrySize);
    changed = moovBytes.left(qsizetype(entryStart)) + entry + moovBytes.mid(qsizetype(entryEnd));
    // These are the boxes around the entry. Each starts ahead of it, so its old offset still
    // points at its size field, and each grows by the same amount.
    for (const MovieBox* box : {&moov, trak, mdia, minf, stbl, stsd})
        if (!growBox(changed, *box, delta))
            return TimecodeTrackStatus::InvalidMovie;
    return TimecodeTrackStatus::NoError;
}

namespace {

// A finished movie opened for a change of its movie atom.
struct FinishedMovie {
    int fd = -1;
    uint64_t fileSize = 0;
    std::vector<TopLevelBox> boxes;
    size_t moovIndex = 0;
    QByteArray moov;

    // Closes the file on every way out, including a failed open step. The struct owns the
    // descriptor, so pass it by reference; a copy would close it a second time.
    ~FinishedMovie()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Meaningful only after openFinishedMovie has succeeded, since the index is 0 and the list
    // empty before that.
    const TopLevelBox& moovBox() const { return boxes[moovIndex]; }
    // The movie atom at 0, then movie data that runs to the end of the file.
    bool headerFirst() const
    {
        return moovBox().offset == 0 && moovIndex + 1 < boxes.size() && boxes[moovIndex + 1].type == FourCC("mdat") &&
               boxes[moovIndex + 1].offset + boxes[moovIndex + 1].size == fileSize;
    }
};

// Fills `movie` step by step, so on failure it can be half filled and only its destructor matters.
// The file is opened for writing at once, so one that may only be read fails here with IOError.
int16_t openFinishedMovie(const QString& path, FinishedMovie& movie)
{
    movie.fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (movie.fd < 0)
        return errno == ENOENT ? TimecodeTrackStatus::FileNotFound : TimecodeTrackStatus::IOError;
    struct stat info {};
    if (::fstat(movie.fd, &info) != 0)
        return TimecodeTrackStatus::IOError;
    movie.fileSize = uint64_t(info.st_size);
    if (!readTopLevel(movie.fd, movie.fileSize, movie.boxes))
        return TimecodeTrackStatus::InvalidMovie;
    const auto moovAt = std::find_if(movie.boxes.begin(), movie.boxes.end(),
                                     [](const TopLevelBox& box) { return box.type == FourCC("moov"); });
    // The size limit is checked before the buffer is allocated. A movie atom with a 64-bit header
    // is not accepted.
    if (moovAt == movie.boxes.end() || moovAt->size > MaximumMovieAtomSize || moovAt->headerSize != 8)
        return TimecodeTrackStatus::InvalidMovie;
    movie.moovIndex = size_t(moovAt - movie.boxes.begin());
    movie.moov.resize(qsizetype(moovAt->size));
    if (!readAt(movie.fd, movie.moov.data(), moovAt->size, moovAt->offset))
        return TimecodeTrackStatus::IOError;
    return TimecodeTrackStatus::NoError;
}

// Writes the changed movie atom back. `end` is the end of everything the file must keep (the file
// size, or past bytes the caller appended for new samples).
int16_t writeMovieAtom(const FinishedMovie& movie, const QByteArray& changed, uint64_t end)
{
    // Parsing the changed bytes again proves that the patched sizes still form one box, before
    // anything is written. It also gives chunk offsets that include a newly added track.
    std::vector<MovieBox> parsed;
    const auto* changedData = reinterpret_cast<const uint8_t*>(changed.constData());
    if (!MovieBoxReader::readBoxes(changedData, 0, uint64_t(changed.size()), parsed) || parsed.size() != 1)
        return TimecodeTrackStatus::InvalidMovie;
    const uint64_t dataStart = firstChunkOffset(parsed.front(), changedData);
    const bool headerFirst = movie.headerFirst();
    // Asks for 16 spare bytes, of which the new movie data header takes 8. A changed atom of 5000
    // bytes needs its first sample at 5016 or later.
    if (headerFirst && uint64_t(changed.size()) + 16 <= dataStart) {
        // Still fits before the data: the header stays first.
        QByteArray mdat(8, '\0');
        // The size field stays 0, so the movie data runs to the end of the file. That covers a
        // sample appended there as well as any gap between this header and the first chunk.
        mdat.replace(4, 4, "mdat");
        if (!writeAt(movie.fd, changed.constData(), uint64_t(changed.size()), 0) ||
            !writeAt(movie.fd, mdat.constData(), 8, uint64_t(changed.size())) || ::fdatasync(movie.fd) != 0)
            return TimecodeTrackStatus::IOError;
        return TimecodeTrackStatus::NoError;
    }

    // The new header goes after everything; the movie data header at the start then spans up to it.
    const TopLevelBox& first = movie.boxes.front();
    // The first 16 bytes are about to be overwritten. They may be the old movie atom, which is
    // being replaced, or a movie data header that already has a 64-bit size; anything else would
    // lose content.
    if (!headerFirst && !(first.type == FourCC("mdat") && first.offset == 0 && first.headerSize == 16))
        return TimecodeTrackStatus::InvalidMovie;
    // The new atom is flushed to disk before the start of the file is touched, so a stop between
    // the two writes leaves the old beginning in place.
    if (!writeAt(movie.fd, changed.constData(), uint64_t(changed.size()), end) || ::fdatasync(movie.fd) != 0)
        return TimecodeTrackStatus::IOError;
    // A 32-bit size of 1 points to the 64-bit size behind the type. The box starts at 0, so its
    // size equals `end`: with 1000000 bytes of file and a 4-byte sample it is 1000004, exactly
    // where the new atom starts. The old movie atom now lies inside the movie data and is no
    // longer found as a box.
    uint8_t header[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    MovieBoxReader::writeUInt32(header + 8, uint32_t(end >> 32));
    MovieBoxReader::writeUInt32(header + 12, uint32_t(end));
    if (!writeAt(movie.fd, header, 16, 0) || ::fdatasync(movie.fd) != 0)
        return TimecodeTrackStatus::IOError;
    return TimecodeTrackStatus::NoError;
}

} // namespace

int16_t SetMovieTimecodeReelName(const QString& moviePath, const QString& name)
{
    FinishedMovie movie;
    int16_t status = openFinishedMovie(moviePath, movie);
    if (status != TimecodeTrackStatus::NoError)
        return status;
    QByteArray changed;
    status = rewriteTimecodeReelName(movie.moov, name, changed);
    if (status != TimecodeTrackStatus::NoError) {
        KTLOG(KTLogging::Routine, "reel name not changed in %s (%d)", qUtf8Printable(moviePath), status);
        return status;
    }
    // No sample was added, so the file size is the end of what must be kept.
    return writeMovieAtom(movie, changed, movie.fileSize);
}

namespace {

// Does the same walk as timecodeTrack for a media type of the caller's choice, and likewise points
// into moov.children.
const MovieBox* firstTrackOfMediaType(const MovieBox& moov, const uint8_t* data, uint32_t mediaType)
{
    for (const auto& trak : moov.children) {
        if (trak.type != FourCC("trak"))
            continue;
        const MovieBox* mdia = trak.child(FourCC("mdia"));
        const MovieBox* hdlr = mdia ? mdia->child(FourCC("hdlr")) : nullptr;
        if (hdlr && hdlr->size >= hdlr->headerSize + 12 && readUInt32(data + hdlr->payloadOffset() + 8) == mediaType)
            return &trak;
    }
    return nullptr;
}

// Children are added in the order given, so the nesting in AddTimecodeTrackToMovie spells out the
// order of the atoms.
AtomPtr containerOf(uint32_t type, std::initializer_list<AtomPtr> children)
{
    auto atom = ContainerAtom::containerAtomWithType(type);
    for (const auto& child : children)
        atom->addLeafAtom(child);
    return atom;
}

} // namespace

// Adds a track that holds one timecode sample lasting the whole movie, and a reference to it in
// the first video track. The time scale and frame duration describe how the timecode counts; the
// track's own durations use the movie's time scale. All checks on the movie atom come before the
// first write.
int16_t AddTimecodeTrackToMovie(const QString& moviePath, const KTMFTimeCodeDescription& timecode, int32_t timeScale,
                                int32_t frameDuration)
{
    FinishedMovie movie;
    int16_t status = openFinishedMovie(moviePath, movie);
    if (status != TimecodeTrackStatus::NoError)
        return status;
    const auto* data = reinterpret_cast<const uint8_t*>(movie.moov.constData());
    std::vector<MovieBox> top;
    if (!MovieBoxReader::readBoxes(data, 0, uint64_t(movie.moov.size()), top) || top.size() != 1)
        return TimecodeTrackStatus::InvalidMovie;
    const MovieBox& moov = top.front();
    const MovieBox* video = firstTrackOfMediaType(moov, data, FourCC("vide"));
    const MovieBox* mvhd = moov.child(FourCC("mvhd"));
    const MovieBox* videoHeader = video ? video->child(FourCC("tkhd")) : nullptr;
    if (!video) {
        KTLOG(KTLogging::Routine, "error adding TC track to movie");
        // A movie without a video track is reported with this status too.
        return TimecodeTrackStatus::NoTimecodeTrack;
    }
    // Version-0 headers: time scale, duration and next track ID of the movie, width of the video.
    if (!mvhd || mvhd->size != 108 || data[mvhd->payloadOffset()] != 0 || !videoHeader || videoHeader->size != 92 ||
        data[videoHeader->payloadOffset()] != 0)
        return TimecodeTrackStatus::InvalidMovie;
    // Offsets into the payload: time scale at 12 and duration at 16, after flags and two dates;
    // the next track ID at 96 is the last field of the 108-byte box. The video width at 76 is
    // 16.16, so 0x07800000 reads as 1920.
    const auto movieTimeScale = int32_t(readUInt32(data + mvhd->payloadOffset() + 12));
    const auto movieDuration = int32_t(readUInt32(data + mvhd->payloadOffset() + 16));
    const uint32_t trackID = readUInt32(data + mvhd->payloadOffset() + 96);
    const auto videoWidth = float(int32_t(readUInt32(data + videoHeader->payloadOffset() + 76)) / 65536.0);
    // The next track ID becomes the new track's own ID, and 0 is not a valid one.
    if (movieTimeScale <= 0 || trackID == 0)
        return TimecodeTrackStatus::InvalidMovie;

    // The one sample goes at the end of the movie data.
    const uint32_t value = KTAtomMovieTimecodeTrack::sampleValue(timecode);
    // Stored with the highest byte first, as the other numbers in the file are.
    const uint8_t sample[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    // The sample goes where the file now ends. writeMovieAtom later makes the movie data reach
    // over it.
    const uint64_t sampleOffset = movie.fileSize;

    tmcdDataDescription entry(timecode);
    entry.timeScale = timeScale;
    entry.frameDuration = frameDuration;
    entry.tcFlags |= tmcdDataDescription::TwentyFourHourMax;
    entry.negativeTimesOK = false;
    auto header = std::make_shared<tkhdAtom>(trackID, videoWidth, 20.0f);
    header->setDuration(movieDuration);
    header->setFlags(0x0000000E); // not enabled
    header->setVolume(0);
    // The media uses the movie's time scale, so the movie duration can serve unconverted as media
    // duration, sample duration and edit length.
    auto mediaHeader = std::make_shared<mdhdAtom>(movieTimeScale);
    mediaHeader->setDuration(movieDuration);
    // A 64-bit table, because the sample lies at the end of a file that may be larger than 32 bits
    // can address.
    auto offsets = std::make_shared<co64Atom>(1);
    offsets->setOffset(sampleOffset, 0);
    // The tables describe one 4-byte sample in one chunk: stsz has constant size 4 and count 1,
    // and the default stsc entry puts one sample in each chunk.
    const AtomPtr stbl = containerOf(FourCC("stbl"), {std::make_shared<stsdAtom>(entry.writeToOpaqueData()),
                                                       std::make_shared<sttsAtom>(1, movieDuration),
                                                       std::make_shared<stszAtom>(4, 1), std::make_shared<stscAtom>(),
                                                       offsets});
    const AtomPtr trak = containerOf(
        FourCC("trak"),
        {header, containerOf(FourCC("edts"), {elstAtom::initWithSingleEdit(movieDuration)}),
         containerOf(FourCC("mdia"),
                     {mediaHeader, std::make_shared<hdlrAtom>(FourCC("mhlr"), FourCC("tmcd")),
                      containerOf(FourCC("minf"),
                                  {containerOf(FourCC("gmhd"), {std::make_shared<gminAtom>(),
                                                                containerOf(FourCC("tmcd"), {std::make_shared<tcmiAtom>()})}),
                                   std::make_shared<hdlrAtom>(FourCC("dhlr"), FourCC("alis")),
                                   containerOf(FourCC("dinf"), {std::make_shared<drefAtom>()}), stbl})})});
    QByteArray trakBytes;
    QByteArray trefBytes;
    if (!MovieAtomList::writeAtomArray(AtomArray{trak}, trakBytes) ||
        !MovieAtomList::writeAtomArray(AtomArray{std::make_shared<trefAtom>(trackID)}, trefBytes))
        return TimecodeTrackStatus::InvalidMovie;

    // The video track gets a reference in front of its media; the new track goes at the end.
    const MovieBox* videoMedia = video->child(FourCC("mdia"));
    // A video track that already has a 'tref' is turned down, because the new reference is
    // inserted as a box of its own and not merged into an old one.
    if (!videoMedia || video->child(FourCC("tref")))
        return TimecodeTrackStatus::InvalidMovie;
    QByteArray changed = movie.moov.left(qsizetype(videoMedia->offset)) + trefBytes +
                         movie.moov.mid(qsizetype(videoMedia->offset)) + trakBytes;
    // The video track grows by the reference alone, the movie atom by both additions: with 20
    // bytes of reference and 600 of track, they grow by 20 and 620. Both start ahead of the
    // insertion, so their old offsets still hold.
    if (!growBox(changed, *video, trefBytes.size()) ||
        !growBox(changed, moov, trefBytes.size() + trakBytes.size()))
        return TimecodeTrackStatus::InvalidMovie;
    // Moves the next track ID past the one just used. The offset dates from before the insertion,
    // so it counts on 'mvhd' standing ahead of the video track's media.
    MovieBoxReader::writeUInt32(reinterpret_cast<uint8_t*>(changed.data()) + mvhd->payloadOffset() + 96, trackID + 1);

    // The sample is written before the header that refers to it, and the first flush in
    // writeMovieAtom puts both on disk.
    if (!writeAt(movie.fd, sample, sizeof sample, sampleOffset))
        return TimecodeTrackStatus::IOError;
    // The end lies past the sample, so a header that has to be appended does not overwrite it.
    status = writeMovieAtom(movie, changed, sampleOffset + sizeof sample);
    if (status != TimecodeTrackStatus::NoError)
        KTLOG(KTLogging::Routine, "error adding TC track to movie");
    return status;
}
