#include "engine/KTProcessingEngine.h"

#include "engine/ChromaTables.h"
#include "engine/EngineLutSource.h"
#include "engine/KernelLocator.h"
#include "engine/KernelRunner.h"
#include "engine/SlicePool.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "foundation/YCbCrMatrix.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

std::mutex& registryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Keyed by (kind, source identity); a process-wide table that outlives static destruction.
std::map<std::pair<int32_t, VideoSource*>, KTProcessingEngine::Ptr>& registry()
{
    static auto* engines = new std::map<std::pair<int32_t, VideoSource*>, KTProcessingEngine::Ptr>;
    return *engines;
}

// Only one engine of the process builds, optimises and compiles at a time.
std::mutex& compileMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Bounds of the LUT tables built here; a LUT object outside them is not applied.
constexpr uint32_t kMax1DDepth = 65536;
constexpr uint32_t kMin3DDepth = 2;
constexpr uint32_t kMax3DDepth = 256;

} // namespace

KTProcessingEngine::Ptr KTProcessingEngine::sharedEngine(Kind kind, VideoSource* source)
{
    std::lock_guard lock(registryMutex());
    Ptr& engine = registry()[{kind, source}];
    if (!engine)
        engine = std::make_shared<KTProcessingEngine>(source);
    return engine;
}

KTProcessingEngine::Ptr KTProcessingEngine::sharedProcessingEngineForSource(VideoSource* source)
{
    return sharedEngine(ProcessingEngine, source);
}

KTProcessingEngine::Ptr KTProcessingEngine::sharedAlertEngineForSource(VideoSource* source)
{
    return sharedEngine(AlertEngine, source);
}

void KTProcessingEngine::releaseEnginesForSource(VideoSource* source)
{
    std::vector<Ptr> released;
    {
        std::lock_guard lock(registryMutex());
        for (Kind kind : {ProcessingEngine, AlertEngine}) {
            auto found = registry().find({kind, source});
            if (found != registry().end()) {
                released.push_back(found->second);
                registry().erase(found);
            }
        }
    }
    for (const Ptr& engine : released) {
        std::lock_guard lock(engine->mKernelListLock);
        engine->mState = Dead;
        engine->mOutputs.clear();
        engine->mRunner.reset();
        engine->mProgramReady = false;
    }
}

KTProcessingEngine::KTProcessingEngine(VideoSource* source)
    : mSource(source)
{
}

KTProcessingEngine::~KTProcessingEngine()
{
    std::lock_guard lock(mKernelListLock);
    mState = Dead;
    mRunner.reset();
}

void KTProcessingEngine::addKernelNamed(const QString& kernelName, std::shared_ptr<KTProcessingEngineOutput> output)
{
    if (!output)
        return;
    output->setKernelName(kernelName);
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    mOutputs.push_back(std::move(output));
    mState = NeedsCompile;
}

void KTProcessingEngine::deleteKernelsWithDelegate(const KTProcessingEngineOutputDelegate* owner)
{
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    const auto removed = std::erase_if(mOutputs, [owner](const auto& output) { return output->delegate() == owner; });
    if (removed)
        mState = NeedsCompile;
}

void KTProcessingEngine::deleteKernelNamed(const QString& kernelName, const KTProcessingEngineOutputDelegate* owner)
{
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead)
        return;
    const auto removed = std::erase_if(mOutputs, [&](const auto& output) {
        return output->delegate() == owner && output->kernelName() == kernelName;
    });
    if (removed)
        mState = NeedsCompile;
}

void KTProcessingEngine::triggerRecompile()
{
    std::lock_guard lock(mKernelListLock);
    if (mState != Dead)
        mState = NeedsCompile;
}

void KTProcessingEngine::setConcurrentThreadCount(uint32_t count)
{
    count = std::clamp<uint32_t>(count, 1, 64);
    if (mSliceCount.exchange(count) != count)
        triggerRecompile(); // the slice count is folded into the program
}

std::shared_ptr<const EngineLutSource> KTProcessingEngine::localLUT() const
{
    std::lock_guard lock(mKernelListLock);
    return mLocalLUT;
}

void KTProcessingEngine::setLocalLUT(std::shared_ptr<const EngineLutSource> lut)
{
    std::lock_guard lock(mKernelListLock);
    if (lut == mLocalLUT || mState == Dead)
        return;
    mLocalLUT = std::move(lut);
    mLUTNeedsRebuild = true;
    mState = NeedsCompile;
}

uint32_t KTProcessingEngine::LUTType() const
{
    std::lock_guard lock(mKernelListLock);
    return mLUTType;
}

