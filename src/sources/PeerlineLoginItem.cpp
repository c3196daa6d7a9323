/*
 * Finds the relay server program, checks it, enters it for autostart and connects to it, starting
 * it when needed. connectToServer drives the other functions: it tries the socket first, and only
 * when nothing answers does it look for the program, probe it, write the autostart entry and
 * launch it. After the launch it polls the socket until a connection succeeds or the time is up.
 * Failures come back through an optional Error, which fail() fills in while returning false.
 */
#include "sources/PeerlineLoginItem.h"

#include "foundation/KTLogging.h"
#include "platform/ipc/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <thread>

namespace PeerlineLoginItem {
namespace {

bool fail(Error* error, const QString& reason, const QString& description)
{
    if (error)
        *error = Error{EINVAL, reason, description};
    return false;
}

} // namespace

// Collects the candidates in order of preference and returns the first that is an executable file.
// The configured path has to pass the same test: when it names no executable file, the search goes
// on to the installed and build-tree places.
QString serverProgramPath()
{
    const QString name = QString::fromLatin1(kServerName);
    QStringList candidates;
    if (const QString configured = qEnvironmentVariable("ORVANE_PEERLINE_SERVER"); !configured.isEmpty())
        candidates << configured;
    const QString applicationDir = QCoreApplication::applicationDirPath();
    if (!applicationDir.isEmpty()) {
        candidates << applicationDir + QStringLiteral("/../libexec/orvane/") + name;
        candidates << applicationDir + QStringLiteral("/../relay-server/") + name;        // the app in the build tree
        candidates << applicationDir + QStringLiteral("/../../src/relay-server/") + name; // tools in the build tree
    }
    if (const QString binary = qEnvironmentVariable("ORVANE_BINARY_DIR"); !binary.isEmpty())
        candidates << binary + QStringLiteral("/src/relay-server/") + name; // tests in the build tree
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        // The canonical path has its symlinks resolved, so checkServerProgram compares the
        // identifier with the file name of the link's target, not of the link.
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

bool checkServerProgram(const QString& path, Error* error)
{
    QProcess probe;
    probe.setProgram(path);
    probe.setArguments({QStringLiteral("--print-id")});
    probe.start();
    if (path.isEmpty() || !probe.waitForStarted(2000))
        return fail(error, QStringLiteral("failed to load bundle"), path);
    // A program that does not exit by itself in two seconds is killed and waited for, so that the
    // probe does not linger behind the failure.
    if (!probe.waitForFinished(2000)) {
        probe.kill();
        probe.waitForFinished(1000);
        return fail(error, QStringLiteral("bundle has no identifier"), path);
    }
    const QString identifier = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || identifier.isEmpty())
        return fail(error, QStringLiteral("bundle has no identifier"), path);
    // The program carries no extension here: its whole file name is its identifier.
    const QString expected = QFileInfo(path).fileName();
    if (identifier != expected) {
        // All three values go in with a single arg() call, so a "%1" that happens to be part of
        // the path is not replaced in turn.
        return fail(error, QStringLiteral("bundle identifier does not match file name"),
            QStringLiteral("expected bundle identifier \"%1\" for login item \"%2\", got \"%3\"").arg(expected, path, identifier));
    }
    return true;
}

bool enableLoginItem(const QString& path, Error* error)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("could not enable the login item"), folder);
    // A desktop entry's Exec line has its own quoting: a path with a quote, backslash or newline is
    // refused rather than escaped into something another reader might split differently.
    if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char('\n'))
        || path.contains(QLatin1Char('`')) || path.contains(QLatin1Char('$')))
        return fail(error, QStringLiteral("could not enable the login item"), path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
    // earlier entry as it was. A failed write makes commit() fail too, so the result of write()
    // needs no check of its own.
    QSaveFile entry(folder + QLatin1Char('/') + QString::fromLatin1(kServerName) + QStringLiteral(".desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("could not enable the login item"), entry.fileName());
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Orvane relay server\n"
                                        "Exec=\"%1\"\nNoDisplay=true\nTerminal=false\n")
                             .arg(path);
    entry.write(text.toUtf8());
    if (!entry.commit())
        return fail(error, QStringLiteral("could not enable the login item"), entry.fileName());
    return true;
}

std::unique_ptr<orvane::ipc::RpcConnection> connectToServer(orvane::ipc::RpcProtocol accepted,
    orvane::ipc::RpcConnection::Handler handler, orvane::ipc::RpcConnection::ClosedHandler closed, Error* error)
{
    std::string reason;
    const auto socket = orvane::ipc::serviceSocketPath(kServerName, &reason);
    if (!socket) {
        fail(error, QStringLiteral("no runtime folder"), QString::fromStdString(reason));
        return nullptr;
    }
    // The handlers are passed on without being moved, because the same lambda runs again for each
    // retry. Every attempt also shares one reason string, which the final error reports.
    auto attempt = [&] { return orvane::ipc::RpcConnection::connect(*socket, accepted, handler, closed, &reason); };
    if (auto connection = attempt())
        return connection;

    // From here the calling thread can block for several seconds: up to two for the probe to
    // start, two for it to finish and two for the new server to answer.
    const QString program = serverProgramPath();
    if (!checkServerProgram(program, error))
        return nullptr;
    Error loginError;
    if (!enableLoginItem(program, &loginError)) // reported; the server is still started
        KTLOG(KTLogging::Routine, "%s: %s", qUtf8Printable(loginError.failureReason), qUtf8Printable(loginError.description));
    // The autostart entry acts only at a login, so the server is also started now. Its standard
    // streams go to the null device, which keeps it independent of the application's own.
    QProcess server;
    server.setProgram(program);
    server.setStandardInputFile(QProcess::nullDevice());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    if (!server.startDetached()) {
        fail(error, QStringLiteral("failed to load bundle"), program);
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The server needs time to open its socket, so the connection is tried about every 20
    // milliseconds, at most some hundred times in the two seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto connection = attempt())
            return connection;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail(error, QStringLiteral("the relay server did not start"), QString::fromStdString(reason));
    return nullptr;
}

} // namespace PeerlineLoginItem
