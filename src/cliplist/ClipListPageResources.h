#pragma once
// The script and style sheet the HTML log sheet links to, as the application ships them.
#include <QByteArray>
#include <QString>

namespace ClipListPageResources {
// The content of "orvanecliplistexport.js" or "orvanecliplistexport.css"; empty for other names.
QByteArray builtIn(const QString& fileName);
} // namespace ClipListPageResources
