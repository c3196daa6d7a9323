#pragma once
// Runs a command-line tool (ffmpeg, ffprobe) for a test fixture and answers its standard output; a
// tool that fails is a test failure with its error text.
//
// The tool is started with posix_spawnp, not QProcess: Qt starts children with clone(CLONE_VM |
// CLONE_VFORK), and the child runs ThreadSanitizer's interceptors on the parent's memory before its
// exec, which leaves the calling thread's sanitizer state broken: from then on ThreadSanitizer no
// longer sees that thread's mutexes, and reports every hand-over under a lock as a race.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

inline QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    std::vector<std::string> words{tool.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no pipe for " << words[0];
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);

    // Both pipes at once: a tool writing much to one while the other is full would never end.
    QByteArray output;
    QByteArray errors;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char chunk[65536];
    while (spawned == 0 && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = read(fd.fd, chunk, sizeof chunk);
            if (got > 0) {
                (&fd == &fds[0] ? output : errors).append(chunk, qsizetype(got));
            } else if (got == 0 || errno != EINTR) {
                close(fd.fd);
                fd.fd = -1;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << words[0] << " failed: " << (spawned != 0 ? strerror(spawned) : errors.toStdString());
        return {};
    }
    return output;
}
