#pragma once
// Dark pop-up button with the selection and content keys a binding can use: the selected entry's
// title ("selectedValue"), tag, index and object, and the content (the values shown) and content
// objects (what "selectedObject" answers). The selection keys signal user choices only: rebuilding
// the content, or setting a selection from the program, never signals, so a binding never writes
// -1 or nothing back into its model.

#include <QComboBox>
#include <QVariant>
#include <QVariantList>

class KTDarkPopUpButton : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QVariant selectedValue READ selectedValue WRITE setSelectedValue NOTIFY selectionEdited)
    Q_PROPERTY(int selectedTag READ selectedTag WRITE setSelectedTag NOTIFY selectionEdited)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionEdited)
    Q_PROPERTY(QVariant selectedObject READ selectedObject WRITE setSelectedObject NOTIFY selectionEdited)
    Q_PROPERTY(QVariantList content READ content WRITE setContent)
    Q_PROPERTY(QVariantList contentObjects READ contentObjects WRITE setContentObjects)
public:
    explicit KTDarkPopUpButton(QWidget* parent = nullptr);

    // Menu building. An entry given an explicit enabled state switches off automatic enabling for
    // the whole menu (entries without one then stay enabled, as they have no action to validate).
    void addMenuItem(const QString& title, int tag, bool hasEnabledState = false, bool enabled = true);
    void addSeparator();
    bool autoenablesItems() const { return m_autoenables; }
    bool isItemEnabled(int index) const;
    int tagOfItem(int index) const;

    QVariant selectedValue() const;
    void setSelectedValue(const QVariant& title);
    int selectedTag() const;
    void setSelectedTag(int tag);
    int selectedIndex() const { return currentIndex(); }
    void setSelectedIndex(int index);
    QVariant selectedObject() const;
    void setSelectedObject(const QVariant& object);
    QVariantList content() const { return m_content; }
    void setContent(const QVariantList& content);
    QVariantList contentObjects() const { return m_contentObjects; }
    void setContentObjects(const QVariantList& objects);

signals:
    void selectionEdited();

private:
    enum class Selection { None, Value, Tag, Index, Object };
    void rebuildFromContent();
    void reapplySelection();

    bool m_autoenables = true;
    QVariantList m_content;
    QVariantList m_contentObjects;
    Selection m_lastSelection = Selection::None;
    QVariant m_lastSelectionValue;
};
