/*
 * Feeds the converter packets encoded on the spot and checks the PCM it hands to its delegate.
 * encodeSine makes packets of a known tone, compressedFormat and bufferListOf wrap them in the
 * descriptions convertAudio takes, and a Collector copies what comes out so that sizes, formats
 * and samples can be examined. The delegate is set before the first conversion, and results are
 * read straight after convertAudio, so output has to arrive before that call returns. One test
 * changes a shared user default and sets it to 3 once its conversion is done.
 */
#include "foundation/FourCC.h"
#include "foundation/KTMFAudioConverter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Converted {
    std::vector<uint8_t> bytes;
    AudioStreamBasicDescription format;
    KTMFAudioDescription::Ptr metaData;
};

// Copies the samples during the callback, so a result stays readable whatever the converter later
// does with its output buffer. Only buffer 0 is read, which is enough for interleaved output,
// where both channels share one buffer.
struct Collector : KTMFAudioConverterDelegate {
    void convertedAudioOutput(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                              const KTMFAudioDescription::Ptr& metaData) override
    {
        const auto* data = static_cast<const uint8_t*>(buffers.mBuffers[0].mData);
        out.push_back({std::vector<uint8_t>(data, data + buffers.mBuffers[0].mDataByteSize), asbd, metaData});
    }
    std::vector<Converted> out;
};

// Packets of a 1 kHz sine at half scale, stereo, encoded at test time.
std::vector<QByteArray> encodeSine(const char* encoderName, int sampleRate, int64_t bitRate, int packets,
                                   int* frameSize)
{
    std::vector<QByteArray> result;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    KTMFCodecContextPtr c(avcodec_alloc_context3(codec));
    c->sample_rate = sampleRate;
    c->bit_rate = bitRate;
    // Takes the first sample format the encoder lists; the fill loop below handles interleaved
    // 16-bit and planar float.
    c->sample_fmt = codec->sample_fmts[0];
    av_channel_layout_default(&c->ch_layout, 2);
    // An encoder that will not open gives an empty vector and leaves frameSize untouched, so
    // callers check the packet count or frame size before relying on the result.
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return result;
    *frameSize = c->frame_size;
    KTMFFramePtr frame(av_frame_alloc());
    frame->format = c->sample_fmt;
    frame->nb_samples = c->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    KTMFPacketPtr packet(av_packet_alloc());
    // Counts samples across all frames, which keeps the phase of the sine continuous from one
    // packet to the next.
    int64_t t = 0;
    const auto drain = [&] {
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
            result.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet.get());
        }
    };
    // The encoder is not flushed with a null frame, so two extra frames go in to push out packets
    // it may still be holding back.
    for (int p = 0; p < packets + 2; ++p) {
        // The encoder may still hold a reference to the samples of the previous frame; this call
        // then gives the frame a new buffer instead of letting the loop overwrite them.
        av_frame_make_writable(frame.get());
        for (int i = 0; i < c->frame_size; ++i, ++t) {
            const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * double(t) / sampleRate);
            for (int ch = 0; ch < 2; ++ch) {
                if (c->sample_fmt == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t*>(frame->data[0])[2 * i + ch] = int16_t(v * 32767);
                else
                    reinterpret_cast<float*>(frame->data[ch])[i] = float(v);
            }
        }
        frame->pts = t;
        avcodec_send_frame(c.get(), frame.get());
        drain();
    }
    // Drops the surplus from the extra frames. The minimum keeps resize from padding a short
    // result with empty packets, so a shortage stays visible in the size.
    result.resize(std::min<size_t>(result.size(), size_t(packets)));
    return result;
}

// The list borrows the bytes without copying them, so the array must outlive its use. A temporary
// array passed within the convertAudio call itself lives long enough.
AudioBufferList bufferListOf(const QByteArray& bytes, uint32_t channels)
{
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = channels;
    list.mBuffers[0].mDataByteSize = uint32_t(bytes.size());
    list.mBuffers[0].mData = const_cast<char*>(bytes.constData());
    return list;
}

// Describes stereo input. A bytesPerPacket of 0 means the packets have no fixed size, as in the
// AC-3 test.
AudioStreamBasicDescription compressedFormat(uint32_t format, double rate, uint32_t bytesPerPacket, uint32_t frames)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = format;
    f.mBytesPerPacket = bytesPerPacket;
    f.mFramesPerPacket = frames;
    f.mChannelsPerFrame = 2;
    return f;
}

