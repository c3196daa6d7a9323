/*
 * Reads and writes bit fields, Exp-Golomb codes, strings and raw bytes at a moving byte and bit
 * position. Bit access splits a value into pieces that stay inside one byte and passes each
 * through the virtual single-byte methods, which is how the file-backed stream reuses the same bit
 * reader. Range checks come before any byte is touched, and a refused access still moves the
 * position. The file stream has a length but no buffer, so it overrides the methods that would
 * read one directly.
 */
#include "foundation/KTBitStream.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMacRoman.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t lowMask(uint32_t bits)
{
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask is a separate case. For
    // example, 3 bits give 0b111.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// The bytes in hex, four to a group, inside angle brackets: "<00112233 44556677 ...>".
QString hexDump(const uint8_t* bytes, uint64_t length)
{
    QString text = QStringLiteral("<");
    for (uint64_t i = 0; i < length; ++i) {
        if (i > 0 && i % 4 == 0)
            text += QLatin1Char(' ');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    text += QLatin1Char('>');
    return text;
}

} // namespace

// A null buffer gets length 0, so the range checks alone refuse non-empty accesses.
KTBitStream::KTBitStream(uint8_t* bytes, uint64_t length)
    : bytes_(bytes), length_(bytes ? length : 0)
{
}

// The const is cast away only to share one member with the writable streams. The cleared writable
// flag makes the write methods refuse before they reach the bytes.
KTBitStream::KTBitStream(const uint8_t* bytes, uint64_t length)
    : bytes_(const_cast<uint8_t*>(bytes)), length_(bytes ? length : 0), writable_(false)
{
}

// A zero length still allocates one byte, so a null pointer here means only that the allocation
// failed.
KTBitStream::KTBitStream(uint64_t length)
    : bytes_(new (std::nothrow) uint8_t[length ? length : 1]()), length_(length), freeOnRelease_(true)
{
    if (!bytes_) {
        // An absurd length from a corrupt size field: an empty stream that flags every access.
        KTLOG(KTLogging::Error, "cannot allocate a bit stream of %llu bytes", (unsigned long long)length);
        length_ = 0;
        error_ = true;
    }
}

// The buffer pointer stays null while the length is real. A subclass must therefore override the
// byte and data reads, as the base versions would dereference null.
KTBitStream::KTBitStream(uint64_t length, std::nullptr_t)
    : length_(length), writable_(false)
{
}

KTBitStream::~KTBitStream()
{
    if (freeOnRelease_)
        delete[] bytes_;
}

const uint8_t* KTBitStream::getPointerToCurrentByte() const
{
    // A position exactly at the end is accepted and gives a one-past-the-end pointer, which must
    // not be dereferenced.
    if (!bytes_ || positionByte_ > length_)
        return nullptr;
    return bytes_ + positionByte_;
}

void KTBitStream::setPositionByte(uint64_t byte, uint8_t bit)
{
    positionByte_ = byte;
    positionBit_ = bit;
    wrapPositionsAsNecessary();
}

void KTBitStream::wrapPositionsAsNecessary()
{
    // Byte 3, bit -3 becomes byte 2, bit 5. Stepping back from byte 0 wraps the unsigned byte
    // position to a huge value, which the range checks then refuse.
    while (positionBit_ < 0) {
        positionBit_ += 8;
        --positionByte_;
    }
    // Byte 3, bit 10 becomes byte 4, bit 2.
    while (positionBit_ >= 8) {
        positionBit_ -= 8;
        ++positionByte_;
    }
    // Only reported: a position past the end is harmless until something reads or writes there,
    // and then that access is refused. (Raising a trap here would kill a process with no debugger.)
    if (positionByte_ > length_ && positionBit_ != 0 && !error_)
        KTLOG(KTLogging::Error, "err with bytelength");
}

bool KTBitStream::bitsAvailable(uint64_t bitCount) const
{
    if (positionBit_ < 0 || positionBit_ > 7 || positionByte_ > length_)
        return false;
    const uint64_t remainingBytes = length_ - positionByte_;
    // Multiplying the remaining bytes by 8 below could overflow for huge lengths. Anything this
    // large has room for the at most 64 bits that the callers here ask for.
    if (remainingBytes > (UINT64_MAX >> 4))
        return true;
    // With 2 bytes left and the position at bit 3, 13 more bits fit, since 16 >= 3 + 13.
    return remainingBytes * 8 >= uint64_t(positionBit_) + bitCount;
}

bool KTBitStream::bytesAvailable(uint64_t byteCount) const
{
    // Subtracting from the length, after checking the position, avoids the overflow that adding
    // the count to the position could cause.
    return positionByte_ <= length_ && length_ - positionByte_ >= byteCount;
}

void KTBitStream::advanceBits(uint64_t bitCount)
{
    // Whole bytes are added directly, so the bit position grows by at most 7 and the wrap has
    // little to do.
    positionByte_ += bitCount / 8;
    positionBit_ += int32_t(bitCount % 8);
    wrapPositionsAsNecessary();
}

uint8_t KTBitStream::readOneByteAtPosition(uint64_t position)
{
    if (position >= length_) {
        flagError();
        return 0;
    }
    return bytes_[position];
}

void KTBitStream::writeOneByte(uint8_t value, uint64_t position)
{
    if (!writable_ || position >= length_) {
        flagError();
        return;
    }
    bytes_[position] = value;
}

void KTBitStream::writebits(uint64_t value, uint32_t bitLength)
{
    // The setters can leave the bit position outside 0..7, and the shifts below need it in range.
    wrapPositionsAsNecessary();
    if (bitLength > 64) {
        flagError();
        return;
    }
    // The whole width is checked before the first piece is written, so a value that does not fit
    // leaves the buffer untouched instead of half written.
    if (!writable_ || !bitsAvailable(bitLength)) {
        flagError();
        advanceBits(bitLength);
        return;
    }
    // Writes the low `bits` (1..8) of `piece` into the current byte without crossing it.
    auto writeWithinByte = [this](uint32_t piece, uint32_t bits) {
        // At bit 3 with 2 bits to write, the shift is 3 and the mask 00011000. The other six bits
        // are taken from the old byte.
        const uint32_t shift = 8 - bits - uint32_t(positionBit_);
        const uint8_t mask = uint8_t(lowMask(bits) << shift);
        const uint8_t old = readOneByteAtPosition(positionByte_);
        writeOneByte(uint8_t((old & ~mask) | ((piece & lowMask(bits)) << shift)), positionByte_);
        advanceBits(bits);
    };
    // Writes up to 8 bits, splitting them where they cross into the next byte.
    auto writePiece = [&](uint32_t piece, uint32_t bits) {
        // Eight bits at bit 5 have room for 3, so the top 3 go into this byte and the low 5 start
        // the next one. The first write advances to bit 0 of that byte.
        const uint32_t room = 8 - uint32_t(positionBit_);
        if (bits > room) {
            writeWithinByte(piece >> (bits - room), room);
            bits -= room;
        }
        writeWithinByte(piece, bits);
    };
    // The highest bits go first. A 12-bit value writes its bits 11..4 as one piece, then its low 4
    // bits.
    while (bitLength > 8) {
        bitLength -= 8;
        writePiece(uint32_t(value >> bitLength) & 0xFFu, 8);
    }
    if (bitLength > 0)
        writePiece(uint32_t(value) & lowMask(bitLength), bitLength);
}

uint32_t KTBitStream::readbitsofLength(uint32_t bitLength)
{
    wrapPositionsAsNecessary();
    if (bitLength > 32) {
        flagError();
        return 0;
    }
    if (!bitsAvailable(bitLength)) {
        flagError();
        advanceBits(bitLength);
        return 0;
    }
    auto readWithinByte = [this](uint32_t bits) {
        const uint32_t shift = 8 - bits - uint32_t(positionBit_);
        const uint32_t piece = (uint32_t(readOneByteAtPosition(positionByte_)) >> shift) & lowMask(bits);
        advanceBits(bits);
        return piece;
    };
    auto readPiece = [&](uint32_t bits) {
        // This mirrors the split used for writing. Eight bits at bit 5 read 3 high bits, shift
        // them up by 5 and join the next 5.
        const uint32_t room = 8 - uint32_t(positionBit_);
        uint32_t piece = 0;
        if (bits > room) {
            piece = readWithinByte(room);
            bits -= room;
        }
        return (piece << bits) | readWithinByte(bits);
    };
    uint32_t value = 0;
    uint32_t remaining = bitLength;
    // Full bytes come first and the odd bits last, matching the order in which writebits stores
    // them.
    while (remaining > 8) {
        remaining -= 8;
        value = (value << 8) | readPiece(8);
    }
    if (remaining > 0)
        value = (value << remaining) | readPiece(remaining);
    return value;
}

uint32_t KTBitStream::readaheadbitsofLength(uint32_t bitLength)
{
    // The position is saved before the read can wrap it, so even an unwrapped position comes back
    // exactly. The error flag is not restored: looking past the end still marks the stream.
    const uint64_t byte = positionByte_;
    const int32_t bit = positionBit_;
    const uint32_t value = readbitsofLength(bitLength);
    positionByte_ = byte;
    positionBit_ = bit;
    return value;
}

uint64_t KTBitStream::readUInt64()
{
    // The high half needs its own statement because the operands of | may be evaluated in either
    // order, and each read moves the position.
    const uint64_t high = readbitsofLength(32);
    return (high << 32) | readbitsofLength(32);
}

uint32_t KTBitStream::readExpGolombUE()
{
    // Counts the zeros before the first 1 bit, then reads that many bits more. The bits 00101 have
    // 2 zeros and the suffix 01, giving 4 - 1 + 1 = 4.
    uint32_t leadingZeros = 0;
    while (read1bit() == 0) {
        // Past the end read1bit keeps answering 0, so the error test is what stops the loop there.
        // The limit admits 32 zeros because UINT32_MAX is coded with exactly that many.
        if (error_ || ++leadingZeros > 32) {
            flagError();
            return 0;
        }
    }
    if (leadingZeros == 0)
        return 0;
    // The sum is built in 64 bits because 32 zeros with a nonzero suffix exceed 32 bits. The check
    // below rejects those.
    const uint64_t value = (uint64_t(1) << leadingZeros) - 1 + readbitsofLength(leadingZeros);
    if (value > UINT32_MAX) {
        flagError();
        return 0;
    }
    return uint32_t(value);
}

int32_t KTBitStream::readExpGolombSE()
{
    const uint32_t code = readExpGolombUE();
    if (code == 0)
        return 0;
    // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2. Only the
    // largest code, UINT32_MAX, gives a magnitude that does not fit, 2^31.
    if (code % 2 == 1) {
        const uint64_t magnitude = (uint64_t(code) + 1) / 2;
        if (magnitude > uint64_t(INT32_MAX)) {
            flagError();
            return 0;
        }
        return int32_t(magnitude);
    }
    return -int32_t(code / 2);
}

void KTBitStream::writeExpGolombUE(uint32_t value)
{
    // Adding 1 in 64 bits keeps UINT32_MAX from wrapping to 0, for which __builtin_clzll is
    // undefined. Value 4 becomes 5, binary 101, so 2 zeros are written and then 3 bits.
    const uint64_t codePlusOne = uint64_t(value) + 1;
    const uint32_t leadingZeros = uint32_t(63 - __builtin_clzll(codePlusOne));
    writebits(0, leadingZeros);
    writebits(codePlusOne, leadingZeros + 1);
}

void KTBitStream::writeExpGolombSE(int32_t value)
{
    if (value == INT32_MIN) {
        // Its code number, 2^32, has no 32-bit ue(v) form.
        flagError();
        return;
    }
    // The inverse of the signed read: 3 is written as code 5 and -3 as code 6.
    if (value > 0)
        writeExpGolombUE(2 * uint32_t(value) - 1);
    else
        writeExpGolombUE(2 * uint32_t(-value));
}

QByteArray KTBitStream::readDataOfLength(uint32_t length)
{
    QByteArray data;
    if (!bytesAvailable(length))
        flagError();
    else
        data = QByteArray(reinterpret_cast<const char*>(bytes_ + positionByte_), qsizetype(length));
    // The advance happens after a refusal too, so the next field is still read from its expected
    // offset.
    positionByte_ += length;
    return data;
}

QString KTBitStream::readStringOfLength(uint32_t length)
{
    const QByteArray bytes = readDataOfLength(length);
    // A refused read returns fewer bytes than asked, which is how failure is told from a valid
    // empty string. Invalid UTF-8 also gives a null string but does not set the error flag.
    if (bytes.size() != qsizetype(length))
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

QString KTBitStream::readPStringOfLength(uint32_t fieldLength)
{
    if (fieldLength == 0)
        return QString();
    const uint64_t fieldStart = positionByte_;
    const QByteArray field = readDataOfLength(fieldLength);
    positionByte_ = fieldStart + fieldLength;
    if (field.size() != qsizetype(fieldLength))
        return QString();
    // In a 32-byte field a stored length of 200 is cut to 31, the bytes left after the length
    // byte.
    const uint32_t textLength = qMin<uint32_t>(uint8_t(field[0]), fieldLength - 1);
    return KTMacRomanToString(reinterpret_cast<const uint8_t*>(field.constData()) + 1, textLength);
}

void KTBitStream::writeBytes(const void* bytes, uint32_t length)
{
    if (!writable_ || !bytesAvailable(length) || (!bytes && length > 0))
        flagError();
    else if (length > 0)
        std::memcpy(bytes_ + positionByte_, bytes, length);
    positionByte_ += length;
}

void KTBitStream::writeData(const QByteArray& data)
{
    // writeBytes advances, so the start is put back even when the write was refused.
    const uint64_t start = positionByte_;
    writeBytes(data.constData(), uint32_t(data.size()));
    positionByte_ = start;
}

void KTBitStream::writeStringToPString(const QString& string)
{
    // The text is cut before conversion and the bytes again afterwards, because the length must
    // fit in one byte: 256 would be stored as 0.
    QByteArray text = KTStringToMacRoman(string.left(255));
    text.truncate(255);
    writeUInt8(uint8_t(text.size()));
    writeBytes(text.constData(), uint32_t(text.size()));
}

QString KTBitStream::description() const
{
    return QStringLiteral("bytestream (%1: %2) -- %3")
        .arg(qlonglong(positionByte_))
        .arg(positionBit_)
        .arg(bytes_ ? hexDump(bytes_, length_) : QStringLiteral("<>"));
}

void KTBitStream::logFromStartingByte(uint64_t start, uint32_t length) const
{
    QString range = QStringLiteral("<>");
    // A start past the end prints an empty range, and a length that reaches too far is cut to the
    // bytes that remain.
    if (bytes_ && start <= length_)
        range = hexDump(bytes_ + start, qMin<uint64_t>(length, length_ - start));
    KTLOG(KTLogging::Routine, "bytestream<start: %lli, length %i> insertpos(%lli: %i) -- %s", (long long)start,
          int(length), (long long)positionByte_, positionBit_, qUtf8Printable(range));
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<KTFileBitStream> KTFileBitStream::initWithFile(const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) {
        KTLOG(KTLogging::Error, "Could not open file: r%s", std::strerror(errno));
        return nullptr;
    }
    // The length is measured once, at opening, and later range checks use that value. The file is
    // left positioned at its end, which does no harm because the reads seek first.
    int64_t size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = ftello(file);
    if (size < 0) {
        KTLOG(KTLogging::Error, "Could not open file: r%s", std::strerror(errno));
        std::fclose(file);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used. From here the stream owns
    // the file and closes it in its destructor.
    return std::unique_ptr<KTFileBitStream>(new KTFileBitStream(file, uint64_t(size)));
}

KTFileBitStream::KTFileBitStream(FILE* file, uint64_t length)
    : KTBitStream(length, nullptr), fileRef_(file)
{
}

KTFileBitStream::~KTFileBitStream()
{
    std::fclose(fileRef_);
}

uint8_t KTFileBitStream::readOneByteAtPosition(uint64_t position)
{
    // Each byte read seeks to its absolute position, so peeking and repositioning need no tracking
    // of where the last read left the file.
    if (position >= bytelength() || fseeko(fileRef_, off_t(position), SEEK_SET) != 0) {
        flagError();
        return 0;
    }
    const int c = std::fgetc(fileRef_);
    if (c == EOF) {
        flagError();
        return 0;
    }
    return uint8_t(c);
}

void KTFileBitStream::writeOneByte(uint8_t, uint64_t)
{
    flagError();
}

QByteArray KTFileBitStream::readDataOfLength(uint32_t length)
{
    QByteArray data;
    if (!bytesAvailable(length) || fseeko(fileRef_, off_t(positionbyte()), SEEK_SET) != 0) {
        flagError();
    } else {
        data.resize(qsizetype(length));
        // A short read, for instance when the file has shrunk since it was opened, discards the
        // partial data so that callers comparing sizes see a failure.
        if (std::fread(data.data(), 1, length, fileRef_) != length) {
            flagError();
            data.clear();
        }
    }
    setPositionbyte(positionbyte() + length);
    return data;
}
