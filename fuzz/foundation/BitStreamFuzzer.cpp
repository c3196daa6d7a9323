// Parses arbitrary bytes the way the movie-atom layer reads a file: a stream of field reads of
// every kind, chosen by the input itself, over the input. Whatever the bytes, no read may leave the
// buffer (ASan would say so) and nothing may trap; reads past the end only set the error flag.
#include "foundation/KTBitStream.h"
#include "foundation/KTLogging.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (KTLogging::suppressLogs(true), true);
    (void)quiet;
    KTBitStream stream(data, size);
    // Each step takes its operation from the byte under a second cursor, so the input decides both
    // what is read and where.
    for (size_t step = 0; step < size && step < 4096; ++step) {
        const uint8_t op = data[step];
        switch (op % 12) {
        case 0: (void)stream.readbitsofLength(op >> 3); break;
        case 1: (void)stream.readUInt32(); break;
        case 2: (void)stream.readSInt16(); break;
        case 3: (void)stream.readExpGolombUE(); break;
        case 4: (void)stream.readExpGolombSE(); break;
        case 5: (void)stream.readDataOfLength(op); break;
        case 6: (void)stream.readStringOfLength(op >> 2); break;
        case 7: (void)stream.readPStringOfLength(op >> 2); break;
        case 8: (void)stream.readaheadbitsofLength(op >> 3); break;
        case 9: stream.setPositionbit(int32_t(op >> 4) - 8); break;
        case 10: stream.setPositionbyte(stream.positionbyte() + (op >> 4)); break;
        case 11: stream.writeUInt8(op); break; // a read-only stream refuses it
        }
    }
    return 0;
}
