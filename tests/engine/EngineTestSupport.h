#pragma once
// Helpers shared by the engine tests: where the test kernels are, building a runner in one call, a
// log capture and synthetic frames.

#include "engine/KernelRunner.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace enginetest {

QString testKernelPath(const QString& name);    // tests/engine/kernels/<name>.bc as built
QString productKernelPath(const QString& name); // resources/kernels/<name>.bc as built

struct KernelSpec {
    QString kernel;     // test kernel name
    QString uniqueName;
    void* output = nullptr;
    std::map<KernelPropertyId, KernelPropertyValue> properties;
};

struct FrameGeometry {
    int width = 0, height = 0;
    size_t rowBytes = 0;
    int bits = 8;
    int colorSpace = 1;
    int slices = 1;
};

void setFrameProperties(KernelRunner& runner, const FrameGeometry& frame);

// Constructs, adds the kernels, sets the frame properties, prepares, optimises (O3) and compiles.
std::unique_ptr<KernelRunner> compileRunner(const QString& mainModulePath, const std::vector<KernelSpec>& kernels,
                                            const FrameGeometry& frame,
                                            const std::map<KernelPropertyId, KernelPropertyValue>& extra = {});

// Start, every slice on this thread, Finish.
void runWholeFrame(KernelRunner& runner, const uint8_t* frame, int slices);

// Collects log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;

private:
    mutable std::mutex mMutex;
    QStringList mLines;
};

// Deterministic pseudo-random bytes.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed);

} // namespace enginetest
