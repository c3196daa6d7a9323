#pragma once
// The image description of a coded video stream: the 86-byte record a movie file's sample
// description starts with, plus the codec-specific extensions (encoded size, clean aperture,
// pixel aspect, colour and field information).
//
// Values are held in host order. serializedRecord() gives the 86 bytes big-endian as a movie file
// stores them; writing the extensions as atoms is the movie writer's business.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

struct KTMFCleanAperture {
    // Width, height, horizontal and vertical offset, each a numerator / denominator pair.
    int32_t widthN = 0, widthD = 1;
    int32_t heightN = 0, heightD = 1;
    int32_t horizOffN = 0, horizOffD = 1;
    int32_t vertOffN = 0, vertOffD = 1;
    bool operator==(const KTMFCleanAperture&) const = default;
};

struct KTMFPixelAspect {
    int32_t hSpacing = 1;
    int32_t vSpacing = 1;
    bool operator==(const KTMFPixelAspect&) const = default;
};

// 'nclc' colour parameters: primaries, transfer function and matrix.
struct KTMFColorParameters {
    uint32_t colorParamType = 0x6e636c63; // 'nclc'
    uint16_t primaries = 0;
    uint16_t transferFunction = 0;
    uint16_t matrix = 0;
    bool operator==(const KTMFColorParameters&) const = default;
};

// Field count and detail: {2, 9} two fields, first line in the earlier field; {1, 0} progressive.
struct KTMFFieldInfo {
    uint8_t fieldCount = 1;
    uint8_t fieldOrdering = 0;
    bool operator==(const KTMFFieldInfo&) const = default;
};

struct KTMFImageDescription {
    using Ptr = std::shared_ptr<KTMFImageDescription>;
    static constexpr int32_t kRecordSize = 86;

    int32_t idSize = kRecordSize;
    uint32_t cType = 0;
    int32_t resvd1 = 0;
    int16_t resvd2 = 0;
    int16_t dataRefIndex = 0;
    int16_t version = 1;
    int16_t revisionLevel = 1;
    uint32_t vendor = 0;
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 512; // normal quality
    int16_t width = 0;
    int16_t height = 0;
    int32_t hRes = 0x00480000; // 72 dpi, 16.16 fixed point
    int32_t vRes = 0x00480000;
    int32_t dataSize = 0;
    int16_t frameCount = 1;
    std::array<uint8_t, 32> name{}; // Pascal string: length byte, then characters
    int16_t depth = 24;
    int16_t clutID = -1;

    // Extensions ('encw', 'ench', 'clap', 'pasp', 'nclc', 'fiel'); absent until set.
    std::optional<int32_t> encodedWidth;
    std::optional<int32_t> encodedHeight;
    std::optional<KTMFCleanAperture> cleanAperture;
    std::optional<KTMFPixelAspect> pixelAspect;
    std::optional<KTMFColorParameters> colorParameters;
    std::optional<KTMFFieldInfo> fieldInfo;

    // The 86-byte record, big-endian (extensions not included).
    QByteArray serializedRecord() const;
};
