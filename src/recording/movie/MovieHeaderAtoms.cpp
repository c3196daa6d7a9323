/*
 * Turns header, edit list, track reference and preload atoms into bytes and back, and into text
 * and dictionaries for inspection. Writers and parsers seek to the given offset, then go through
 * the fields in file order, so a new field needs the same place in both and its bytes in
 * computeTotalSize. The three headers share HeaderPrologue for their first fields. For them and
 * the edit list, isLong picks 32-bit or 64-bit times from the current values, both when sizing and
 * when writing, so those values must not change in between. When parsing, the version found in the
 * data decides instead.
 */
#include "recording/movie/MovieHeaderAtoms.h"

#include "foundation/FourCC.h"

#include <cmath>
#include <limits>

namespace {

// Both limits count as fitting: 2147483647 stays in 32 bits, 2147483648 does not. Negative values
// down to -2147483648 fit too, so a media time of -1 does not force the 64-bit form.
bool fitsIn32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Scales by 65536 and drops what is left of the fraction, toward zero: 1920.5 becomes 125861888,
// which is 0x07808000.
int32_t toFixed16(float value)
{
    const double fixed = std::trunc(double(value) * 65536.0);
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to int32_t is undefined in C++.
    if (fixed >= 2147483648.0)
        return 0x7FFFFFFF;
    // Exactly -2147483648 is a valid int32_t and goes on to the cast; lower values are clamped to
    // it.
    if (fixed < -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(fixed);
}

// The version sits in the top byte of the first word and the flags in the low 24 bits, so version
// 1 can be OR-ed onto the flags: 0x0000000F becomes 0x0100000F.
constexpr uint32_t LongVersion = 0x01000000;

// A version-1 header stores its times in 64 bits.
void writeTime(KTBitStream& stream, int64_t value, bool isLong)
{
    if (isLong)
        stream.writebits(uint64_t(value), 64);
    else
        stream.writeSInt32(int32_t(value));
}

int64_t readTime(KTBitStream& stream, bool isLong)
{
    // The 32-bit value is read as signed and widened with its sign, so a media time of -1 comes
    // back as -1 from either form.
    return isLong ? int64_t(stream.readUInt64()) : int64_t(stream.readSInt32());
}

// Takes its count from the fixed length of MatrixRecord: nine values, 36 bytes, in the order
// writeMatrix puts them out.
void readMatrix(KTBitStream& stream, MatrixRecord& matrix)
{
    for (auto& value : matrix)
        value = stream.readSInt32();
}

} // namespace

void HeaderPrologue::write(KTBitStream& stream, uint64_t offset, bool isLong) const
{
    stream.setPositionbyte(offset);
    stream.writeUInt32(isLong ? (flags | LongVersion) : flags);
    // Both times follow the width the caller chose for the duration; their own values play no part
    // in that choice.
    writeTime(stream, creationTime, isLong);
    writeTime(stream, modificationTime, isLong);
}

bool HeaderPrologue::read(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    const uint32_t word = stream.readUInt32();
    // Exactly 1 in the top byte selects 64-bit times. With another version the whole word stays in
    // flags and the times are read as 32 bits.
    const bool isLong = (word >> 24) == 1;
    // The version is taken out of the flags because write() adds it again when the values need it:
    // 0x0100000F leaves 0x0000000F. An atom read as version 1 can therefore be written as version
    // 0 if its duration fits.
    flags = isLong ? (word & 0x00FFFFFF) : word;
    creationTime = readTime(stream, isLong);
    modificationTime = readTime(stream, isLong);
    return isLong;
}

QVariantMap HeaderPrologue::contents(const QString& type) const
{
    // The times are cast to qlonglong because int64_t is a plain long on some platforms, a type
    // QVariant has no constructor of its own for.
    return {{"type", type},
            {"flags", flags},
            {"creationTime", qlonglong(creationTime)},
            {"modificationTime", qlonglong(modificationTime)}};
}

void writeMatrix(KTBitStream& stream, const MatrixRecord& matrix)
{
    for (int32_t value : matrix)
        stream.writeSInt32(value);
}

// --- mvhd ---------------------------------------------------------------------------------------

mvhdAtom::mvhdAtom() : Atom(FourCC("mvhd")) {}

bool mvhdAtom::isLong() const
{
    return !fitsIn32(m_duration);
}

uint64_t mvhdAtom::computeTotalSize() const
{
    // Version 0 is 8 bytes of atom size and type plus 100 bytes of fields. Version 1 widens two
    // times and the duration by 4 bytes each, so 108 + 12 = 120.
    return isLong() ? 120 : 108;
}

bool mvhdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    // Worked out once, so that the version in the prologue and the width of the duration below
    // cannot disagree. computeTotalSize uses the same test.
    const bool isLong = this->isLong();
    m_prologue.write(stream, offset, isLong);
    stream.writeSInt32(m_timeScale);
    writeTime(stream, m_duration, isLong);
    stream.writeSInt32(m_preferredRate);
    stream.writeSInt16(m_preferredVolume);
    stream.writeSInt16(m_reserved1);
    stream.writeSInt32(m_preferredLong1);
    stream.writeSInt32(m_preferredLong2);
    writeMatrix(stream, m_matrix);
    stream.writeSInt32(m_previewTime);
    stream.writeSInt32(m_previewDuration);
    stream.writeSInt32(m_posterTime);
    stream.writeSInt32(m_selectionTime);
    stream.writeSInt32(m_selectionDuration);
    stream.writeSInt32(m_currentTime);
    stream.writeUInt32(m_nextTrackID);
    return true;
}

