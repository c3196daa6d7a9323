/*
 * Keeps the process-wide table of monitor kinds and carries the life of one monitor, from its
 * sidebar controls and engine kernel through to its removal. Subclasses supply settings, kernel or
 * audio listening through virtual hooks, then report one verdict per frame or buffer to
 * frameHasAlert, which turns runs of faults into alert items for the source. The registry, label,
 * open alert and kernel pair each have their own mutex. Calls into the engine, the source, a
 * factory or the removal handler are made after the mutex concerned is released, so those callees
 * may call back in.
 */
#include "cliplist/KTAlertMonitor.h"

#include "cliplist/ClipListItem.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "engine/KTProcessingEngine.h"
#include "foundation/KTMFMediaDescriptionProtcol.h"
#include "sources/VideoSource.h"

#include <QCoreApplication>

#include <map>
#include <vector>

namespace {

// One lock covers both the kinds and the removal handler. The kinds sit in a vector rather than a
// map so that names list in registration order.
struct Registry {
    std::mutex lock;
    std::vector<std::pair<QString, KTAlertMonitor::Factory>> kinds;
    std::function<void(KTAlertMonitor*)> removalHandler;
    const void* removalHandlerOwner = nullptr;
};

Registry& registry()
{
    // A function-local static is built on first use, so a registration made during static
    // initialisation would still find it ready.
    static Registry shared;
    return shared;
}

} // namespace

void KTAlertMonitor::addNewAlertMonitorClass(const QString& kind, Factory factory)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    // A known name has its factory swapped in place and so keeps its position in the list; only a
    // new name is appended.
    for (auto& entry : r.kinds) {
        if (entry.first == kind) {
            entry.second = std::move(factory);
            return;
        }
    }
    r.kinds.emplace_back(kind, std::move(factory));
}

KTAlertMonitor::Ptr KTAlertMonitor::alertMonitorOfType(const QString& kind, VideoSource* source)
{
    // The factory is copied under the lock but run after it. The mutex is not recursive, so a
    // factory that used the registry while it was held would deadlock.
    Factory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        for (const auto& entry : r.kinds)
            if (entry.first == kind)
                factory = entry.second;
    }
    return factory ? factory(source) : nullptr;
}

QStringList KTAlertMonitor::alertMonitorList()
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    QStringList names;
    for (const auto& entry : r.kinds)
        names.append(entry.first);
    return names;
}

void KTAlertMonitor::setRemovalHandler(const void* owner, std::function<void(KTAlertMonitor*)> handler)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    // Handler and owner change together under the lock, so clearRemovalHandler can tell whether
    // the handler in place still belongs to its caller.
    r.removalHandler = std::move(handler);
    r.removalHandlerOwner = owner;
}

void KTAlertMonitor::clearRemovalHandler(const void* owner)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    if (r.removalHandlerOwner != owner)
        return; // another owner installed its handler since
    r.removalHandler = nullptr;
    r.removalHandlerOwner = nullptr;
}

KTAlertMonitor::KTAlertMonitor(const QString& kind, VideoSource* source) : m_kind(kind), m_source(source) {}

VideoSource* KTAlertMonitor::source() const
{
    return m_source.data();
}

KTAlertMonitor::~KTAlertMonitor()
{
    // Only the kernel and the monitor list are dealt with here. A virtual leaveSource call would
    // reach this class's empty version, because the subclass part is already destroyed; a kind
    // that joins its source has to leave it in its own destructor.
    dropKernel();
    // The source keeps raw pointers to its monitors: a monitor that goes without its "-" button
    // (its keeper replaced or gone) must not stay in the list.
    if (VideoSource* watched = source())
        watched->removeAlertMonitorFromDelegates(this);
}

// --- set-up and state

