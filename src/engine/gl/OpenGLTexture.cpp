/*
 * Holds a texture's size, formats, blending, shader and colour, and leaves the GL texture itself
 * to a replaceable data source. Setters that affect the upload tell the source when a value really
 * changes, so that it makes its storage anew. Loading and drawing are bracketed by begin and end
 * calls that hold drawingLock_ throughout, which keeps the two apart and the source in place. A
 * clone has its own geometry but passes loading, drawing and the texture name on to the texture it
 * was made from.
 */
#include "engine/gl/OpenGLTexture.h"

#include "engine/gl/KTOpenGLShimDataSource.h"
#include "engine/gl/KTOpenGLTextureDataSource.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "platform/gl/GLHeaders.h"

namespace {

// Printable form of a pixel-format code: its four characters, or its number when not printable.
QString printableFourCC(uint32_t code)
{
    QString text;
    // Reads the highest byte first: 0x32767579 prints as 2vuy, while 40 has a zero top byte and
    // prints as the number 40.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xff);
        if (c < 32 || c > 126)
            return QString::number(code);
        text.append(QLatin1Char(c));
    }
    return text;
}

} // namespace

OpenGLTexture::OpenGLTexture(GLContext* context)
    : context_(context), blendModeSrc_(GL_SRC_ALPHA), blendModeDest_(GL_ONE_MINUS_SRC_ALPHA)
{
}

OpenGLTexture::~OpenGLTexture() = default;

std::shared_ptr<OpenGLTextureClone> OpenGLTexture::newClone()
{
    // The texture must already be owned by a shared_ptr, or shared_from_this fails. The clone
    // holds a reference, so the original lives at least as long.
    auto clone = std::make_shared<OpenGLTextureClone>(context_);
    clone->setupFromExistingTexture(shared_from_this());
    return clone;
}

void OpenGLTexture::setupFromExistingTextureID(uint32_t textureID, const QRectF& coords, const QSizeF& size)
{
    auto shim = std::make_unique<KTOpenGLShimDataSource>(context_, this);
    shim->setupFromExistingTextureID(int32_t(textureID));
    // The source goes in before the size is set, so the change mark made by setTextureSize reaches
    // the new source and not the old one.
    setTextureSource(std::move(shim));
    setTextureCoordinates(coords);
    setTextureSize(size);
}

void OpenGLTexture::setTextureSource(std::unique_ptr<KTOpenGLTextureDataSource> source)
{
    // Waits for a load or draw in progress, so the source is not destroyed between its begin and
    // end calls.
    std::lock_guard guard(drawingLock_);
    textureSource_ = std::move(source);
}

uint32_t OpenGLTexture::IDofDisplayTexture() const
{
    return textureSource_ ? textureSource_->IDofDisplayTexture() : 0;
}

bool OpenGLTexture::staticTexture() const
{
    return textureSource_ && textureSource_->staticTexture();
}

void OpenGLTexture::setTextureAttributesChanged(bool changed)
{
    if (textureSource_)
        textureSource_->setTextureAttributesChanged(changed);
}

void OpenGLTexture::setTextureSize(const QSizeF& size)
{
    // Setting the same size for each frame must not mark a change, since that would make the
    // source build new storage instead of refilling the old.
    if (size == textureSize_)
        return;
    textureSize_ = size;
    setTextureAttributesChanged(true);
}