// Fields are assigned as they are read and the stream's error state is looked at once, at the end.
// After a false result the atom may already have lost its earlier values.
bool mvhdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    // The version must be kept until the duration is read, since that field has the same width as
    // the times in the prologue.
    const bool isLong = m_prologue.read(stream, offset);
    m_timeScale = stream.readSInt32();
    m_duration = readTime(stream, isLong);
    m_preferredRate = stream.readSInt32();
    m_preferredVolume = stream.readSInt16();
    m_reserved1 = stream.readSInt16();
    m_preferredLong1 = stream.readSInt32();
    m_preferredLong2 = stream.readSInt32();
    readMatrix(stream, m_matrix);
    m_previewTime = stream.readSInt32();
    m_previewDuration = stream.readSInt32();
    m_posterTime = stream.readSInt32();
    m_selectionTime = stream.readSInt32();
    m_selectionDuration = stream.readSInt32();
    m_currentTime = stream.readSInt32();
    m_nextTrackID = stream.readUInt32();
    return !stream.hasError();
}

QString mvhdAtom::description() const
{
    return QString::asprintf("mvhd Atom (%s) size = %i (timeScale = %i)", qUtf8Printable(typeString()), int(size()),
                             m_timeScale);
}

QVariantMap mvhdAtom::atomContentsDictionary() const
{
    QVariantMap contents = m_prologue.contents(typeString());
    // Adds to the entries the prologue supplied. The rate is turned from 16.16 into a plain
    // number, 0x00010000 giving 1.0, while the volume stays raw, so its default 0x0100 shows as
    // 256. The matrix is not listed.
    contents.insert(QVariantMap{{"timeScale", m_timeScale},
                                {"duration", qlonglong(m_duration)},
                                {"preferredRate", m_preferredRate / 65536.0},
                                {"preferredVolume", m_preferredVolume},
                                {"reserved1", m_reserved1},
                                {"preferredLong1", m_preferredLong1},
                                {"preferredLong2", m_preferredLong2},
                                {"previewTime", m_previewTime},
                                {"previewDuration", m_previewDuration},
                                {"posterTime", m_posterTime},
                                {"selectionTime", m_selectionTime},
                                {"selectionDuration", m_selectionDuration},
                                {"currentTime", m_currentTime},
                                {"nextTrackID", m_nextTrackID}});
    return contents;
}

// --- tkhd ---------------------------------------------------------------------------------------

tkhdAtom::tkhdAtom() : Atom(FourCC("tkhd")) {}

// The default constructor runs first and sets the atom type; the flags stay at 0x0000000F and the
// duration at 0 until the setters change them.
tkhdAtom::tkhdAtom(uint32_t trackID, float width, float height) : tkhdAtom()
{
    m_trackID = trackID;
    m_trackWidth = toFixed16(width);
    m_trackHeight = toFixed16(height);
}

