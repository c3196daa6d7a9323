#pragma once
// The fourteen add-palette actions: which content each makes, under which title, at which size,
// and where a new palette goes in a main window's palette area (y up).

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <memory>

class OrvanePalette;
class VideoSource;

struct AddPaletteAction {
    const char* action;       // "addNewPreview:"...
    const char* type;         // the palette type (see PaletteTypes)
    const char* title;
    qreal width, height;      // 0 x 0: half the first source's frame size
    bool showGrats;           // the meters start with their graticules on
};

namespace AddPaletteActions {

// The row of an action, or null.
const AddPaletteAction* find(const QString& action);
bool isAddAction(const QString& action);

// The palette's size. Halves of the first source's frame size (440 x 340 when it is 0 x 0); in a
// main window the preview's halves are floored.
QSizeF paletteSize(const AddPaletteAction& row, const QSizeF& firstSourceSize, bool inMainWindow);

// Where a palette of `size` goes: with a non-zero tag (the area's context menu) its top left corner
// at the click point; otherwise centred on `frame` and made integral.
QRectF placeInArea(const QSizeF& size, int tag, const QPointF& lastClick, const QRectF& frame);

// Floor of the origin, ceiling of the far edges.
QRectF integralRect(const QRectF& rect);

// The content of an add action, made by its registered kind (null, logged, when this build has
// none): the meters with their graticules on, a composition path handed to the Quartz Composer
// content. `source` receives the source the item carries (never a composition path's).
std::shared_ptr<OrvanePalette> makeContent(const AddPaletteAction& row, const QVariant& represented,
                                           VideoSource** source);

// The source a menu item carries as its represented object (a QPointer<VideoSource> or a QObject
// pointer), or null.
VideoSource* representedSource(const QVariant& represented);

} // namespace AddPaletteActions
