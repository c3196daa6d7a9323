#pragma once
// One open V4L2 capture node through a V4l2Backend: what it is, its inputs and formats, the format
// and frame interval in use, and streaming into memory-mapped buffers. Every call answers an empty
// string or the reason it failed, in words for the source's error line. Not thread-safe: the live
// device calls it from one thread at a time (its capture thread is joined before settings change).

#include "sources/V4l2Backend.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class V4l2Capture {
public:
    // Buffers requested for streaming.
    static constexpr uint32_t kBufferCount = 4;

    struct Identity {
        QString card;
        QString driver;
        QString busInfo;
        bool canCapture = false;
    };
    struct Input {
        QString name;
        uint32_t index = 0;
    };
    struct Format {
        QString description;
        uint32_t pixelFormat = 0; // V4L2's little-endian code
    };
    struct Picture {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pixelFormat = 0;
        uint32_t field = 0;
        uint32_t colorspace = 0;
        uint32_t ycbcrEncoding = 0;
        uint32_t bytesPerLine = 0;
        uint32_t sizeImage = 0;
    };
    // One of the device's own controls (brightness, gain, power-line frequency...).
    struct Control {
        uint32_t id = 0;
        QString name;
        uint32_t type = 0; // V4L2_CTRL_TYPE_INTEGER, _BOOLEAN, _MENU
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 1;
        int32_t defaultValue = 0;
        int32_t value = 0;
        std::vector<std::pair<int32_t, QString>> menu; // index and name
    };
    // One filled buffer, valid during the callback only.
    struct Frame {
        const uint8_t* data = nullptr;
        uint32_t bytesUsed = 0;
        uint64_t timestampMicros = 0; // 0 when the driver gave none
        uint32_t sequence = 0;
    };

    explicit V4l2Capture(std::shared_ptr<V4l2Backend> backend);
    ~V4l2Capture();
    V4l2Capture(const V4l2Capture&) = delete;
    V4l2Capture& operator=(const V4l2Capture&) = delete;

    QString open(const QString& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    const Identity& identity() const { return m_identity; }

    // Inputs by ENUMINPUT; `countable` false when the node answers none.
    std::vector<Input> inputs(bool* countable = nullptr) const;
    int currentInput() const;
    QString selectInput(uint32_t index);
    std::vector<Format> formats() const;
    QString currentPicture(Picture* picture) const;
    // Sets the format (0 for width or height keeps the current size); buffers must be freed first.
    QString setPicture(uint32_t pixelFormat, uint32_t width, uint32_t height);
    // The frame interval as numerator / denominator seconds; false when the node does not say.
    bool frameInterval(uint32_t* numerator, uint32_t* denominator) const;

    // The integer, boolean and menu controls the node offers, with their current values.
    std::vector<Control> controls() const;
    QString setControl(uint32_t id, int32_t value);

    // Requests, maps and queues the buffers and starts the stream.
    QString startStreaming();
    // STREAMOFF, unmaps, and frees the buffers (REQBUFS 0) so the format can change.
    void stopStreaming();
    bool isStreaming() const { return m_streaming; }
    // Waits up to `timeoutMs` for a buffer and hands it to `take`, then queues it again. 1 when a
    // frame was taken, 0 on time-out, negative errno on failure.
    int takeFrame(int timeoutMs, const std::function<void(const Frame&)>& take);

    // "Device or resource busy" and the like, for an errno.
    static QString errorText(const char* what, int negativeErrno);

private:
    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };
    void unmapAll();

    std::shared_ptr<V4l2Backend> m_backend;
    int m_fd = -1;
    QString m_path;
    Identity m_identity;
    std::vector<Mapping> m_mappings;
    bool m_streaming = false;
};

// The four-character codes of the picture formats: V4L2's codes are little-endian, ours read in
// character order ('2vuy' for UYVY, 'yuvs' for YUYV, 'jpeg' for Motion JPEG, 'avc1' for H.264).
uint32_t fourccForV4l2(uint32_t pixelFormat);
uint32_t v4l2ForFourcc(uint32_t fourcc);