// Reads a little-endian 24-bit sample. The three bytes go into the top of a 32-bit word, and the
// signed shift back by 8 extends the sign: FF FF FF becomes FFFFFF00 and then -1. The index counts
// samples, not frames, so frame i has its left sample at 2 * i and its right one at 2 * i + 1.
int32_t sample24(const std::vector<uint8_t>& bytes, size_t index)
{
    const uint8_t* s = bytes.data() + index * 3;
    return int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
}

// HDV's MPEG layer II audio becomes 24-bit PCM, one buffer of 1152 frames per packet.
TEST(AudioConverter, MPEGLayer2To24BitPCM)
{
    int frameSize = 0;
    const auto packets = encodeSine("mp2", 48000, 384000, 12, &frameSize);
    ASSERT_EQ(packets.size(), 12u);
    // 1152 frames at 48 kHz last 24 ms, and 384000 bit/s over 24 ms is 9216 bits, or 1152 bytes.
    // Bytes and frames per packet are equal here only by this choice of rate.
    ASSERT_EQ(packets[0].size(), 1152);
    KTMFAudioConverter converter;
    Collector collector;
    converter.setDelegate(&collector);
    const auto source = compressedFormat(kAudioFormatMPEGLayer2, 48000, 1152, 1152);
    for (size_t i = 0; i < packets.size(); ++i) {
        auto meta = std::make_shared<KTMFAudioDescription>();
        // A different sync time for each packet shows that the metadata travels with its own
        // buffer.
        meta->setSyncTime(1000 + i);
        converter.convertAudio(bufferListOf(packets[i], 2), source, meta);
        ASSERT_EQ(collector.out.size(), i + 1) << "one buffer per call";
        // 1152 frames of 2 channels at 3 bytes each make 6912 bytes.
        EXPECT_EQ(collector.out.back().bytes.size(), 6912u);
        EXPECT_EQ(collector.out.back().metaData->syncTime(), 1000 + i);
    }
    const AudioStreamBasicDescription& out = collector.out[0].format;
    EXPECT_EQ(out.mSampleRate, 48000);
    EXPECT_EQ(out.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(out.mFormatFlags, 12u);
    EXPECT_EQ(out.mBytesPerFrame, 6u);
    EXPECT_EQ(out.mBitsPerChannel, 24u);
    EXPECT_EQ(out.mChannelsPerFrame, 2u);
    EXPECT_EQ(converter.outputBufferSize(), 6912u);

    // The 1 kHz sine survives: two zero crossings per millisecond, peak about half scale (-6 dB).
    const auto& pcm = collector.out[6].bytes;
    int crossings = 0;
    double peak = 0;
    // Starts at 1 because each left sample is compared with the one before it to find sign
    // changes.
    for (size_t i = 1; i < 1152; ++i) {
        const int32_t a = sample24(pcm, 2 * (i - 1)), b = sample24(pcm, 2 * i);
        crossings += (a < 0) != (b < 0);
        // Full scale for signed 24-bit samples is 2^23, or 8388608, so half scale comes out as
        // 0.5.
        peak = std::max(peak, std::abs(double(b)) / 8388608.0);
        EXPECT_NEAR(b, sample24(pcm, 2 * i + 1), 512) << "both channels carry the sine";
    }
    // The buffer lasts 24 ms, which gives 48 crossings; the margin of 2 allows for where the phase
    // falls at its edges.
    EXPECT_NEAR(crossings, 48, 2);
    EXPECT_NEAR(20 * std::log10(peak), 20 * std::log10(0.5), 1.0);
}

TEST(AudioConverter, AC3DecodesWithItsOwnPacketSize)
{
    int frameSize = 0;
    const auto packets = encodeSine("ac3", 48000, 192000, 4, &frameSize);
    ASSERT_EQ(frameSize, 1536);
    KTMFAudioConverter converter;
    Collector collector;
    converter.setDelegate(&collector);
    // An AC-3 packet holds 1536 frames, so each output buffer should be 1536 * 6 = 9216 bytes
    // rather than the 6912 of layer II.
    const auto source = compressedFormat(kAudioFormatAC3, 48000, 0, 1536);
    for (const auto& p : packets)
        converter.convertAudio(bufferListOf(p, 2), source, nullptr);
    ASSERT_EQ(collector.out.size(), 4u);
    EXPECT_EQ(collector.out[0].bytes.size(), 1536u * 6);
}

TEST(AudioConverter, LinearPCMUsesTheDefaultConversion)
{
    AudioStreamBasicDescription source;
    source.mSampleRate = 48000;
    source.mFormatID = kAudioFormatLinearPCM;
    source.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // One packet is one frame: two channels of 16 bits, 4 bytes.
    source.mBytesPerPacket = 4;
    source.mFramesPerPacket = 1;
    source.mBytesPerFrame = 4;
    source.mChannelsPerFrame = 2;
    source.mBitsPerChannel = 16;
    std::vector<int16_t> samples(2 * 256);
    // The ramp runs from -20000 to 511 * 97 - 20000 = 29567, which fits 16 bits and covers both
    // signs.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 97 - 20000);
    QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
    KTMFAudioConverter converter;
    Collector collector;
    converter.setDelegate(&collector);
    converter.convertAudio(bufferListOf(bytes, 2), source, nullptr);
    ASSERT_EQ(collector.out.size(), 1u);
    ASSERT_EQ(collector.out[0].bytes.size(), 256u * 6);
    // Widening from 16 to 24 bits must be exact: the first sample, -20000, has to come out as
    // -5120000, with no rounding or dither.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(sample24(collector.out[0].bytes, i), int32_t(samples[i]) * 256) << i;
}

TEST(AudioConverter, RetriesCreationAndRecoversFromACorruptPacket)
{
    int frameSize = 0;
    const auto packets = encodeSine("mp2", 48000, 384000, 3, &frameSize);
    KTMFAudioConverter converter;
    Collector collector;
    converter.setDelegate(&collector);

    // Big-endian PCM is a source for which no converter is expected to be created, so the call
    // must deliver nothing.
    auto bigEndian = compressedFormat(kAudioFormatLinearPCM, 48000, 4, 1);
    bigEndian.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger;
    bigEndian.mBitsPerChannel = 16;
    bigEndian.mBytesPerFrame = 4;
    converter.convertAudio(bufferListOf(QByteArray(64, '\0'), 2), bigEndian, nullptr);
    EXPECT_FALSE(converter.hasConverter());
    EXPECT_TRUE(collector.out.empty());

    const auto source = compressedFormat(kAudioFormatMPEGLayer2, 48000, 1152, 1152);
    // The same object now gets a format it supports, so the earlier failure must not stop it from
    // trying again.
    converter.convertAudio(bufferListOf(packets[0], 2), source, nullptr);
    EXPECT_TRUE(converter.hasConverter());
    ASSERT_EQ(collector.out.size(), 1u);

    QByteArray corrupt = packets[1];
    for (int i = 4; i < corrupt.size(); ++i)
        corrupt[i] = char(i * 31);
    // An MPEG audio frame starts with eleven set bits, which 0x12 cannot supply.
    corrupt[0] = char(0x12); // no frame sync
    converter.convertAudio(bufferListOf(corrupt, 2), source, nullptr);
    converter.convertAudio(bufferListOf(packets[2], 2), source, nullptr);
    // Whether the corrupt packet yields a buffer is left open; the last buffer collected must have
    // the full size.
    EXPECT_EQ(collector.out.back().bytes.size(), 6912u);
}

TEST(AudioConverter, BytesPerSampleComeFromTheUserDefault)
{
    auto& defaults = orvane::UserDefaults::standardUserDefaults();
    // Set before the converter is constructed, so the value is in place whether it is read then or
    // at the first conversion.
    defaults.setInteger(2, QStringLiteral("LPCMByteCountPerChannel"));
    KTMFAudioConverter converter;
    Collector collector;
    converter.setDelegate(&collector);
    int frameSize = 0;
    const auto packets = encodeSine("mp2", 48000, 384000, 1, &frameSize);
    converter.convertAudio(bufferListOf(packets[0], 2), compressedFormat(kAudioFormatMPEGLayer2, 48000, 1152, 1152),
                           nullptr);
    // Set back ahead of the assertions, since a failing ASSERT leaves the test at once and would
    // let the value 2 reach later tests.
    defaults.setInteger(3, QStringLiteral("LPCMByteCountPerChannel"));
    ASSERT_EQ(collector.out.size(), 1u);
    // 2 channels at 2 bytes make 4 bytes per frame, so a packet of 1152 frames becomes 4608 bytes.
    EXPECT_EQ(collector.out[0].format.mBytesPerFrame, 4u);
    EXPECT_EQ(collector.out[0].bytes.size(), 1152u * 4);
}

} // namespace
