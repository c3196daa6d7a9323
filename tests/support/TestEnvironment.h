#pragma once

#include <QString>

namespace orvane::test {

// True when a display is reachable (the GL tests run under xvfb-run, which sets DISPLAY).
bool wantsDisplay();

// Points HOME and the XDG folders at a fresh temporary folder for this process, so tests never read
// or write the developer's own settings, documents or data.
void isolateUserFolders();

// The source tree and the build tree, for tests that read resources or built kernel bitcode.
QString sourceDir();
QString binaryDir();

} // namespace orvane::test
