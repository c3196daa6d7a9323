#pragma once
// One frame through both readers of a source's frames: the processing engine with the recording
// test kernel (what the scopes are given) and the upload and swizzle of the display picture.

#include "GLTestSupport.h"

#include "engine/KTProcessingEngine.h"
#include "engine/KTProcessingEngineOutput.h"
#include "engine/KernelLocator.h"
#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/OpenGLTextureKTMFSampleData.h"
#include "foundation/KTMFVideoDescription.h"
#include "foundation/KTMFVideoSampleData.h"
#include "platform/gl/GLHeaders.h"
#include "support/TestEnvironment.h"

#include <QImage>

#include <memory>
#include <vector>

namespace enginepicture {

// The engine's view: the recording kernel's eight words per pixel (x, y, Y, Cb, Cr, R, G, B).
class EngineRecorder : public KTProcessingEngineOutputDelegate {
public:
    EngineRecorder(int width, int height) : engine_(source())
    {
        KernelLocator::addSearchDirectory(orvane::test::binaryDir() + QStringLiteral("/tests/engine/kernels"));
        output_->setDelegate(this);
        output_->setWidth(uint32_t(width) * 8);
        output_->setHeight(uint32_t(height));
        output_->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        output_->generateInternalBuffersOfSize(uint32_t(width * height * 8 * 4));
        engine_.addKernelNamed(QStringLiteral("TestRecord"), output_);
    }
    ~EngineRecorder() override { output_->setDelegate(nullptr); }

    // Runs the frame; the words are empty when the engine ran nothing.
    const std::vector<uint32_t>& run(const KTMFVideoSampleData& sample, const KTMFVideoDescription& description)
    {
        words_.clear();
        engine_.runOneFrame(sample, description);
        return words_;
    }
    // R, G, B of the pixel at (x, y) of a frame `width` wide, from the last run.
    const uint32_t* rgb(int x, int y, int width) const { return &words_[(size_t(y) * size_t(width) + size_t(x)) * 8 + 5]; }

    void preProcessOutput(KTProcessingEngineOutput&, uint8_t*, uint32_t, const KTMFVideoDescription&) override {}
    void postProcessOutput(KTProcessingEngineOutput&, uint8_t* ptr, uint32_t length, const KTMFVideoDescription&) override
    {
        words_.assign(reinterpret_cast<const uint32_t*>(ptr), reinterpret_cast<const uint32_t*>(ptr + length));
    }

private:
    static VideoSource* source()
    {
        static char anchor;
        return reinterpret_cast<VideoSource*>(&anchor);
    }
    std::shared_ptr<KTProcessingEngineOutput> output_ = std::make_shared<KTProcessingEngineOutput>();
    KTProcessingEngine engine_;
    std::vector<uint32_t> words_;
};

// The display's view: the frame uploaded as the video source uploads it and swizzled to RGBA.
class PicturePipeline {
public:
    explicit PicturePipeline(const KTMFVideoDescription& description)
    {
        texture_->setTextureSource(std::make_unique<KTOpenGLTexturePoolDataSource>(orvane::test::baseContext(), texture_.get()));
        swizzler_ = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, uint32_t(description.width()),
                                                   uint32_t(description.height()), orvane::test::baseContext(), nullptr,
                                                   description);
    }
    bool isValid() const { return swizzler_ != nullptr; }

    QImage render(const KTMFVideoSampleDataRef& sample, std::shared_ptr<KTMFVideoDescription> description)
    {
        texture_->beginLoading();
        setFrameUploadAttributes(*texture_, description->codec());
        texture_->loadSample(sample, *description);
        texture_->endLoading();
        swizzler_->swizzleSource(texture_, std::move(description));
        return swizzler_->renderToNSImage();
    }

private:
    std::shared_ptr<OpenGLTextureKTMFSampleData> texture_ =
        std::make_shared<OpenGLTextureKTMFSampleData>(orvane::test::baseContext());
    std::unique_ptr<KTMFFBOTextureSwizzler> swizzler_;
};

} // namespace enginepicture
