// The picture side of a video source: the upload through the texture swizzler, the display texture
// and still capture.
#include "sources/VideoSource.h"

#include "engine/gl/KTMFFBOTextureSwizzler.h"
#include "engine/gl/KTOpenGLTexturePoolDataSource.h"
#include "engine/gl/OpenGLSharedContexts.h"
#include "engine/gl/OpenGLTextureKTMFSampleData.h"
#include "foundation/KTFileUtils.h"
#include "foundation/KTLogging.h"
#include "platform/UserDefaults.h"
#include "platform/gl/GLHeaders.h"
#include "sources/KTLutObjectViews.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

std::shared_ptr<OpenGLTexture> VideoSource::getOpenGLTextureforTime(double) const
{
    std::lock_guard lock(m_lock);
    return m_textureItem;
}

QImage VideoSource::currentPicture() const
{
    // The render shares the swizzler's framebuffer with the upload: wait for one in flight.
    std::lock_guard picture(m_pictureLock);
    return m_swizzler ? m_swizzler->renderToNSImage() : QImage();
}

void VideoSource::rebuildSwizzler(const KTMFVideoDescription& metaData)
{
    GLContext* base = OpenGLSharedContexts::sharedOpenGLContexts().baseCGLContext();
    m_swizzler.reset();
    m_preswizzleTexture.reset();
    if (!base) {
        if (!m_loggedNoContext)
            KTLOG(10, "no OpenGL context: the source's picture is not uploaded");
        m_loggedNoContext = true;
        return;
    }
    auto lut = m_enableAdjust.load() ? makeSwizzlerLutView(LUTObject()) : nullptr;
    m_swizzler = KTMFFBOTextureSwizzler::create(GL_TEXTURE_RECTANGLE, uint32_t(metaData.width()),
                                                uint32_t(metaData.height()), base, std::move(lut), metaData);
    m_preswizzleTexture = std::make_shared<OpenGLTextureKTMFSampleData>(base);
    m_preswizzleTexture->setTextureSource(
        std::make_unique<KTOpenGLTexturePoolDataSource>(base, m_preswizzleTexture.get()));
}

void VideoSource::loadSample(const std::shared_ptr<KTMFVideoSampleData>& sample,
                             const std::shared_ptr<KTMFVideoDescription>& metaData)
{
    if (!sample || sample->isNilSample())
        return;
    std::lock_guard picture(m_pictureLock);
    if (m_swizzlerNeedsRebuild.exchange(false))
        rebuildSwizzler(*metaData);
    if (!m_swizzler || !m_preswizzleTexture)
        return;
    m_preswizzleTexture->beginLoading();
    setFrameUploadAttributes(*m_preswizzleTexture, metaData->codec());
    m_preswizzleTexture->loadSample(sample, *metaData);
    m_preswizzleTexture->endLoading();
    m_swizzler->swizzleSource(m_preswizzleTexture, metaData);
    // Published under the source lock (briefly) for the render thread; still inside the picture
    // lock, so two delivering threads publish in the order they uploaded.
    std::lock_guard lock(m_lock);
    m_textureItem = m_swizzler->destinationTexture();
}

namespace {

// The still folder, made when missing (with every missing folder above it).
QString stillFolder()
{
    QString folder = orvane::UserDefaults::standardUserDefaults().stringForKey(
        QString::fromLatin1(VideoSource::kDefaultStillFolderKey));
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    if (!folder.isEmpty() && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
        KTLOG(8, "cannot create the still folder %s", qUtf8Printable(folder));
    return folder;
}

} // namespace

bool VideoSource::captureStill()
{
    const QImage picture = currentPicture();
    if (picture.isNull())
        return false;
    const QString folder = stillFolder();
    const QString name = KTFileUtils::makeFilenameUniqueByAppendingNumbers(folder, QStringLiteral("CapturedStill"),
                                                                           QStringLiteral("tiff"));
    if (name.isEmpty())
        return false;
    const QString path = QDir(folder).filePath(name);
    QImageWriter writer(path, "tiff");
    if (!writer.write(picture)) {
        // Listing a still whose file does not exist would leave a dead entry in the clip list.
        KTLOG(10, "cannot write the still %s: %s", qUtf8Printable(path), qUtf8Printable(writer.errorString()));
        QFile::remove(path); // the name reserved above
        return false;
    }
    if (std::shared_ptr<StillCaptureCatalog> catalog = stillCaptureCatalog())
        catalog->addStill(QFileInfo(path).completeBaseName(), sourceDescription(), path);
    return true;
}
