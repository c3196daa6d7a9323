#pragma once
// Watches one LUT file for changes: a save in place (the file's own watch) and a save by writing a
// new file and renaming it over the old one (the folder's watch, which also puts the file's watch
// back on the new file). Changes are gathered for `latencyMs` and then reported once, on the thread
// that made the watcher; the receiver decides from the file's modification date whether it changed.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class LutFileWatcher : public QObject {
    Q_OBJECT
public:
    LutFileWatcher(const QString& filePath, int latencyMs, std::function<void()> changed);

    QString filePath() const { return m_filePath; }

private:
    void somethingChanged();

    QString m_filePath;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    std::function<void()> m_changed;
};
