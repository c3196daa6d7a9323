/*
 * Checks which log messages reach the installed sink, and in what form. The fixture collects the
 * lines in a list and supplies the threshold through a level reader; the last test removes that
 * reader to reach the user default behind it.
 */
#include "foundation/KTLogging.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        KTLogging::setSink([this](int, const QString& line) { lines << line; });
        useLevel(0);
    }
    void TearDown() override
    {
        KTLogging::setSink({});
        KTLogging::setLevelReader({});
    }
    void useLevel(int level)
    {
        KTLogging::setLevelReader([level] { return level; });
    }
    QStringList lines;
};

TEST_F(LoggingTest, ThresholdDecidesWhatIsWritten)
{
    struct Case {
        int level;
        int severity;
        bool written;
    };
    // A message is written when its severity is at or above the level: 9 passes at level 9, 8 does
    // not, and -1 fails even at level 0.
    const Case cases[] = {{0, 0, true}, {0, -1, false}, {9, 8, false}, {9, 10, true}, {9, 9, true}};
    for (const Case& c : cases) {
        lines.clear();
        useLevel(c.level);
        KTLOG(c.severity, "message %d", c.severity);
        EXPECT_EQ(lines.size(), c.written ? 1 : 0) << "level " << c.level << " severity " << c.severity;
    }
}

TEST_F(LoggingTest, LineStartsWithLastPathComponentAndLine)
{
    KTLogging::logFile("/some/where/Source", 42, 1, "hello %s", "world");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Source:42 hello world"));
}

TEST_F(LoggingTest, DroppedMessagesAreNotFormatted)
{
    useLevel(5);
    int formatted = 0;
    auto expensive = [&] { ++formatted; return "x"; };
    // KTLOG has to compare the severity before it evaluates its arguments. 1 is below 5, so the
    // lambda never runs.
    KTLOG(1, "%s", expensive());
    EXPECT_EQ(formatted, 0);
}

TEST_F(LoggingTest, SuppressAndLogOnce)
{
    KTLogging::logOnceWithSeverity(10, "once %d", 1);
    KTLogging::logOnceWithSeverity(10, "once %d", 1);
    EXPECT_EQ(lines.size(), 1);

    KTLogging::suppressLogs(true);
    KTLOG(10, "dropped");
    EXPECT_EQ(lines.size(), 1);

    KTLogging::suppressLogs(false);
    KTLOG(10, "written");
    // The suppress calls have cleared the memory of once-only messages, so this one is written
    // again: 1 line before, plus "written", plus this makes 3.
    KTLogging::logOnceWithSeverity(10, "once %d", 1);
    EXPECT_EQ(lines.size(), 3);
}

} // namespace

// Without an installed reader the threshold is the "LogLevel" user default, re-read by
// suppressLogs(false).
TEST_F(LoggingTest, DefaultThresholdComesFromUserDefaults)
{
    auto& defaults = orvane::UserDefaults::standardUserDefaults();
    defaults.setInteger(9, QStringLiteral("LogLevel"));
    KTLogging::setLevelReader({});
    EXPECT_EQ(KTLogging::threshold(), 9);
    defaults.removeObject(QStringLiteral("LogLevel"));
    KTLogging::suppressLogs(false);
    EXPECT_EQ(KTLogging::threshold(), 0);
}
