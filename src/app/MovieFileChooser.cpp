/*
 * Gives MovieVideoDevice a callback that opens a file dialog in startFolder() and returns the path
 * the user picked.
 */
#include "app/MovieFileChooser.h"

#include "sources/MovieVideoDevice.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace MovieFileChooser {

QString startFolder()
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return !movies.isEmpty() && QDir(movies).exists() ? movies : QDir::homePath();
}

void install()
{
    MovieVideoDevice::setMovieChooser([] {
        // A cancelled dialog gives an empty string. startFolder() runs on each request, so a
        // Movies folder made after install() is still found.
        return QFileDialog::getOpenFileName(
            QApplication::activeWindow(), QApplication::translate("MovieFileChooser", "Open Movie"), startFolder(),
            QApplication::translate("MovieFileChooser", "Movies (*.mov *.mp4 *.m4v *.avi *.mkv *.mxf *.dv *.mpg "
                                                        "*.mpeg *.m2v *.ts *.mts *.webm);;All Files (*)"));
    });
}

} // namespace MovieFileChooser
