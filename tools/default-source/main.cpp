// Gives the user's profile a default source when it has none: saves a test-pattern source through
// the source controller and stores its title as "DefaultSource", so Orvane opens with colour bars.
// A stored "DefaultSource" is never replaced. scripts/run.sh calls it before starting Orvane.
//
//   orvane-default-source

#include "app/DefaultTestPatternSource.h"
#include "app/StartupRegistrations.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // No window is shown: any display will do, none is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    StartupRegistrations::registerBuiltInKinds();

    KTVideoSourceController& sources = KTVideoSourceController::sharedVideoSourceController();
    QString title;
    const auto outcome =
        DefaultTestPatternSource::ensure(sources, orvane::UserDefaults::standardUserDefaults(), &title);
    sources.destroyAllSources();
    switch (outcome) {
    case DefaultTestPatternSource::Outcome::AlreadySet:
        std::printf("default source already set (\"%s\"); left as it is\n", qUtf8Printable(title));
        return 0;
    case DefaultTestPatternSource::Outcome::Saved:
        std::printf("saved a test-pattern source \"%s\" and made it the default source\n", qUtf8Printable(title));
        return 0;
    case DefaultTestPatternSource::Outcome::Failed:
        break;
    }
    std::fprintf(stderr, "could not save a test-pattern source\n");
    return 1;
}
