/*
 * Keeps one GL texture per recent source address, so that frame buffers reused in rotation find
 * their own texture again. upload() works in three steps: under idLoadingLock_ it picks the entry
 * for the address, under the context lock it fills the texture, and under idLoadingLock_ again it
 * stores the name and puts it on display. The mutex is free during the GL work, so the entry is
 * carried across as an index.
 */
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"

#include "engine/gl/KTBufferProfiling.h"
#include "engine/gl/KTTextureUpload.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

// The minimum of 2 guarantees that a full pool holds an entry other than the displayed one; with
// 1, entryIndexForLocked() could find no victim and would index with -1.
KTOpenGLTexturePoolDataSource::KTOpenGLTexturePoolDataSource(GLContext* context, OpenGLTexture* parent, int capacity)
    : KTOpenGLTextureDataSource(context, parent), capacity_(capacity > 1 ? capacity : 2)
{
    texturePool_.reserve(size_t(capacity_));
}

KTOpenGLTexturePoolDataSource::~KTOpenGLTexturePoolDataSource()
{
    destroyTextures();
}

QString KTOpenGLTexturePoolDataSource::description() const
{
    return QString::asprintf("KTOpenGLTexturePool <%p>", static_cast<const void*>(this));
}

void KTOpenGLTexturePoolDataSource::reportCount(int count)
{
    if (KTBufferProfiling* profiling = KTBufferProfiling::sharedBufferProfiling())
        profiling->updateBuffer(this, description(), count);
}

// Copies the entry out, so the caller gets a snapshot that later uploads do not change; a null
// `out` only tests for presence.
bool KTOpenGLTexturePoolDataSource::itemForBaseAddress(const void* base, KTOpenGLTexturePoolDataItem* out) const
{
    std::lock_guard guard(idLoadingLock_);
    for (const auto& item : texturePool_) {
        if (item.baseAddressPtr == base) {
            if (out)
                *out = item;
            return true;
        }
    }
    return false;
}

int KTOpenGLTexturePoolDataSource::entryCount() const
{
    std::lock_guard guard(idLoadingLock_);
    return int(texturePool_.size());
}

uint32_t KTOpenGLTexturePoolDataSource::IDofDisplayTexture() const
{
    std::lock_guard guard(idLoadingLock_);
    return displayingTextureID_;
}

// Puts a name on display without an upload, and does not check that it belongs to the pool.
void KTOpenGLTexturePoolDataSource::setIDofDisplayTexture(uint32_t textureID)
{
    std::lock_guard guard(idLoadingLock_);
    displayingTextureID_ = textureID;
}

bool KTOpenGLTexturePoolDataSource::isValidTexture() const
{
    std::lock_guard guard(idLoadingLock_);
    return displayingTextureID_ != 0;
}

void KTOpenGLTexturePoolDataSource::invalidateTexture()
{
    std::lock_guard guard(idLoadingLock_);
    for (auto& item : texturePool_)
        item.isValid = false;
}

void KTOpenGLTexturePoolDataSource::setTextureAttributesChanged(bool)
{
    std::lock_guard guard(idLoadingLock_);
    for (auto& item : texturePool_)
        item.attributesChanged = true;
}

// Expects idLoadingLock_ to be held. The address is the whole key: the same buffer with new
// content gets the same entry back.
int KTOpenGLTexturePoolDataSource::entryIndexForLocked(const void* base, bool* isNew)
{
    *isNew = false;
    for (size_t i = 0; i < texturePool_.size(); ++i) {
        if (texturePool_[i].baseAddressPtr == base)
            return int(i);
    }
    *isNew = true;
    if (int(texturePool_.size()) < capacity_) {
        texturePool_.push_back({});
        return int(texturePool_.size()) - 1;
    }
    // Full: recycle the least recently used entry that is not on display.
    int victim = -1;
    for (size_t i = 0; i < texturePool_.size(); ++i) {
        if (texturePool_[i].textureID == displayingTextureID_)
            continue;
        // With last uses 4, 5 and 6 and the entry at 4 on display, the entry at 5 is taken.
        if (victim < 0 || texturePool_[i].lastUse < texturePool_[size_t(victim)].lastUse)
            victim = int(i);
    }
    KTOpenGLTexturePoolDataItem& item = texturePool_[size_t(victim)];
    item.baseAddressPtr = nullptr;
    item.isValid = false;
    return victim;
}

void KTOpenGLTexturePoolDataSource::upload(const void* bytes, bool forceSpecify)
{
    // Entries are added only by uploads, which the parent's lock serialises.
    bool isNew = false;
    int index;
    uint32_t name;
    bool setWrap;
    int count = -1;
    {
        std::lock_guard guard(idLoadingLock_);
        index = entryIndexForLocked(bytes, &isNew);
        KTOpenGLTexturePoolDataItem& item = texturePool_[size_t(index)];
        if (isNew) {
            item.baseAddressPtr = bytes;
            // Makes the upload specify new storage. A recycled entry thus gets a fresh name, and
            // the one it held goes to the deletion queue.
            item.attributesChanged = true;
            // An added entry has no name yet; a recycled one still has its old name and leaves the
            // pool's size unchanged, so nothing is reported.
            if (!item.textureID)
                count = int(texturePool_.size());
        }
        setWrap = forceSpecify || item.attributesChanged;
        // Cleared before the GL work, so that a change arriving meanwhile marks the entry again
        // and its next upload sees it.
        item.attributesChanged = false;
        item.lastUse = ++useCounter_;
        name = item.textureID;
    }
    {
        GLContextLock lock(context_);
        if (setWrap && name) {
            // New storage is a new texture: another context may still hold views of the old one,
            // which re-specifying in place would free under it. The old name goes to the deletion
            // queue.
            context_->deleteLater(GLContext::ObjectKind::Texture, name);
            name = 0;
        }
        if (!name)
            glGenTextures(1, &name);
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        KTTextureUpload::specify(*parent_, bytes, KTTextureUpload::Filter::Linear, setWrap);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glFlush();
    }
    {
        std::lock_guard guard(idLoadingLock_);
        KTOpenGLTexturePoolDataItem& item = texturePool_[size_t(index)];
        item.textureID = name;
        item.isValid = true;
        // Until here draws get the previous name; the new one goes on display only after its
        // upload was flushed.
        displayingTextureID_ = name;
    }
    if (count >= 0)
        reportCount(count);
}

void KTOpenGLTexturePoolDataSource::loadTexture(const void* bytes)
{
    upload(bytes, true);
}

void KTOpenGLTexturePoolDataSource::updateTexture(const void* bytes)
{
    upload(bytes, false);
}

void KTOpenGLTexturePoolDataSource::destroyTextures()
{
    {
        // A view may still draw the displayed texture: the names go to the deletion queue.
        std::lock_guard guard(idLoadingLock_);
        for (auto& item : texturePool_)
            context_->deleteLater(GLContext::ObjectKind::Texture, item.textureID);
        texturePool_.clear();
    }
    // Reported once the mutex is released, as in upload().
    reportCount(0);
}
