/*
 * Looks contents up through Qt's meta-object system, so a palette takes part by declaring the
 * right method or property, without a shared base class for it.
 */
#include "app/PalettePeaks.h"

#include "palettes/OrvanePalette.h"

#include <QMetaMethod>
#include <QMetaObject>

namespace PalettePeaks {

void resetPeaks(OrvanePalette& frame)
{
    for (const auto& child : frame.subPalettesList()) {
        auto* content = dynamic_cast<QObject*>(child.get());
        if (!content)
            continue;
        const QMetaObject* meta = content->metaObject();
        // The one-argument form wins when a content has both. The signature is checked first
        // because invokeMethod warns about a method it can't find.
        if (meta->indexOfMethod("resetPeaks(QObject*)") >= 0)
            QMetaObject::invokeMethod(content, "resetPeaks", Q_ARG(QObject*, nullptr));
        else if (meta->indexOfMethod("resetPeaks()") >= 0)
            QMetaObject::invokeMethod(content, "resetPeaks");
    }
}

bool setShowGrats(OrvanePalette& content, bool show)
{
    // setProperty on an undeclared name would add a dynamic property, hence the check first.
    auto* object = dynamic_cast<QObject*>(&content);
    if (!object || object->metaObject()->indexOfProperty("showGrats") < 0)
        return false;
    return object->setProperty("showGrats", show);
}

} // namespace PalettePeaks
