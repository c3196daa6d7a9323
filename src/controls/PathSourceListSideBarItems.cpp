/*
 * Builds three kinds of sidebar row from an attribute map. The path row binds a field and offers
 * its value to the clipboard and the file manager. The source row keeps the pop-up's entries, the
 * sources behind them and the host's key in step: a user's choice or a new picture is written to
 * the host, and the host's reports come back through followHostKey(). The list row shows an array
 * of items and animates its height to that of the inner list, one animation at a time.
 */
#include "controls/PathSourceListSideBarItems.h"

#include "controls/DarkTheme.h"
#include "controls/GuiThread.h"
#include "controls/KTDarkButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkTextField.h"
#include "controls/KeyBinding.h"
#include "controls/KeyValue.h"
#include "controls/SideBarKeys.h"
#include "controls/ValueSideBarItems.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

// ---- path ---------------------------------------------------------------------------------------

PathFieldSideBarItem::PathFieldSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemViewSize(QSizeF(kSideBarRowWidth, 95));
    addSidebarLabelWithText(sideBarLabelText(a))->setGeometry(rowFrame(QRectF(0, 63, 120, 30)));

    m_control = new KTDarkTextField(view());
    m_control->setGeometry(rowFrame(QRectF(10, 37, 250, 30)));
    m_control->setReadOnly(true);
    m_control->setFocusPolicy(Qt::NoFocus);
    m_control->setBezeled(false);
    m_control->setFormatter(std::make_unique<PathFormatter>());
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(tr("Copy to Clipboard"), this, [this] { copyValue(); });
    m_menu->addAction(tr("Show in Finder"), this, [this] { showInFinder(); });
    m_control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_control, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_control->mapToGlobal(at)); });
    bindControl(m_control, "value", a, SideBarItemValueBinding, false);
    setEnabledBindings(a, m_control);

    m_button = makeSideBarButton(tr("Set Path"), sideBarActionOf(a));
    m_button->setParent(view());
    m_button->setGeometry(rowFrame(QRectF(130, 1, 135, 28)));
    m_button->setEnabled(true);
    setEnabledBindings(a, m_button);
}

PathFieldSideBarItem::~PathFieldSideBarItem() = default;

void PathFieldSideBarItem::copyValue(QObject*)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_control->value().toString());
}

void PathFieldSideBarItem::showInFinder(QObject*)
{
    orvane::workspace::revealInFileManager(m_control->value().toString());
}

// ---- source -------------------------------------------------------------------------------------

SourceSelectionSideBarItem::SourceSelectionSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    // Still images are allowed unless the attributes say otherwise; the row is then 130 high
    // instead of 30 to hold the well.
    m_allowStillImage = a.contains(::allowStillImages) ? a.value(::allowStillImages).toBool() : true;
    setItemViewSize(QSizeF(kSideBarRowWidth, m_allowStillImage ? 130 : 30));
    QLabel* label = addSidebarLabelWithText(sideBarLabelText(a));
    label->setGeometry(rowFrame(m_allowStillImage ? QRectF(0, 98, 120, 25) : QRectF(0, -2, 120, 25)));

    m_popUp = new KTDarkPopUpButton(view());
    m_popUp->setGeometry(rowFrame(m_allowStillImage ? QRectF(130, 102, 135, 25) : QRectF(130, 2, 135, 25)));
    // Entries flow from the row to the pop-up; the index also flows back, which is how a user's
    // choice reaches setSourceSelectedIndex().
    new KeyBinding(m_popUp, "content", this, QStringLiteral("sourcesArray"), KeyBinding::Direction::ModelToControl);
    new KeyBinding(m_popUp, "selectedIndex", this, QStringLiteral("sourceSelectedIndex"),
                   KeyBinding::Direction::TwoWay);
    setEnabledBindings(a, m_popUp);

    QObject* host = bindObjectOf(a);
    const QString key = a.value(SideBarItemValueBinding).toString();
    if (host && !key.isEmpty()) {
        m_textureAccessor = key;
        m_textureObject = host;
        // Later changes only: a fresh row shows its first entry whatever the key holds.
        kv::observe(host, key, this, [this] { followHostKey(); });
    }
    if (m_allowStillImage) {
        m_well = new OverlayView(view());
        m_well->setGeometry(rowFrame(QRectF(10, 5, 250, 90)));
        m_well->setDelegate(this);
        // The action does the work here, as the row's delegate method is empty. The method is
        // found by name at run time, so renaming newImageInWell breaks the link without a compile
        // error.
        m_well->setTarget(SideBarAction{this, QByteArrayLiteral("newImageInWell")});
    }

    // The list may change on any thread; the entries are rebuilt on the GUI thread, and the
    // selection then follows the host's key again.
    const QPointer<SourceSelectionSideBarItem> self(this);
    orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SourceListChangedNotification), nullptr,
        [self](const orvane::Notification&) {
            gui::runOnGui([self] {
                if (!self)
                    return;
                // The entries come first because followHostKey() turns the host's source into an
                // index through them.
                self->updateSourceList();
                self->followHostKey();
            });
        },
        this);
    updateSourceList();
}