bool tkhdAtom::isLong() const
{
    return !fitsIn32(m_duration);
}

uint64_t tkhdAtom::computeTotalSize() const
{
    // 8 bytes of atom size and type plus 84 bytes of fields; the long form adds 4 bytes for each
    // of two times and the duration.
    return isLong() ? 104 : 92;
}

bool tkhdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    const bool isLong = this->isLong();
    m_prologue.write(stream, offset, isLong);
    stream.writeUInt32(m_trackID);
    stream.writeSInt32(m_reserved1);
    // The duration counts in the movie header's time scale, as this atom has no time scale field.
    writeTime(stream, m_duration, isLong);
    stream.writeSInt32(m_reserved2);
    stream.writeSInt32(m_reserved3);
    stream.writeSInt16(m_layer);
    stream.writeSInt16(m_alternateGroup);
    stream.writeSInt16(m_volume);
    stream.writeSInt16(m_reserved4);
    writeMatrix(stream, m_matrix);
    stream.writeSInt32(m_trackWidth);
    stream.writeSInt32(m_trackHeight);
    return true;
}

bool tkhdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    const bool isLong = m_prologue.read(stream, offset);
    m_trackID = stream.readUInt32();
    m_reserved1 = stream.readSInt32();
    m_duration = readTime(stream, isLong);
    m_reserved2 = stream.readSInt32();
    m_reserved3 = stream.readSInt32();
    m_layer = stream.readSInt16();
    m_alternateGroup = stream.readSInt16();
    m_volume = stream.readSInt16();
    m_reserved4 = stream.readSInt16();
    readMatrix(stream, m_matrix);
    m_trackWidth = stream.readSInt32();
    m_trackHeight = stream.readSInt32();
    return !stream.hasError();
}

QString tkhdAtom::description() const
{
    // Adding 0x8000, half of 1.0 in 16.16, before the shift rounds the frame size to the nearest
    // integer: 1920.5 prints as 1921. The sum is made in 64 bits because a width of 0x7FFFFFFF
    // would overflow 32.
    return QString::asprintf("tkhd Atom (%s) size = %i (duration = %i, frame= %ix%i)", qUtf8Printable(typeString()),
                             int(size()), int(m_duration), int((int64_t(m_trackWidth) + 0x8000) >> 16),
                             int((int64_t(m_trackHeight) + 0x8000) >> 16));
}

QVariantMap tkhdAtom::atomContentsDictionary() const
{
    QVariantMap contents = m_prologue.contents(typeString());
    contents.insert(QVariantMap{{"trackID", m_trackID},
                                {"reserved1", m_reserved1},
                                {"duration", qlonglong(m_duration)},
                                {"reserved2", m_reserved2},
                                {"reserved3", m_reserved3},
                                {"layer", m_layer},
                                {"alternateGroup", m_alternateGroup},
                                {"volume", m_volume},
                                {"reserved4", m_reserved4},
                                {"trackWidth", m_trackWidth / 65536.0},
                                {"trackHeight", m_trackHeight / 65536.0}});
    return contents;
}

// --- mdhd ---------------------------------------------------------------------------------------

mdhdAtom::mdhdAtom() : Atom(FourCC("mdhd")) {}

// Leaves the duration at 0; setDuration expects it in units of this time scale, so 1500 at a scale
// of 600 is 2.5 seconds.
mdhdAtom::mdhdAtom(int32_t timeScale) : mdhdAtom()
{
    m_timeScale = timeScale;
}

bool mdhdAtom::isLong() const
{
    return !fitsIn32(m_duration);
}

uint64_t mdhdAtom::computeTotalSize() const
{
    // 8 bytes of atom size and type plus 24 bytes of fields; as in the other headers, the long
    // form adds 12.
    return isLong() ? 44 : 32;
}

bool mdhdAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    const bool isLong = this->isLong();
    m_prologue.write(stream, offset, isLong);
    stream.writeSInt32(m_timeScale);
    writeTime(stream, m_duration, isLong);
    stream.writeSInt16(m_language);
    stream.writeSInt16(m_quality);
    return true;
}

