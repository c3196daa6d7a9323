#pragma once
// One kernel registration and the buffer its kernel writes. An owner (a scope or an alert monitor)
// makes an output, sizes it, allocates its buffer, sets the kernel properties its kernel reads and
// registers it with a source's engine (KTProcessingEngine::addKernelNamed). The engine folds the
// buffer's address and the properties into the compiled program and calls the owner before and
// after every frame.
//
// Owner lifetime: an output does not own its owner. An owner calls
// KTProcessingEngine::deleteKernelsWithDelegate(this) before it goes; that call waits for a frame in
// flight (frames run under the engine's kernel-list lock), so the owner is never called afterwards.
//
// Buffer lifetime: generateInternalBuffersOfSize() replaces the storage, but a compiled program that
// folded the old address keeps the old storage alive until that program is thrown away, so a kernel
// never writes into freed memory. The new buffer is seen by kernels after the next recompile.
//
// Thread safety: the fields may be set from any thread; readers get consistent copies.

#include "engine/KernelProperties.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class KTMFVideoDescription;
class KTProcessingEngineOutput;

// The owner's optional per-frame calls, made on the thread that runs the frame while the engine
// holds its kernel-list lock.
class KTProcessingEngineOutputDelegate {
public:
    virtual ~KTProcessingEngineOutputDelegate() = default;
    // Before the kernels run: clear accumulating buffers here.
    virtual void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                  const KTMFVideoDescription& metaData);
    // After all slices and LoopFinish: read the result here.
    virtual void postProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                   const KTMFVideoDescription& metaData);
    // "<ClassName: 0x...>" by default; part of the kernel's unique name in the compiled program.
    virtual QString ownerDescription() const;
};

class KTProcessingEngineOutput {
public:
    // Element formats.
    static constexpr int32_t FormatBytes = 0;
    static constexpr int32_t FormatColour32 = 1;
    static constexpr int32_t FormatUnsigned32 = 2;

    // Holds the defaults 12 -> 1 (subsampling) and 13 -> 256 (levels).
    KTProcessingEngineOutput();

    KTProcessingEngineOutputDelegate* delegate() const;
    void setDelegate(KTProcessingEngineOutputDelegate* owner);

    uint32_t width() const;
    void setWidth(uint32_t width);
    uint32_t height() const;
    void setHeight(uint32_t height);
    int32_t format() const;
    void setFormat(int32_t format);
    // Kernel property 3: 1 for format 0, 4 for formats 1 and 2, 0 (unset) otherwise.
    uint32_t bytesPerElement() const;

    uint8_t* ptr1() const;
    uint32_t ptr1Length() const;
    // The storage behind ptr1(); the engine's compiled program holds it.
    std::shared_ptr<const void> storage() const;
    // A new zero-filled buffer of `size` bytes becomes the output's buffer.
    void generateInternalBuffersOfSize(uint32_t size);

    // Enters or replaces one kernel property (four-character ids as their 32-bit value).
    void setProperty(KernelPropertyId id, KernelPropertyValue value);
    std::map<KernelPropertyId, KernelPropertyValue> properties() const;

    QString kernelName() const;
    void setKernelName(const QString& name);

    // Forward to the owner, if any.
    void preProcessOutput(const KTMFVideoDescription& metaData);
    void postProcessOutput(const KTMFVideoDescription& metaData);

    // "<kernel name>(<owner description>)": the kernel's unique name in the compiled program.
    QString description() const;

private:
    void forwardToOwner(bool before, const KTMFVideoDescription& metaData);

    mutable std::mutex mMutex;
    KTProcessingEngineOutputDelegate* mDelegate = nullptr;
    std::shared_ptr<uint8_t[]> mStorage;
    uint32_t mLength = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    int32_t mFormat = FormatBytes;
    std::map<KernelPropertyId, KernelPropertyValue> mProperties;
    QString mKernelName;
};