uint32_t KTProcessingEngine::LUTDepth() const
{
    std::lock_guard lock(mKernelListLock);
    return mLUTDepth;
}

int32_t KTProcessingEngine::currentState() const
{
    std::lock_guard lock(mKernelListLock);
    return mState;
}

bool KTProcessingEngine::hasProgram() const
{
    std::lock_guard lock(mKernelListLock);
    return mProgramReady;
}

QString KTProcessingEngine::codeInFlight() const
{
    std::lock_guard lock(mKernelListLock);
    return mRunner ? QString::fromStdString(mRunner->IRText()) : QString();
}

QString KTProcessingEngine::compiledCodeInFlight() const
{
    std::lock_guard lock(mKernelListLock);
    return mRunner ? QString::fromStdString(mRunner->AsmText()) : QString();
}

double KTProcessingEngine::lastCompileMilliseconds() const
{
    const CompileTimes times = lastCompileTimes();
    return times.prepare + times.optimize + times.codeGeneration;
}

KTProcessingEngine::CompileTimes KTProcessingEngine::lastCompileTimes() const
{
    std::lock_guard lock(mKernelListLock);
    if (!mRunner || !mProgramReady)
        return {};
    return {mRunner->prepareMilliseconds(), mRunner->optimizeMilliseconds(), mRunner->compileMilliseconds()};
}

QVariantList KTProcessingEngine::kernelParamsAsDictionary() const
{
    std::lock_guard lock(mKernelListLock);
    QVariantList dump;
    for (const auto& output : mOutputs) {
        QVariantList params;
        for (const auto& [id, value] : output->properties())
            params << QVariantMap{{"ParamID", id}, {"Value", qulonglong(value)}};
        dump << QVariantMap{{"Name", output->kernelName()}, {"Params", params}};
    }
    return dump;
}

QString KTProcessingEngine::description() const
{
    std::lock_guard lock(mKernelListLock);
    QStringList parts;
    for (const auto& output : mOutputs)
        parts << output->description();
    return "(" + parts.join(",") + ")";
}

std::vector<int32_t> KTProcessingEngine::lutTable(int channel) const
{
    std::lock_guard lock(mKernelListLock);
    return channel >= 0 && channel < 3 ? mLut1D[channel] : std::vector<int32_t>();
}

std::vector<int32_t> KTProcessingEngine::lut3DTable() const
{
    std::lock_guard lock(mKernelListLock);
    return mLut3D;
}

bool KTProcessingEngine::frameFits(size_t length, const KTMFVideoDescription& metaData) const
{
    const int64_t width = metaData.width(), height = metaData.height(), rowBytes = metaData.rowBytes();
    if (width <= 0 || height <= 0 || rowBytes <= 0)
        return false;
    if (size_t(rowBytes) < KernelLocator::minimumRowBytes(metaData.codec(), int(width)))
        return false;
    return uint64_t(rowBytes) * uint64_t(height) <= length;
}

void KTProcessingEngine::runOneFrame(const KTMFVideoSampleData& sample, const KTMFVideoDescription& metaData)
{
    runOneFrame(sample.getSamplePtr(), sample.getSampleLength(), metaData);
}

void KTProcessingEngine::runOneFrame(const uint8_t* frame, size_t length, const KTMFVideoDescription& metaData)
{
    std::lock_guard lock(mKernelListLock);
    if (mState == Dead || mOutputs.empty())
        return;

    if (!mCachedFormat || !metaData.isEqualVideoFormat(*mCachedFormat)) {
        KTLOG(KTLogging::Routine, "wrong format, recompiling kernel");
        const int cachedBits = mCachedFormat ? mCachedFormat->getBitDepthOfSinglePixelChannel() : 0;
        if (metaData.getBitDepthOfSinglePixelChannel() != cachedBits)
            mLUTNeedsRebuild = true;
        mState = NeedsCompile;
    } else if (metaData.rowBytes() != mCachedFormat->rowBytes()) {
        // The row stride is compiled into the program like the size is.
        KTLOG(KTLogging::Routine, "row bytes changed (%d -> %d), recompiling kernel", mCachedFormat->rowBytes(),
              metaData.rowBytes());
        mState = NeedsCompile;
    }
    if (mState != Ready) {
        // Compile for this frame's own description: the source's current one may already describe the
        // next format, and a program specialised for another size must never run over this frame.
        prepareForOperation(metaData);
        mCachedFormat = metaData.copy();
    }
    if (!mProgramReady)
        return;
    if (!frame || !frameFits(length, metaData)) {
        KTLogging::logOnceWithSeverity(KTLogging::Warning,
                                       "frame skipped: %d x %d rows of %d bytes ('%s') do not fit in %zu bytes",
                                       metaData.width(), metaData.height(), metaData.rowBytes(),
                                       qUtf8Printable(KernelProps::fourCharacters(metaData.codec())), length);
        return;
    }

    mSnapshot.assign(mOutputs.begin(), mOutputs.end());
    preProcessKernels(mSnapshot, metaData);
    KernelRunner& runner = *mRunner;
    runner.Start();
    if (metaData.height() >= 3) {
        const int slices = int(runner.GetProperty(OVSliceCountProp));
        if (slices <= 1) {
            runner.Run(frame, 0);
        } else {
            auto runSlice = [&runner, frame](int slice) { runner.Run(frame, slice); };
            SlicePool::shared().run(slices, runSlice);
        }
    }
    runner.Finish();
    postProcessKernels(mSnapshot, metaData);
    mSnapshot.clear();
}

