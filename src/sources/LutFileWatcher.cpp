/*
 * Collapses bursts of file and folder notifications into one callback: both watcher signals
 * restart the same single-shot timer, whose timeout renews the file's watch if needed and then
 * calls back.
 */
#include "sources/LutFileWatcher.h"

#include <QFileInfo>

LutFileWatcher::LutFileWatcher(const QString& filePath, int latencyMs, std::function<void()> changed)
    : m_filePath(QFileInfo(filePath).absoluteFilePath())
    , m_changed(std::move(changed))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(latencyMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // A rename-save leaves the old watch on a file that is gone; watch the new one.
        if (!m_watcher.files().contains(m_filePath) && QFileInfo::exists(m_filePath))
            m_watcher.addPath(m_filePath);
        if (m_changed)
            m_changed();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LutFileWatcher::somethingChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LutFileWatcher::somethingChanged);
    m_watcher.addPath(QFileInfo(m_filePath).absolutePath());
    m_watcher.addPath(m_filePath);
}

void LutFileWatcher::somethingChanged()
{
    // Restarting pushes the timeout back: with a latency of 200, events at 0 and 150 ms give one
    // report at 350 ms.
    m_settle.start();
}
