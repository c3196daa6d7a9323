#pragma once
// What the bytes of one video frame are and when they belong: picture format (coded and display
// size, pixel format or codec, aspect, colour matrix, field order, row bytes), timing (time scale,
// durations, rate codes, frame number, sync time, stamps), coding flags, the source timecode, the
// source the frame came from, and extra codec data. Every frame travels with one.
//
// Copies are lossy on purpose: copy() carries format, timing and coding fields, the same timecode
// object and a copy of the metadata, but not the display size, source, extra data, parameter sets,
// image description or the stored-only fields. The C++ copy constructor is deleted so that nobody
// gets a full copy by accident.
//
// A description is filled on one thread and only read once handed on; it takes no locks except
// around building its image description on first request.

#include "foundation/KTMFImageDescription.h"
#include "foundation/KTMFMediaDescriptionProtcol.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

class VideoSource; // identity only; never called or owned from here

class KTMFVideoDescription final : public KTMFMediaDescriptionProtcol {
public:
    using Ptr = std::shared_ptr<KTMFVideoDescription>;

    // Colour matrix codes.
    static constexpr int32_t ColorSpaceUnknown = 0;
    static constexpr int32_t ColorSpaceRec601 = 1;
    static constexpr int32_t ColorSpaceRec709 = 2;
    // Display aspect codes (shared with the frame-format table).
    static constexpr int32_t AspectOther = 0;
    static constexpr int32_t Aspect4x3 = 1;
    static constexpr int32_t Aspect16x9 = 2;
    // Field order codes.
    static constexpr int32_t UpperFieldFirst = 0;
    static constexpr int32_t LowerFieldFirst = 1;
    static constexpr int32_t Progressive = 3;
    static constexpr int32_t ProgressiveSegmentedFrame = 4;
    // Sample flags read across the system.
    static constexpr uint32_t SampleFlagPartialSync = 0x10000;
    static constexpr uint32_t SampleFlagDroppable = 0x8000000;

    // Every field zero, empty or false.
    KTMFVideoDescription() = default;
    KTMFVideoDescription(const KTMFVideoDescription&) = delete;
    KTMFVideoDescription& operator=(const KTMFVideoDescription&) = delete;

    // --- picture format
    int32_t colorSpace() const { return m_colorSpace; }
    void setColorSpace(int32_t value) { m_colorSpace = value; }
    int32_t displayAspectRatio() const { return m_displayAspectRatio; }
    void setDisplayAspectRatio(int32_t value) { m_displayAspectRatio = value; }
    float customAspectRatioValue() const { return m_customAspectRatioValue; }
    void setCustomAspectRatioValue(float value) { m_customAspectRatioValue = value; }
    int32_t width() const { return m_width; }
    void setWidth(int32_t value) { m_width = value; }
    int32_t height() const { return m_height; }
    void setHeight(int32_t value) { m_height = value; }
    // Pixel format of uncompressed frames ('2vuy', 'v210', 'BGRA') or codec of coded ones.
    uint32_t codec() const { return m_codec; }
    void setCodec(uint32_t value) { m_codec = value; }
    // The coded size when the stored display size is 0 or negative.
    int32_t displayWidth() const { return m_displayWidth > 0 ? m_displayWidth : m_width; }
    void setDisplayWidth(int32_t value) { m_displayWidth = value; }
    int32_t displayHeight() const { return m_displayHeight > 0 ? m_displayHeight : m_height; }
    void setDisplayHeight(int32_t value) { m_displayHeight = value; }
    int32_t interlacingStyle() const { return m_interlacingStyle; }
    void setInterlacingStyle(int32_t value) { m_interlacingStyle = value; }
    int32_t rowBytes() const { return m_rowBytes; }
    void setRowBytes(int32_t value) { m_rowBytes = value; }
    // Frame-format code ('1910' = 1920 x 1080, ...), 0 = unknown.
    int32_t frameFormat() const { return m_frameFormat; }
    void setFrameFormat(int32_t value) { m_frameFormat = value; }

