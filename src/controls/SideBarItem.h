#pragma once
// One row of an inspector sidebar: a row view holding a label and bound dark controls, made from a
// kind name and an attribute map (see SideBarKeys.h) through the kind registry.
//
// Items are shared (the host's list, the copies it hands out, the lists that show them) and own
// their row widget, so they are made and destroyed on the GUI thread: the shared pointer's deleter
// defers a release from any other thread to the GUI thread.
//
// Kinds are registered explicitly at start-up (registerBuiltinSideBarKinds in SideBarKinds.h, and
// each folder's own kinds): a self-registering static object in a static library is dropped by the
// linker when nothing else refers to its file.

#include "controls/KTAnimationManager.h"
#include "controls/ListView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <memory>

class KTAnimationManager;
class QLabel;
class SideBarItem;

using SideBarItemPtr = std::shared_ptr<SideBarItem>;

class SideBarItem : public QObject, public ListViewDataItem {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setIsVisible)
public:
    using Factory = std::function<SideBarItemPtr(const QVariantMap& attributes)>;

    // Registers a kind; a later registration of the same type replaces the earlier one.
    static void addNewSideBarItemClass(const QString& type, Factory factory);
    // A new item of the registered kind, or null (and nothing else happens) for an unknown type.
    static SideBarItemPtr sideBarItemOfType(const QString& type, const QVariantMap& attributes);
    static QStringList registeredTypes();

    // Wraps a new item in the shared pointer with the GUI-thread deleter.
    static SideBarItemPtr adopt(SideBarItem* item);
    template <typename Kind>
    static void registerKind(const QString& type)
    {
        addNewSideBarItemClass(type, [](const QVariantMap& attributes) { return adopt(new Kind(attributes)); });
    }

    // The base initialisation: represented object, tag, and the one-way visibility binding.
    explicit SideBarItem(const QVariantMap& attributes);
    ~SideBarItem() override;

    RowView* view() override { return m_itemView; }
    // Records the full frame (0, 0, w, h) and sizes the row view, making a plain one if the kind has
    // not installed its own; a hidden row gets height 0.
    void setItemViewSize(const QSizeF& size);
    // The standard left label, at (0, 2, 120, 22) counted from the row's bottom.
    QLabel* addSidebarLabelWithText(const QString& text);
    // The enabled bindings of one control: a key, or a list of keys that must all be true.
    void setEnabledBindings(const QVariantMap& attributes, QWidget* control);

    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }
    int tagValue() const { return m_tagValue; }
    void setTagValue(int tag) { m_tagValue = tag; }
    bool isVisible() const { return m_isVisible; }
    // Animates the row to full height or to 0 over 0.25 s; setting the current value does nothing.
    void setIsVisible(bool visible);

    QRectF cachedFrame() const { return m_cachedFrame; }
    // The row animation now running, if any.
    KTAnimationManager* rowAnimation() const { return m_rowAnimation; }

    // The bound model of the attributes, when any (SideBarItemBindObject).
    static QObject* bindObjectOf(const QVariantMap& attributes);
    // A child frame given from the row's bottom-left corner, in the row view's Qt coordinates.
    QRect rowFrame(const QRectF& yUpFrame) const;

protected:
    // Installs a kind's own row view before the row is sized; the item owns it.
    void setItemView(RowView* view);
    // Makes the two-way (or one-way) binding of a control's property to the key named by the
    // attribute `keyAttribute`, when both it and the bind object are present.
    bool bindControl(QObject* control, const char* controlProperty, const QVariantMap& attributes,
                     const char* keyAttribute, bool twoWay = true);

private:
    QPointer<RowView> m_itemView; // owned; guarded in case a parent widget deleted it first
    QVariant m_representedObject;
    int m_tagValue = 0;
    bool m_isVisible = true;
    QRectF m_cachedFrame;
    QPointer<KTAnimationManager> m_rowAnimation;
};

// Kinds that hold parameters of their own (the check-box group): a host gives a parameter with a
// "GroupName" to the first such item of that name.
class SideBarParameterGroup {
public:
    virtual ~SideBarParameterGroup() = default;
    virtual QString groupName() const = 0;
    virtual void registerParameterOfType(const QString& type, const QVariantMap& attributes) = 0;
    virtual void deregisterParametersWithRepresentedObject(const QVariant& object) = 0;
};
