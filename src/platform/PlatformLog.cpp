/*
 * Defines the logging category through which the platform layer reports its messages.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(orvanePlatform, "orvane.platform")
