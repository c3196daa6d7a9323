/*
 * Remembers the last selection asked for and the kind of key it was given by, so it can be applied
 * again when the content is replaced. The selection setters record the request first and then look
 * up an index, which is -1 when nothing matches. A request that found nothing is kept and tried
 * again at the next content change. A user's choice is recorded as an index, and it alone emits
 * selectionEdited.
 */
#include "controls/KTDarkPopUpButton.h"

#include "controls/DarkStyle.h"

#include <QStandardItemModel>

namespace {
constexpr int kTagRole = Qt::UserRole + 1;
}

KTDarkPopUpButton::KTDarkPopUpButton(QWidget* parent) : QComboBox(parent)
{
    makeDark(this);
    // Qt emits activated for user choices only, even when the same entry is chosen again.
    connect(this, &QComboBox::activated, this, [this] {
        m_lastSelection = Selection::Index;
        m_lastSelectionValue = currentIndex();
        emit selectionEdited();
    });
}

void KTDarkPopUpButton::addMenuItem(const QString& title, int tag, bool hasEnabledState, bool enabled)
{
    addItem(title);
    const int index = count() - 1;
    setItemData(index, tag, kTagRole);
    if (hasEnabledState) {
        m_autoenables = false;
        if (auto* model = qobject_cast<QStandardItemModel*>(this->model()))
            model->item(index)->setEnabled(enabled);
    }
}

void KTDarkPopUpButton::addSeparator()
{
    insertSeparator(count());
}

bool KTDarkPopUpButton::isItemEnabled(int index) const
{
    const auto* model = qobject_cast<const QStandardItemModel*>(this->model());
    return model && model->item(index) && model->item(index)->isEnabled();
}

int KTDarkPopUpButton::tagOfItem(int index) const
{
    // An entry without a tag, such as a separator, answers 0.
    return itemData(index, kTagRole).toInt();
}

QVariant KTDarkPopUpButton::selectedValue() const
{
    return currentIndex() < 0 ? QVariant() : QVariant(currentText());
}

void KTDarkPopUpButton::setSelectedValue(const QVariant& title)
{
    m_lastSelection = Selection::Value;
    m_lastSelectionValue = title;
    setCurrentIndex(findText(title.toString()));
}

int KTDarkPopUpButton::selectedTag() const
{
    // The -1 for no selection looks the same as an entry whose own tag is -1.
    return currentIndex() < 0 ? -1 : tagOfItem(currentIndex());
}

void KTDarkPopUpButton::setSelectedTag(int tag)
{
    m_lastSelection = Selection::Tag;
    m_lastSelectionValue = tag;
    setCurrentIndex(findData(tag, kTagRole));
}

void KTDarkPopUpButton::setSelectedIndex(int index)
{
    m_lastSelection = Selection::Index;
    m_lastSelectionValue = index;
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

QVariant KTDarkPopUpButton::selectedObject() const
{
    const int index = currentIndex();
    // Objects are matched to entries by position. With three values shown and two objects, the
    // third entry answers a null value.
    const QVariantList& objects = m_contentObjects.isEmpty() ? m_content : m_contentObjects;
    return index >= 0 && index < objects.size() ? objects[index] : QVariant();
}

void KTDarkPopUpButton::setSelectedObject(const QVariant& object)
{
    m_lastSelection = Selection::Object;
    m_lastSelectionValue = object;
    const QVariantList& objects = m_contentObjects.isEmpty() ? m_content : m_contentObjects;
    setCurrentIndex(int(objects.indexOf(object)));
}

void KTDarkPopUpButton::setContent(const QVariantList& content)
{
    m_content = content;
    rebuildFromContent();
}

void KTDarkPopUpButton::setContentObjects(const QVariantList& objects)
{
    m_contentObjects = objects;
    // Without content the objects are themselves the entries, so the list is rebuilt. With content
    // the entries stay as they are, and only an object selection can now land elsewhere.
    if (m_content.isEmpty())
        rebuildFromContent();
    else
        reapplySelection();
}

void KTDarkPopUpButton::rebuildFromContent()
{
    const QVariantList& shown = m_content.isEmpty() ? m_contentObjects : m_content;
    // Clearing and refilling moves the current index, and listeners must not see those steps. Each
    // rebuilt entry gets its position as its tag.
    const QSignalBlocker blocker(this);
    clear();
    for (int i = 0; i < shown.size(); ++i)
        addMenuItem(shown[i].toString(), i);
    reapplySelection();
}

void KTDarkPopUpButton::reapplySelection()
{
    // Copied first, because the setters below write to both fields. With no earlier request, the
    // index Qt chose while filling the list stands.
    const Selection last = m_lastSelection;
    const QVariant value = m_lastSelectionValue;
    switch (last) {
    case Selection::Value: setSelectedValue(value); break;
    case Selection::Tag: setSelectedTag(value.toInt()); break;
    case Selection::Index: setSelectedIndex(value.toInt()); break;
    case Selection::Object: setSelectedObject(value); break;
    case Selection::None: break;
    }
}
