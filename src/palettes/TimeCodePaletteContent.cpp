/*
 * Turns the latest timecode into a row of digit images and paints it fitted into the palette.
 * sourceHasNewTC swaps the shared pointer under the lock and requests a redraw; drawContents takes
 * its own reference, formats the text on the stack, composes the strip and scales it. The tint
 * follows one of two paths: on the texture for the screen, or in the pixels for a grab.
 */
#include "palettes/TimeCodePaletteContent.h"

#include "engine/gl/OpenGLTexture.h"
#include "foundation/KTMFTimeCodeDescription.h"

#include <QPainter>

#include <cstdio>

namespace {
const QColor kDigitRed = QColor::fromRgbF(0.66f, 0.0f, 0.0f, 1.0f);
}

TimeCodePaletteContent::TimeCodePaletteContent()
{
    // An image that fails to load stays null; imageFor then returns no image and the character is
    // skipped.
    for (int i = 0; i < 10; ++i)
        digits_[i] = QImage(QStringLiteral(":/images/lcd_%1.png").arg(i));
    colon_ = QImage(QStringLiteral(":/images/lcd_colon.png"));
    semicolon_ = QImage(QStringLiteral(":/images/lcd_semicolon.png"));
}

void TimeCodePaletteContent::sourceHasNewTC(const std::shared_ptr<KTMFTimeCodeDescription>& timecode)
{
    {
        std::lock_guard guard(timecodeLock_);
        timecode_ = timecode;
    }
    forceRedraw();
}

// Returns a counted reference, so the timecode being drawn stays alive when a newer one replaces
// it.
std::shared_ptr<KTMFTimeCodeDescription> TimeCodePaletteContent::timecode() const
{
    std::lock_guard guard(timecodeLock_);
    return timecode_;
}

std::shared_ptr<OpenGLTexture> TimeCodePaletteContent::getOpenGLTextureforTime(const DisplayTimeStamp* time)
{
    std::shared_ptr<OpenGLTexture> texture = ImageBasedPalette::getOpenGLTextureforTime(time);
    if (texture)
        texture->setModColor(kDigitRed); // tints the white digits red on screen
    return texture;
}

// A full stop shares the semicolon's image. The pointers lead into this object's members and are
// not owned by the caller.
const QImage* TimeCodePaletteContent::imageFor(char c) const
{
    if (c >= '0' && c <= '9') {
        const QImage& image = digits_[c - '0'];
        return image.isNull() ? nullptr : &image;
    }
    if (c == ':')
        return colon_.isNull() ? nullptr : &colon_;
    if (c == ';' || c == '.')
        return semicolon_.isNull() ? nullptr : &semicolon_;
    return nullptr;
}

void TimeCodePaletteContent::formatTimecode(const KTMFTimeCodeDescription& tc, char* out, std::size_t size)
{
    std::snprintf(out, size, "%02d:%02d:%02d%c%02d", tc.hours(), tc.minutes(), tc.seconds(), tc.dropframe() ? ';' : ':',
                  tc.frames());
}

QImage TimeCodePaletteContent::composeStrip(const char* text, bool forGrab)
{
    // Eight digits and three separators make 11 characters with 10 gaps of 10, hence the 100.
    // Digits 40 wide and colons 15 wide give 320 + 45 + 100 = 465.
    const int w = 8 * digits_[1].width() + 3 * colon_.width() + 100;
    const QSize size(std::max(1, w), std::max(1, digits_[1].height()));
    // The screen's strip is kept and reused by the drawing thread alone; a grab (on the main thread,
    // while the display link keeps drawing) composes into a strip of its own.
    QImage grabStrip;
    if (!forGrab && strip_.isNull())
        strip_ = QImage(size, QImage::Format_RGBA8888);
    if (forGrab)
        grabStrip = QImage(size, QImage::Format_RGBA8888);
    QImage& strip = forGrab ? grabStrip : strip_;
    // The kept strip still holds the previous timecode, which would show through the new digits.
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    int x = 0;
    for (const char* c = text; *c; ++c) {
        const QImage* image = imageFor(*c);
        if (!image)
            continue;
        const QRect place(QPoint(x, 0), image->size());
        if (forGrab) {
            // The grab has no texture tint: red under the digit, kept where the digit is.
            QImage red(image->size(), QImage::Format_RGBA8888);
            red.fill(kDigitRed);
            {
                // The scope ends this painter before the red image is drawn into the strip.
                QPainter tint(&red);
                tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                tint.drawImage(0, 0, *image);
            }
            painter.drawImage(place.topLeft(), red);
        } else {
            painter.drawImage(place.topLeft(), *image);
        }
        // Reached only for drawn characters, so a skipped one leaves no gap.
        x += image->width() + 10;
    }
    // Copying an image that is still being painted makes a deep copy; ending first lets the
    // returned one share its pixels.
    painter.end();
    return strip;
}

// A 400 by 100 strip in a 300 by 100 rectangle becomes 300 by 75, moved down 12.5; in 600 by 100
// it keeps its size, moved right 100. Empty input returns early, before the divisions.
QRectF TimeCodePaletteContent::fittedStripRect(const QSizeF& strip, const QRectF& rect)
{
    if (strip.isEmpty() || rect.isEmpty())
        return QRectF();
    const double aspect = strip.width() / strip.height();
    QSizeF size(rect.width(), rect.width() / aspect);
    if (rect.width() / rect.height() > aspect)
        size = QSizeF(rect.height() * aspect, rect.height());
    return QRectF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2,
                  size.width(), size.height());
}

void TimeCodePaletteContent::drawContents(QPainter& painter, const QRectF& rect, int intent)
{
    const std::shared_ptr<KTMFTimeCodeDescription> tc = timecode();
    if (!tc)
        return;
    char text[32];
    formatTimecode(*tc, text, sizeof text);
    const QImage strip = composeStrip(text, intent == 2);
    painter.drawImage(fittedStripRect(strip.size(), rect), strip);
}
