#pragma once
// Palettes for tests: a tree palette that records the calls the walks make, and a check-box group
// sidebar kind standing in for the controls' own.

#include "controls/SideBarItem.h"
#include "palettes/OrvanePalette.h"
#include "sources/KTVideoSourceController.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QStringList>

namespace orvane::test {

class RecordingPalette : public OrvanePalette {
public:
    explicit RecordingPalette(QString name = QString()) : name(std::move(name)) {}

    QString name;
    bool takesClicks = false;
    QStringList* log = nullptr;
    int resizeCalls = 0;
    QMenu* menu = nullptr;

    QRectF willResize(const QRectF& proposed) override
    {
        ++resizeCalls;
        return proposed;
    }
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point) override
    {
        if (log)
            *log << QStringLiteral("%1 %2,%3").arg(name).arg(point.x()).arg(point.y());
        return takesClicks ? shared_from_this() : nullptr;
    }
    QMenu* customMenuForLocation(const QPointF&) override { return menu; }
};

// A mouse press for the walks (they read nothing of it).
inline QMouseEvent pressEvent()
{
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
}

// A "CheckBoxGroupItem" stand-in: keeps the parameters given to it.
class FakeGroupItem : public SideBarItem, public SideBarParameterGroup {
public:
    explicit FakeGroupItem(const QVariantMap& attributes)
        : SideBarItem(attributes), name(attributes.value(QStringLiteral("SideBarItemNameKey")).toString())
    {
    }
    QString groupName() const override { return name; }
    void registerParameterOfType(const QString& type, const QVariantMap& attributes) override
    {
        inner << type + ":" + attributes.value(QStringLiteral("SideBarItemNameKey")).toString();
    }
    void deregisterParametersWithRepresentedObject(const QVariant&) override {}
    QString name;
    QStringList inner;
};

// Palettes of these tests bind through a source controller of their own.
class PaletteControllerTest : public ::testing::Test {
protected:
    void SetUp() override { OrvanePalette::setSourceController(&controller); }
    void TearDown() override
    {
        controller.destroyAllSources();
        OrvanePalette::setSourceController(nullptr);
    }
    KTVideoSourceController controller;
};

} // namespace orvane::test
