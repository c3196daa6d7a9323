#pragma once
// The storage strategy behind an OpenGLTexture: it owns the GL texture names, makes every upload in
// its context (locking it), and decides which name is on display. It reads the upload attributes
// from its parent texture at the moment of each upload and never takes the parent's lock: the
// parent's loaders and drawers already hold it.

#include <cstdint>

class GLContext;
class OpenGLTexture;

class KTOpenGLTextureDataSource {
public:
    // `parent` is not owned; the parent owns the data source.
    KTOpenGLTextureDataSource(GLContext* context, OpenGLTexture* parent) : context_(context), parent_(parent) {}
    virtual ~KTOpenGLTextureDataSource() = default;
    KTOpenGLTextureDataSource(const KTOpenGLTextureDataSource&) = delete;
    KTOpenGLTextureDataSource& operator=(const KTOpenGLTextureDataSource&) = delete;

    // The GL name to draw now; 0 when there is none.
    virtual uint32_t IDofDisplayTexture() const = 0;
    // (Re)creates the storage from the bytes with the parent's current upload attributes.
    virtual void loadTexture(const void* bytes) = 0;
    // Puts new content in; (re)creates the storage when it has to.
    virtual void updateTexture(const void* bytes) = 0;
    // The parent's upload attributes changed: the next upload re-creates storage.
    virtual void setTextureAttributesChanged(bool changed) = 0;
    // One fixed texture that does not alternate between uploads.
    virtual bool staticTexture() const = 0;
    // Which of two alternating slots is on display.
    virtual bool texture1isDisplaying() const = 0;
    // Called with the parent's lock held, around a draw and around an upload.
    virtual void prepareForDrawing() {}
    virtual void endDrawing() {}
    virtual void prepareForLoading() {}
    virtual void endLoading() {}
    // The displayed texture holds a picture.
    virtual bool isValidTexture() const = 0;
    virtual void invalidateTexture() = 0;

    GLContext* context() const { return context_; }
    OpenGLTexture* parentTexture() const { return parent_; }

protected:
    GLContext* context_;
    OpenGLTexture* parent_;
};
