/*
 * Keeps the state of one kernel registration behind a single mutex. Each getter locks, copies its
 * field and returns, so one call is consistent but two calls in a row may straddle a change. The
 * fields are independent: setting a width or format neither resizes the buffer nor enters a kernel
 * property. Calls to the owner work from a snapshot taken under the lock and are made after it is
 * released.
 */
#include "engine/KTProcessingEngineOutput.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "foundation/HugePageMemory.h"

void KTProcessingEngineOutputDelegate::preProcessOutput(KTProcessingEngineOutput&, uint8_t*, uint32_t,
                                                        const KTMFVideoDescription&)
{
}

void KTProcessingEngineOutputDelegate::postProcessOutput(KTProcessingEngineOutput&, uint8_t*, uint32_t,
                                                         const KTMFVideoDescription&)
{
}

QString KTProcessingEngineOutputDelegate::ownerDescription() const
{
    // On a polymorphic object typeid gives the dynamic type, so a subclass that does not override
    // this method is still reported under its own class name.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // The text is copied into the QString before the free below. When demangling fails the mangled
    // name stands in, and free() accepts the null pointer that is left.
    const QString className = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    // The address, in base 16, tells two owners of the same class apart.
    return QStringLiteral("<%1: 0x%2>").arg(className).arg(quintptr(this), 0, 16);
}

KTProcessingEngineOutput::KTProcessingEngineOutput()
    : mProperties{{OVOutputBufferSubsamplingProp, 1}, {OVOutputBufferBitDepthPerPixelProp, 256}}
{
}

KTProcessingEngineOutputDelegate* KTProcessingEngineOutput::delegate() const
{
    std::lock_guard lock(mMutex);
    return mDelegate;
}

void KTProcessingEngineOutput::setDelegate(KTProcessingEngineOutputDelegate* owner)
{
    std::lock_guard lock(mMutex);
    mDelegate = owner;
}

uint32_t KTProcessingEngineOutput::width() const
{
    std::lock_guard lock(mMutex);
    return mWidth;
}

void KTProcessingEngineOutput::setWidth(uint32_t width)
{
    std::lock_guard lock(mMutex);
    mWidth = width;
}

uint32_t KTProcessingEngineOutput::height() const
{
    std::lock_guard lock(mMutex);
    return mHeight;
}

void KTProcessingEngineOutput::setHeight(uint32_t height)
{
    std::lock_guard lock(mMutex);
    mHeight = height;
}

int32_t KTProcessingEngineOutput::format() const
{
    std::lock_guard lock(mMutex);
    return mFormat;
}

void KTProcessingEngineOutput::setFormat(int32_t format)
{
    std::lock_guard lock(mMutex);
    mFormat = format;
}

uint32_t KTProcessingEngineOutput::bytesPerElement() const
{
    // The lock is taken inside format(). Taking mMutex here as well would deadlock, because
    // std::mutex is not recursive.
    switch (format()) {
    case FormatBytes:
        return 1;
    case FormatColour32:
    case FormatUnsigned32:
        return 4;
    default:
        return 0;
    }
}

// The raw pointer carries no ownership. A caller that must outlast a reallocation has to hold
// storage() too.
uint8_t* KTProcessingEngineOutput::ptr1() const
{
    std::lock_guard lock(mMutex);
    return mStorage.get();
}

uint32_t KTProcessingEngineOutput::ptr1Length() const
{
    std::lock_guard lock(mMutex);
    return mLength;
}

std::shared_ptr<const void> KTProcessingEngineOutput::storage() const
{
    std::lock_guard lock(mMutex);
    return mStorage;
}

void KTProcessingEngineOutput::generateInternalBuffersOfSize(uint32_t size)
{
    // Zero-filled. The old storage lives on in any program that folded it. The scopes count at
    // random into several megabytes of scratch a frame, hence huge pages.
    uint8_t* data = allocateHugePageBlock(size);
    // Throwing before the lock is taken leaves the previous buffer and length in place.
    if (!data)
        throw std::bad_alloc();
    // The deleter captures the size because freeing the block needs its length as well as its
    // address.
    std::shared_ptr<uint8_t[]> storage(data, [size](uint8_t* p) { freeHugePageBlock(p, size); });
    std::lock_guard lock(mMutex);
    // Pointer and length change under one lock, so forwardToOwner() cannot pair a new address with
    // an old length.
    mStorage = std::move(storage);
    mLength = size;
}

void KTProcessingEngineOutput::setProperty(KernelPropertyId id, KernelPropertyValue value)
{
    std::lock_guard lock(mMutex);
    mProperties[id] = value;
}

std::map<KernelPropertyId, KernelPropertyValue> KTProcessingEngineOutput::properties() const
{
    std::lock_guard lock(mMutex);
    return mProperties;
}

QString KTProcessingEngineOutput::kernelName() const
{
    std::lock_guard lock(mMutex);
    return mKernelName;
}

void KTProcessingEngineOutput::setKernelName(const QString& name)
{
    std::lock_guard lock(mMutex);
    mKernelName = name;
}

void KTProcessingEngineOutput::forwardToOwner(bool before, const KTMFVideoDescription& metaData)
{
    // Owner, pointer and length are read together, then the lock is dropped before the callback.
    // An owner that calls ptr1() or setProperty() on this output from its callback would otherwise
    // deadlock.
    std::unique_lock lock(mMutex);
    KTProcessingEngineOutputDelegate* owner = mDelegate;
    uint8_t* ptr = mStorage.get();
    const uint32_t length = mLength;
    lock.unlock();
    if (!owner)
        return;
    if (before)
        owner->preProcessOutput(*this, ptr, length, metaData);
    else
        owner->postProcessOutput(*this, ptr, length, metaData);
}

void KTProcessingEngineOutput::preProcessOutput(const KTMFVideoDescription& metaData)
{
    forwardToOwner(true, metaData);
}

void KTProcessingEngineOutput::postProcessOutput(const KTMFVideoDescription& metaData)
{
    forwardToOwner(false, metaData);
}

QString KTProcessingEngineOutput::description() const
{
    std::unique_lock lock(mMutex);
    KTProcessingEngineOutputDelegate* owner = mDelegate;
    const QString name = mKernelName;
    lock.unlock();
    // Both values go in with one arg() call, so a percent sign in the kernel name is not taken for
    // a placeholder. A kernel named "Foo" without an owner gives "Foo((null))".
    return QStringLiteral("%1(%2)").arg(name, owner ? owner->ownerDescription() : QStringLiteral("(null)"));
}
