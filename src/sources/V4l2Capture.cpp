/*
 * Drives one V4L2 capture node through a backend: it opens and identifies the node, lists and
 * changes its settings, and streams frames from memory-mapped buffers. A non-negative m_fd means
 * that the node is open, and the methods that need the device check it first. Streaming runs from
 * startStreaming() through repeated takeFrame() calls to stopStreaming(), with m_mappings holding
 * the buffers in driver index order meanwhile. errorText() turns the backend's negative errno
 * values into the text that the QString methods return, while takeFrame() passes them on as
 * numbers.
 */
#include "sources/V4l2Capture.h"

#include "foundation/FourCC.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Drivers fill byte fields of fixed size. Bounding the search by the field's size keeps the read
// inside it even when no terminating zero is there.
QString fromFixed(const uint8_t* text, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text), qsizetype(strnlen(reinterpret_cast<const char*>(text), size)));
}

} // namespace

// The named codes have counterparts with other characters and need a table; the rest is a byte
// swap. NV12 is 0x3231564E in V4L2 and comes out as 0x4E563132, which reads "NV12" from the top
// byte down.
uint32_t fourccForV4l2(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_UYVY: return FourCC("2vuy");
    case V4L2_PIX_FMT_YUYV: return FourCC("yuvs");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return FourCC("jpeg");
    case V4L2_PIX_FMT_H264: return FourCC("avc1");
    default:
        // Any other code keeps its characters in reading order.
        return ((pixelFormat & 0xff) << 24) | ((pixelFormat & 0xff00) << 8) | ((pixelFormat >> 8) & 0xff00)
               | (pixelFormat >> 24);
    }
}

// Reverses fourccForV4l2() except for V4L2_PIX_FMT_JPEG: both JPEG codes become 'jpeg', and 'jpeg'
// comes back as MJPEG. A caller that needs the device's exact code must keep the V4L2 one.
uint32_t v4l2ForFourcc(uint32_t fourcc)
{
    switch (fourcc) {
    case FourCC("2vuy"): return V4L2_PIX_FMT_UYVY;
    case FourCC("yuvs"): return V4L2_PIX_FMT_YUYV;
    case FourCC("jpeg"): return V4L2_PIX_FMT_MJPEG;
    case FourCC("avc1"): return V4L2_PIX_FMT_H264;
    default:
        return ((fourcc & 0xff) << 24) | ((fourcc & 0xff00) << 8) | ((fourcc >> 8) & 0xff00) | (fourcc >> 24);
    }
}

V4l2Capture::V4l2Capture(std::shared_ptr<V4l2Backend> backend) : m_backend(std::move(backend))
{
}

V4l2Capture::~V4l2Capture()
{
    close();
}

// strerror() wants the positive number, so the sign is turned here and callers pass the backend's
// value unchanged.
QString V4l2Capture::errorText(const char* what, int negativeErrno)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(-negativeErrno)));
}

// Closes any node opened earlier, so a failed open leaves no device open. m_fd and m_path are set
// only once the node has proved able to capture; the failures before that close the local
// descriptor themselves, because close() knows only m_fd. A node refused for lack of capture
// leaves m_identity filled, so its names can still be read.
QString V4l2Capture::open(const QString& path)
{
    close();
    m_identity = {};
    const int fd = m_backend->open(path);
    if (fd < 0)
        return errorText("Cannot open the device", fd);
    v4l2_capability capability{};
    const int error = m_backend->ioctl(fd, VIDIOC_QUERYCAP, &capability);
    if (error < 0) {
        m_backend->close(fd);
        return errorText("Not a video device", error);
    }
    // With V4L2_CAP_DEVICE_CAPS set, `capabilities` describes the whole physical device and
    // `device_caps` this one node. Without the choice, a camera's metadata node would seem to
    // capture video.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    m_identity.card = fromFixed(capability.card, sizeof capability.card);
    m_identity.driver = fromFixed(capability.driver, sizeof capability.driver);
    m_identity.busInfo = fromFixed(capability.bus_info, sizeof capability.bus_info);
    m_identity.canCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    if (!m_identity.canCapture) {
        m_backend->close(fd);
        return QStringLiteral("%1 does not capture video into memory buffers").arg(m_identity.card);
    }
    m_fd = fd;
    m_path = path;
    return {};
}

// Streaming ends while m_fd is still valid, since stopStreaming() needs it for its ioctls. A call
// with nothing open does nothing, which lets open() and the destructor call this unconditionally.
void V4l2Capture::close()
{
    if (m_fd < 0)
        return;
    stopStreaming();
    m_backend->close(m_fd);
    m_fd = -1;
}

// Asks for index 0, 1, 2 and so on until the driver refuses one, which is how V4L2 marks the end.
// The limit of 64 ends the loop for a driver that keeps answering. With no open node the list is
// empty and `countable` becomes false.
std::vector<V4l2Capture::Input> V4l2Capture::inputs(bool* countable) const
{
    std::vector<Input> list;
    for (uint32_t index = 0; m_fd >= 0 && index < 64; ++index) {
        v4l2_input input{};
        input.index = index;
        if (m_backend->ioctl(m_fd, VIDIOC_ENUMINPUT, &input) < 0)
            break;
        list.push_back({fromFixed(input.name, sizeof input.name), index});
    }
    if (countable)
        *countable = !list.empty();
    return list;
}