bool mdhdAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    // Consumes the word and both times, which leaves the stream at the time scale; the version is
    // needed again for the duration after it.
    const bool isLong = m_prologue.read(stream, offset);
    m_timeScale = stream.readSInt32();
    m_duration = readTime(stream, isLong);
    m_language = stream.readSInt16();
    m_quality = stream.readSInt16();
    return !stream.hasError();
}

QString mdhdAtom::description() const
{
    return QString::asprintf("mdhd Atom (%s) size = %i (timeScale = %i)", qUtf8Printable(typeString()), int(size()),
                             m_timeScale);
}

QVariantMap mdhdAtom::atomContentsDictionary() const
{
    QVariantMap contents = m_prologue.contents(typeString());
    contents.insert(QVariantMap{{"timeScale", m_timeScale},
                                {"duration", qlonglong(m_duration)},
                                {"language", m_language},
                                {"quality", m_quality}});
    return contents;
}

// --- elst ---------------------------------------------------------------------------------------

elstAtom::elstAtom() : Atom(FourCC("elst")) {}

std::shared_ptr<elstAtom> elstAtom::initWithSingleEdit(int64_t trackDuration)
{
    auto atom = std::make_shared<elstAtom>();
    atom->m_edits.push_back({trackDuration, 0, 0x00010000});
    return atom;
}

std::shared_ptr<elstAtom> elstAtom::initWithEditCount(uint32_t count)
{
    auto atom = std::make_shared<elstAtom>();
    // New entries take the default member values of EditListType, which is why their rate is 1.0
    // and not 0. alterEditNumber can then fill them by index.
    atom->m_edits.resize(count);
    return atom;
}

// Changes the first edit and leaves later ones alone. The result is dropped, so on an empty list
// the call changes nothing and the caller is not told.
void elstAtom::alterSingleEditDuration(int64_t duration, int64_t mediaTime)
{
    alterEditNumber(0, duration, mediaTime);
}

bool elstAtom::alterEditNumber(uint32_t index, int64_t duration, int64_t mediaTime)
{
    const uint32_t numEntries = this->numEntries();
    if (!ATOM_PARAMETER_ASSERT(index < numEntries))
        return false;
    // Replaces the whole entry, so a rate other than 1.0 that was parsed earlier is lost here.
    m_edits[index] = {duration, mediaTime, 0x00010000};
    return true;
}

// The atom has one version for its whole table, so a single edit with a large duration or media
// time moves every edit to 64-bit times.
bool elstAtom::isLong() const
{
    for (const auto& edit : m_edits)
        if (!fitsIn32(edit.trackDuration) || !fitsIn32(edit.mediaTime))
            return true;
    return false;
}

uint64_t elstAtom::computeTotalSize() const
{
    // The 16 bytes are the atom's size and type, the version-and-flags word and the count. An edit
    // takes 4 + 4 + 4 or 8 + 8 + 4 bytes, so an atom with one edit is 28 or 36 bytes long.
    return 16 + (isLong() ? 20 : 12) * uint64_t(m_edits.size());
}

bool elstAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    const bool isLong = this->isLong();
    stream.setPositionbyte(offset);
    stream.writeUInt32(isLong ? (m_flags | LongVersion) : m_flags);
    stream.writeUInt32(numEntries());
    for (const auto& edit : m_edits) {
        writeTime(stream, edit.trackDuration, isLong);
        writeTime(stream, edit.mediaTime, isLong);
        stream.writeSInt32(edit.mediaRate);
    }
    return true;
}

// Relies on size() already holding the atom's full size. When the count is refused the earlier
// edits stay in place, although m_flags has been replaced by then.
bool elstAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    const uint32_t word = stream.readUInt32();
    const bool isLong = (word >> 24) == 1;
    m_flags = isLong ? (word & 0x00FFFFFF) : word;
    const uint32_t count = stream.readUInt32();
    // The table must lie inside the atom: never trust the count for the allocation.
    // An atom too short for its own header and count leaves no room for any edit.
    if (stream.hasError() || size() < 16 || uint64_t(count) * (isLong ? 20 : 12) > size() - 16)
        return false;
    // By now the count is known to fit: a 28-byte version-0 atom has 12 bytes left for edits, so
    // one passes and two, needing 24, are refused. The product is formed in 64 bits so that a huge
    // count cannot wrap to a small one.
    m_edits.resize(count);
    for (auto& edit : m_edits) {
        edit.trackDuration = readTime(stream, isLong);
        edit.mediaTime = readTime(stream, isLong);
        edit.mediaRate = stream.readSInt32();
    }
    return !stream.hasError();
}

