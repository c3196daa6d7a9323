/*
 * Converts compression options to and from a settings map, and keeps the one presenter through
 * which the process asks for them. current() makes the default presenter on demand and
 * setCurrent() replaces it, both under one mutex, while the dialog itself runs outside that lock.
 */
#include "foundation/KTMFCompressionOptions.h"

#include "foundation/KTLogging.h"
#include "foundation/KTMFCompressionDialog.h"

#include <QApplication>
#include <QGuiApplication>

#include <mutex>

QVariantMap CompressionOptions::toVariantMap() const
{
    return {{QStringLiteral("codecType"), QVariant::fromValue<quint32>(codecType)},
            {QStringLiteral("quality"), quality}};
}

std::optional<CompressionOptions> CompressionOptions::fromVariantMap(const QVariantMap& map)
{
    bool ok = false;
    const uint32_t codec = map.value(QStringLiteral("codecType")).toUInt(&ok);
    // A missing or non-numeric entry clears ok. Zero is refused too, as it is the value of options
    // with no codec chosen.
    if (!ok || codec == 0)
        return std::nullopt;
    CompressionOptions options;
    options.codecType = codec;
    // A missing quality becomes 512; stored values are forced into range, so -5 gives 0 and 5000
    // gives 1023.
    options.quality = std::clamp(map.value(QStringLiteral("quality"), kNormalQuality).toInt(), 0, kMaxQuality);
    return options;
}

namespace {

class DialogPresenter final : public KTMFCompressionDialogPresenter {
public:
    std::optional<CompressionOptions> runCompressionDialog(const CompressionOptions& initial) override
    {
        const QString platform = QGuiApplication::platformName();
        // Widgets need a QApplication; the cast gives null for a console or QGuiApplication
        // program, and also when no application object exists.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen") ||
            platform == QLatin1String("minimal")) {
            KTLOG(8, "compression dialog not shown on the \"%s\" platform; taken as cancelled",
                  qUtf8Printable(platform));
            return std::nullopt;
        }
        KTMFCompressionDialog dialog;
        dialog.setOptions(initial);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Read while the dialog still exists, since the values live in its widgets.
        return dialog.options();
    }
};

std::mutex g_presenterMutex;
std::shared_ptr<KTMFCompressionDialogPresenter> g_presenter;

} // namespace

std::shared_ptr<KTMFCompressionDialogPresenter> KTMFCompressionDialogPresenter::current()
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    // Also true after setCurrent(nullptr), which is how the default comes back.
    if (!g_presenter)
        g_presenter = std::make_shared<DialogPresenter>();
    // The caller gets its own reference, so a presenter replaced during its dialog lives until
    // that call ends.
    return g_presenter;
}

void KTMFCompressionDialogPresenter::setCurrent(std::shared_ptr<KTMFCompressionDialogPresenter> presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}
