/*
 * Builds the engine debug window and keeps it in step with one chosen engine. A choice in the
 * popup goes through selectNewTRXInstance to setEngine, which moves the signal connections to the
 * new engine, loads its settings into the spin boxes and refills the outline and both texts. Edits
 * in the spin boxes go straight back to the engine. Later compiles reach the text views through
 * queued signals, while the outline is a snapshot taken on an engine change, a recompile click or
 * a call to reloadEngineSettings.
 */
#include "engine/TRXDebugController.h"

#include "platform/NotificationCenter.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

// The widgets are made without a parent; the layouts and the splitter adopt them below, so Qt
// deletes them with the window.
TRXDebugController::TRXDebugController(EngineSourceDirectory* sources, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , mSources(sources)
    , mChooser(new QComboBox)
    , mKernelProperties(new QTreeWidget)
    , mBasicBlockText(new QPlainTextEdit)
    , mAsmText(new QPlainTextEdit)
    , mRecompile(new QPushButton(tr("Recompile")))
    , mSliceCount(new QSpinBox)
    , mOptLevel(new QSpinBox)
{
    setObjectName("TRXDebug");
    setWindowTitle(tr("Engine Debug"));
    resize(1100, 700);

    mKernelProperties->setColumnCount(2);
    mKernelProperties->setHeaderLabels({tr("Name"), tr("Value")});
    mKernelProperties->headerItem()->setData(0, Qt::UserRole, "NameColumn");
    mKernelProperties->headerItem()->setData(1, Qt::UserRole, "ValueColumn");
    mKernelProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mKernelProperties->setDragEnabled(false);
    mKernelProperties->setSortingEnabled(false);
    mKernelProperties->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QPlainTextEdit* text : {mBasicBlockText, mAsmText}) {
        text->setReadOnly(true);
        text->setFont(fixed);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    mSliceCount->setRange(1, 64);
    mOptLevel->setRange(0, 3);

    auto* controls = new QHBoxLayout;
    controls->addWidget(mChooser, 1);
    controls->addWidget(new QLabel(tr("Slices:")));
    controls->addWidget(mSliceCount);
    controls->addWidget(new QLabel(tr("Optimisation:")));
    controls->addWidget(mOptLevel);
    controls->addWidget(mRecompile);

    auto* texts = new QSplitter(Qt::Horizontal);
    texts->addWidget(mKernelProperties);
    texts->addWidget(mBasicBlockText);
    texts->addWidget(mAsmText);
    // Indexes 1 and 2 are the two text views, which share extra width equally.
    texts->setStretchFactor(1, 2);
    texts->setStretchFactor(2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(texts, 1);

    // activated fires only when the user picks an item, so clearing and refilling the popup does
    // not call selectNewTRXInstance.
    connect(mChooser, qOverload<int>(&QComboBox::activated), this, &TRXDebugController::selectNewTRXInstance);
    connect(mRecompile, &QPushButton::clicked, this, &TRXDebugController::retriggerCompile);
    connect(mSliceCount, qOverload<int>(&QSpinBox::valueChanged), this, [this](int count) {
        if (mEngine)
            mEngine->setConcurrentThreadCount(uint32_t(count));
    });
    // A new level takes effect through a recompile, so one is started at once; the comparison
    // avoids a compile when the engine already has that level.
    connect(mOptLevel, qOverload<int>(&QSpinBox::valueChanged), this, [this](int level) {
        if (mEngine && mEngine->optLevel() != level) {
            mEngine->setOptLevel(level);
            mEngine->triggerRecompile();
        }
    });

    // The callback touches widgets, hence delivery on the main thread. The returned id is kept
    // because the destructor needs it to remove the observer, whose lambda captures this.
    mSourceListObserver = orvane::NotificationCenter::defaultCenter().addObserver(
        "SourceListChanged", nullptr, [this](const orvane::Notification&) { reloadTRXDebugMenu(); }, this,
        orvane::NotificationCenter::Delivery::MainThread);
    reloadTRXDebugMenu();
}

TRXDebugController::~TRXDebugController()
{
    orvane::NotificationCenter::defaultCenter().removeObserver(mSourceListObserver);
}

// The directory is not owned: it is read again on each source list change, so it must stay alive
// until it is replaced, by null if need be.
void TRXDebugController::setSourceDirectory(EngineSourceDirectory* sources)
{
    mSources = sources;
    reloadTRXDebugMenu();
}

void TRXDebugController::showTRXDebugWindow()
{
    // Only the position changes, the size is kept; without a screen the window opens where it was.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
    }
    show();
    raise();
    activateWindow();
    reloadTRXDebugMenu();
}

void TRXDebugController::reloadTRXDebugMenu()
{
    mChooser->clear();
    mChooser->addItem(tr("None Selected"));
    if (!mSources)
        return;
    for (int i = 0; i < mSources->sourceCount(); ++i)
        mChooser->addItem(mSources->sourceDescription(i));
}

void TRXDebugController::selectNewTRXInstance(int index)
{
    // The popup's first entry is "None Selected", so entries are one ahead of the directory: item
    // 3 is source 2, and item 0, or -1 for no item, gives no engine.
    VideoSource* source = index > 0 && mSources ? mSources->sourceAtIndex(index - 1) : nullptr;
    setEngine(source ? KTProcessingEngine::sharedProcessingEngineForSource(source) : nullptr);
}

void TRXDebugController::setEngine(KTProcessingEngine::Ptr engine)
{
    // Choosing the same engine again must not connect its signals twice, which would refresh the
    // texts twice per change.
    if (engine == mEngine)
        return;
    // Done while mEngine still holds the old engine, since the assignment below may release it;
    // otherwise an engine kept alive elsewhere would go on refreshing this window.
    if (mEngine)
        disconnect(mEngine.get(), nullptr, this, nullptr);
    mEngine = std::move(engine);
    if (mEngine) {
        // The engine tells of new texts on the thread that compiled; the widgets live here.
        connect(mEngine.get(), &KTProcessingEngine::codeInFlightChanged, this, &TRXDebugController::refreshTexts,
                Qt::QueuedConnection);
        connect(mEngine.get(), &KTProcessingEngine::compiledCodeInFlightChanged, this,
                &TRXDebugController::refreshTexts, Qt::QueuedConnection);
        // Without the blockers, showing the engine's values would write them back. The spin box
        // clamps to its range, so a slice count of 100 shows as 64 while the engine keeps 100.
        const QSignalBlocker blockSlices(mSliceCount), blockLevel(mOptLevel);
        mSliceCount->setValue(int(mEngine->concurrentThreadCount()));
        mOptLevel->setValue(mEngine->optLevel());
    }
    reloadEngineSettings();
    // The signals tell only of later changes, so the texts the engine already has are fetched
    // here; with no engine both views are emptied.
    refreshTexts();
}

void TRXDebugController::reloadEngineSettings()
{
    mEngineKernelParamsDump = mEngine ? mEngine->kernelParamsAsDictionary() : QVariantList();
    rebuildOutline();
}

// Refreshes the outline even without an engine; the texts follow later, when the engine signals
// its new code.
void TRXDebugController::retriggerCompile()
{
    reloadEngineSettings();
    if (mEngine)
        mEngine->triggerRecompile();
}

// "Name" wins when both keys are present; an item with neither gets an empty name.
QString TRXDebugController::nameForItem(const QVariantMap& item)
{
    if (item.contains("Name"))
        return item.value("Name").toString();
    if (item.contains("ParamID"))
        return KernelProps::displayName(KernelPropertyId(item.value("ParamID").toLongLong()));
    return QString();
}

void TRXDebugController::rebuildOutline()
{
    // clear() deletes the old items, which the tree owns; the new ones are owned by the tree or by
    // their kernel's item. A kernel without "Params" gives an empty list and so has no children.
    mKernelProperties->clear();
    for (const QVariant& entry : mEngineKernelParamsDump) {
        const QVariantMap kernel = entry.toMap();
        auto* kernelItem = new QTreeWidgetItem(mKernelProperties, {nameForItem(kernel), QString()});
        for (const QVariant& param : kernel.value("Params").toList()) {
            const QVariantMap property = param.toMap();
            new QTreeWidgetItem(kernelItem, {nameForItem(property), property.value("Value").toString()});
        }
    }
}

void TRXDebugController::refreshTexts()
{
    mBasicBlockText->setPlainText(mEngine ? mEngine->codeInFlight() : QString());
    mAsmText->setPlainText(mEngine ? mEngine->compiledCodeInFlight() : QString());
}
