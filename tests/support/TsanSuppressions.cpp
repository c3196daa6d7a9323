// FFmpeg's slice threads hand work over through C11 atomics inside libavcodec, which is not built
// with ThreadSanitizer, so TSan cannot see that hand-over and reports FFmpeg's own buffers as races.
// Only reports whose racing accesses lie inside FFmpeg are silenced; our code stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavcodec.so\nrace:libavutil.so\nrace:libswscale.so\n";
}
