#pragma once
// Sends Qt's own messages (and the platform layer's, which logs through Qt's categories) into the
// application's log, with their source position and a severity: debug and info 1, warning 8,
// critical and fatal 10.

namespace AppLogging {

void installQtMessageRouting();

} // namespace AppLogging
