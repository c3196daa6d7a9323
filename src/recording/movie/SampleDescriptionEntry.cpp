/*
 * Supplies the opening bytes of a sample description entry and the final check that turns a filled
 * stream into its byte array.
 */
#include "recording/movie/SampleDescriptionEntry.h"

#include "foundation/KTLogging.h"

namespace SampleDescriptionEntry {

void writeCommonStart(KTBitStream& stream, uint32_t entryLength, uint32_t dataFormat)
{
    stream.writeUInt32(entryLength);
    stream.writeUInt32(dataFormat);
    for (int i = 0; i < 6; ++i)
        stream.writeUInt8(0);
    stream.writeUInt16(1);
}

QByteArray finishedEntry(const KTBitStream& stream)
{
    if (stream.hasError() || stream.positionbyte() != stream.bytelength()) {
        KTLOG(KTLogging::Error, "sample description entry wrote %llu of %llu bytes",
              (unsigned long long)stream.positionbyte(), (unsigned long long)stream.bytelength());
        return {};
    }
    // Copies the bytes, so the result stays valid after the stream is gone.
    return QByteArray(reinterpret_cast<const char*>(stream.constByteStream()), qsizetype(stream.bytelength()));
}

} // namespace SampleDescriptionEntry
