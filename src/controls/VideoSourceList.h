#pragma once
// What the sidebar's source row needs of the open sources, declared here because the sources sit
// above the controls: the sources implement VideoSourceList and the application installs it at
// start-up. The row writes a SelectedVideoSource into its host's key; palettes read that type.
//
// The source classes are only named here, never used: the pointers are made (with their deleters)
// by the sources and handed around as opaque handles.

#include <QImage>
#include <QMetaType>
#include <QString>

#include <memory>

class StillImageVideoSource;
class VideoSource;

// The source a host was given: an open source, or the still source of a dropped picture (which the
// host keeps alive by holding this value), or nothing.
struct SelectedVideoSource {
    std::shared_ptr<VideoSource> source;
    std::shared_ptr<StillImageVideoSource> still;

    bool isEmpty() const { return !source && !still; }
    friend bool operator==(const SelectedVideoSource& a, const SelectedVideoSource& b)
    {
        return a.source == b.source && a.still == b.still;
    }
    friend bool operator!=(const SelectedVideoSource& a, const SelectedVideoSource& b) { return !(a == b); }
};
Q_DECLARE_METATYPE(SelectedVideoSource)

// The list of open sources, as the source controller keeps it. Called on the GUI thread.
class VideoSourceList {
public:
    virtual ~VideoSourceList() = default;
    virtual int sourceCount() const = 0;
    // Null beyond the list.
    virtual std::shared_ptr<VideoSource> sourceAtIndex(int index) const = 0;
    // -1 when the source is not in the list.
    virtual int indexOfSource(const VideoSource* source) const = 0;
    // Whether the source has a device (empty slots have none).
    virtual bool sourceHasDevice(const VideoSource& source) const = 0;
    virtual QString sourceDescription(const VideoSource& source) const = 0;
    virtual std::shared_ptr<StillImageVideoSource> makeStillImageSource(const QImage& image) const = 0;
    virtual QImage stillSourceImage(const StillImageVideoSource& still) const = 0;
};

// The installed list (null until the application installs one; rows then list no sources).
VideoSourceList* videoSourceList();
void installVideoSourceList(std::shared_ptr<VideoSourceList> list);

// The notification the sources post whenever the list changes (from any thread).
inline constexpr char SourceListChangedNotification[] = "SourceListChanged";
