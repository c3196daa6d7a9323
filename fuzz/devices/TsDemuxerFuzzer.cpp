// Feeds arbitrary bytes to the transport-stream demuxer as 188-byte packets. The first byte picks
// the configuration; a valid PAT and PMT go first so that the fuzzed packets reach the PES, time
// stamp and picture-header paths, not only the table parser. The delegate reads every byte it is
// given, so a length past the buffer shows under ASan.
#include "sources/mpegts/HdvPacks.h"
#include "sources/mpegts/KTtsDemuxer.h"
#include "sources/mpegts/MpegVideoScan.h"
#include "sources/mpegts/TsProgramTables.h"

#include "foundation/KTLogging.h"

#include <cstdint>
#include <cstring>

namespace {

class Reader : public KTDemuxerDelegate {
public:
    unsigned sum = 0;
    void touch(const uint8_t* bytes, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            sum += bytes[i];
    }
    bool videoFrameWasDemuxed(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr&) override
    {
        touch(bytes, length);
        return true;
    }
    void audioSamplesWereDemuxed(const AudioBufferList& list, const AudioStreamBasicDescription&, uint64_t) override
    {
        touch(static_cast<const uint8_t*>(list.mBuffers[0].mData), list.mBuffers[0].mDataByteSize);
    }
    void packets(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr&) override { touch(bytes, length); }
};

// PAT (program 1 -> PMT 0x1000) and PMT (video 0x100, audio 0x101), CRCs computed here.
void feedTables(KTtsDemuxer& demuxer)
{
    auto packetOf = [](uint16_t pid, const uint8_t* section, size_t length) {
        static uint8_t p[188];
        std::memset(p, 0xFF, sizeof p);
        p[0] = 0x47, p[1] = uint8_t(0x40 | (pid >> 8)), p[2] = uint8_t(pid), p[3] = 0x10, p[4] = 0;
        std::memcpy(p + 5, section, length);
        const uint32_t crc = mpegts::TsProgramTables::crc32(section, length);
        p[5 + length] = uint8_t(crc >> 24), p[6 + length] = uint8_t(crc >> 16);
        p[7 + length] = uint8_t(crc >> 8), p[8 + length] = uint8_t(crc);
        return p;
    };
    const uint8_t pat[] = {0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0x00};
    demuxer.addPacketToParser(packetOf(0, pat, sizeof pat));
    const uint8_t pmt[] = {0x02, 0xB0, 23, 0, 1, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0,
                           0x02, 0xE1, 0x00, 0xF0, 0, 0x04, 0xE1, 0x01, 0xF0, 0};
    demuxer.addPacketToParser(packetOf(0x1000, pmt, sizeof pmt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KTLogging::suppressLogs(true);
    if (size == 0)
        return 0;
    const uint32_t configuration = data[0] & 3;
    ++data, --size;

    // The pure parsers on the raw bytes.
    (void)mpegts::MpegVideoScan::scan(data, size);
    mpegts::Hdv1PackData hdv1;
    mpegts::Hdv2VideoFramePack hdv2;
    (void)mpegts::parseHdv1Pack(data, size, hdv1);
    (void)mpegts::parseHdv2VAux(data, size, hdv2);
    uint64_t pts = 0, dts = 0;
    (void)KTtsDemuxer::forPESdata(data, size, &pts, &dts);

    // One demuxer per configuration, reset for each input: making its 1 MiB buffer afresh every
    // run would cost most of the fuzzing time under ASan.
    static KTtsDemuxer demuxers[4] = {KTtsDemuxer(0), KTtsDemuxer(1), KTtsDemuxer(2), KTtsDemuxer(3)};
    KTtsDemuxer& demuxer = demuxers[configuration];
    demuxer.resetState();
    Reader reader;
    demuxer.setDelegate(&reader);
    feedTables(demuxer);
    uint8_t packet[188];
    for (size_t at = 0; at + 1 < size; at += 187) {
        // The sync byte is forced on most packets so that the rest of the packet is what varies.
        const size_t take = size - at < 187 ? size - at : 187;
        std::memset(packet, 0, sizeof packet);
        packet[0] = 0x47;
        std::memcpy(packet + 1, data + at, take);
        // Steer most packets to the program's and the HDV packs' PIDs; the rest stay random.
        if (take > 3 && (data[at] & 0x30) == 0x20) {
            packet[1] = uint8_t((data[at] & 0xC0) | 0x01);
            packet[2] &= 0x01;
        } else if (take > 3 && (data[at] & 0x30) == 0x10) {
            const bool hdv1 = data[at] & 1;
            packet[1] = uint8_t((data[at] & 0xC0) | (hdv1 ? 0x0F : 0x08));
            packet[2] = hdv1 ? 0x02 : 0x11;
        }
        demuxer.addPacketToParser(packet);
    }
    demuxer.flush();
    demuxer.setDelegate(nullptr);
    return reader.sum == 0xFFFFFFFF;
}
