#include "app/SourceCommands.h"

#include "app/ActionRouter.h"
#include "platform/NotificationCenter.h"
#include "sources/DeviceDiagnosisController.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

const char* const kActions[] = {"toggleEnableRecording:", "sourceToggleRecording:", "sourceToggleRecordingAll:",
                                "sourceCaptureStill:", "sourceCaptureStillAll:", "ShowDeviceDiagnostics:"};

// The open dialog, if any: asked for again, it is brought to the front with fresh lists. It goes
// when closed, so none outlives the application.
QPointer<DeviceDiagnosisController>& diagnosisDialog()
{
    static QPointer<DeviceDiagnosisController> dialog;
    return dialog;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("SourceCommands", text);
}

} // namespace

namespace SourceCommands {

void install(KTVideoSourceController& sources, std::function<VideoSource*()> selected)
{
    ActionRouter& router = ActionRouter::shared();
    auto all = [&sources] { return sources.sources(); };

    router.registerAction(
        QStringLiteral("toggleEnableRecording:"),
        [selected](const ActionSender&) {
            VideoSource* source = selected();
            if (!source || source->isBeingRecorded())
                return;
            source->setHasRecorder(!source->hasRecorder());
            // The bars and the clip list show a recorder per source: they rebuild on this.
            orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(VideoSource::kSourceListChanged));
        },
        [selected](ActionState& state) {
            VideoSource* source = selected();
            state.enabled = source && !source->isBeingRecorded();
            state.title = source && source->hasRecorder() ? tr("Disable Source Recording")
                                                          : tr("Enable Source Recording");
        });

    router.registerAction(
        QStringLiteral("sourceToggleRecording:"),
        [selected](const ActionSender&) {
            VideoSource* source = selected();
            if (!source || !source->hasRecorder())
                return;
            if (source->isBeingRecorded())
                source->stopRecord();
            else
                source->startRecord();
        },
        [selected](ActionState& state) {
            VideoSource* source = selected();
            state.enabled = source && source->hasRecorder();
            state.title = source && source->isBeingRecorded() ? tr("Stop Selected Recording")
                                                              : tr("Start Selected Recording");
        });

    // "Start" while some source with a recorder is idle: one command then starts the rest.
    auto someIdle = [all] {
        const auto list = all();
        return std::any_of(list.begin(), list.end(),
                           [](const auto& source) { return source->hasRecorder() && !source->isBeingRecorded(); });
    };
    router.registerAction(
        QStringLiteral("sourceToggleRecordingAll:"),
        [all, someIdle](const ActionSender&) {
            const bool start = someIdle();
            for (const auto& source : all()) {
                if (start && source->hasRecorder() && !source->isBeingRecorded())
                    source->startRecord();
                else if (!start && source->isBeingRecorded())
                    source->stopRecord();
            }
        },
        [all, someIdle](ActionState& state) {
            const auto list = all();
            state.enabled =
                std::any_of(list.begin(), list.end(), [](const auto& source) { return source->hasRecorder(); });
            state.title = someIdle() || !state.enabled ? tr("Start All Recording") : tr("Stop All Recording");
        });

    // A still needs no recorder and no selection to be offered: with nothing selected it writes
    // nothing, and a source without a picture yet writes nothing either.
    router.registerAction(QStringLiteral("sourceCaptureStill:"), [selected](const ActionSender&) {
        if (VideoSource* source = selected())
            source->captureStill();
    });
    router.registerAction(QStringLiteral("sourceCaptureStillAll:"), [all](const ActionSender&) {
        for (const auto& source : all())
            source->captureStill();
    });

    // Why a capture device is greyed out in the source menus.
    router.registerAction(QStringLiteral("ShowDeviceDiagnostics:"), [](const ActionSender&) {
        if (!diagnosisDialog()) {
            diagnosisDialog() = new DeviceDiagnosisController;
            diagnosisDialog()->setAttribute(Qt::WA_DeleteOnClose);
        }
        diagnosisDialog()->ShowDeviceDiagnostics();
    });
}

void uninstall()
{
    delete diagnosisDialog().data();
    for (const char* action : kActions)
        ActionRouter::shared().unregisterAction(QString::fromLatin1(action));
}

} // namespace SourceCommands