void KTProcessingEngine::preProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                           const KTMFVideoDescription& metaData)
{
    for (const auto& output : outputs)
        output->preProcessOutput(metaData);
}

void KTProcessingEngine::postProcessKernels(const std::vector<std::shared_ptr<KTProcessingEngineOutput>>& outputs,
                                            const KTMFVideoDescription& metaData)
{
    for (const auto& output : outputs)
        output->postProcessOutput(metaData);
}

void KTProcessingEngine::prepareForOperation(const KTMFVideoDescription& metaData)
{
    mRunner.reset();
    mProgramReady = false;
    const QString codec = KernelProps::fourCharacters(metaData.codec());
    const QString mainModule = KernelLocator::mainModuleForCodec(metaData.codec()).value_or("Main" + codec.trimmed());
    KTLOG(KTLogging::Routine, "%s rebuilding engine (%s) with kernels %p (%i x %i) %s", qUtf8Printable(description()),
          qUtf8Printable(mainModule), static_cast<void*>(mSource), metaData.width(), metaData.height(),
          qUtf8Printable(codec));
    {
        std::lock_guard compile(compileMutex());
        auto runner = std::make_unique<KernelRunner>(KernelLocator::pathForKernel(mainModule));
        prepareRunner(*runner, metaData);
        mRunner = std::move(runner);
    }
    mProgramReady = mRunner->isCompiled();
    if (!mProgramReady)
        KTLOG(KTLogging::Error, "engine %s runs no program for '%s' frames: %s", qUtf8Printable(description()),
              qUtf8Printable(codec), qUtf8Printable(mRunner->errorText()));
    mState = Ready;
    emit codeInFlightChanged();
    emit compiledCodeInFlightChanged();
}

