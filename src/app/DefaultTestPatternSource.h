#pragma once
// Gives a newcomer's profile a default source: when no "DefaultSource" is stored, a test-pattern
// source is set up through the source controller, saved, and its title stored as "DefaultSource",
// so the start-up chain recalls it into the preset's empty slot. A stored value is never replaced.

#include <QString>

class KTVideoSourceController;

namespace orvane {
class UserDefaults;
}

namespace DefaultTestPatternSource {

enum class Outcome { AlreadySet, Saved, Failed };

// `title` receives the stored title (the existing one when already set).
Outcome ensure(KTVideoSourceController& sources, orvane::UserDefaults& defaults, QString* title);

} // namespace DefaultTestPatternSource
