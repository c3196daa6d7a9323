#pragma once
// The timecode of the source's newest frame as seven-segment digits (the "lcd_*" images), tinted
// red by the texture on screen and drawn red into grabs. A drop-frame timecode shows the semicolon
// before the frames.

#include "palettes/ImageBasedPalette.h"

#include <QImage>

#include <memory>
#include <mutex>

class KTMFTimeCodeDescription;

class TimeCodePaletteContent : public ImageBasedPalette {
    Q_OBJECT
public:
    TimeCodePaletteContent();

    bool answersSourceHasNewTC() const override { return true; }
    // Device thread: keeps the timecode and marks the readout for redrawing.
    void sourceHasNewTC(const std::shared_ptr<KTMFTimeCodeDescription>& timecode) override;
    std::shared_ptr<KTMFTimeCodeDescription> timecode() const;

    QVariantMap getStateAsDict() const override { return {}; }
    void setStateFromDict(const QVariantMap&) override {}
    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(const DisplayTimeStamp* time) override;

    // The digit strip for a text: each character's image left to right, 10 points apart.
    QImage composeStrip(const char* text, bool forGrab);
    // The timecode's text ("01:00:00;00", the semicolon before the frames in drop-frame
    // numbering) into a buffer, without allocating.
    static void formatTimecode(const KTMFTimeCodeDescription& timecode, char* out, std::size_t size);
    // Where the strip goes in a palette rectangle: fitted with its aspect kept, centred.
    static QRectF fittedStripRect(const QSizeF& strip, const QRectF& rect);
    // The image a character draws with (null for a character that draws nothing).
    const QImage* imageFor(char c) const;

private:
    mutable std::mutex timecodeLock_; // leaf
    std::shared_ptr<KTMFTimeCodeDescription> timecode_;
    QImage digits_[10];
    QImage colon_, semicolon_;
    QImage strip_; // the screen's strip: made once, drawing thread only (a grab makes its own)
};
