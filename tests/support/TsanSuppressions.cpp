// FFmpeg's slice and frame threads hand work over through C11 atomics inside libavcodec, which is
// not built with ThreadSanitizer. TSan sees FFmpeg's memory only through the C library calls it
// makes (memset, memcpy), and cannot see that hand-over, so it reports FFmpeg's own buffers as
// races. So: the C library calls FFmpeg makes are not watched (called_from_lib), and a report whose
// top frame lies in FFmpeg is dropped (race_top). Everything our code does stays checked, also
// when an FFmpeg thread runs it (a callback of ours that FFmpeg calls), unlike a plain "race:"
// entry, which dropped any report with an FFmpeg frame anywhere in either stack. Mesa's llvmpipe
// hands its rasterising to threads of its own the same way, so its driver gets the same two
// entries. Linked into every test of the ThreadSanitizer build.
//
// Qt is not built with ThreadSanitizer either, and its QMutex waits on futexes TSan cannot see.
// A report whose top frame lies in Qt stays: that is where a string or a list our code shares
// without a lock shows up. Only the C library calls QtCore itself makes are not watched
// (called_from_lib): inside Qt's thread pool and its wait conditions, threads copy, grow and
// destroy Qt's own queues and pthread objects in turns that only Qt's futex mutex orders, and the
// display link's pool threads were reported for that alone. Where our code hands work to another
// thread through Qt's event queue, the hand-over is annotated in our helper that queues it
// (platform/QueuedCall.h), not suppressed here.
//
// QtGui's raster engine does the same inside itself: a fill or blend of 96 rows or more, painted
// on a thread outside Qt's global pool (the main thread's widgets), is split into tasks that QtGui
// allocates on the painting thread and hands to the pool, whose thread deletes each task after
// running it. Only Qt's futex mutex orders the two, and neither end runs code of ours, so there
// is nothing to mark; the reports had no frame of ours (a scroll bar's knob fill in the clip list,
// the buffering table's window). So the C library calls QtGui itself makes are not watched either; as for
// QtCore, a report whose top frame lies in QtGui stays.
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
           "called_from_lib:swrast_dri.so\n"
           "race_top:swrast_dri.so\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n";
}