    // --- timing
    int32_t timeScale() const { return m_timeScale; }
    void setTimeScale(int32_t value) { m_timeScale = value; }
    int64_t frameDuration() const override { return m_frameDuration; }
    void setFrameDuration(int64_t value) override { m_frameDuration = value; }
    bool duplicateFrame() const { return m_duplicateFrame; }
    void setDuplicateFrame(bool value) { m_duplicateFrame = value; }
    float framerate() const { return m_framerate; }
    void setFramerate(float value) { m_framerate = value; }
    int32_t secondaryTimeScale() const { return m_secondaryTimeScale; }
    void setSecondaryTimeScale(int32_t value) { m_secondaryTimeScale = value; }
    int64_t secondaryFrameDuration() const { return m_secondaryFrameDuration; }
    void setSecondaryFrameDuration(int64_t value) { m_secondaryFrameDuration = value; }
    bool isFrameDoubled() const { return m_isFrameDoubled; }
    void setIsFrameDoubled(bool value) { m_isFrameDoubled = value; }
    uint64_t frameNumber() const { return m_frameNumber; }
    void setFrameNumber(uint64_t value) { m_frameNumber = value; }
    uint64_t syncTime() const override { return m_syncTime; }
    void setSyncTime(uint64_t value) override { m_syncTime = value; }
    int64_t displayOffsetTime() const override { return m_displayOffsetTime; }
    void setDisplayOffsetTime(int64_t value) override { m_displayOffsetTime = value; }
    int64_t pts() const { return m_pts; }
    void setPts(int64_t value) { m_pts = value; }
    int64_t dts() const { return m_dts; }
    void setDts(int64_t value) { m_dts = value; }
    // Frame-rate code ('f60i', 'f25p', ...), 0 = unknown.
    int32_t videoFrameRate() const { return m_videoFrameRate; }
    void setVideoFrameRate(int32_t value) { m_videoFrameRate = value; }

    // --- coding
    bool isInterframeCompression() const { return m_isInterframeCompression; }
    void setIsInterframeCompression(bool value) { m_isInterframeCompression = value; }
    uint32_t sampleFlags() const { return m_sampleFlags; }
    void setSampleFlags(uint32_t value) { m_sampleFlags = value; }
    bool isIFrame() const { return m_isIFrame; }
    void setIsIFrame(bool value) { m_isIFrame = value; }

    // --- attachments
    // Shared, not copied: several descriptions may hold the same timecode.
    KTMFTimeCodeDescription::Ptr timecode() const override { return m_timecode; }
    void setTimecode(KTMFTimeCodeDescription::Ptr value) override { m_timecode = std::move(value); }
    // Not owned: the source outlives its frames' use of this pointer, which is for identity only.
    VideoSource* source() const { return m_source; }
    void setSource(VideoSource* value) { m_source = value; }
    // Extra codec data (the DNxHD path stores a map with "AVIDid"); held by value.
    const QVariant& extraData() const { return m_extraData; }
    void setExtraData(const QVariant& value) { m_extraData = value; }
    // H.264 parameter sets, read by the movie writer's sample description.
    const QList<QByteArray>& ppsArray() const { return m_ppsArray; }
    void setPPSArray(const QList<QByteArray>& value) { m_ppsArray = value; }
    const QList<QByteArray>& spsArray() const { return m_spsArray; }
    void setSPSArray(const QList<QByteArray>& value) { m_spsArray = value; }
    const QVariantMap& metadataDictionary() const { return m_metadataDictionary; }
    void setMetadataDictionary(const QVariantMap& value) { m_metadataDictionary = value; }
    void addMetadataEntry(const QVariant& value, const QString& key) { m_metadataDictionary.insert(key, value); }

    // The held image description, or one built from codec, width and height on the first request
    // and kept from then on (later changes of those fields do not reach it). One set from outside
    // is returned as set.
    KTMFImageDescription::Ptr imageDescriptionH() const;
    void setImageDescriptionH(KTMFImageDescription::Ptr value);

    // --- derived
    // Field order codes 0, 1 and 2 (taken as unsigned, so negative codes are not interlaced).
    bool isInterlaced() const { return uint32_t(m_interlacingStyle) < 3; }
    QSizeF frameSize() const { return QSizeF(float(m_width), float(m_height)); }
    // 10 for the 10-bit pixel formats 'R10k', 'r210', 'v210'; 8 otherwise.
    int getBitDepthOfSinglePixelChannel() const;
    // Same width, height, codec, display aspect and colour space; nothing else takes part.
    bool isEqualVideoFormat(const KTMFVideoDescription& other) const;
    // No description (the first frame of a source) is never the same format.
    bool isEqualVideoFormat(const KTMFVideoDescription* other) const { return other && isEqualVideoFormat(*other); }

