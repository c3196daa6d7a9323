/*
 * Asks for a layout name and has the LayoutManager turn it into a path and save there. OK goes
 * through okNewLayout instead of straight to accept, so a refused name leaves the dialog open for
 * another try.
 */
#include "app/SaveLayoutPanel.h"

#include "app/LayoutManager.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SaveLayoutPanel::SaveLayoutPanel(LayoutManager& layouts, QWidget* parent)
    : QDialog(parent), m_layouts(layouts), m_name(new QLineEdit)
{
    setWindowTitle(tr("Save Layout"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { okNewLayout(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Layout name:")));
    layout->addWidget(m_name);
    layout->addWidget(buttons);
}

void SaveLayoutPanel::run(LayoutManager& layouts)
{
    SaveLayoutPanel panel(layouts);
    panel.m_name->clear();
    panel.m_name->setFocus();
    panel.exec();
}

bool SaveLayoutPanel::okNewLayout()
{
    const QString path = m_layouts.pathForNewLayout(m_name->text());
    if (path.isEmpty())
        return false;
    m_layouts.saveLayoutAtPath(path);
    // Emitted before accept, so receivers connected directly run while the panel is still open.
    emit layoutSaved(path);
    accept();
    return true;
}
