#pragma once
// The video formats whose encoded frames all have one size in bytes. A known size lets the movie
// writer reserve file space and sample tables for a whole preset recording ahead of time; a format
// not in the table is recorded all the same, only without that reservation.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <vector>

class VideoFrameChunking {
public:
    // The fixed table, in order.
    VideoFrameChunking();

    void addFormat(const QString& format, uint32_t codec, int width, int height, long timescale, int framesize);
    // The frame size of the first entry with this codec and size whose time scale is this one or
    // any (-1); 0 when none matches.
    int getFrameSizeForCodec(uint32_t codec, int width, int height, long timescale) const;
    // The same, but only for codecs whose every frame truly has that size (uncompressed, DV, IMX,
    // DNxHD): ProRes and AIC frames vary around their table size and can outgrow a reserved slot,
    // so they get 0 and are recorded without a reservation.
    int getConstantFrameSizeForCodec(uint32_t codec, int width, int height, long timescale) const;
    static bool framesAreConstantSize(uint32_t codec);
    // Each entry as a dictionary of "format", "codec", "width", "height", "timescale", "framesize".
    QVariantList formatArray() const;

    static constexpr long AnyTimeScale = -1;

private:
    struct Entry {
        QString format;
        uint32_t codec;
        int width;
        int height;
        long timescale;
        int framesize;
    };
    std::vector<Entry> m_entries;
};
