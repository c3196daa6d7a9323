// FFmpeg's slice and frame threads hand work over through C11 atomics inside libavcodec, which is
// not built with ThreadSanitizer. TSan sees FFmpeg's memory only through the C library calls it
// makes (memset, memcpy), and cannot see that hand-over, so it reports FFmpeg's own buffers as
// races. So: the C library calls FFmpeg makes are not watched (called_from_lib), and a report whose
// top frame lies in FFmpeg is dropped (race_top). Everything our code does stays checked, also
// when an FFmpeg thread runs it (a callback of ours that FFmpeg calls), unlike a plain "race:"
// entry, which dropped any report with an FFmpeg frame anywhere in either stack. Linked into every
// test of the ThreadSanitizer build.
//
// Qt's own libraries are not built with ThreadSanitizer either: implicitly shared strings and
// arrays hand their memory between threads through Qt's atomic reference counts, which TSan cannot
// see, so the same two entries apply to QtCore (a QFileSystemWatcher thread reading a path string
// the main thread had just grown was reported that way), and to QtGui (its raster engine hands
// painting to a pool thread that frees what the painting thread allocated).
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:libswresample.so\n"
           "race_top:libavcodec.so\n"
           "race_top:libavutil.so\n"
           "race_top:libswscale.so\n"
           "race_top:libswresample.so\n"
           "called_from_lib:libQt6Core.so.6\n"
           "race_top:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "race_top:libQt6Gui.so.6\n";
}
