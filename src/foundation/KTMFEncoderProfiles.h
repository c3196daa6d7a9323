#pragma once
// How each recording codec is made with FFmpeg's encoders: which encoder, pixel layout, bit rate,
// GOP and profile a four-character codec code stands for, and the DNxHD resolution codes of the
// recorder's codec settings with the FFmpeg bit rates they become (FFmpeg picks the DNxHD
// compression id from picture size, field coding, bit depth and bit rate).

#include <QString>

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace KTMFEncoderProfiles {

struct Profile {
    const char* encoderName = nullptr;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE; // what the encoder is fed
    uint32_t preferredPixelBuffer = 0;           // the packed format decoders should deliver for it
    int64_t bitRate = 0;                         // bits per second; 0 leaves the encoder's default
    int gopSize = 0;                             // 0: every frame a key frame
    int maxBFrames = 0;
    int proresProfile = -1;                      // ProRes profile 0-4 (proxy, LT, 422, HQ, 4444)
    int proresQuantiser = 0;                     // prores_ks fixed quantiser 1-16; 0: the profile's rate
    bool closedGOP = false;
    bool globalHeader = false;                   // parameter sets in extradata (H.264)
    int width = 0;                               // coded size the encoder must be given, 0 = as asked
    int height = 0;
};

// The settings for `codec` at the given size, timing and field coding; false (with `why` set) for
// a codec we cannot encode ('icod': FFmpeg has no AIC encoder) or a size the codec does not carry
// (DNxHD at other than 720 or 1080 lines).
// `dnxCode` overrides the DNxHD resolution code otherwise taken from dnxResolutionCode.
//
// ProRes: a take without a quality of its own (`quality` -1, every take of the Format menu) uses
// FFmpeg's `prores` encoder, 5-12x faster than `prores_ks` and frame-parallel, whose data rate
// follows the profile alone. A quality the user chose (0-1023, Custom...) needs `prores_ks`, the
// only one that takes a quantiser: the take is then slower.
bool profileFor(uint32_t codec, int width, int height, int timeScale, int64_t frameDuration, bool interlaced,
                Profile* profile, QString* why, int dnxCode = -1, int quality = -1);

// The prores_ks quantiser for a quality of the compression dialog: 1 (Best) ... 16 (the least).
int proresQuantiserForQuality(int quality);

// True for the resolution codes of interlaced DNxHD (1080i).
bool isInterlacedDNxCode(int resolutionCode);

// True for 'AVdn', 'dnxH', 'dnxM' and 'dnxL'.
bool isDNxCodec(uint32_t codec);

// The resolution code of the recorder's DNxHD settings, by height, time scale, codec and field
// coding; 0 for heights other than 720 and 1080.
int dnxResolutionCode(int height, int timeScale, uint32_t codec, bool interlaced);

// The code the width/height/codec/time-scale initializer derives (it knows no field coding).
int dnxResolutionCodeWithoutFields(int height, int timeScale, uint32_t codec);

// The FFmpeg bit rate (bits per second) for a resolution code at a frame rate; 0 for code 0.
int64_t dnxBitRate(int resolutionCode, int height, double framesPerSecond);

// Frames per second of a stream, from its time scale and frame duration when both are known,
// else from the time scale alone (the codes 2500, 25000, 2997 ... the recorder's tables use).
double framesPerSecond(int timeScale, int64_t frameDuration);

} // namespace KTMFEncoderProfiles