namespace {
// Returns true only when the value differs, which lets the setters below be called per frame
// without forcing new storage.
template <typename T>
bool storeChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void OpenGLTexture::setImageFormat(uint32_t format)
{
    if (storeChanged(imageFormat_, format))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setTextureFormat(uint32_t format)
{
    if (storeChanged(textureFormat_, format))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setImagePixelLayout(uint32_t layout)
{
    if (storeChanged(imagePixelLayout_, layout))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setPixelSize(int32_t size)
{
    if (storeChanged(pixelSize_, size))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setRowBytes(int32_t rowBytes)
{
    if (storeChanged(rowBytes_, rowBytes))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setSwapByteOrder(bool swap)
{
    if (storeChanged(swapByteOrder_, swap))
        setTextureAttributesChanged(true);
}

void OpenGLTexture::setTextureFormat(uint32_t format, uint32_t pixelLayout, int32_t pixelSize)
{
    setTextureFormat(format);
    setImagePixelLayout(pixelLayout);
    setPixelSize(pixelSize);
}

void OpenGLTexture::setHasAlpha(bool hasAlpha)
{
    if (hasAlpha) {
        setTextureFormat(GL_RGBA);
        blendModeSrc_ = GL_SRC_ALPHA;
        blendModeDest_ = GL_ONE_MINUS_SRC_ALPHA;
        blend_ = true;
    } else {
        // The blend factors keep their values here; only the switch goes off.
        setTextureFormat(GL_RGB);
        blend_ = false;
    }
}

// Maps a pixel-format code to the GL formats, the component layout and the bytes per texel. An
// unknown code is logged and leaves the current settings as they were.
void OpenGLTexture::setFormatFromFourCC(uint32_t fourCC)
{
    struct Row {
        uint32_t imageFormat, textureFormat, layout;
        int32_t bytes;
    };
    Row row{};
    switch (fourCC) {
    case 24:
        // 24-bit RGB holds its bytes in the order red, green, blue.
        row = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3};
        break;
    case 32:
    case FourCC("ABGR"):
    case FourCC("BGRA"):
    case FourCC("RGBA"):
        // This packed layout has blue in the top byte of a 32-bit value. On a little-endian
        // machine the bytes in memory are therefore alpha, red, green, blue, or the reverse when
        // swapByteOrder is set.
        row = {GL_BGRA, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, 4};
        break;
    case FourCC("2vuy"):
    case FourCC("yuv2"):
    case FourCC("yuvs"):
    case FourCC("r408"):
        // One RGBA texel carries four bytes of the frame (two pixels of the 4:2:2 formats), so the
        // texel is four bytes wide; a shader unpacks it. Planar 4:2:0 cannot be carried this way.
        row = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4};
        break;
    default:
        KTLOG(KTLogging::Warning, "texture format was not recognized: %s", qUtf8Printable(printableFourCC(fourCC)));
        return;
    }
    setImageFormat(row.imageFormat);
    setTextureFormat(row.textureFormat, row.layout, row.bytes);
}

std::shared_ptr<OpenGLShader> OpenGLTexture::shader() const
{
    // The reference is copied under the lock, so the caller's shader stays alive even if another
    // thread replaces it right afterwards.
    std::lock_guard guard(drawingLock_);
    return shader_;
}

void OpenGLTexture::setShader(std::shared_ptr<OpenGLShader> shader)
{
    std::unique_lock guard(drawingLock_);
    shader_.swap(shader);
    guard.unlock(); // the shader replaced is let go of outside the lock
}

QColor OpenGLTexture::modColor() const
{
    std::lock_guard guard(drawingLock_);
    return modColor_;
}

void OpenGLTexture::setModColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    std::lock_guard guard(drawingLock_);
    modColor_ = rgb;
}

void OpenGLTexture::setTextureCoordinates(const QRectF& coords)
{
    // Coordinates only affect drawing, so a change does not mark the upload attributes.
    if (coords != textureCoordinates_)
        textureCoordinates_ = coords;
}

int32_t OpenGLTexture::textureType() const
{
    return GL_TEXTURE_RECTANGLE;
}

bool OpenGLTexture::isValidTexture() const
{
    std::lock_guard guard(drawingLock_);
    return textureSource_ && textureSource_->isValidTexture();
}

void OpenGLTexture::invalidateTexture()
{
    std::lock_guard guard(drawingLock_);
    if (textureSource_)
        textureSource_->invalidateTexture();
}

// The lock stays held until endLoading, which must follow on the same thread. Even without a
// source it is taken, so the pair always matches.
void OpenGLTexture::beginLoading()
{
    drawingLock_.lock();
    if (textureSource_)
        textureSource_->prepareForLoading();
}

void OpenGLTexture::endLoading()
{
    // The source finishes before the lock is released; otherwise a drawing thread could start on
    // it too early.
    if (textureSource_)
        textureSource_->endLoading();
    drawingLock_.unlock();
}

// Uses the same lock as beginLoading, so a draw waits for a load to finish and the other way
// round. It needs a matching endDrawing on the same thread.
void OpenGLTexture::beginDrawing()
{
    drawingLock_.lock();
    if (textureSource_)
        textureSource_->prepareForDrawing();
}

void OpenGLTexture::endDrawing()
{
    if (textureSource_)
        textureSource_->endDrawing();
    drawingLock_.unlock();
}

// Copies the geometry as it is now; later changes to the original's size, coordinates or flips do
// not reach the clone. A null texture gives empty geometry and leaves the flips alone.
void OpenGLTextureClone::setupFromExistingTexture(std::shared_ptr<OpenGLTexture> cloned)
{
    setTextureCoordinates(cloned ? cloned->textureCoordinates() : QRectF());
    setTextureSize(cloned ? cloned->textureSize() : QSizeF());
    if (cloned) {
        setIsFlipped(cloned->isFlipped());
        setIsFlopped(cloned->isFlopped());
    }
    cloned_ = std::move(cloned);
}

uint32_t OpenGLTextureClone::IDofDisplayTexture() const
{
    return cloned_ ? cloned_->IDofDisplayTexture() : 0;
}

bool OpenGLTextureClone::isValidTexture() const
{
    return cloned_ && cloned_->isValidTexture();
}

// Takes the original's lock, not the clone's own, so that the original and its clones take turns
// on the one GL texture. The cloned texture must not be replaced before the matching end call, or
// the wrong lock would be released.
void OpenGLTextureClone::beginLoading()
{
    if (cloned_)
        cloned_->beginLoading();
}

void OpenGLTextureClone::endLoading()
{
    if (cloned_)
        cloned_->endLoading();
}

void OpenGLTextureClone::beginDrawing()
{
    if (cloned_)
        cloned_->beginDrawing();
}

void OpenGLTextureClone::endDrawing()
{
    if (cloned_)
        cloned_->endDrawing();
}
