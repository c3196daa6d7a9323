#pragma once
// Big-endian reading and writing of values of any bit width at a (byte, bit) position in a fixed
// byte buffer. The movie-atom layer builds and parses every atom and sample description with it.
//
// Bit order: every multi-bit value goes most significant bit first from the current bit of the
// current byte, so a 16- or 32-bit value at a byte boundary is in network byte order. Bit 0 of a
// byte is its most significant bit.
//
// The stream parses files from disk, so it never touches memory outside its buffer: a read that
// would reach past the end answers 0 (or an empty result) and a write that would reach past the
// end is dropped. Either sets the sticky error flag, which callers check once after a whole atom
// instead of after every field. The position still advances as if the operation had succeeded, so
// field offsets stay where a parser expects them.
//
// One thread at a time; no locks.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

class KTBitStream {
public:
    // A writable stream over the caller's bytes, which it never frees.
    KTBitStream(uint8_t* bytes, uint64_t length);
    // A read-only stream over the caller's bytes; every write is refused and flags the error.
    KTBitStream(const uint8_t* bytes, uint64_t length);
    // A stream over a new zero-filled buffer of `length` bytes that it owns.
    explicit KTBitStream(uint64_t length);
    virtual ~KTBitStream();

    KTBitStream(const KTBitStream&) = delete;
    KTBitStream& operator=(const KTBitStream&) = delete;

    // The buffer (nullptr for a read-only stream's writable view), its length, and buffer + byte
    // position (nullptr when the position is outside the buffer).
    uint8_t* getByteStream() { return writable_ ? bytes_ : nullptr; }
    const uint8_t* constByteStream() const { return bytes_; }
    uint64_t bytelength() const { return length_; }
    const uint8_t* getPointerToCurrentByte() const;

    // Sticky: set by the first out-of-range or malformed access, cleared only by clearError().
    bool hasError() const { return error_; }
    void clearError() { error_ = false; }

    // Position. The setters do not wrap; setPositionByte(byte, bit) sets both and wraps.
    uint64_t positionbyte() const { return positionByte_; }
    void setPositionbyte(uint64_t byte) { positionByte_ = byte; }
    int32_t positionbit() const { return positionBit_; }
    void setPositionbit(int32_t bit) { positionBit_ = bit; }
    void setPositionByte(uint64_t byte, uint8_t bit);
    // Brings the bit position into 0..7 by moving whole bytes.
    void wrapPositionsAsNecessary();

    // Bit-level access, most significant bit first. writebits writes the low n (<= 64) bits of the
    // value and keeps the buffer's other bits; readbitsofLength reads n (<= 32) bits.
    void writebits(uint64_t value, uint32_t bitLength);
    uint32_t readbitsofLength(uint32_t bitLength);
    // The same value as readbitsofLength, leaving the position where it was.
    uint32_t readaheadbitsofLength(uint32_t bitLength);
    void write1bit(uint32_t bit) { writebits(bit & 1u, 1); }
    uint32_t read1bit() { return readbitsofLength(1); }

    void writeChar(int8_t value) { writebits(uint8_t(value), 8); }
    void writeUInt8(uint8_t value) { writebits(value, 8); }
    void writeUInt16(uint16_t value) { writebits(value, 16); }
    void writeUInt32(uint32_t value) { writebits(value, 32); }
    void writeSInt16(int16_t value) { writebits(uint16_t(value), 16); }
    void writeSInt32(int32_t value) { writebits(uint32_t(value), 32); }
    void writeUInt64(uint64_t value) { writebits(value, 64); }
    uint8_t readUInt8() { return uint8_t(readbitsofLength(8)); }
    uint16_t readUInt16() { return uint16_t(readbitsofLength(16)); }
    uint32_t readUInt32() { return readbitsofLength(32); }
    int16_t readSInt16() { return int16_t(uint16_t(readbitsofLength(16))); }
    int32_t readSInt32() { return int32_t(readbitsofLength(32)); }
    uint64_t readUInt64();

    // Unsigned and signed Exp-Golomb codes as H.264 defines them. A code with more than 31 leading
    // zeros cannot be a 32-bit value: it reads as 0 and flags the error.
    uint32_t readExpGolombUE();
    int32_t readExpGolombSE();
    void writeExpGolombUE(uint32_t value);
    void writeExpGolombSE(int32_t value);

    // One byte at an absolute byte position, without moving. Out of range: 0 / dropped, flagged.
    virtual uint8_t readOneByteAtPosition(uint64_t position);
    virtual void writeOneByte(uint8_t value, uint64_t position);

    // Byte-level access from the current byte; the bit position is ignored.
    // A copy of n bytes (empty when they are not all inside the buffer); advances n bytes.
    virtual QByteArray readDataOfLength(uint32_t length);
    // n bytes as UTF-8; a null QString when they are not valid UTF-8 or not inside the buffer.
    QString readStringOfLength(uint32_t length);
    // A length byte L and L bytes of Mac OS Roman text inside a field of n bytes; the position always
    // ends n bytes further on. L is cut to the field (n - 1), so a corrupt length never reads the
    // bytes of the next field.
    QString readPStringOfLength(uint32_t fieldLength);
    // Copy n bytes to the current byte and advance n bytes.
    void writeChar(const void* bytes, uint32_t length) { writeBytes(bytes, length); }
    void writeBytes(const void* bytes, uint32_t length);
    // Copies the bytes to the current byte and does not move the position.
    void writeData(const QByteArray& data);
    // A length byte and the characters in Mac OS Roman. Longer than 255 characters is cut to 255;
    // a character Mac OS Roman cannot hold is written as '?' (and does not flag the error).
    void writeStringToPString(const QString& string);

    // Diagnostics.
    QString description() const;
    void logFromStartingByte(uint64_t start, uint32_t length) const;

protected:
    // For subclasses that bring their own storage (the file stream).
    KTBitStream(uint64_t length, std::nullptr_t);
    void flagError() { error_ = true; }
    // True when n more bits fit from the current position.
    bool bitsAvailable(uint64_t bitCount) const;
    bool bytesAvailable(uint64_t byteCount) const;

private:
    void advanceBits(uint64_t bitCount);

    uint8_t* bytes_ = nullptr;
    uint64_t length_ = 0;
    uint64_t positionByte_ = 0;
    int32_t positionBit_ = 0;
    bool freeOnRelease_ = false;
    bool writable_ = true;
    bool error_ = false;
};

// A read-only stream over a file: bytes come from the file at their absolute position; writes do
// nothing (and flag the error, since a caller that writes has a bug).
class KTFileBitStream : public KTBitStream {
public:
    // Opens the file for reading. nullptr (and the log line "Could not open file: r%s") on failure.
    static std::unique_ptr<KTFileBitStream> initWithFile(const QString& path);
    ~KTFileBitStream() override;

    uint8_t readOneByteAtPosition(uint64_t position) override;
    void writeOneByte(uint8_t value, uint64_t position) override;
    QByteArray readDataOfLength(uint32_t length) override;

private:
    KTFileBitStream(FILE* file, uint64_t length);
    FILE* fileRef_ = nullptr;
};
