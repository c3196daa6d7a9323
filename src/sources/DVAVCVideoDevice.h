#pragma once
// The FireWire device for DV, DVCPRO, DVCPRO50 and DVCPRO HD camcorders and decks. The receiver's
// whole DV frames are copied into a ring of preallocated frame buffers; a parsing thread reads
// each frame's format, timecode and audio (dv::parseDvFrame, dv::extractDvAudio), optionally drops
// repeated pictures of variable-frame-rate material, hands native frames to the source for
// recording and to a decompression session ('2vuy'); decoded pictures wait in a PacedFrameDelivery
// and reach the source from a delivery thread at the frame rate.
//
// stop() ends everything it started: the receiver first, then the parsing thread (woken) and the
// delivery thread, and only then the decoder.

#include "sources/AVCVideoDevice.h"
#include "sources/DecompressionSessionSlot.h"
#include "sources/PacedFrameDelivery.h"
#include "sources/dv/DvFrameParser.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KTRecycledBlocks;

class DVAVCVideoDevice : public AVCVideoDevice, public KTMFDecompressionSessionDelegate {
    Q_OBJECT

public:
    static constexpr size_t kReceiveSlots = 8;
    static constexpr size_t kFrameBufferLimit = 50;
    static constexpr size_t kFrameBufferTrim = 20;
    static constexpr size_t kPreloadFrames = 3;

    explicit DVAVCVideoDevice(QObject* parent = nullptr);
    ~DVAVCVideoDevice() override;

    QString deviceClassName() const override { return QStringLiteral("DVAVCVideoDevice"); }
    static void registerDeviceClass();
    // 48 kHz 16-bit big-endian signed PCM, one buffer per channel.
    static AudioStreamBasicDescription audioFormat(uint32_t channels);
    // Correction of the next delivery time by the number of decoded frames waiting (microseconds).
    static int64_t deliveryCorrection(size_t waiting);
    static PacedFrameDelivery::Settings deliverySettings();

    // --- KTMFDecompressionSessionDelegate (decoder thread)
    void frameWasDecompressed(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& frameInfo) override;
    // Queues a decoded frame for paced delivery (drops the 20 oldest and this one when full).
    void setNewestFrame(const std::shared_ptr<KTMFVideoSampleData>& sample,
                        const std::shared_ptr<KTMFVideoDescription>& metaData) override;

    size_t framesWaiting() const { return m_framebuffer.waiting(); }
    bool threadsRunning() const { return m_parseThread.joinable() || m_deliveryThread.joinable(); }
    // Frames received so far (the receive ring's ordering counter).
    int64_t receivedFrames() const { return m_writeSampleTime; }

protected:
    int32_t openDevice(const std::shared_ptr<avc::AvcDevice>& device) override;
    void stopStreaming() override;
    void destroyDecompressionSession() override;
    void setupAudioPipeline() override;

private:
    void frameReceived(const uint8_t* frame, size_t length);
    void receiverMessage(uint32_t message);
    void consumeNewFrames();
    void newSample(const uint8_t* frame, size_t length);
    void processDVAudioFrame(const uint8_t* frame, size_t length, const KTMFVideoDescription& info, uint64_t syncTime);
    void handOnPicture(const uint8_t* bytes, size_t length, const KTMFVideoDescription::Ptr& info, uint64_t syncTime);
    void processDVVideoFrame(const KTMFVideoSampleDataRef& sample, const KTMFVideoDescription::Ptr& info);
    KTMFImageDescription::Ptr imageDescriptionFor(const KTMFVideoDescription& info);
    void threadedFrameBuffer();


    // Whole frames from the receive thread to the parsing thread.
    std::mutex m_receiveMutex;
    std::condition_variable m_frameReady;
    std::vector<std::vector<uint8_t>> m_receiveSlots;
    size_t m_receiveHead = 0, m_receiveCount = 0;
    std::vector<uint8_t> m_parseBuffer;
    std::atomic<int64_t> m_writeSampleTime{0};
    bool m_isTimeToDestroyReceiveQueue = false; // guarded by m_receiveMutex
    std::thread m_parseThread;

    // Parsing thread only.
    dv::DvAudio m_audio;
    KTMFImageDescription::Ptr m_imageDescription;
    std::shared_ptr<KTRecycledBlocks> m_descriptionBlocks;

    // Decoded frames from the decoder to the delivery thread.
    PacedFrameDelivery m_framebuffer;
    std::atomic<bool> m_isTimeToDestroyFrameBuffer{false};
    std::thread m_deliveryThread;

    DecompressionSessionSlot m_decompSession; // with the format it was made for
};
