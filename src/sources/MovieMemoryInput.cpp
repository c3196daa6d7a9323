/*
 * Lets FFmpeg demux a movie held in a byte array by answering its read and seek callbacks from
 * that array and one current position. The constructor builds the I/O context around the
 * callbacks; open() rewinds it and lends it to a new format context. The object must therefore
 * outlive that format context.
 */
#include "sources/MovieMemoryInput.h"

#include "foundation/KTMFFFmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QString>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kBufferSize = 32 * 1024;
}

MovieMemoryInput::MovieMemoryInput(QByteArray bytes) : m_bytes(std::move(bytes))
{
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (buffer)
        m_io = avio_alloc_context(buffer, kBufferSize, 0, this, &MovieMemoryInput::read, nullptr, &MovieMemoryInput::seek);
    if (!m_io)
        av_free(buffer);
}

MovieMemoryInput::~MovieMemoryInput()
{
    if (m_io) {
        // Freed through the context because FFmpeg may have replaced the buffer allocated in the
        // constructor.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

int MovieMemoryInput::read(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<MovieMemoryInput*>(opaque);
    const int64_t left = int64_t(self->m_bytes.size()) - self->m_position;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, self->m_bytes.constData() + self->m_position, size_t(count));
    self->m_position += count;
    return count;
}

int64_t MovieMemoryInput::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<MovieMemoryInput*>(opaque);
    const int64_t size = self->m_bytes.size();
    // AVSEEK_FORCE is only a hint and is masked off. AVSEEK_SIZE asks for the length and leaves
    // the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->m_position; break;
    case SEEK_END: offset += size; break;
    default: return AVERROR(EINVAL);
    }
    // Seeking exactly to the end is allowed; the next read then reports the end of the file.
    if (offset < 0 || offset > size)
        return AVERROR(EINVAL);
    self->m_position = offset;
    return offset;
}

QString MovieMemoryInput::open(AVFormatContext** format)
{
    if (!m_io)
        return QString::fromStdString(ffErrorString(AVERROR(ENOMEM)));
    m_position = 0;
    avio_seek(m_io, 0, SEEK_SET);
    *format = avformat_alloc_context();
    if (!*format)
        return QString::fromStdString(ffErrorString(AVERROR(ENOMEM)));
    (*format)->pb = m_io;
    (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
    int error = avformat_open_input(format, nullptr, nullptr, nullptr); // frees *format on failure
    if (error >= 0)
        error = avformat_find_stream_info(*format, nullptr);
    // When only the stream search failed, the format context is still open and has to be closed
    // here.
    if (error < 0) {
        if (*format)
            avformat_close_input(format);
        *format = nullptr;
        return QString::fromStdString(ffErrorString(error));
    }
    return {};
}