// -1 stands both for no open node and for a driver that does not answer.
int V4l2Capture::currentInput() const
{
    int index = -1;
    if (m_fd < 0 || m_backend->ioctl(m_fd, VIDIOC_G_INPUT, &index) < 0)
        return -1;
    return index;
}

QString V4l2Capture::selectInput(uint32_t index)
{
    int value = int(index);
    const int error = m_fd < 0 ? -ENODEV : m_backend->ioctl(m_fd, VIDIOC_S_INPUT, &value);
    return error < 0 ? errorText("Cannot choose the input", error) : QString();
}

// Walks the indexes as inputs() does, with a limit of 256. A refusal of the first index gives an
// empty list, not an error.
std::vector<V4l2Capture::Format> V4l2Capture::formats() const
{
    std::vector<Format> list;
    for (uint32_t index = 0; m_fd >= 0 && index < 256; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_backend->ioctl(m_fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        list.push_back({fromFixed(description.description, sizeof description.description), description.pixelformat});
    }
    return list;
}

QString V4l2Capture::currentPicture(Picture* picture) const
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int error = m_fd < 0 ? -ENODEV : m_backend->ioctl(m_fd, VIDIOC_G_FMT, &format);
    if (error < 0)
        return errorText("Cannot read the picture format", error);
    const v4l2_pix_format& pix = format.fmt.pix;
    *picture = {pix.width, pix.height, pix.pixelformat, pix.field, pix.colorspace, pix.ycbcr_enc, pix.bytesperline,
                pix.sizeimage};
    return {};
}

// Starts from the format in use, so the fields not set here, such as colour space, go back as the
// driver reported them. The driver may adjust the request: another pixel format counts as a
// failure, but another size does not, so read the size in effect from currentPicture().
QString V4l2Capture::setPicture(uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int error = m_fd < 0 ? -ENODEV : m_backend->ioctl(m_fd, VIDIOC_G_FMT, &format);
    if (error < 0)
        return errorText("Cannot read the picture format", error);
    format.fmt.pix.pixelformat = pixelFormat;
    // Both must be non-zero: 1920 by 0 keeps the current width as well as the current height.
    if (width && height) {
        format.fmt.pix.width = width;
        format.fmt.pix.height = height;
    }
    // Zero leaves line length and image size to the driver; the values read from the old format
    // might not fit the new one.
    format.fmt.pix.bytesperline = 0;
    format.fmt.pix.sizeimage = 0;
    error = m_backend->ioctl(m_fd, VIDIOC_S_FMT, &format);
    if (error < 0)
        return errorText("Cannot set the picture format", error);
    if (format.fmt.pix.pixelformat != pixelFormat)
        return QStringLiteral("The device does not capture that format");
    return {};
}

// The outputs are written only on success. A zero in either part is refused, so a caller can
// divide by both.
bool V4l2Capture::frameInterval(uint32_t* numerator, uint32_t* denominator) const
{
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_fd < 0 || m_backend->ioctl(m_fd, VIDIOC_G_PARM, &parameters) < 0)
        return false;
    const v4l2_fract& interval = parameters.parm.capture.timeperframe;
    if (interval.numerator == 0 || interval.denominator == 0)
        return false;
    *numerator = interval.numerator;
    *denominator = interval.denominator;
    return true;
}

// With V4L2_CTRL_FLAG_NEXT_CTRL the driver answers with the first control whose id is above the
// given one and writes that id into the query. The flag alone therefore finds the first control,
// and the walk ends when the driver has no further one.
std::vector<V4l2Capture::Control> V4l2Capture::controls() const
{
    std::vector<Control> list;
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // The guard counts skipped controls as well as listed ones, so the walk ends after 1024
    // answers even if the driver never refuses.
    for (int guard = 0; m_fd >= 0 && guard < 1024 && m_backend->ioctl(m_fd, VIDIOC_QUERYCTRL, &query) == 0; ++guard) {
        const bool usable = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))
                            && (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN
                                || query.type == V4L2_CTRL_TYPE_MENU);
        if (usable) {
            Control control;
            control.id = query.id;
            control.name = fromFixed(query.name, sizeof query.name);
            control.type = query.type;
            control.minimum = query.minimum;
            control.maximum = query.maximum;
            // A step of 0 or less becomes 1, so that code moving by steps gets somewhere.
            control.step = query.step > 0 ? query.step : 1;
            control.defaultValue = query.default_value;
            v4l2_control current{query.id, 0};
            // A control whose value cannot be read is listed with its default instead of being
            // left out.
            control.value = m_backend->ioctl(m_fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
            // Menus may have gaps: an index the driver refuses is skipped. The entries carry their
            // own index for this reason and must not be addressed by position.
            for (int32_t index = query.minimum; query.type == V4L2_CTRL_TYPE_MENU && index <= query.maximum; ++index) {
                v4l2_querymenu item{};
                item.id = query.id;
                item.index = uint32_t(index);
                if (m_backend->ioctl(m_fd, VIDIOC_QUERYMENU, &item) == 0)
                    control.menu.emplace_back(index, fromFixed(item.name, sizeof item.name));
            }
            list.push_back(std::move(control));
        }
        // The driver replaced the id with that of the control it found, so the flag has to be set
        // again to move past it.
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return list;
}

