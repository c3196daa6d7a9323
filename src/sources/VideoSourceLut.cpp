// The colour lookup table of a video source: loading, the "Preview Adjustments" switch, watching the
// file, and the source's saved state.
#include "sources/VideoSource.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/UserDefaults.h"
#include "sources/lut/KTLutObject.h"
#include "sources/KTLutObjectViews.h"
#include "sources/lut/KTLutParser.h"
#include "sources/LutFileWatcher.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringDecoder>

void VideoSource::selectLUTFile(QObject*)
{
    // Each supported extension becomes a glob, and the globs are joined by spaces, the form Qt
    // expects inside the brackets of a name filter.
    QStringList patterns;
    for (const QString& extension : KTLutParser::supportedFormats())
        patterns << QStringLiteral("*.") + extension;
    QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("LUT (%1)").arg(patterns.join(u' ')));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Cancelling leaves the current table, path and watcher as they were.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        setLUTurl(dialog.selectedFiles().constFirst());
}

void VideoSource::giveEngineLUT(std::shared_ptr<const KTLutObject> lut)
{
    std::shared_ptr<const EngineLutSource> view;
    // setLUTObject has already built a view for the table it stored, so that view is reused; a
    // different table gets a fresh one. Callers that install a new table therefore call
    // setLUTObject first. A null table passes a null view, which is how clearing and switching off
    // reach the engine.
    if (lut)
        view = lut == m_lutObject && m_lutEngineView ? m_lutEngineView : makeEngineLutView(lut);
    m_processingEngine->setLocalLUT(std::move(view));
}

void VideoSource::setLUTurl(const QString& path)
{
    // Choosing the same file again reloads it: the user may have changed it.
    m_lutUrl = path;
    // An empty path unloads the table; checkForLUTupdates uses this as the first half of a reload.
    if (path.isEmpty()) {
        clearLUT();
        return;
    }
    // The parser is picked by the part after the last dot alone. An unknown extension leaves lut
    // null and so ends in the same alert and clearing as a file that fails to parse.
    std::shared_ptr<KTLutObject> lut;
    if (auto parser = KTLutParser::lutParserOfType(QFileInfo(path).suffix()))
        lut = parser->parseLutAtURL(path);
    if (!lut) {
        showLUTError();
        clearLUT();
        return;
    }
    setLUTObject(lut);
    giveEngineLUT(lut);
    setLUTPathString(path);
    // Watching starts only after a successful load, so a refused file is not retried until it is
    // chosen again.
    startWatchingLUT(path);
}

void VideoSource::clearLUT()
{
    setLUTPathString(QStringLiteral(""));
    giveEngineLUT(nullptr);
    setLUTObject(nullptr);
    stopWatchingLUT();
}

void VideoSource::showLUTError() const
{
    QString address = orvane::UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(kSupportAddressKey));
    if (address.isEmpty())
        address = QString::fromLatin1(kDefaultSupportAddress);
    orvane::AlertRequest alert;
    alert.style = orvane::AlertStyle::Critical;
    alert.messageText = QStringLiteral("Error loading LUT");
    alert.informativeText =
        QStringLiteral("An error occurred loading this LUT.  It may be in a format that Orvane does not currently "
                       "support (supported formats: %1).")
            .arg(KTLutParser::supportedFormats().join(QStringLiteral(", "))) +
        QStringLiteral("  If in doubt, send a copy of the LUT to ") + address;
    alert.buttons = {QStringLiteral("Ok")};
    orvane::AlertPresenter::current()->runModal(alert);
}

std::shared_ptr<const KTLutObject> VideoSource::LUTObject() const
{
    std::lock_guard lock(m_lock);
    return m_lutObject;
}

void VideoSource::setLUTObject(std::shared_ptr<const KTLutObject> lut)
{
    {
        std::lock_guard lock(m_lock);
        // Pointers are compared, not contents: handing over the object already held asks for no
        // swizzler rebuild.
        if (lut == m_lutObject)
            return;
        m_lutObject = lut;
        m_lutEngineView = makeEngineLutView(lut);
    }
    // rebuildSwizzler fetches the table through LUTObject(), which takes m_lock, so the new table
    // is stored and the lock released before the rebuild is requested.
    triggerSwizzlerRebuild();
}

