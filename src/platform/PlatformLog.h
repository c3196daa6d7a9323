#pragma once
// The platform layer sits below the application's own log facility, so it reports through Qt's
// categorised logging. The application routes Qt's messages into its log (see app/QtMessageRouting),
// and tests can capture them with qInstallMessageHandler.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(orvanePlatform)