void KTAlertMonitor::registerControls(SideBarHost* recorder)
{
    m_cachedController = recorder;
    // Defaults come first so that the controls and the kernel below start from them. On a first
    // registration no output exists yet, so setting them triggers no recompile.
    applyDefaultSettings();
    setCustomLabel(QCoreApplication::translate("KTAlertMonitor", m_kind.toUtf8().constData()));
    if (recorder) {
        QVariantMap header = controlAttributes(QCoreApplication::translate("KTAlertMonitor", m_kind.toUtf8().constData()));
        header.insert(GroupStyle, 1);
        header.insert(SideBarItemButtonNameKey, QStringLiteral("-"));
        header.insert(SideBarItemPathSetButtonTarget, QVariant::fromValue<QObject*>(this));
        // The slot is passed by name, so renaming removeItem means changing this text too.
        header.insert(SideBarItemPathSetButtonAction, QByteArray("removeItem"));
        recorder->registerParameterOfType(QStringLiteral("ButtonGroupItem"), header);
        registerKindControls(*recorder);
        QVariantMap label = controlAttributes(tr("Label"));
        // The binding names the customLabel property declared in the header; the two must stay the
        // same.
        label.insert(SideBarItemValueBinding, QStringLiteral("customLabel"));
        recorder->registerParameterOfType(QStringLiteral("TextFieldItem"), label);
    }
    // Video kinds do their work in createKernel and the audio kind in joinSource; the other hook
    // is empty for each.
    createKernel();
    if (VideoSource* watched = source())
        joinSource(watched);
}

// Every row carries this monitor as its represented object, which is the value removeItem later
// uses to take them all out of the sidebar.
QVariantMap KTAlertMonitor::controlAttributes(const QString& name) const
{
    QObject* self = const_cast<KTAlertMonitor*>(this);
    return {{SideBarItemNameKey, name},
            {GroupName, QStringLiteral("Record Alerts")},
            {SideBarItemBindObject, QVariant::fromValue<QObject*>(self)},
            {SideBarItemRepresentedObject, QVariant::fromValue<QObject*>(self)}};
}

QVariantMap KTAlertMonitor::getStateAsDict() const
{
    QVariantMap state;
    // The kind writes first, so the two common keys below win if a kind ever used the same names.
    writeKindState(state);
    state.insert(QStringLiteral("customLabel"), customLabel());
    state.insert(QStringLiteral("alertType"), m_kind);
    return state;
}

void KTAlertMonitor::setStateFromDict(const QVariantMap& state)
{
    readKindState(state);
    // A state without a label keeps the one the monitor has (its kind name after registerControls).
    if (state.contains(QStringLiteral("customLabel")))
        setCustomLabel(state.value(QStringLiteral("customLabel")).toString());
}

QString KTAlertMonitor::customLabel() const
{
    std::lock_guard lock(m_labelLock);
    return m_customLabel;
}

void KTAlertMonitor::setCustomLabel(const QString& label)
{
    {
        std::lock_guard lock(m_labelLock);
        // An unchanged label ends here without a signal, which also stops a two-way binding from
        // echoing.
        if (m_customLabel == label)
            return;
        m_customLabel = label;
    }
    // Emitted after the lock is released, since a directly connected slot may call customLabel(),
    // which takes the same mutex.
    emit customLabelChanged(label);
}

void KTAlertMonitor::setSource(VideoSource* newSource)
{
    VideoSource* old = source();
    if (old == newSource)
        return;
    // The old source is left while m_source still points to it, and the old kernel goes before the
    // new one is made, because startKernel overwrites m_output and m_engine. With a null new
    // source startKernel returns early, leaving the monitor idle.
    if (old)
        leaveSource(old);
    dropKernel();
    m_source = newSource;
    createKernel();
    if (newSource)
        joinSource(newSource);
}

void KTAlertMonitor::removeItem(QObject*)
{
    // Keeps the monitor alive until the end, whatever the removal handler releases.
    const Ptr self = shared_from_this();
    if (VideoSource* watched = source()) {
        watched->removeAlertMonitorFromDelegates(this);
        leaveSource(watched);
    }
    dropKernel();
    if (m_cachedController)
        m_cachedController->deregisterParametersWithRepresentedObject(QVariant::fromValue<QObject*>(this));
    std::function<void(KTAlertMonitor*)> handler;
    {
        auto& r = registry();
        std::lock_guard lock(r.lock);
        // Copied out so that the handler runs without the registry lock and may itself install or
        // clear a handler.
        handler = r.removalHandler;
    }
    if (handler)
        handler(this);
}

// --- kernel