// Entry numbers need not match the source list's numbers, since sources without a device are
// skipped: with A, a B without a device, and C, the entries are "Custom Image", A, C and
// m_entrySources holds A, C.
void SourceSelectionSideBarItem::updateSourceList()
{
    m_sourcesArray.clear();
    m_entrySources.clear();
    if (m_allowStillImage)
        m_sourcesArray.append(tr("Custom Image"));
    if (VideoSourceList* list = videoSourceList()) {
        const int count = list->sourceCount();
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<VideoSource> source = list->sourceAtIndex(i);
            if (!source || !list->sourceHasDevice(*source))
                continue;
            m_sourcesArray.append(list->sourceDescription(*source));
            m_entrySources.push_back(source);
        }
    }
    emit sourcesArrayChanged();
    // The index itself has not changed, but it is announced after the new content so that the
    // bound pop-up can select again among the new entries.
    emit sourceSelectedIndexChanged();
}

void SourceSelectionSideBarItem::setSourceSelectedIndex(int index)
{
    if (index == m_sourceSelectedIndex)
        return;
    // Set and announced before the write, so a host report that comes back during writeToHost()
    // finds the new index and not the old one.
    m_sourceSelectedIndex = index;
    emit sourceSelectedIndexChanged();
    SelectedVideoSource chosen;
    if (m_allowStillImage && index == 0) {
        chosen.still = m_stillStore;
    } else {
        // Takes off the "Custom Image" entry: index 2 then means source 1. An index out of range
        // or a source already gone leaves `chosen` empty, and that empty value is still written.
        const int entry = m_allowStillImage ? index - 1 : index;
        if (entry >= 0 && size_t(entry) < m_entrySources.size())
            chosen.source = m_entrySources[size_t(entry)].lock();
    }
    writeToHost(chosen);
}

void SourceSelectionSideBarItem::newImageInWell(QObject*)
{
    if (!m_allowStillImage || !m_well)
        return;
    VideoSourceList* list = videoSourceList();
    // Kept in m_stillStore so that choosing "Custom Image" later writes this same source again.
    // Without a source list it becomes null and the host receives an empty selection.
    m_stillStore = list ? list->makeStillImageSource(m_well->image()) : nullptr;
    writeToHost(SelectedVideoSource{nullptr, m_stillStore});
    setIndexWithoutWriting(0);
}

void SourceSelectionSideBarItem::writeToHost(const SelectedVideoSource& value)
{
    if (m_textureObject)
        kv::set(m_textureObject, m_textureAccessor, QVariant::fromValue(value));
}

int SourceSelectionSideBarItem::entryOfSource(const VideoSource* source) const
{
    // `source` must not be null: an entry whose source is gone locks to null and would match it.
    for (size_t i = 0; i < m_entrySources.size(); ++i)
        if (m_entrySources[i].lock().get() == source)
            return int(i) + (m_allowStillImage ? 1 : 0);
    // Not listed: "Custom Image" with still images, no entry without.
    return m_allowStillImage ? 0 : -1;
}

void SourceSelectionSideBarItem::followHostKey()
{
    if (!m_textureObject)
        return;
    const QVariant value = kv::get(m_textureObject, m_textureAccessor);
    // A value of another type, or a selection with neither source nor still, leaves the shown
    // entry as it is.
    if (value.metaType() != QMetaType::fromType<SelectedVideoSource>())
        return;
    const SelectedVideoSource selected = value.value<SelectedVideoSource>();
    if (selected.source) {
        setIndexWithoutWriting(entryOfSource(selected.source.get()));
    } else if (selected.still && m_allowStillImage) {
        // A picture the well does not show yet counts as a new one: the well's action writes one
        // still source of it back, and the report of that write finds the well showing it.
        if (VideoSourceList* list = videoSourceList())
            m_well->setImage(list->stillSourceImage(*selected.still));
        // Needed besides the well's action, which is not sent when the well is disabled or already
        // shows the picture.
        setIndexWithoutWriting(0);
    }
}