void KTProcessingEngine::prepareRunner(KernelRunner& runner, const KTMFVideoDescription& metaData)
{
    const int bits = metaData.getBitDepthOfSinglePixelChannel();
    runner.SetProperty(OVInputWidthProp, uint64_t(std::max(0, metaData.width())));
    runner.SetProperty(OVInputRowBytesProp, uint64_t(std::max(0, metaData.rowBytes())));
    runner.SetProperty(OVInputHeightProp, uint64_t(std::max(0, metaData.height())));
    runner.SetProperty(OVInputColorSpaceProp, uint64_t(colorSpaceCodeOf(ycbcrMatrixOf(metaData))));
    runner.SetProperty(OVInputValueRangeProp, uint64_t(1) << bits);
    runner.SetProperty(OVReservedProp24, 0);
    runner.SetProperty(OVSliceCountProp, mSliceCount);

    if (mLUTNeedsRebuild) {
        rebuildLUT(metaData);
        mLUTNeedsRebuild = false;
    }
    const ChromaTables& chroma = ChromaTables::shared();
    runner.SetProperty(OVScaledMagnitudeTableProp, reinterpret_cast<uintptr_t>(chroma.scaledMagnitude()));
    runner.SetProperty(OVMagnitudeTableProp, reinterpret_cast<uintptr_t>(chroma.magnitude()));
    runner.SetProperty(OVHueAngleTableProp, reinterpret_cast<uintptr_t>(chroma.hueAngle()));
    if (mLUTType == 1) {
        runner.SetProperty(OV1DLUTEnabledProp, 1);
        runner.SetProperty(OV1DLUTDepthProp, mLUTDepth);
        runner.SetProperty(OV1DLUTRedProp, reinterpret_cast<uintptr_t>(mLut1D[0].data()));
        runner.SetProperty(OV1DLUTGreenProp, reinterpret_cast<uintptr_t>(mLut1D[1].data()));
        runner.SetProperty(OV1DLUTBlueProp, reinterpret_cast<uintptr_t>(mLut1D[2].data()));
    } else {
        runner.SetProperty(OV1DLUTEnabledProp, 0);
    }
    if (mLUTType == 3) {
        runner.SetProperty(OV3DLUTEnabledProp, 1);
        runner.SetProperty(OV3DLUTDepthProp, mLUTDepth);
        runner.SetProperty(OV3DLUTAddressProp, reinterpret_cast<uintptr_t>(mLut3D.data()));
    } else {
        runner.SetProperty(OV3DLUTEnabledProp, 0);
    }
    runner.SetProperty(OVVectorLaneWidth, metaData.codec() == FourCC("v210") ? 3 : 4);

    // One owner registering one kernel twice would give two kernels one name: number the repeats.
    QSet<QString> uniqueNames;
    for (const auto& output : mOutputs) {
        QString uniqueName = output->description();
        for (int n = 2; uniqueNames.contains(uniqueName); ++n)
            uniqueName = output->description() + "#" + QString::number(n);
        uniqueNames.insert(uniqueName);

        auto kernel = std::make_unique<ImageKernel>(KernelLocator::pathForKernel(output->kernelName()), uniqueName);
        const std::shared_ptr<const void> storage = output->storage();
        kernel->SetProperty(OVOutputBufferAddressProp, reinterpret_cast<uintptr_t>(storage.get()));
        kernel->SetProperty(OVOutputBufferWidthProp, output->width());
        kernel->SetProperty(OVOutputBufferHeightProp, output->height());
        if (const uint32_t bytes = output->bytesPerElement())
            kernel->SetProperty(OVOutputBufferBytesPerPixelProp, bytes);
        for (const auto& [id, value] : output->properties())
            kernel->SetProperty(id, value);
        // The program writes to this storage until it is thrown away, whatever the owner does.
        kernel->keepAlive(storage);
        runner.AddKernel(std::move(kernel));
    }

    if (runner.Prepare() && runner.Optimize(mOptLevel, mOptSize, mUnrollLoops, mLTO))
        runner.Compile();
}

void KTProcessingEngine::rebuildLUT(const KTMFVideoDescription& metaData)
{
    for (auto& table : mLut1D)
        table = {};
    mLut3D = {};
    mLUTType = 0;
    mLUTDepth = 0;
    const EngineLutSource* lut = mLocalLUT.get();
    if (!lut)
        return;
    const int bits = metaData.getBitDepthOfSinglePixelChannel();
    const auto low = lut->minFloat(), high = lut->maxFloat();
    std::array<float, 3> range{};
    for (int c = 0; c < 3; ++c) {
        range[size_t(c)] = high[size_t(c)] - low[size_t(c)];
        // A channel whose bounds agree would divide by zero: take its values as they are.
        if (!std::isfinite(range[size_t(c)]) || range[size_t(c)] == 0.0f)
            range[size_t(c)] = 1.0f;
    }
    auto scaled = [&](const std::array<float, 3>& value, int c) {
        return int32_t(lut->scaleValue(value[size_t(c)] / range[size_t(c)], bits));
    };
    const uint32_t depth = lut->LUTDepth();
    if (lut->LUTType() == 1) {
        if (depth == 0 || depth > kMax1DDepth) {
            KTLOG(KTLogging::Error, "1-D LUT of %u entries is not applied", depth);
            return;
        }
        const size_t n = size_t(1) << bits;
        for (auto& table : mLut1D)
            table.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t index = depth == n ? uint32_t(i) : uint32_t(uint64_t(depth) * i / n);
            const auto value = lut->getLUTatValue(index);
            for (int c = 0; c < 3; ++c)
                mLut1D[c][i] = scaled(value, c);
        }
    } else if (lut->LUTType() == 3) {
        if (depth < kMin3DDepth || depth > kMax3DDepth) {
            KTLOG(KTLogging::Error, "3-D LUT of depth %u is not applied", depth);
            return;
        }
        const size_t n = depth;
        mLut3D.assign(n * n * n * 4, 0);
        for (uint32_t r = 0; r < depth; ++r)
            for (uint32_t g = 0; g < depth; ++g)
                for (uint32_t b = 0; b < depth; ++b) {
                    const auto value = lut->getLUTAt(r, g, b);
                    int32_t* record = &mLut3D[((size_t(r) * n + g) * n + b) * 4];
                    for (int c = 0; c < 3; ++c)
                        record[c] = scaled(value, c);
                }
    } else {
        return;
    }
    mLUTType = lut->LUTType();
    mLUTDepth = depth;
}
