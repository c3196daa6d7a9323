/*
 * Holds the built-in script and style sheet of the HTML log sheet as text and returns either by
 * file name.
 */
#include "cliplist/ClipListPageResources.h"

namespace {

// loadTime(index, seconds): plays the clip's video from that point.
const char kScript[] = R"(// Orvane clip list log sheet.
function loadTime(index, seconds) {
    var video = document.getElementById("video" + index);
    if (!video)
        return;
    video.currentTime = seconds;
    video.play();
}
)";

// The class selectors repeat the class names that pageBytes() sets; rename them together.
const char kStyleSheet[] = R"(/* Orvane clip list log sheet. */
body { font-family: sans-serif; background: #1b1b1b; color: #e6e6e6; margin: 2em; }
.clipEnclosure { border-bottom: 1px solid #444; padding: 1em 0; }
.clipEnclosure h2 { margin: 0 0 0.5em 0; font-size: 1.2em; }
.videoEnclosure { margin: 0.5em 0; }
.alertList a { color: #ffb347; text-decoration: none; }
.alertList a:hover { text-decoration: underline; }
)";

} // namespace

// The match is exact, and the names must stay equal to the exporter's kScriptName and
// kStyleSheetName.
QByteArray ClipListPageResources::builtIn(const QString& fileName)
{
    if (fileName == QLatin1String("orvanecliplistexport.js"))
        return QByteArray(kScript);
    if (fileName == QLatin1String("orvanecliplistexport.css"))
        return QByteArray(kStyleSheet);
    return {};
}
