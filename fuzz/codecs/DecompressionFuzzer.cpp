// Random coded frames for every codec family the decompression session decodes, and random packets
// for the audio converter's decoders: a corrupt or truncated frame must cost that frame (a log line,
// no picture), never a crash or a read outside the frame.
//
// Input: byte 0 picks the codec, then frames follow, each a 2-byte big-endian length and its bytes
// (a length running past the end takes what is left).

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFAudioConverter.h"
#include "foundation/KTMFDecompressionSession.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The size and codec announced to the session. They stay fixed while the frame bytes vary, so the
// two may disagree.
struct Target {
    uint32_t codec;
    int width, height;
    bool interFrame;
};

// The order matters: the input's first byte indexes this table and then kAudio, so inserting an
// entry changes which codec existing inputs reach.
constexpr Target kVideo[] = {
    {FourCC("dvc "), 720, 480, false},  {FourCC("dvcp"), 720, 576, false}, {FourCC("dv5n"), 720, 480, false},
    {FourCC("dvh5"), 1440, 1080, false}, {FourCC("hdv2"), 1440, 1080, true}, {FourCC("m2v1"), 720, 480, true},
    {FourCC("xdvb"), 1920, 1080, true},  {FourCC("avc1"), 640, 360, true},  {FourCC("apch"), 1280, 720, false},
    {FourCC("AVdn"), 1280, 720, false},  {FourCC("icod"), 1280, 720, false}, {FourCC("v210"), 96, 16, false},
    {FourCC("r210"), 70, 16, false},     {FourCC("R10k"), 64, 16, false},   {FourCC("v408"), 64, 16, false},
    {FourCC("yuvs"), 64, 16, false},
};
constexpr uint32_t kAudio[] = {kAudioFormatMPEGLayer2, kAudioFormatAC3, FourCC("mpeg"), kAudioFormatMPEGLayer3};

// Calls each(pointer, length) for up to 32 frames. A zero length is passed on as an empty frame,
// and a single byte left at the end is ignored.
template <typename Each>
void splitFrames(const uint8_t* data, size_t size, Each each)
{
    size_t pos = 0;
    for (int frames = 0; pos + 2 <= size && frames < 32; ++frames) {
        // The loop condition keeps size - pos - 2 from wrapping below zero. With length bytes 01
        // 00 and 10 bytes left, 256 is cut to 10 and the loop then ends.
        const size_t length = std::min<size_t>(size_t(data[pos]) << 8 | data[pos + 1], size - pos - 2);
        each(data + pos + 2, length);
        pos += 2 + length;
    }
}

// One session takes all frames of an input, so whatever state a broken frame leaves behind meets
// the next one.
void fuzzVideo(const Target& target, const uint8_t* data, size_t size)
{
    auto session = KTMFDecompressionSession::create();
    auto image = std::make_shared<KTMFImageDescription>();
    image->cType = target.codec;
    image->width = int16_t(target.width);
    image->height = int16_t(target.height);
    session->setupWithDescriptionHandle(image, target.width, target.height, 30000, FourCC("2vuy"));
    splitFrames(data, size, [&](const uint8_t* frame, size_t length) {
        auto info = std::make_shared<KTMFVideoDescription>();
        info->setCodec(target.codec);
        info->setWidth(target.width);
        info->setHeight(target.height);
        info->setFrameDuration(1001);
        info->setIsInterframeCompression(target.interFrame);
        // Set even for the inter-frame codecs, whatever the bytes hold.
        info->setIsIFrame(true);
        session->newSample(KTMFVideoSampleData::initWithPtr(frame, uint32_t(length), true), 0, info);
    });
    // Flushed before destroy, while the session can still deal with frames it may be holding.
    session->flushFrames();
    session->destroy();
}

void fuzzAudio(uint32_t format, const uint8_t* data, size_t size)
{
    KTMFAudioConverter converter;
    AudioStreamBasicDescription source;
    source.mSampleRate = 48000;
    source.mFormatID = format;
    // An AC-3 frame carries 1536 samples per channel; the other formats here are given 1152.
    source.mFramesPerPacket = format == kAudioFormatAC3 ? 1536 : 1152;
    source.mChannelsPerFrame = 2;
    splitFrames(data, size, [&](const uint8_t* packet, size_t length) {
        // The buffer list needs a writable pointer, and the input is const. The copy must outlive
        // the convertAudio call, which reads through mData.
        QByteArray bytes(reinterpret_cast<const char*>(packet), qsizetype(length));
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = 2;
        list.mBuffers[0].mDataByteSize = uint32_t(bytes.size());
        list.mBuffers[0].mData = bytes.data();
        converter.convertAudio(list, source, nullptr);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        KTLogging::suppressLogs(true);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const size_t videoTargets = sizeof kVideo / sizeof kVideo[0];
    // The table sizes are 16 and 4, so a first byte of 37 gives 37 % 20 = 17, which is past the
    // video entries and selects kAudio[1], AC-3.
    const size_t pick = data[0] % (videoTargets + sizeof kAudio / sizeof kAudio[0]);
    if (pick < videoTargets)
        fuzzVideo(kVideo[pick], data + 1, size - 1);
    else
        fuzzAudio(kAudio[pick - videoTargets], data + 1, size - 1);
    return 0;
}
