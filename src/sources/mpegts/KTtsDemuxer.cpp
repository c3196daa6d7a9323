/*
 * Rebuilds video and audio PES packets from 188-byte transport packets and hands their payloads to
 * the delegate with a description of format and timing. addPacketToParser sorts packets by PID:
 * tables and HDV metadata update shared state at once, while stream packets collect in a buffer
 * per stream. The next payload unit start completes a PES, which goes through doPesCallback to
 * demuxCallback, then to processMpegVideo or processMpegAudio. Video descriptions combine the
 * scanned stream headers with the latest metadata pack, and picture format is kept from one
 * I-frame to the next. Damaged or oversized PES packets are dropped, not delivered.
 */
#include "sources/mpegts/KTtsDemuxer.h"

#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "sources/mpegts/MpegVideoScan.h"
#include "sources/mpegts/TsPacket.h"

#include <algorithm>
#include <cstring>

using namespace mpegts;

namespace {

constexpr uint32_t kPesStartOnlyLimit = 564;
// In 90 kHz ticks, about 111 ms.
constexpr uint64_t kAudioDtsJump = 10000;

// Frame-rate codes 1-8 of the kept stream: rate, time scale and frame duration.
struct RateRow {
    float rate;
    int32_t timeScale;
    int64_t duration;
};
// Row 0 is a filler so that the rate code indexes the table directly. Time scale divided by
// duration gives the rate: 5994 / 100 = 59.94.
constexpr RateRow kRates[9] = {
    {0, 0, 0},
    {float(24000.0 / 1001.0), 23976, 1000},
    {24.0f, 2400, 100},
    {25.0f, 2500, 100},
    {float(30000.0 / 1001.0), 30000, 1001},
    {30.0f, 3000, 100},
    {50.0f, 5000, 100},
    {float(60000.0 / 1001.0), 5994, 100},
    {60.0f, 6000, 100},
};

// Returns 0 for a height or rate without a codec. Scan type matters only at 1080 lines with rate
// codes 3 to 5; for example, code 4 gives hdv8 when progressive and hdv2 when interlaced.
uint32_t codecFor(int height, int rateCode, bool progressive)
{
    if (height == 1080) {
        switch (rateCode) {
        case 1:
        case 2:
            return FourCC("hdv6");
        case 3:
            return progressive ? FourCC("hdv7") : FourCC("hdv3");
        case 4:
        case 5:
            return progressive ? FourCC("hdv8") : FourCC("hdv2");
        case 6:
            KTLOG(8, "format not recognized 1080p50");
            return 0;
        case 7:
            KTLOG(8, "format not recognized 1080p59.94");
            return 0;
        case 8:
            KTLOG(8, "format not recognized 1080p60");
            return 0;
        default:
            return 0;
        }
    }
    if (height == 720) {
        switch (rateCode) {
        case 1:
        case 2:
            return FourCC("hdv4");
        case 3:
            return FourCC("hdv5");
        case 4:
        case 5:
            return FourCC("hdv1");
        case 6:
            return FourCC("hdva");
        case 7:
        case 8:
            return FourCC("hdv9");
        default:
            return 0;
        }
    }
    return 0;
}

// Joins the 33 bits of a PES time stamp, which are spread over five bytes as 3, 8, 7, 8 and 7 bits
// with marker bits between them. The bytes 21 00 05 BF 21 (hex) give 2 * 32768 + 191 * 128 + 16 =
// 90000, one second.
uint64_t readTimeStamp(const uint8_t* p)
{
    return (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
           uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
}

} // namespace

KTtsDemuxer::KTtsDemuxer(uint32_t configuration, uint32_t audioPesBufferSize)
    : configuration_(configuration),
      descriptionBlocks_(std::make_shared<KTRecycledBlocks>(32)),
      timecodeBlocks_(std::make_shared<KTRecycledBlocks>(32))
{
    pes_[Video].capacity = kVideoPesBufferSize;
    pes_[Video].buffer.reset(new uint8_t[kVideoPesBufferSize]);
    pes_[Audio].capacity = audioPesBufferSize;
    if (audioPesBufferSize)
        pes_[Audio].buffer.reset(new uint8_t[audioPesBufferSize]);
    else
        audioPid_ = kNullPid; // audio is never demuxed
    sourceFormat_.mSampleRate = 48000;
    sourceFormat_.mFormatID = kAudioFormatMPEGLayer2;
    sourceFormat_.mFormatFlags = 0;
    sourceFormat_.mBytesPerPacket = 1152;
    sourceFormat_.mFramesPerPacket = 1152;
    sourceFormat_.mBytesPerFrame = 0;
    sourceFormat_.mChannelsPerFrame = 2;
    sourceFormat_.mBitsPerChannel = 0;
}

KTtsDemuxer::~KTtsDemuxer() { delegate_ = nullptr; }

uint32_t KTtsDemuxer::addPacketToParser(const uint8_t* packet)
{
    if (packet[0] != kSyncByte) {
        KTLOG(8, "%s", "TSDemuxer Error: Bad Sync Byte in Packet\n");
        return kBadArgument;
    }
    // Counts packets of every PID since the last PES callback, whatever its outcome. On a timeout
    // the parsed tables are forgotten, but the PIDs in use stay in force until
    // handleMetadataOrTablePacket copies new ones.
    if (++tsPacketsSinceLastClientCallback_ > kPsiTimeoutPackets) {
        KTLOG(8, "%s", "TSDemuxer: Timeout waiting for next PES. Searching for new PSI!\n\n");
        currentStreamType_ = Video;
        doPesCallback(Video, PsiTimeout);
        psiTables_.reset();
        tsPacketsSinceLastClientCallback_ = 0;
    }

    const auto header = TsPacketHeader::read(packet);
    // When audio is off, audioPid_ equals kNullPid; without the extra test below, the stream's
    // null packets would be collected as audio.
    if (header.pid == videoPid_) {
        currentStreamType_ = Video;
    } else if (header.pid == audioPid_ && audioPid_ != kNullPid) {
        currentStreamType_ = Audio;
    } else {
        handleMetadataOrTablePacket(packet, header.pid);
        return 0;
    }
    const auto type = StreamType(currentStreamType_);
    PesAssembly& pes = pes_[type];

    // The damaged packet's counter is not recorded. With 4 recorded and a damaged 5, the following
    // payload packet 6 therefore counts as a discontinuity too, which costs nothing more because
    // the PES is already dropped.
    if (header.transportError) {
        KTLOG(8, "%s", "TSDemuxer Error: Packet has error indicator set\n");
        dropPes(type, TransportError);
        return 0;
    }

    // Packets without payload do not advance the counter (ISO/IEC 13818-1), so only packets that
    // carry payload are checked; otherwise a PCR-only packet would break a sound PES.
    const bool carriesPayload =
        header.adaptation == AdaptationField::PayloadOnly || header.adaptation == AdaptationField::FieldAndPayload;
    if (carriesPayload) {
        // The counter has four bits, so 0 follows 15. A stored -1 means there is nothing to
        // compare with yet. After a gap the packet is still processed below, because it may itself
        // start a new PES.
        if (pes.continuity >= 0 && header.continuity != ((pes.continuity + 1) & 15)) {
            KTLOG(8, "TSDemuxer Error: Discontinuity in PID: 0x%04X\n", header.pid);
            dropPes(type, Discontinuity);
            pes.continuity = -1;
        } else {
            pes.continuity = header.continuity;
        }
    }

    size_t fieldSize = 0;
    bool hasPayload = true;
    switch (header.adaptation) {
    case AdaptationField::FieldAndPayload:
        // The length byte does not count itself: a value of 7 makes the field 8 bytes, leaving 176
        // of payload. A field above 184 bytes must be refused, or the unsigned payload length
        // below would wrap around.
        fieldSize = size_t(packet[4]) + 1;
        if (fieldSize > kPacketSize - 4) {
            KTLOG(8, "%s", "TSDemuxer Error: Bad adaptation field length\n");
            dropPes(type, BadAdaptationFieldLength);
            return 0;
        }
        break;
    case AdaptationField::FieldOnly:
        hasPayload = false;
        break;
    case AdaptationField::PayloadOnly:
        break;
    case AdaptationField::Illegal:
        KTLOG(8, "%s", "TSDemuxer Error: Illegal adaptation field code\n");
        dropPes(type, IllegalAdaptationFieldCode);
        return 0;
    }

    // A new unit start is what shows that the previous PES is whole, so a PES is delivered one
    // start late. This has to run before the current packet is stored, since doPesCallback clears
    // both the buffer position and tsPackets.
    if (header.payloadUnitStart) {
        pes.foundFirst = true;
        pes.continuity = header.continuity;
        if (pes.position > 0)
            doPesCallback(type, Complete);
        pes.position = 0;
    }
    if ((configuration_ & kKeepTsPackets) && pes.foundFirst)
        pes.tsPackets.insert(pes.tsPackets.end(), packet, packet + kPacketSize);

    if (hasPayload && pes.buffer && pes.foundFirst) {
        const uint8_t* payload = packet + 4 + fieldSize;
        const uint32_t length = uint32_t(kPacketSize - 4 - fieldSize);
        // Bytes beyond the limit are ignored without an error. With full 184-byte payloads and a
        // large enough buffer, three packets store 552 bytes, the fourth adds 12, and later ones
        // add none.
        if (configuration_ & kKeepPesStartOnly) {
            const uint32_t limit = std::min(pes.capacity, kPesStartOnlyLimit);
            const uint32_t take = pes.position < limit ? std::min(length, limit - pes.position) : 0;
            std::memcpy(pes.buffer.get() + pes.position, payload, take);
            pes.position += take;
        } else if (pes.position + length < pes.capacity) {
            std::memcpy(pes.buffer.get() + pes.position, payload, length);
            pes.position += length;
        } else {
            // The collected part is discarded, and clearing foundFirst makes the stream ignore
            // payload until the next unit start. The strict comparison above means a PES can fill
            // at most capacity - 1 bytes.
            KTLOG(8, "%s", "TSDemuxer Error: PES Packet larger than allocated buffer\n");
            doPesCallback(type, TooLarge);
            pes.position = 0;
            pes.continuity = -1;
            pes.foundFirst = false;
        }
    }
    return 0;
}

// Metadata is decoded on arrival, ahead of the video PES still being collected, so each frame is
// described by the pack seen last before its PES completes. A pack is read from a single packet.
// Packets of other PIDs are ignored and do not reach the delegate.
void KTtsDemuxer::handleMetadataOrTablePacket(const uint8_t* packet, uint16_t pid)
{
    if (pid == kPatPid || (pid == pmtPid_ && pmtPid_ != TsProgramTables::kUnknownPid)) {
        psiTables_.extractTableDataFromPacket(packet);
        pmtPid_ = psiTables_.pmtPid();
        videoPid_ = psiTables_.videoPid();
        if (pes_[Audio].capacity != 0)
            audioPid_ = psiTables_.audioPid();
    } else if (pid == kHdv1PackPid) {
        const uint8_t* payload = nullptr;
        size_t length = 0;
        if (pesPayloadOfPacket(packet, &payload, &length) && length > 4 && parseHdv1Pack(payload, length, packData_))
            vauxDataReceivedType_ = 1;
    } else if (pid == kHdv2PackPid) {
        const size_t at = payloadOffset(packet);
        if (at != 0 && parseHdv2VAux(packet + at, kPacketSize - at, vAux_))
            vauxDataReceivedType_ = 2;
    } else {
        return;
    }
    if (delegate_)
        delegate_->packets(packet, kPacketSize, lastFrameInfo_);
}

// Reports the loss, then ignores payload until the next unit start, so the tail of a broken PES is
// not mistaken for a new one.
void KTtsDemuxer::dropPes(StreamType type, Message message)
{
    doPesCallback(type, message);
    pes_[type].foundFirst = false;
    pes_[type].position = 0;
}

// The callback must come first, as it reads the buffer and tsPackets that are emptied afterwards.
void KTtsDemuxer::doPesCallback(StreamType type, Message message)
{
    PesAssembly& pes = pes_[type];
    demuxCallback(type, message, pes.buffer.get(), pes.position);
    pes.position = 0;
    pes.tsPackets.clear(); // keeps its capacity
    tsPacketsSinceLastClientCallback_ = 0;
}

KTMFVideoDescription::Ptr KTtsDemuxer::makeDescription()
{
    return std::allocate_shared<KTMFVideoDescription>(KTRecyclingAllocator<KTMFVideoDescription>(descriptionBlocks_));
}

// Only a Complete message yields data; the others are just logged. Audio packets also get a
// description, carrying the number of the next video frame because only video advances
// frameNumber_.
void KTtsDemuxer::demuxCallback(StreamType type, Message message, const uint8_t* pes, size_t length)
{
    if (message != Complete) {
        KTLOG(1, "demux callback with msg %i", int(message));
        return;
    }
    auto info = makeDescription();
    info->setFrameNumber(uint64_t(uint32_t(frameNumber_)));
    lastFrameInfo_ = info;

    uint64_t pts = 0, dts = 0;
    if (!forPESdata(pes, length, &pts, &dts)) {
        KTLOG(8, "error retrieving PTS/DTS from m2t stream.");
        videoTimeReset_ = true;
        if (delegate_)
            delegate_->videoStreamReset();
        checkStreamWasReset();
        return;
    }
    info->setPts(int64_t(pts));
    info->setDts(int64_t(dts));
    const size_t esStart = 9 + size_t(pes[8]); // forPESdata checked it lies inside
    const uint8_t* es = pes + esStart;
    const size_t esLength = length - esStart;

    if (type == Audio) {
        // A stored time of 0 means no earlier packet. After 90000, a DTS of 102160 differs by
        // 12160 and counts as a jump: that payload is not delivered, but its DTS becomes the new
        // reference.
        const int64_t jump = int64_t(uint32_t(dts)) - int64_t(uint32_t(lastAudioSyncTime_));
        if (lastAudioSyncTime_ != 0 && uint64_t(jump < 0 ? -jump : jump) > kAudioDtsJump) {
            KTLOG(8, "caught dts skip in audio packets");
            audioTimeReset_ = true;
            lastAudioSyncTime_ = dts;
            if (delegate_)
                delegate_->audioStreamReset();
            checkStreamWasReset();
        } else {
            processMpegAudio(es, esLength, *info);
            lastAudioSyncTime_ = dts;
        }
    } else {
        info->setTimecode(currentTimeCode());
        putMetaDataFromTS(pes, length, *info);
        // putMetaDataFromTS must have run, since it sets the duration. The offset does not use the
        // real distance between PTS and DTS: at duration 1001 it is -1001 when they are equal and
        // 2002 otherwise.
        const int64_t duration = info->frameDuration();
        info->setDisplayOffsetTime(pts == dts ? -duration : 2 * duration);
        // Video is held back until an I-frame arrives after some HDV metadata pack has been read.
        // Frames held back still advance frameNumber_.
        if (!foundFirstIFrame_ && info->isIFrame() && vauxDataReceivedType_ != 0) {
            KTLOG(1, "found iframe");
            foundFirstIFrame_ = true;
        }
        ++frameNumber_;
        if (foundFirstIFrame_)
            processMpegVideo(es, esLength, info);
    }

    if (!pes_[type].tsPackets.empty() && delegate_)
        delegate_->packets(pes_[type].tsPackets.data(), pes_[type].tsPackets.size(), lastFrameInfo_);
}

// Accepts a header only if it carries a PTS; without a DTS, the PTS serves as both. Success
// guarantees that 9 + pes[8] does not exceed length, which demuxCallback and putMetaDataFromTS
// rely on when they skip the header.
bool KTtsDemuxer::forPESdata(const uint8_t* pes, size_t length, uint64_t* pts, uint64_t* dts)
{
    if (length < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) {
        KTLOG(8, "PES packet too short or without its start code (%zu bytes)", length);
        return false;
    }
    const uint8_t flags = pes[7];
    if (!(flags & 0x80)) {
        KTLOG(8, "invalid PTS/DTS flags: %i", flags / 64);
        return false;
    }
    const size_t headerLength = pes[8];
    const bool hasDts = (flags & 0xC0) == 0xC0;
    // The header must hold the stamps its flags announce, and must end inside the packet.
    if (headerLength < (hasDts ? 10u : 5u) || 9 + headerLength > length) {
        KTLOG(8, "PES header length %zu too short for its time stamps or past the packet's %zu bytes",
              headerLength, length);
        return false;
    }
    *pts = readTimeStamp(pes + 9);
    *dts = hasDts ? readTimeStamp(pes + 14) : *pts;
    return true;
}

// Requires a PES that forPESdata accepted. A group start, not the picture type, decides what
// counts as an I-frame. Size, rate and scan type are renewed only there and kept in members, so
// the frames between repeat the last values.
void KTtsDemuxer::putMetaDataFromTS(const uint8_t* pes, size_t length, KTMFVideoDescription& info)
{
    info.setIsInterframeCompression(true);
    info.setDisplayAspectRatio(KTMFVideoDescription::Aspect16x9);
    info.setColorSpace(KTMFVideoDescription::ColorSpaceRec709);

    const size_t esStart = 9 + size_t(pes[8]);
    const auto scan = MpegVideoScan::scan(pes + esStart, length - esStart);
    const bool isIFrame = scan.hasGroupStart;
    info.setIsIFrame(isIFrame);

    if (scan.pictureType == MpegVideoScan::NoPicture) {
        KTLOG(1, "didn't find picture type");
    } else if (scan.pictureType == MpegVideoScan::I) {
        info.setSampleFlags(0x10001);
    } else if (scan.pictureType == MpegVideoScan::P) {
        info.setSampleFlags(1);
    } else if (scan.pictureType == MpegVideoScan::B) {
        info.setSampleFlags(0x8000001);
    } else if (scan.pictureType != MpegVideoScan::PictureTooShort) {
        KTLOG(1, "%s", "Picture Header: Unknown Picture Type\n");
    }
    if ((scan.pictureType == MpegVideoScan::I) != isIFrame)
        KTLOG(8, "iframe detection methods not matching");

    if (isIFrame) {
        if (!scan.hasSequenceHeader)
            KTLOG(1, "didn't find seq header");
        if (!scan.hasSequenceExtension && !scan.hasPictureCodingExtension)
            KTLOG(1, "didn't find picture start code");
        // Pull-down means 24000/1001 material carried at a higher rate. An HDV2 pack reveals it by
        // naming source rate 1 while the stream says otherwise, an HDV1 pack by its own flag. A
        // 1080-line stream with code 4 then becomes rate 1, hence codec hdv6.
        bool pullDown = false;
        if (vauxDataReceivedType_ == 2)
            pullDown = scan.frameRateCode != vAux_.sourceFrameRate && vAux_.sourceFrameRate == 1;
        else if (vauxDataReceivedType_ == 1)
            pullDown = packData_.has_2_3_pullDown;
        horizontalSize_ = scan.horizontalSize;
        verticalSize_ = scan.verticalSize;
        frameRate_ = scan.frameRateCode;
        if (verticalSize_ == 1080) {
            progressive_ = scan.progressiveFrame || scan.progressiveSequence;
            if (pullDown)
                frameRate_ = 1;
        } else if (verticalSize_ == 720) {
            progressive_ = scan.progressiveFrame;
            // Repeated frames mean the real rate is lower than the coded one: 50 becomes 25, and
            // 59.94 becomes 29.97, or 23.98 with pull-down. This must precede the rate and codec
            // lookup below.
            if (scan.repeatFirstField) {
                if (frameRate_ == 6)
                    frameRate_ = 3;
                else if (frameRate_ == 7)
                    frameRate_ = pullDown ? 1 : 4;
            }
        }
    }
    // Every frame of the stream carries the kept picture structure, not only the I-frames.
    info.setInterlacingStyle(progressive_ ? KTMFVideoDescription::Progressive : KTMFVideoDescription::UpperFieldFirst);
    info.setWidth(horizontalSize_);
    info.setHeight(verticalSize_);
    // 1440 stored columns are shown 4/3 as wide: 1440 * 4 / 3 = 1920.
    info.setDisplayWidth(horizontalSize_ == 1440 ? 1920 : horizontalSize_);
    info.setDisplayHeight(verticalSize_);
    // Guards the table index; with a rate code outside 1 to 8, rate, duration and codec are left
    // unset.
    if (frameRate_ >= 1 && frameRate_ <= 8) {
        const RateRow& row = kRates[frameRate_];
        info.setFramerate(row.rate);
        info.setTimeScale(row.timeScale);
        info.setFrameDuration(row.duration);
        info.setCodec(codecFor(verticalSize_, frameRate_, progressive_));
    }
}

// Builds a timecode from the pack type received last, or returns null before the first pack. Both
// types carry the drop-frame flag in bit 6 of the frames byte. It changes the code only for rates
// 4, 5, 7 and 8: rate 4 gives 5 with drop and 4 without.
KTMFTimeCodeDescription::Ptr KTtsDemuxer::currentTimeCode()
{
    int hours, minutes, seconds, frames;
    bool drop;
    if (vauxDataReceivedType_ == 2) {
        hours = vAux_.tc_hours, minutes = vAux_.tc_minutes, seconds = vAux_.tc_seconds, frames = vAux_.tc_frames;
        drop = vAux_.ttc_df;
    } else if (vauxDataReceivedType_ == 1) {
        hours = packData_.ttcHours, minutes = packData_.ttcMinutes, seconds = packData_.ttcSeconds;
        frames = packData_.ttcFrames;
        drop = packData_.s1;
    } else {
        return nullptr;
    }
    int32_t code;
    switch (frameRate_) {
    case 3:
        code = 6;
        break;
    case 4:
    case 5:
        code = drop ? 5 : 4;
        break;
    case 6:
        code = 3;
        break;
    case 7:
    case 8:
        code = drop ? 2 : 1;
        break;
    case 1:
    case 2:
        code = 7;
        break;
    default:
        code = 5;
        break;
    }
    return std::allocate_shared<KTMFTimeCodeDescription>(KTRecyclingAllocator<KTMFTimeCodeDescription>(timecodeBlocks_),
                                                         hours, minutes, seconds, frames, code);
}

void KTtsDemuxer::processMpegVideo(const uint8_t* es, size_t length, const KTMFVideoDescription::Ptr& info)
{
    // Made from the first frame handed on; made again when the stream changes codec or size, so a
    // decoder is never told the old format.
    if (!imageDescription_ || imageDescription_->cType != info->codec() || imageDescription_->width != info->width() ||
        imageDescription_->height != info->height()) {
        // A new object is made instead of changing the old one, because frames already handed on
        // may still share it. Failure to add properties is only logged, and the description is
        // used all the same.
        auto description = std::make_shared<KTMFImageDescription>();
        description->cType = info->codec();
        description->width = int16_t(info->width());
        description->height = int16_t(info->height());
        if (info->addImageDescriptionProperties(*description, info->codec()) != 0)
            KTLOG(8, "problem adding imagedesc extensions to handle");
        imageDescription_ = std::move(description);
    }
    info->setImageDescriptionH(imageDescription_);
    if (delegate_)
        delegate_->videoFrameWasDemuxed(es, length, info);
}

// The list points straight into the PES buffer without copying, so the delegate must take what it
// needs during the call. The whole payload counts as one packet, so mBytesPerPacket changes with
// each call.
void KTtsDemuxer::processMpegAudio(const uint8_t* payload, size_t length, const KTMFVideoDescription& info)
{
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = 2;
    list.mBuffers[0].mDataByteSize = uint32_t(length);
    list.mBuffers[0].mData = const_cast<uint8_t*>(payload);
    sourceFormat_.mBytesPerPacket = uint32_t(length);
    if (delegate_)
        delegate_->audioSamplesWereDemuxed(list, sourceFormat_, uint64_t(info.dts()));
}

// A reset of one stream alone stays pending until the other has one too. Then both flags are
// cleared, and video is held back until a new I-frame qualifies.
void KTtsDemuxer::checkStreamWasReset()
{
    if (!videoTimeReset_ || !audioTimeReset_)
        return;
    if (delegate_)
        delegate_->streamWasReset();
    videoTimeReset_ = audioTimeReset_ = false;
    foundFirstIFrame_ = false;
}

// An unfinished PES is reported as Flushed, which demuxCallback only logs, so the last PES of a
// stream is not delivered. Tables and PIDs survive, and parsing can resume at the next unit start.
void KTtsDemuxer::flush()
{
    for (StreamType type : {Video, Audio}) {
        if (pes_[type].foundFirst && pes_[type].position > 0)
            doPesCallback(type, Flushed);
        pes_[type].continuity = -1;
        pes_[type].foundFirst = false;
        pes_[type].position = 0;
    }
}

// Goes further than flush by forgetting the tables and PIDs, so nothing is collected until new
// tables arrive, and it makes no callback. Frame count, metadata, picture format and the I-frame
// state are kept.
void KTtsDemuxer::resetState()
{
    for (StreamType type : {Video, Audio}) {
        pes_[type].continuity = -1;
        pes_[type].foundFirst = false;
        pes_[type].position = 0;
        pes_[type].tsPackets.clear();
    }
    psiTables_.reset();
    pmtPid_ = videoPid_ = TsProgramTables::kUnknownPid;
    // Audio stays switched off if it was created without a buffer.
    audioPid_ = pes_[Audio].capacity ? TsProgramTables::kUnknownPid : kNullPid;
    tsPacketsSinceLastClientCallback_ = 0;
}