void SourceSelectionSideBarItem::setIndexWithoutWriting(int index)
{
    m_sourceSelectedIndex = index;
    emit sourceSelectedIndexChanged();
}

// ---- user-defined list --------------------------------------------------------------------------

UserDefinedListSideBarItem::UserDefinedListSideBarItem(const QVariantMap& a) : SideBarItem(a)
{
    setItemView(new FlippedView);
    setItemViewSize(QSizeF(kSideBarRowWidth, 30));
    m_controlList = new ListView(view());
    m_controlList->setGeometry(0, 0, kSideBarRowWidth, 0);
    m_controlList->setDataSource(this);
    m_controlList->setExpandToFitContents(true);
    connect(m_controlList, &RowView::frameChanged, this, [this] { layout(); });

    const QVariant shared = a.value(SideBarItemListControlArray);
    // Both sides then hold the same array, so a row registered here also appears in the producer's
    // list. A missing or null list leads to the else branch and an array of the row's own.
    if (shared.canConvert<SideBarItemList>() && shared.value<SideBarItemList>()) {
        m_controlArray = shared.value<SideBarItemList>();
        const QString name = a.value(SideBarItemListControlArrayNotification).toString();
        // Without a notification name nothing tells the row of the producer's changes: it then
        // reloads on its own registrations only.
        if (!name.isEmpty()) {
            const QPointer<UserDefinedListSideBarItem> self(this);
            orvane::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [self](const orvane::Notification&) {
                    gui::runOnGui([self] {
                        if (self)
                            self->reSyncListControls();
                    });
                },
                this);
        }
    } else {
        m_controlArray = std::make_shared<QList<SideBarItemPtr>>();
    }
}

UserDefinedListSideBarItem::~UserDefinedListSideBarItem()
{
    // The animation reports to this object, so it is stopped before the object goes.
    if (m_animation)
        m_animation->stopAnimation();
    m_controlList->setDataSource(nullptr);
}

void UserDefinedListSideBarItem::registerParameterOfType(const QString& type, const QVariantMap& attributes)
{
    if (SideBarItemPtr item = SideBarItem::sideBarItemOfType(type, attributes))
        m_controlArray->append(item);
    reSyncListControls();
}

void UserDefinedListSideBarItem::reSyncListControls()
{
    m_controlList->reloadList();
    layout();
}

int UserDefinedListSideBarItem::numberOfRowsInListView(ListView*) { return int(m_controlArray->size()); }

ListViewDataItem* UserDefinedListSideBarItem::listViewObjectValueForListRow(ListView*, int row)
{
    return row >= 0 && row < m_controlArray->size() ? (*m_controlArray)[row].get() : nullptr;
}

void UserDefinedListSideBarItem::layout()
{
    if (m_animationIsRunning || !view())
        return;
    // The row keeps its left edge and width and takes the list's height: when the list has grown
    // from 30 to 90, the row's target height is 90.
    QRectF rowTarget = view()->frame();
    rowTarget.moveTop(0);
    rowTarget.setHeight(m_controlList->height());
    QRectF listTarget = m_controlList->frame();
    listTarget.moveTop(0);
    if (rowTarget.size() == view()->frame().size() && listTarget == m_controlList->frame())
        return;
    // Set before the start: if the animation ended at once, animationDidEnd() would clear the flag
    // first, and setting it afterwards would leave it true and block further layouts.
    m_animationIsRunning = true;
    m_animation = animateRowWithInnerList(view(), rowTarget, m_controlList, listTarget, this);
}

void UserDefinedListSideBarItem::animationDidEnd(KTAnimationManager*, const QVariant&)
{
    m_animationIsRunning = false;
    // layout() turned away changes of the list during the animation, so the row takes the height
    // the list has now: aimed at 60 while the list went on to 90, it ends at 90.
    QRectF rowTarget = view()->frame();
    rowTarget.moveTop(0);
    rowTarget.setHeight(m_controlList->height());
    view()->setFrame(rowTarget);
}