QString V4l2Capture::setControl(uint32_t id, int32_t value)
{
    v4l2_control control{id, value};
    const int error = m_fd < 0 ? -ENODEV : m_backend->ioctl(m_fd, VIDIOC_S_CTRL, &control);
    return error < 0 ? errorText("Cannot set the control", error) : QString();
}

// Every buffer is mapped and queued before the stream starts, so the driver has somewhere to put
// the first frames. A call while already streaming succeeds and changes nothing. m_streaming is
// set last: after a failure on the way it is still false, and takeFrame() refuses to run.
QString V4l2Capture::startStreaming()
{
    if (m_fd < 0)
        return QStringLiteral("No device is open");
    if (m_streaming)
        return {};
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    int error = m_backend->ioctl(m_fd, VIDIOC_REQBUFS, &request);
    if (error < 0)
        return errorText("Cannot get capture buffers", error);
    if (request.count == 0)
        return QStringLiteral("The device gave no capture buffers");
    // The driver may grant another number than kBufferCount, so the loop follows the count it
    // wrote back. Mappings are added in index order, which lets takeFrame() use buffer.index as
    // the position in m_mappings.
    for (uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.index = index;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        error = m_backend->ioctl(m_fd, VIDIOC_QUERYBUF, &buffer);
        void* address = error < 0 ? nullptr : m_backend->mmap(m_fd, buffer.length, buffer.m.offset);
        if (!address) {
            stopStreaming();
            return errorText("Cannot map the capture buffers", error < 0 ? error : -ENOMEM);
        }
        // Recorded before queueing, so that stopStreaming() also unmaps this buffer if queueing
        // fails.
        m_mappings.push_back({address, buffer.length});
        error = m_backend->ioctl(m_fd, VIDIOC_QBUF, &buffer);
        if (error < 0) {
            stopStreaming();
            return errorText("Cannot queue the capture buffers", error);
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    error = m_backend->ioctl(m_fd, VIDIOC_STREAMON, &type);
    if (error < 0) {
        stopStreaming();
        return errorText("Cannot start capturing", error);
    }
    m_streaming = true;
    return {};
}

void V4l2Capture::unmapAll()
{
    for (const Mapping& mapping : m_mappings)
        m_backend->munmap(mapping.address, mapping.length);
    m_mappings.clear();
}

// The order matters: the stream stops before its memory is unmapped, and the buffers are freed
// after that because a driver can refuse to free buffers that are still mapped. startStreaming()
// also calls this after a failure, when m_streaming is still false but mappings may exist, so the
// two are checked separately.
void V4l2Capture::stopStreaming()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_backend->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    const bool hadBuffers = !m_mappings.empty();
    unmapAll();
    if (hadBuffers) {
        // Drivers refuse a new format while buffers exist.
        v4l2_requestbuffers request{};
        // request.count stays zero from the initialiser, which tells the driver to free the
        // buffers.
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        m_backend->ioctl(m_fd, VIDIOC_REQBUFS, &request);
    }
}

// `take` runs on the calling thread before the buffer is queued again, so it must copy what it
// wants to keep, and while it runs the driver has one buffer fewer to fill.
int V4l2Capture::takeFrame(int timeoutMs, const std::function<void(const Frame&)>& take)
{
    if (!m_streaming)
        return -ENODEV;
    const int ready = m_backend->poll(m_fd, timeoutMs);
    if (ready <= 0)
        return ready;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    const int error = m_backend->ioctl(m_fd, VIDIOC_DQBUF, &buffer);
    // On a non-blocking descriptor the dequeue can find nothing even after a good poll; this
    // counts as a time-out.
    if (error == -EAGAIN)
        return 0;
    if (error < 0)
        return error;
    // A buffer flagged as damaged, or with an index outside the mappings, is not handed to `take`.
    // It is still queued again below, so the driver does not run out of buffers.
    if (buffer.index < m_mappings.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
        Frame frame;
        frame.data = static_cast<const uint8_t*>(m_mappings[buffer.index].address);
        // Limited to the mapping, so a reader stays inside it: 5000 bytes reported for a mapping
        // of 4096 become 4096.
        frame.bytesUsed = std::min<uint32_t>(buffer.bytesused, uint32_t(m_mappings[buffer.index].length));
        // 2 seconds and 500000 microseconds become 2500000.
        frame.timestampMicros = uint64_t(buffer.timestamp.tv_sec) * 1000000ull + uint64_t(buffer.timestamp.tv_usec);
        frame.sequence = buffer.sequence;
        take(frame);
    }
    const int requeued = m_backend->ioctl(m_fd, VIDIOC_QBUF, &buffer);
    return requeued < 0 ? requeued : 1;
}