QString elstAtom::description() const
{
    // Calling front() on an empty vector is undefined, so an empty list is described with the
    // defaults, duration 0 and rate 1.0.
    const EditListType first = m_edits.empty() ? EditListType{} : m_edits.front();
    return QString::asprintf("elst Atom (%s) size = %i (duration = %i, rate %f)", qUtf8Printable(typeString()),
                             int(size()), int(first.trackDuration), first.mediaRate / 65536.0);
}

QVariantMap elstAtom::atomContentsDictionary() const
{
    QVariantList edits;
    for (const auto& edit : m_edits)
        edits.append(QVariantMap{{"trackDuration", qlonglong(edit.trackDuration)},
                                 {"mediaTime", qlonglong(edit.mediaTime)},
                                 {"mediaRate", edit.mediaRate / 65536.0}});
    return {{"type", typeString()}, {"flags", m_flags}, {"numEntries", numEntries()}, {"EditListTypes", edits}};
}

// --- tref ---------------------------------------------------------------------------------------

trefAtom::trefAtom() : Atom(FourCC("tref")) {}

trefAtom::trefAtom(uint32_t referencedTrackID) : trefAtom()
{
    m_trefID = referencedTrackID;
}

bool trefAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    stream.setPositionbyte(offset);
    // The length of the nested reference: 4 bytes each for this length, the type and the track ID.
    // With the 8 bytes of the outer atom's size and type that makes the fixed 20 of
    // computeTotalSize.
    stream.writeUInt32(12);
    stream.writeUInt32(FourCC("tmcd"));
    stream.writeUInt32(m_trefID);
    return true;
}

bool trefAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    // A shorter atom has no room for a track ID. It is not treated as an error, and m_trefID keeps
    // the value it had.
    if (size() >= 20) {
        // Steps over the nested length and type, neither of which is kept. One track ID is read,
        // so further ones in the same reference are not carried over when the atom is written
        // again.
        stream.setPositionbyte(stream.positionbyte() + 8);
        m_trefID = stream.readUInt32();
    }
    return !stream.hasError();
}

QString trefAtom::description() const
{
    return QString::asprintf("tref Atom (%s) size = %i", qUtf8Printable(typeString()), int(size()));
}

QVariantMap trefAtom::atomContentsDictionary() const
{
    return {{"type", typeString()}, {"trefID", m_trefID}};
}

// --- load ---------------------------------------------------------------------------------------

loadAtom::loadAtom() : Atom(FourCC("load")) {}

bool loadAtom::writeStructureInData(KTBitStream& stream, uint64_t offset) const
{
    // There is no version-and-flags word here: the body is four 32-bit fields, 16 bytes, which
    // with the atom's size and type give the fixed 24.
    stream.setPositionbyte(offset);
    stream.writeSInt32(m_startTime);
    stream.writeSInt32(m_duration);
    stream.writeSInt32(m_loadFlags);
    stream.writeSInt32(m_loadHints);
    return true;
}

bool loadAtom::parseStructureInData(KTBitStream& stream, uint64_t offset)
{
    stream.setPositionbyte(offset);
    m_startTime = stream.readSInt32();
    m_duration = stream.readSInt32();
    m_loadFlags = stream.readSInt32();
    m_loadHints = stream.readSInt32();
    return !stream.hasError();
}

QString loadAtom::description() const
{
    return QString::asprintf("load Atom (%s) size = %lli ", qUtf8Printable(typeString()), (long long)size());
}

QVariantMap loadAtom::atomContentsDictionary() const
{
    return {{"type", typeString()},
            {"startTime", m_startTime},
            {"duration", m_duration},
            {"loadFlags", m_loadFlags},
            {"loadHints", m_loadHints}};
}
