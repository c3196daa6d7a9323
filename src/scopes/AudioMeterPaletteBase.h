#pragma once
// What the bar and surround meter palettes share: the source's audio forwarded into the level
// slots, the 0.1 s poll, peak hold with "Reset Peaks", the scale selection and whether the scale
// shows, and the saved keys of both. Subclasses draw and add their own settings.
//
// Threads: formats and buffers on the source's audio thread (AudioMeterLevels locks); the poll and
// the setters on the main thread; drawing on the display link, which snapshots the levels into
// kept vectors and reads the settings from atomics.

#include "palettes/OrvanePalette.h"
#include "scopes/AudioMeterLevels.h"

#include <QTimer>

#include <atomic>
#include <optional>

class OVPaletteGrats;

class AudioMeterPaletteBase : public OrvanePalette {
    Q_OBJECT
    Q_PROPERTY(bool peakHold READ peakHold WRITE setPeakHold)
    Q_PROPERTY(int scaleSelection READ scaleSelection WRITE setScaleSelection)
    Q_PROPERTY(bool showGrats READ showGrats WRITE setShowGrats)

public:
    // An empty opener gives the level graphs their paced null outputs; tests render offline.
    explicit AudioMeterPaletteBase(KTMFAudioGraph::OutputOpener opener = {});
    ~AudioMeterPaletteBase() override;

    AudioMeterLevels& levels() { return levels_; }

    // The poll: levels, peaks and held peaks; subclasses follow the new levels in levelsPolled().
    void checkLevels();

    bool peakHold() const { return levels_.peakHold(); }
    // Switching it on starts from the current peaks.
    void setPeakHold(bool on) { levels_.setPeakHold(on); }
    Q_INVOKABLE void resetPeaks(QObject* sender = nullptr);

    int scaleSelection() const { return scaleSelection_.load(); }
    // -12, -14 or -20; any other value is refused (the scale would show the -20 marks for it).
    virtual void setScaleSelection(int selection);
    bool showGrats() const { return showGrats_.load(); }
    virtual void setShowGrats(bool show);

    // The first child that is a graticule, or null.
    OVPaletteGrats* findGratsPalette() const;

    // Stops the poll, then the base close.
    void closePalette() override;

    // Saved "showGrats", "scaleSelection" and (when the user set it) "gratIntensity"; a value of
    // the wrong type or outside its set is ignored.
    QVariantMap getStateAsDict() const override;
    void setStateFromDict(const QVariantMap& state) override;

    // VideoSourcePalette: each track's format and buffers go to its level slot.
    bool answersNewAudioFormat() const override { return true; }
    void newAudioFormatASBD(const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override;
    bool answersSourceHasAudioData() const override { return true; }
    void sourceHasAudioData(const AudioBufferList& buffers, const AudioStreamBasicDescription& format,
                            const std::shared_ptr<KTMFAudioDescription>& metaData) override;

    static bool isValidScaleSelection(int selection);
    // A saved whole number (int, or a double without fraction), else nothing.
    static std::optional<int> savedInteger(const QVariant& value);

protected:
    // Called on the main thread after every poll.
    virtual void levelsPolled() {}
    // Registers a "Scale" popup and the "Peak Hold" row with its "Reset Peaks" button.
    void registerScaleAndPeakHoldControls();
    // One popup entry.
    static QVariantMap menuItem(const QString& name, int tag);
    // Attributes binding a control to this palette's property `key`.
    QVariantMap boundTo(const char* bindingKind, const char* key) const;
    // The level snapshot the drawing pass reads (display link only).
    AudioMeterLevels::Snapshot& drawSnapshot() { return drawSnapshot_; }

private:
    AudioMeterLevels levels_;
    QTimer pollTimer_;
    std::atomic<int> scaleSelection_{-12};
    std::atomic<bool> showGrats_{false};
    AudioMeterLevels::Snapshot drawSnapshot_;
};
