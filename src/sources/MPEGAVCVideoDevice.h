#pragma once
// The FireWire device for HDV camcorders and decks, which send an MPEG-2 transport stream: the
// receiver's packets go through a packet ring to a demux thread that feeds a KTtsDemuxer; demuxed
// frames are decoded by a decompression session (display order, low latency) and the decoded
// pictures reach the source from a paced delivery thread (PacedFrameDelivery); native frames and
// the MP2 audio go to the source for metering and recording. The MP2 frames are also played, one by
// one, through the preview audio graph (PreviewAudioSink), which decodes them with libavcodec.
// Sync times are the DTS in microseconds (64-bit).
//
// stop() ends everything it started: the receiver first, then the demux thread (woken, not left
// waiting for a packet that will never come) and the delivery thread, and only then the decoder.

#include "sources/AVCVideoDevice.h"
#include "sources/DecompressionSessionSlot.h"
#include "sources/PacedFrameDelivery.h"
#include "sources/mpegts/KTtsDemuxer.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KTRecycledBlocks;

class MPEGAVCVideoDevice : public AVCVideoDevice, public KTDemuxerDelegate, public KTMFDecompressionSessionDelegate {
    Q_OBJECT

public:
    static constexpr size_t kPacketRingCapacity = 8192; // about 0.6 s of HDV
    static constexpr size_t kFrameBufferLimit = 50;
    static constexpr size_t kFrameBufferTrim = 20;
    static constexpr size_t kPreloadFrames = 6;

    explicit MPEGAVCVideoDevice(QObject* parent = nullptr);
    ~MPEGAVCVideoDevice() override;

    QString deviceClassName() const override { return QStringLiteral("MPEGAVCVideoDevice"); }
    static void registerDeviceClass();
    // The audio format of HDV (MP2 at 48 kHz, stereo).
    static AudioStreamBasicDescription audioFormat();
    // Correction of the next delivery time by the number of decoded frames waiting (microseconds).
    static int64_t deliveryCorrection(size_t waiting);
    static PacedFrameDelivery::Settings deliverySettings();

    void setEnableVideo(bool value) override;
    void setOnlyDecodeIFrames(bool value) override;
    std::shared_ptr<KTMFVideoDescription> getNativeFormat() const override { return AVCVideoDevice::getNativeFormat(); }

    // --- KTDemuxerDelegate (demux thread)
    bool videoFrameWasDemuxed(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& frameInfo) override;
    void audioSamplesWereDemuxed(const AudioBufferList& buffers, const AudioStreamBasicDescription& asbd,
                                 uint64_t syncTime) override;
    void streamWasReset() override;
    void videoStreamReset() override;
    void audioStreamReset() override;

    // --- KTMFDecompressionSessionDelegate (decoder thread)
    void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo) override;
    // Queues a decoded frame for paced delivery (drops the 20 oldest and this one when full).
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& metaData) override;

    size_t framesWaiting() const { return m_framebuffer.waiting(); }
    // Whether paced delivery has started (it waits for kPreloadFrames first).
    bool deliveryStarted() const { return m_framebuffer.started(); }
    bool threadsRunning() const { return m_demuxThread.joinable() || m_deliveryThread.joinable(); }

protected:
    int32_t openDevice(const std::shared_ptr<avc::AvcDevice>& device) override;
    void stopStreaming() override;
    void destroyDecompressionSession() override;
    void setupAudioPipeline() override;

private:
    void packetDataStoreHandler(size_t count, const uint8_t* const* packets);
    void demuxAvailablePackets();
    void threadedFrameBuffer();

    std::unique_ptr<KTtsDemuxer> m_demuxer;

    // Packets from the receive thread to the demux thread.
    std::mutex m_packetMutex;
    std::condition_variable m_packetReady;
    std::vector<std::array<uint8_t, 188>> m_packets;
    size_t m_packetHead = 0, m_packetCount = 0;
    std::atomic<bool> m_isTimeToDestroyPacketQueue{false};
    std::thread m_demuxThread;

    // Decoded frames from the decoder to the delivery thread.
    PacedFrameDelivery m_framebuffer;
    std::atomic<bool> m_isTimeToDestroyFrameBuffer{false};
    std::thread m_deliveryThread;

    DecompressionSessionSlot m_decompSession;
    std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks; // demux thread
};
