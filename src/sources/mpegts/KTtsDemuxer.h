#pragma once
// Turns 188-byte MPEG-2 transport-stream packets (HDV from a camcorder or deck, or a file) into
// whole video and audio PES packets, reads their time stamps, describes each MPEG-2 video frame
// from its headers and the HDV metadata packs carried beside it, and hands frames, audio and
// stream resets to its delegate.
//
// The program tables are our own (TsProgramTables, program 1); until they name the streams, only
// the table and HDV metadata PIDs are looked at. Every stream fault (transport error, continuity
// gap, bad adaptation field, oversized PES, missing time stamps) drops the PES in hand and the
// stream type waits for its next payload unit start; only a packet without the sync byte is
// reported to the caller.
//
// One thread feeds the demuxer and the delegate is called on it. Each stream type assembles into
// one preallocated buffer that is reused, and frame descriptions and timecodes come from recycled
// memory, so a warm demuxer allocates nothing per packet or frame (except the packet copies of
// configuration bit 0, which grow to the largest PES once).

#include "foundation/AudioTypes.h"
#include "foundation/KTMFImageDescription.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTRecycledBlocks.h"
#include "sources/mpegts/HdvPacks.h"
#include "sources/mpegts/KTDemuxerDelegate.h"
#include "sources/mpegts/TsProgramTables.h"

#include <cstdint>
#include <memory>
#include <vector>

class KTtsDemuxer {
public:
    static constexpr uint32_t kBadArgument = 0xE00002C2;
    // Configuration bits.
    static constexpr uint32_t kKeepTsPackets = 1;      // hand on every TS packet of each PES
    static constexpr uint32_t kKeepPesStartOnly = 2;   // keep only the first 564 bytes of each PES
    static constexpr uint32_t kVideoPesBufferSize = 0x100000;
    static constexpr uint32_t kAudioPesBufferSize = 0x10000;
    static constexpr uint32_t kPsiTimeoutPackets = 10000;

    enum StreamType : int { Video = 0, Audio = 1 };
    // Why a PES was closed.
    enum Message : int {
        Complete = 0,
        TransportError = 1,
        Discontinuity = 2,
        IllegalAdaptationFieldCode = 3,
        BadAdaptationFieldLength = 4,
        TooLarge = 5,
        Flushed = 6,
        PsiTimeout = 7,
    };

    KTtsDemuxer() : KTtsDemuxer(0) {}
    explicit KTtsDemuxer(uint32_t configuration, uint32_t audioPesBufferSize = kAudioPesBufferSize);
    ~KTtsDemuxer();
    KTtsDemuxer(const KTtsDemuxer&) = delete;
    KTtsDemuxer& operator=(const KTtsDemuxer&) = delete;

    // Not owned; must outlive the demuxer's use of it.
    KTDemuxerDelegate* delegate() const { return delegate_; }
    void setDelegate(KTDemuxerDelegate* delegate) { delegate_ = delegate; }

    // One 188-byte packet: 0, or kBadArgument when its first byte is not 0x47.
    uint32_t addPacketToParser(const uint8_t* packet);

    // Closes both PES packets in hand (message Flushed) and forgets their continuity.
    void flush();
    // Back to the state after construction: PIDs unknown, nothing assembled, tables forgotten.
    void resetState();

    // The timecode of the latest HDV metadata, nullptr when none has come.
    KTMFTimeCodeDescription::Ptr currentTimeCode();
    bool foundFirstIFrame() const { return foundFirstIFrame_; }
    void setFoundFirstIFrame(bool found) { foundFirstIFrame_ = found; }

    // Reading the state (device sidebar, tests).
    int32_t frameNumber() const { return frameNumber_; }
    const KTMFVideoDescription::Ptr& lastFrameInfo() const { return lastFrameInfo_; }
    int vauxDataReceivedType() const { return vauxDataReceivedType_; }
    const mpegts::Hdv1PackData& hdv1PackData() const { return packData_; }
    const mpegts::Hdv2VideoFramePack& hdv2VideoFramePack() const { return vAux_; }
    uint32_t programVideoPid() const { return videoPid_; }
    uint32_t programAudioPid() const { return audioPid_; }
    uint32_t programPmtPid() const { return pmtPid_; }
    const AudioStreamBasicDescription& sourceFormat() const { return sourceFormat_; }

    // PES time stamps in 90 kHz ticks: false (and a log line) when the PES header is too short for
    // the fields its flags announce or no PTS is present; DTS = PTS when only a PTS is present.
    static bool forPESdata(const uint8_t* pes, size_t length, uint64_t* pts, uint64_t* dts);

private:
    struct PesAssembly {
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t capacity = 0;
        uint32_t position = 0;
        int continuity = -1;
        bool foundFirst = false;
        std::vector<uint8_t> tsPackets; // configuration bit 0
    };

    void handleMetadataOrTablePacket(const uint8_t* packet, uint16_t pid);
    void dropPes(StreamType type, Message message);
    void doPesCallback(StreamType type, Message message);
    void demuxCallback(StreamType type, Message message, const uint8_t* pes, size_t length);
    void putMetaDataFromTS(const uint8_t* pes, size_t length, KTMFVideoDescription& info);
    void processMpegVideo(const uint8_t* es, size_t length, const KTMFVideoDescription::Ptr& info);
    void processMpegAudio(const uint8_t* payload, size_t length, const KTMFVideoDescription& info);
    void checkStreamWasReset();
    KTMFVideoDescription::Ptr makeDescription();

    KTDemuxerDelegate* delegate_ = nullptr;
    uint32_t configuration_;
    KTMFImageDescription::Ptr imageDescription_;
    int32_t frameNumber_ = 0;
    bool foundFirstIFrame_ = false;
    KTMFVideoDescription::Ptr lastFrameInfo_;
    uint64_t lastAudioSyncTime_ = 0;
    bool audioTimeReset_ = false;
    bool videoTimeReset_ = false;
    bool progressive_ = false;
    uint16_t horizontalSize_ = 0;
    uint16_t verticalSize_ = 0;
    uint8_t frameRate_ = 0;
    int vauxDataReceivedType_ = 0;
    AudioStreamBasicDescription sourceFormat_;
    PesAssembly pes_[2];
    int currentStreamType_ = Video;
    uint32_t videoPid_ = mpegts::TsProgramTables::kUnknownPid;
    uint32_t audioPid_ = mpegts::TsProgramTables::kUnknownPid;
    uint32_t pmtPid_ = mpegts::TsProgramTables::kUnknownPid;
    mpegts::TsProgramTables psiTables_{1};
    uint32_t tsPacketsSinceLastClientCallback_ = 0;
    mpegts::Hdv1PackData packData_;
    mpegts::Hdv2VideoFramePack vAux_;
    std::shared_ptr<KTRecycledBlocks> descriptionBlocks_;
    std::shared_ptr<KTRecycledBlocks> timecodeBlocks_;
};
