#pragma once
// What a window supplies to its video view: the default context menu and the drop handling.

#include <Qt>

class QDragEnterEvent;
class QDropEvent;
class QMenu;
class VideoView;

class VideoViewCMMDelegate {
public:
    virtual ~VideoViewCMMDelegate() = default;
    // The menu for a context click no palette answered, or null. The delegate keeps ownership.
    virtual QMenu* defaultCMMforVideoView(VideoView* view) = 0;
};

class VideoViewDragDelegate {
public:
    virtual ~VideoViewDragDelegate() = default;
    virtual Qt::DropAction draggingEntered(QDragEnterEvent* info, VideoView* view) = 0;
    virtual void draggingExited(VideoView* view) = 0;
    virtual bool prepareForDragOperation(QDropEvent* info, VideoView* view) = 0;
    virtual bool performDragOperation(QDropEvent* info, VideoView* view) = 0;
    virtual void concludeDragOperation(QDropEvent* info, VideoView* view) = 0;
};
