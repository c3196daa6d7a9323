/*
 * Stands in for the kernel side of video capture, so the live device can be tested without
 * hardware. A test adds nodes, installs the machine as the backend and pushes frames; the device
 * then opens a node, requests, maps and queues buffers, starts streaming, and alternates poll with
 * DQBUF. A frame comes out when the node is streaming and has both a queued buffer and a pending
 * frame. One mutex guards the nodes and descriptors, so test and capture code may call from
 * different threads. Failures are returned as negative errno values.
 */
#pragma once
// A simulated V4L2 machine for live-capture tests: capture nodes with their card names, inputs,
// formats and frame interval, answering the ioctls the live device uses. Frames are queued by the
// test with their timestamps and sequence numbers and come out through DQBUF as a driver would give
// them. Like real drivers it refuses S_FMT while buffers are allocated, and it counts STREAMOFF.

#include "sources/V4l2Backend.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class FakeV4l2Machine : public V4l2Backend {
public:
    struct Format {
        uint32_t pixelFormat;
        const char* description;
    };
    // The bytes need not fill a buffer: DQBUF copies as many as fit and reports that count, which
    // is how compressed pictures of varying length are delivered.
    struct Frame {
        std::vector<uint8_t> bytes;
        uint64_t timestampMicros;
        uint32_t sequence;
    };
    // The first part is what a test sets up before addNode, and the defaults describe a working
    // camera, so `{}` is a usable node. A test changes or inspects a node that was added through
    // withNode.
    struct Node {
        QString card = QStringLiteral("Fake Camera");
        QString driver = QStringLiteral("fakecam");
        QString busInfo = QStringLiteral("usb-0000:00:14.0-1");
        uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        int openError = 0;    // e.g. -EBUSY: the node cannot be opened
        int reqbufsError = 0; // e.g. -EBUSY: in use by another program
        // When false, ENUMINPUT fails at index 0 and G_INPUT answers ENOTTY, as for a device
        // without selectable inputs.
        bool inputsCountable = true;
        std::vector<QString> inputs{QStringLiteral("Camera 1")};
        std::vector<Format> formats{{V4L2_PIX_FMT_YUYV, "YUYV 4:2:2"}, {V4L2_PIX_FMT_MJPEG, "Motion-JPEG"}};
        // addNode fills this in, overwriting size, format, field and colour space. A test that
        // needs another field or colour space sets it afterwards through withNode.
        v4l2_pix_format pix{};
        // Seconds per frame as a fraction, so 1/30 means 30 frames per second.
        v4l2_fract interval{1, 30};
        int input = 0;
        struct Control {
            uint32_t id;
            const char* name;
            uint32_t type;
            int32_t minimum, maximum, defaultValue, value;
            std::vector<const char*> menu;
        };
        // Keep these in ascending id order: the walk in QUERYCTRL returns the first control whose
        // id is greater than the last one. The four numbers are minimum, maximum, default and
        // current value; for the menu they are indexes, so 1 means "50 Hz".
        std::vector<Control> controls{{V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 128, 128, {}},
                                      {V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1,
                                       {"Disabled", "50 Hz", "60 Hz"}}};

        // Run-time state.
        std::vector<std::vector<uint8_t>> buffers;
        // Indexes into `buffers`, oldest first; DQBUF fills them in the order they were queued.
        std::deque<uint32_t> queued;
        bool streaming = false;
        // Frames wait here until a queued buffer takes them. Neither close nor REQBUFS empties it,
        // so a frame pushed before streaming starts is not lost.
        std::deque<Frame> pending;
        // Counts STREAMOFF requests only. Closing the descriptor also ends streaming but leaves
        // this number alone.
        int streamOffCount = 0;
        int setFormatCount = 0;
        int openCount = 0;
    };

    // Adds a node of `width` x `height` in its first format; answers its path.
    QString addNode(Node node, uint32_t width = 64, uint32_t height = 48)
    {
        std::lock_guard lock(m_mutex);
        // Numbers go up in twos: /dev/video0, /dev/video2, /dev/video4. Nodes are not removed, so
        // a path stays unique.
        const QString path = QStringLiteral("/dev/video%1").arg(m_nodes.size() * 2);
        node.pix.width = width;
        node.pix.height = height;
        node.pix.pixelformat = node.formats.empty() ? 0 : node.formats.front().pixelFormat;
        node.pix.field = V4L2_FIELD_NONE;
        node.pix.colorspace = V4L2_COLORSPACE_SRGB;
        fillSizes(node.pix);
        m_nodes.emplace(path, std::move(node));
        // Kept beside the map because the map sorts by text, where /dev/video10 comes before
        // /dev/video2; deviceNodes answers in the order of adding.
        m_paths.push_back(path);
        return path;
    }
    // Changes a node under the lock.
    template <typename Change>
    void withNode(const QString& path, Change change)
    {
        // The mutex is not recursive, so `change` must not call another locking method of the
        // machine or it deadlocks. An unknown path makes at() throw.
        std::lock_guard lock(m_mutex);
        change(m_nodes.at(path));
    }
    void pushFrame(const QString& path, Frame frame)
    {
        std::lock_guard lock(m_mutex);
        m_nodes.at(path).pending.push_back(std::move(frame));
        // Wakes every poll, since waits on different nodes share one condition variable; each then
        // tests its own node.
        m_ready.notify_all();
    }
    int openDescriptors()
    {
        std::lock_guard lock(m_mutex);
        return int(m_open.size());
    }

    // V4l2Backend
    QStringList deviceNodes() override
    {
        std::lock_guard lock(m_mutex);
        return QStringList(m_paths.begin(), m_paths.end());
    }
    int open(const QString& path) override
    {
        std::lock_guard lock(m_mutex);
        auto found = m_nodes.find(path);
        if (found == m_nodes.end())
            return -ENOENT;
        if (found->second.openError)
            return found->second.openError;
        ++found->second.openCount;
        // Descriptors count up and are not reused, so a call with a closed one gets EBADF instead
        // of reaching a newer opening.
        const int fd = m_nextFd++;
        m_open[fd] = path;
        return fd;
    }
    // Drops the buffers and the queue but keeps input, format and control values, so a later open
    // finds the node as it was left. Memory handed out by mmap is gone after this.
    void close(int fd) override
    {
        std::lock_guard lock(m_mutex);
        auto found = m_open.find(fd);
        if (found == m_open.end())
            return;
        Node& node = m_nodes.at(found->second);
        node.streaming = false;
        node.buffers.clear();
        node.queued.clear();
        m_open.erase(found);
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        std::lock_guard lock(m_mutex);
        auto found = m_open.find(fd);
        if (found == m_open.end())
            return -EBADF;
        Node& node = m_nodes.at(found->second);
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = {};
            copyText(cap->card, sizeof cap->card, node.card);
            copyText(cap->driver, sizeof cap->driver, node.driver);
            copyText(cap->bus_info, sizeof cap->bus_info, node.busInfo);
            // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps, which describes this node,
            // is filled in.
            cap->capabilities = node.capabilities | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = node.capabilities;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto* input = static_cast<v4l2_input*>(argument);
            // Callers count the index up from 0 until EINVAL, which marks the end of the list and
            // is no failure of the device.
            if (!node.inputsCountable || input->index >= node.inputs.size())
                return -EINVAL;
            copyText(input->name, sizeof input->name, node.inputs[input->index]);
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(argument) = node.input;
            return node.inputsCountable ? 0 : -ENOTTY;
        // Like S_FMT, this is refused while buffers exist, so switching inputs on a running
        // capture means STREAMOFF, then REQBUFS with 0, and only then the new input.
        case VIDIOC_S_INPUT: {
            const int index = *static_cast<int*>(argument);
            if (index < 0 || size_t(index) >= node.inputs.size())
                return -EINVAL;
            if (!node.buffers.empty())
                return -EBUSY;
            node.input = index;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            if (description->index >= node.formats.size())
                return -EINVAL;
            description->pixelformat = node.formats[description->index].pixelFormat;
            copyText(description->description, sizeof description->description,
                     QString::fromLatin1(node.formats[description->index].description));
            return 0;
        }
        case VIDIOC_G_FMT:
            static_cast<v4l2_format*>(argument)->fmt.pix = node.pix;
            return 0;
        case VIDIOC_S_FMT: {
            // Real drivers refuse a new format while buffers exist.
            if (!node.buffers.empty())
                return -EBUSY;
            auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
            // An unlisted pixel format is not an error: the current one is kept and the request
            // succeeds, as V4L2 drivers adjust what they are asked for. The result is written back
            // through `pix`, so the caller must read it to learn what was set.
            const bool known = std::any_of(node.formats.begin(), node.formats.end(),
                                           [&](const Format& f) { return f.pixelFormat == pix.pixelformat; });
            if (known)
                node.pix.pixelformat = pix.pixelformat;
            node.pix.width = pix.width;
            node.pix.height = pix.height;
            fillSizes(node.pix);
            pix = node.pix;
            ++node.setFormatCount;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            parameters->parm.capture.timeperframe = node.interval;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            // The simulated error applies only when buffers are asked for; a count of 0 passes
            // this check, so cleaning up still works.
            if (request->count > 0 && node.reqbufsError)
                return node.reqbufsError;
            // Holds for a count of 0 too, so streaming must be stopped before buffers can be
            // freed.
            if (node.streaming)
                return -EBUSY;
            // A count of 0 frees everything. Otherwise new storage replaces the old, which ends
            // the life of pointers mmap gave out earlier.
            node.buffers.assign(request->count, std::vector<uint8_t>(node.pix.sizeimage));
            node.queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= node.buffers.size())
                return -EINVAL;
            buffer->length = uint32_t(node.buffers[buffer->index].size());
            // The offset only identifies the buffer and is no position in memory: mmap divides by
            // 4096 again, so buffer 2 gets 8192 and comes back as 2, although a buffer may be
            // larger than 4096 bytes.
            buffer->m.offset = buffer->index * 4096u;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= node.buffers.size())
                return -EINVAL;
            node.queued.push_back(buffer->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            // The same three conditions as in poll, so a poll that answered 1 is followed by a
            // successful DQBUF if nothing changed in between.
            if (!node.streaming || node.queued.empty() || node.pending.empty())
                return -EAGAIN;
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            const uint32_t index = node.queued.front();
            node.queued.pop_front();
            Frame frame = std::move(node.pending.front());
            node.pending.pop_front();
            std::vector<uint8_t>& storage = node.buffers[index];
            // A frame longer than the buffer is cut. After a shorter one, the rest of the buffer
            // still holds older bytes, so readers must go by bytesused.
            const size_t used = std::min(storage.size(), frame.bytes.size());
            std::memcpy(storage.data(), frame.bytes.data(), used);
            buffer->index = index;
            buffer->bytesused = uint32_t(used);
            buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            // Splits microseconds into the two timeval fields: 1033366 becomes 1 second and 33366
            // microseconds.
            buffer->timestamp.tv_sec = time_t(frame.timestampMicros / 1000000);
            buffer->timestamp.tv_usec = suseconds_t(frame.timestampMicros % 1000000);
            buffer->sequence = frame.sequence;
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            // With the flag set, the search is for the first id above the given one, so starting
            // from 0 walks through the controls until EINVAL. Flag and id are read before the
            // structure is cleared for the answer.
            const bool next = query->id & V4L2_CTRL_FLAG_NEXT_CTRL;
            const uint32_t id = query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            for (const auto& control : node.controls) {
                if (next ? control.id > id : control.id == id) {
                    *query = {};
                    query->id = control.id;
                    query->type = control.type;
                    copyText(query->name, sizeof query->name, QString::fromLatin1(control.name));
                    query->minimum = control.minimum;
                    query->maximum = control.maximum;
                    query->step = 1;
                    query->default_value = control.defaultValue;
                    return 0;
                }
            }
            return -EINVAL;
        }
        case VIDIOC_QUERYMENU: {
            auto* item = static_cast<v4l2_querymenu*>(argument);
            // A control without a menu has an empty list, so asking for its items ends in EINVAL
            // just like an index past the end.
            for (const auto& control : node.controls)
                if (control.id == item->id && item->index < control.menu.size()) {
                    uint8_t name[sizeof item->name];
                    copyText(name, sizeof name, QString::fromLatin1(control.menu[item->index]));
                    std::memcpy(item->name, name, sizeof name); // the structure is packed
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* value = static_cast<v4l2_control*>(argument);
            for (auto& control : node.controls)
                if (control.id == value->id) {
                    if (request == VIDIOC_G_CTRL) {
                        value->value = control.value;
                    } else {
                        // A refused value leaves the control as it was.
                        if (value->value < control.minimum || value->value > control.maximum)
                            return -ERANGE;
                        control.value = value->value;
                    }
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_STREAMON:
            if (node.buffers.empty())
                return -EINVAL;
            node.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            node.streaming = false;
            ++node.streamOffCount;
            return 0;
        default:
            // What Linux answers for a request the device does not implement.
            return -ENOTTY;
        }
    }
    // Hands out the node's own storage, so the caller reads what DQBUF copied there without a
    // further copy. The pointer lasts until REQBUFS replaces the buffers or the node is closed.
    // Failure is a null pointer, not MAP_FAILED.
    void* mmap(int fd, size_t length, int64_t offset) override
    {
        std::lock_guard lock(m_mutex);
        auto found = m_open.find(fd);
        if (found == m_open.end())
            return nullptr;
        Node& node = m_nodes.at(found->second);
        const size_t index = size_t(offset) / 4096;
        if (index >= node.buffers.size() || node.buffers[index].size() < length)
            return nullptr;
        return node.buffers[index].data();
    }
    // The mapped memory belongs to the node, so there is nothing to release.
    void munmap(void*, size_t) override {}
    int poll(int fd, int timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        auto found = m_open.find(fd);
        if (found == m_open.end())
            return -EBADF;
        // Copied because the wait gives up the mutex: a close from another thread may erase the
        // m_open entry meanwhile, and the iterator would dangle. The node itself stays in m_nodes.
        const QString path = found->second;
        // Only pushFrame notifies. A QBUF or STREAMON during the wait is noticed at the next push
        // or when the time runs out, as wait_for tests the condition once more then.
        const bool ready = m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            const Node& node = m_nodes.at(path);
            return node.streaming && !node.queued.empty() && !node.pending.empty();
        });
        return ready ? 1 : 0;
    }

    static void fillSizes(v4l2_pix_format& pix)
    {
        // For 64 x 48 YUYV a row is 64 * 2 + 16 = 144 bytes and a picture 144 * 48 = 6912. Other
        // formats have no fixed row length, so they get 0 and room for two bytes per pixel, 6144.
        const bool packed = pix.pixelformat == V4L2_PIX_FMT_YUYV || pix.pixelformat == V4L2_PIX_FMT_UYVY;
        // Packed rows carry 16 bytes of padding, as some drivers' do.
        pix.bytesperline = packed ? pix.width * 2 + 16 : 0;
        pix.sizeimage = packed ? pix.bytesperline * pix.height : pix.width * pix.height * 2;
    }

private:
    template <size_t N>
    static void copyText(uint8_t (&field)[N], size_t, const QString& text)
    {
        // Cuts the text to N - 1 bytes; together with the zero fill this keeps the field
        // terminated however long the name is.
        const QByteArray bytes = text.toUtf8().left(int(N) - 1);
        std::memset(field, 0, N);
        std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::map<QString, Node> m_nodes;
    std::vector<QString> m_paths;
    std::map<int, QString> m_open;
    int m_nextFd = 100;
};