void KTAlertMonitor::startKernel(const QString& kernelName, uint32_t width, uint32_t height, uint32_t counters,
                                 const std::map<KernelPropertyId, KernelPropertyValue>& properties)
{
    VideoSource* watched = source();
    if (!watched)
        return;
    // The buffer holds the counters only: the kernels keep their per-slice partial counts in
    // their own program (ov_alert.h).
    auto output = std::make_shared<KTProcessingEngineOutput>();
    output->setWidth(width);
    output->setHeight(height);
    output->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
    // Four bytes per 32-bit counter: three counters need 12 bytes.
    output->generateInternalBuffersOfSize(counters * 4);
    output->setDelegate(this);
    for (const auto& [id, value] : properties)
        output->setProperty(id, value);
    output->setKernelName(kernelName);
    auto engine = KTProcessingEngine::sharedAlertEngineForSource(watched);
    {
        // Stored before the engine learns of the output, so isOwnOutput already recognises it on
        // the first frame. The engine is called outside this lock because its callbacks take
        // m_kernelLock while holding the kernel-list lock; taking the two in the opposite order
        // could deadlock.
        std::lock_guard lock(m_kernelLock);
        m_output = output;
        m_engine = engine;
    }
    engine->addKernelNamed(kernelName, output);
}

void KTAlertMonitor::dropKernel()
{
    std::shared_ptr<KTProcessingEngine> engine;
    {
        std::lock_guard lock(m_kernelLock);
        // Moving the engine out leaves the member null, so a second call, such as the destructor's
        // after removeItem, does nothing.
        engine = std::move(m_engine);
        m_output.reset();
    }
    // Waits for a frame in flight; afterwards the engine never calls this monitor again.
    if (engine)
        engine->deleteKernelsWithDelegate(this);
}

void KTAlertMonitor::updateKernelProperty(KernelPropertyId id, KernelPropertyValue value)
{
    std::shared_ptr<KTProcessingEngineOutput> output;
    std::shared_ptr<KTProcessingEngine> engine;
    {
        std::lock_guard lock(m_kernelLock);
        output = m_output;
        engine = m_engine;
    }
    // Without a kernel the value is simply not forwarded; the kind keeps its own copy and
    // createKernel reads it later.
    if (!output || !engine)
        return;
    output->setProperty(id, value);
    engine->triggerRecompile();
}

bool KTAlertMonitor::isOwnOutput(const KTProcessingEngineOutput& output) const
{
    std::lock_guard lock(m_kernelLock);
    return m_output.get() == &output;
}

std::shared_ptr<KTProcessingEngineOutput> KTAlertMonitor::alertOutput() const
{
    std::lock_guard lock(m_kernelLock);
    return m_output;
}

// --- alert state

std::shared_ptr<AlertItem> KTAlertMonitor::currentAlert() const
{
    std::lock_guard lock(m_alertLock);
    return m_currentAlert;
}

// Example: verdicts fault, fault, clean give three hand-ons of the same item: opened, then
// extended by one frame with a new end time, then marked finished. The clean frame does not move
// the end time, which stays at the last faulty frame.
void KTAlertMonitor::frameHasAlert(bool hasAlert, const KTMFMediaDescriptionProtcol& metaData)
{
    std::shared_ptr<AlertItem> handOn;
    {
        std::lock_guard lock(m_alertLock);
        if (!hasAlert) {
            // Clean frames with no alert open stop here, so the source hears nothing during normal
            // signal.
            if (!m_currentAlert)
                return;
            handOn = std::move(m_currentAlert);
            m_currentAlert.reset();
            handOn->setFinishedRecording(true);
        } else if (m_currentAlert) {
            m_currentAlert->setEndSync(AlertItem::syncTimeOf(metaData));
            m_currentAlert->setAlertDurationFrameCount(m_currentAlert->alertDurationFrameCount() + 1);
            handOn = m_currentAlert;
        } else {
            // The label is read once, at opening; renaming the monitor later does not go through
            // this code for an open alert. customLabel() takes the label lock inside the alert
            // lock, so code holding the label lock must not take the alert lock.
            m_currentAlert = AlertItem::alertWithName(customLabel(), metaData);
            handOn = m_currentAlert;
        }
    }
    if (VideoSource* watched = source())
        watched->setNewAlert(handOn);
}

void KTAlertMonitor::resetAlert()
{
    std::shared_ptr<AlertItem> closed;
    {
        std::lock_guard lock(m_alertLock);
        // Taking the item out under the lock means either this call or a clean frame closes it,
        // not both. If the fault persists, the next faulty frame opens a new item.
        closed = std::move(m_currentAlert);
        m_currentAlert.reset();
    }
    if (!closed)
        return;
    closed->setFinishedRecording(true);
    if (VideoSource* watched = source())
        watched->setNewAlert(closed);
}
