#pragma once
// Bytes in memory read by libavformat through a custom I/O context: the anchors that time FFmpeg's
// own demuxers on the same bytes our parsers read.

#include <QByteArray>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvane::bench {

struct MemoryAvioReader {
    const QByteArray* bytes;
    qsizetype at = 0;

    // The read callback for avio_alloc_context, with this reader as its opaque pointer.
    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<MemoryAvioReader*>(opaque);
        const qsizetype left = self->bytes->size() - self->at;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qsizetype>(left, size));
        std::memcpy(buffer, self->bytes->constData() + self->at, size_t(n));
        self->at += n;
        return n;
    }
};

} // namespace orvane::bench