    // --- codecs and frame formats (constant tables; callable from any thread)
    // Families end in '*': 'ap**', 'dv**', 'dv5*', 'dvh*', 'hdv*', 'mp2*', 'mx**', 'xd5*', 'xde*',
    // 'xdh*', 'yuv*'.
    static bool isCodecFamily(uint32_t code);
    static bool isCodecType(uint32_t code) { return !isCodecFamily(code); }
    // A codec-table row has this family and this codec.
    static bool isCodec(uint32_t codec, int32_t family);
    // The concrete codec of a family for a frame format and rate, 0 when none. Tries an exact row
    // first; with allowResize also rows of the same size class, then rows of the rate alone, then
    // rows of the rate or of any rate. Each fallback writes which one matched to the log.
    static int32_t chooseFourCCforCodecFamily(int32_t family, int32_t frameFormat, int32_t frameRate,
                                              bool allowResize);
    // The frame format a codec will carry for a source frame format, 0 when the codec is unknown.
    static int32_t frameFormatForVideoCodec(int32_t codec, int32_t sourceFrameFormat);
    // The frame format of the codec's first row.
    static int32_t frameFormatForVideoCodec(int32_t codec);
    // The frame-rate code of the codec's first row, 0 when none.
    static int32_t videoFrameRateForVideoCodec(int32_t codec);
    // Sizes of a frame format; -1 for a code without a size.
    static int32_t getEncodedWidthForFrameFormat(int32_t frameFormat);
    static int32_t getEncodedHeightForFrameFormat(int32_t frameFormat);
    static int32_t getDisplayWidthForFrameFormat(int32_t frameFormat);
    static int32_t getDisplayHeightForFrameFormat(int32_t frameFormat);
    // Aspect code of a frame format (1 = 4:3, 2 = 16:9), 0 when other or unknown.
    static int32_t getAspectRatioForFrameFormat(int32_t frameFormat);
    // Menu name of a frame format, "Unknown" when it has none.
    static QString getDisplayNameForFrameFormat(int32_t frameFormat);
    // The frame format of a coded and displayed size; 'f43 ' or 'f169' for other 4:3 or 16:9
    // pictures, 0 when nothing fits. The 4:3 and 16:9 tests come first, so a 3840 x 2160
    // picture shown square is 'f169'.
    static int32_t getFrameFormatForWidth(int32_t width, int32_t height, int32_t displayWidth,
                                          int32_t displayHeight);
    // Frames per second of a frame-rate code as the exporters read it ('f60i' and unknown codes
    // are 29.97).
    static double framesPerSecondForVideoFrameRate(int32_t frameRate);
    // Human name of a codec, " " when the system knows none.
    static QString codecNameAsStringForFourCC(uint32_t codec);
    QString codecNameAsString() const { return codecNameAsStringForFourCC(m_codec); }

    // Adds the codec's extensions (encoded size, clean aperture, pixel aspect, colour and field
    // information) to an image description, from this description's width, height and field
    // order. Codecs without extensions leave it untouched. Answers 0 (the status of the
    // property calls, which cannot fail on our own record).
    int32_t addImageDescriptionProperties(KTMFImageDescription& imageDescription, uint32_t codec) const;
    // Clean aperture and pixel aspect (horizontal x vertical spacing) as the movie writer stores
    // them, from codec, width, height and, for DV, the frame format.
    QSizeF getCleanAperatureSize() const;
    QSizeF getPixelAspectSize() const;

    // The lossy copy described above.
    Ptr copy() const;
    std::shared_ptr<KTMFMediaDescriptionProtcol> copyDescription() const override { return copy(); }

private:
    int32_t m_colorSpace = 0;
    int32_t m_displayAspectRatio = 0;
    float m_customAspectRatioValue = 0.0f;
    mutable std::mutex m_imageDescriptionMutex;
    mutable KTMFImageDescription::Ptr m_imageDescription;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_codec = 0;
    int32_t m_displayHeight = 0;
    int32_t m_displayWidth = 0;
    KTMFTimeCodeDescription::Ptr m_timecode;
    int32_t m_timeScale = 0;
    int64_t m_frameDuration = 0;
    bool m_duplicateFrame = false;
    float m_framerate = 0.0f;
    int32_t m_secondaryTimeScale = 0;
    int64_t m_secondaryFrameDuration = 0;
    bool m_isFrameDoubled = false;
    int32_t m_interlacingStyle = 0;
    uint64_t m_frameNumber = 0;
    uint64_t m_syncTime = 0;
    bool m_isInterframeCompression = false;
    uint32_t m_sampleFlags = 0;
    int64_t m_displayOffsetTime = 0;
    bool m_isIFrame = false;
    int64_t m_pts = 0;
    int64_t m_dts = 0;
    VideoSource* m_source = nullptr;
    int32_t m_frameFormat = 0;
    int32_t m_videoFrameRate = 0;
    QList<QByteArray> m_ppsArray;
    QList<QByteArray> m_spsArray;
    int32_t m_rowBytes = 0;
    QVariant m_extraData;
    QVariantMap m_metadataDictionary;
};
