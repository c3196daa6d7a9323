/*
 * Makes sidebar rows from a kind name and an attribute map, and keeps the row widget of a made
 * item sized and bound. A factory table guarded by a mutex turns the name into an item; the item's
 * constructor then reads its tag, represented object and visibility binding from the map. A kind
 * sizes its row with setItemViewSize first, because labels and child frames are placed from the
 * height recorded there. The visible flag and that recorded frame are shared state: together they
 * decide the height when the row is sized and the target when it is shown or hidden.
 */
#include "controls/SideBarItem.h"

#include "controls/DarkTheme.h"
#include "controls/FlipGeometry.h"
#include "controls/GuiThread.h"
#include "controls/KTAnimationManager.h"
#include "controls/KeyBinding.h"
#include "controls/SideBarKeys.h"
#include "foundation/KTLogging.h"

#include <QHash>
#include <QLabel>

#include <mutex>

namespace {

constexpr double kRowAnimationSeconds = 0.25;

// The mutex guards the table; the functions below hold it just for the table access.
struct Registry {
    std::mutex mutex;
    QHash<QString, SideBarItem::Factory> kinds;
};

Registry& registry()
{
    // Built on the first call, so the table exists for whichever caller comes first, and C++ makes
    // that first construction thread-safe.
    static Registry instance;
    return instance;
}

} // namespace

void SideBarItem::addNewSideBarItemClass(const QString& type, Factory factory)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.kinds.insert(type, std::move(factory));
}

SideBarItemPtr SideBarItem::sideBarItemOfType(const QString& type, const QVariantMap& attributes)
{
    Factory factory;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        // The factory is copied out and called after the lock is released. A factory that makes
        // further items, or registers a kind, would otherwise lock the same non-recursive mutex
        // twice. An unknown type yields an empty function.
        factory = r.kinds.value(type);
    }
    if (!factory) {
        KTLOG(KTLogging::Warning, "no sidebar item kind \"%s\"", qUtf8Printable(type));
        return nullptr;
    }
    // A known kind also gives null when asked for off the GUI thread, since its widgets must be
    // made there; callers have to check the result in both cases.
    if (!gui::isGuiThread()) {
        KTLOG(KTLogging::Error, "sidebar item \"%s\" requested off the GUI thread", qUtf8Printable(type));
        return nullptr;
    }
    return factory(attributes);
}

QStringList SideBarItem::registeredTypes()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.kinds.keys();
}

SideBarItemPtr SideBarItem::adopt(SideBarItem* item)
{
    return SideBarItemPtr(item, [](SideBarItem* doomed) {
        if (gui::isGuiThread())
            delete doomed;
        else
            doomed->deleteLater(); // the item lives on the GUI thread; its widgets die there
    });
}

QObject* SideBarItem::bindObjectOf(const QVariantMap& attributes)
{
    // A missing key or a value of another type gives null, which the binding functions take as
    // "nothing to bind".
    return attributes.value(SideBarItemBindObject).value<QObject*>();
}

SideBarItem::SideBarItem(const QVariantMap& attributes)
{
    m_representedObject = attributes.value(SideBarItemRepresentedObject);
    m_tagValue = attributes.value(SideBarItemTag).toInt();
    QObject* model = bindObjectOf(attributes);
    const QString visibleKey = attributes.value(SideBarItemVisibleBinding).toString();
    if (model && !visibleKey.isEmpty()) {
        // The first push sets the state before any row view exists, so it does not animate.
        new ValueFollower(this, model, visibleKey, [this](const QVariant& value) { setIsVisible(value.toBool()); });
    }
}

SideBarItem::~SideBarItem()
{
    // The animation works on the row view, so it is stopped before the view is deleted.
    if (m_rowAnimation)
        m_rowAnimation->stopAnimation();
    delete m_itemView.data();
}

void SideBarItem::setItemView(RowView* view)
{
    // Without this test, installing the same view again would delete it and keep a pointer to the
    // deleted widget.
    if (m_itemView == view)
        return;
    delete m_itemView.data();
    m_itemView = view;
}

void SideBarItem::setItemViewSize(const QSizeF& size)
{
    // The full height is kept even while the row is hidden, so that setIsVisible(true) knows what
    // height to return to.
    m_cachedFrame = QRectF(QPointF(0, 0), size);
    if (!m_itemView)
        m_itemView = new RowView;
    m_itemView->setFrameSize(m_isVisible ? size : QSizeF(size.width(), 0));
}

QRect SideBarItem::rowFrame(const QRectF& yUpFrame) const
{
    // Needs the height recorded by setItemViewSize. In a row 30 high, a child at y 2 from the
    // bottom and 22 high lands at 30 - 2 - 22 = 6 from the top.
    return flip::childRect(yUpFrame, m_cachedFrame.height()).toRect();
}

QLabel* SideBarItem::addSidebarLabelWithText(const QString& text)
{
    // The label becomes a child of the row view, so the view must exist already; with a null
    // parent it would be a separate top-level widget.
    auto* label = new QLabel(text, m_itemView);
    label->setGeometry(rowFrame(QRectF(0, 2, 120, 22)));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(systemFontOfPixelSize(kLabelFontPixels));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

void SideBarItem::setEnabledBindings(const QVariantMap& attributes, QWidget* control)
{
    QObject* model = bindObjectOf(attributes);
    if (!model || !control || !attributes.contains(SideBarItemEnabledBinding))
        return;
    const QVariant value = attributes.value(SideBarItemEnabledBinding);
    QStringList keys;
    // One key and a list of keys end up in the same list; a value of another type leaves it empty
    // and binds nothing.
    if (value.typeId() == QMetaType::QString)
        keys << value.toString();
    else if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        keys = value.toStringList();
    keys.removeAll(QString());
    // An empty list binds nothing (the control stays enabled) instead of failing on its first key.
    if (keys.isEmpty())
        return;
    new EnabledBinding(control, model, keys);
}

bool SideBarItem::bindControl(QObject* control, const char* controlProperty, const QVariantMap& attributes,
                              const char* keyAttribute, bool twoWay)
{
    QObject* model = bindObjectOf(attributes);
    const QString key = attributes.value(keyAttribute).toString();
    // False tells the kind that no binding was made, because the model or the key is missing.
    if (!model || key.isEmpty())
        return false;
    new KeyBinding(control, controlProperty, model, key,
                   twoWay ? KeyBinding::Direction::TwoWay : KeyBinding::Direction::ModelToControl);
    return true;
}

void SideBarItem::setIsVisible(bool visible)
{
    if (visible == m_isVisible)
        return;
    // Recorded even when there is no row view yet: setItemViewSize reads the flag later and gives
    // a hidden row height 0.
    m_isVisible = visible;
    if (!m_itemView)
        return;
    // A quick second change stops the running animation first, so that two animations do not drive
    // the frame of one row.
    if (m_rowAnimation)
        m_rowAnimation->stopAnimation();
    const QRectF target(m_cachedFrame.x(), m_cachedFrame.y(), m_cachedFrame.width(),
                        visible ? m_cachedFrame.height() : 0);
    auto* animation = new KTAnimationManager(kRowAnimationSeconds, KTAnimationManager::EaseInOut);
    animation->addObjectToAnimate(m_itemView, {{QStringLiteral("frame"), target}});
    m_rowAnimation = animation;
    animation->startAnimation();
}