void VideoSource::setLUTPathString(const QString& text)
{
    // QString's == treats a null and an empty string as equal, so the isNull test lets a change
    // between the two still reach the signal.
    if (m_lutPathString == text && m_lutPathString.isNull() == text.isNull())
        return;
    m_lutPathString = text;
    emit LUTPathStringChanged(text);
}

void VideoSource::setEnableAdjust(bool value)
{
    // exchange stores the new value and returns the old one in a single step, so of two threads
    // setting the same value only one goes on. The flag is also in place before the rebuild that
    // reads it.
    if (m_enableAdjust.exchange(value) == value)
        return;
    triggerSwizzlerRebuild();
    // Switching off takes the table from the engine but keeps m_lutObject, so switching on again
    // needs no reload.
    giveEngineLUT(value ? LUTObject() : nullptr);
    emit enableAdjustChanged(value);
}

void VideoSource::startWatchingLUT(const QString& path)
{
    stopWatchingLUT();
    // This is the baseline checkForLUTupdates compares with, so it is set before the new watcher
    // can call back.
    m_lutModDate = QFileInfo(path).lastModified();
    m_lutWatcher = std::make_shared<LutFileWatcher>(path, m_lutWatchLatencyMs, [this] { checkForLUTupdates(); });
}

void VideoSource::stopWatchingLUT()
{
    m_lutWatcher.reset();
}

void VideoSource::checkForLUTupdates()
{
    if (m_lutUrl.isEmpty())
        return;
    const QFileInfo file(m_lutUrl);
    // A missing file, or one no newer than the loaded version, leaves the current table in use.
    if (!file.exists() || file.lastModified() <= m_lutModDate)
        return;
    // The copy is needed because the clearing call below empties m_lutUrl.
    const QString path = m_lutUrl;
    setLUTurl(QString());
    setLUTurl(path);
}

// ---- Saved state -------------------------------------------------------------------------------

QVariantMap VideoSource::getStateAsDict() const
{
    QVariantMap state;
    if (!m_lutUrl.isEmpty()) {
        QFile file(m_lutUrl);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            QStringDecoder decoder(QStringDecoder::Utf8);
            // Decoding happens on the conversion to QString, so hasError() means something only
            // after this line. A file that is not valid UTF-8 adds neither key, and the two keys
            // are written together or not at all.
            const QString text = decoder(bytes);
            if (!decoder.hasError()) {
                state.insert(QStringLiteral("LUTType"), QFileInfo(m_lutUrl).suffix());
                state.insert(QStringLiteral("LUTContents"), text);
            }
        }
    }
    state.insert(QStringLiteral("enableAdjustment"), enableAdjust());
    return state;
}

void VideoSource::setStateFromDict(const QVariantMap& state)
{
    const QVariant type = state.value(QStringLiteral("LUTType"));
    const QVariant contents = state.value(QStringLiteral("LUTContents"));
    if (type.isValid()) {
        // A recalled table has no file: it is neither watched nor written back until one is chosen.
        stopWatchingLUT();
        m_lutUrl.clear();
        setLUTPathString(QStringLiteral("Internally Loaded Lut"));
    }
    if (type.typeId() == QMetaType::QString && contents.typeId() == QMetaType::QString) {
        std::shared_ptr<KTLutObject> lut;
        if (auto parser = KTLutParser::lutParserOfType(type.toString())) {
            // The string_view below only borrows these bytes, so they need a named variable that
            // outlives the parse.
            const QByteArray text = contents.toString().toUtf8();
            lut = parser->parseLutInString(std::string_view(text.constData(), size_t(text.size())));
        }
        if (lut) {
            setLUTObject(lut);
            // With the switch already on, the scopes must measure the recalled table too.
            if (enableAdjust())
                giveEngineLUT(lut);
        } else {
            KTLOG(1, "error recalling LUT from saved source");
            giveEngineLUT(nullptr);
            setLUTObject(nullptr);
        }
    }
    // This comes last so that switching on hands the engine the table just recalled. If the switch
    // was already on, setEnableAdjust returns early, which is why the branch above calls
    // giveEngineLUT itself. A false or missing entry leaves the switch as it is.
    if (state.value(QStringLiteral("enableAdjustment")).toBool())
        setEnableAdjust(true);
}
