// orvane-relay-host: stands in for a host editor that plays to the relay's video output. It loads
// the component library, drives it as such a host would (open, Begin, one band a frame at a set
// rate, End, close) on colour bars or a movie, writes each frame's number into the first bytes of
// its first row, and prints every frame's checksum.

#include "MovieFrames.h"

#include "relay-component/host/RelayHostSession.h"
#include "sources/TestPatternFrameBuilder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Goes to standard error, so standard output carries only the frame lines. It returns to its
// caller, which then exits with 2, the status for bad arguments; failures while loading or playing
// give 1.
void usage()
{
    std::fprintf(stderr,
        "usage: orvane-relay-host [--library PATH] [--bars WxH | --movie FILE] [--frames N] [--fps RATE]\n"
        "                         [--hold SECONDS] [--host-id ID] [--quiet]\n"
        "Plays frames to the relay component as a host editor would. The host id defaults to\n"
        "PEERLINE_HOST_BUNDLE_ID, else the executable name. --hold keeps the output open (the last\n"
        "frames readable) that long after the last frame.\n");
}

// FNV-1a over the frame's 64-bit words (then any last bytes): cheap enough for a receiver to check
// every frame of a 30 fps stream as it arrives.
uint64_t checksum(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    size_t i = 0;
    // Whole words first, then single bytes: a 1920x1080 frame is 518,400 words with no rest, while
    // a 2x1 frame has only 4 bytes and goes through the second loop alone. The multiplication
    // wraps modulo 2^64.
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        // memcpy reads the word without asking for alignment; its value follows the machine's byte
        // order, so a checksum compares only between machines of the same order.
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < bytes.size(); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

std::string defaultLibrary(const char* argv0)
{
    if (const char* fromEnvironment = std::getenv("ORVANE_PEERLINE_LIBRARY"))
        return fromEnvironment;
    // With an error_code the filesystem calls report failure through it instead of throwing; a
    // library that isn't found falls through to the build's own path.
    std::error_code ignored;
    // Installed (and copied per user) as PeerlineTransmitter.bundle beside Peerline.component.
    const auto installed = std::filesystem::canonical("/proc/self/exe", ignored).parent_path() / "../Peerline.component/libpeerline.so";
    if (std::filesystem::exists(installed, ignored))
        return installed.string();
    (void)argv0;
    return ORVANE_BUILD_PEERLINE_LIBRARY;
}

} // namespace

int main(int argc, char** argv)
{
    std::string library = defaultLibrary(argv[0]);
    std::string moviePath;
    int width = 1920, height = 1080, frames = 60;
    double fps = 30;
    double hold = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop doesn't read the
        // value as an option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--library")
            library = value();
        else if (arg == "--movie")
            moviePath = value();
        else if (arg == "--bars") {
            // UYVY stores two pixels in four bytes that share their colour samples, hence the even
            // width: 1920x1080 passes, 1919x1080 is refused.
            if (std::sscanf(value(), "%dx%d", &width, &height) != 2 || width < 2 || height < 1 || width > 8192 || height > 8192 || width % 2) {
                std::fprintf(stderr, "--bars wants an even width and a height, e.g. 1920x1080\n");
                return 2;
            }
        } else if (arg == "--frames")
            frames = std::atoi(value());
        else if (arg == "--fps")
            fps = std::atof(value());
        else if (arg == "--hold")
            hold = std::atof(value());
        else if (arg == "--host-id")
            setenv("PEERLINE_HOST_BUNDLE_ID", value(), 1);
        else if (arg == "--quiet")
            quiet = true;
        else {
            usage();
            return 2;
        }
    }
    // The fps and hold tests are written as negated ranges so that NaN, which fails every
    // comparison, is refused as well. Text that isn't a number reads as 0, which --fps refuses but
    // --frames accepts: nothing is played, and the output is still opened, held and closed.
    if (frames < 0 || !(fps > 0 && fps <= 1000) || !(hold >= 0 && hold <= 3600)) {
        std::fprintf(stderr, "--frames must be 0 or more, --fps between 0 and 1000, --hold 0 to 3600 seconds\n");
        return 2;
    }

    std::unique_ptr<MovieFrames> movie;
    if (!moviePath.empty()) {
        std::string error;
        movie = MovieFrames::open(moviePath, &error);
        if (!movie) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The movie's size replaces that of --bars. An odd width loses its last column: 1279
        // becomes 1278.
        width = movie->width() & ~1;
        height = movie->height();
    }

    // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not a
    // later frame. A --host-id is already in the environment by now.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load the relay component: %s\n", dlerror());
        return 1;
    }
    auto* record = static_cast<const PLComponentRecord*>(dlsym(handle, "PeerlineComponentRecord"));
    auto output = reinterpret_cast<PLDispatch>(dlsym(handle, "SoftVout_ComponentDispatch"));
    auto codec = reinterpret_cast<PLDispatch>(dlsym(handle, "SoftCodec_ComponentDispatch"));
    int status = 0;
    {
        // The inner block makes the session and then the host go away before dlclose unmaps the
        // code they call into.
        orvane::relay::ComponentHost host;
        // The record is tested first because it is dereferenced in the same condition.
        if (!record || !host.registerLibrary(*record, output, codec)) {
            std::fprintf(stderr, "%s is not a relay component library of this version\n", library.c_str());
            return 1;
        }
        orvane::relay::RelayHostSession session(host);
        if (PLResult result = session.start(width, height); result != plNoErr) {
            std::fprintf(stderr, "the relay component refused to start: %d\n", result);
            return 1;
        }
        const int rowBytes = width * 2;
        std::vector<uint8_t> bars(size_t(rowBytes) * height);
        TestPatternFrameBuilder::buildColorBars(bars.data(), height, width, rowBytes, 0x32767579 /* '2vuy' */);
        // For a movie this only gives the buffer its size; the rows are overwritten before each
        // send.
        std::vector<uint8_t> frame = bars;
        std::vector<uint8_t> decoded;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < frames; ++n) {
            if (movie) {
                // A movie shorter than --frames ends the run early with the status still 0.
                if (!movie->next(decoded))
                    break;
                // Copied row by row because the strides can differ: a 1279-pixel movie has rows of
                // 2558 bytes, of which 2556 are taken.
                for (int row = 0; row < height; ++row)
                    std::memcpy(frame.data() + size_t(row) * rowBytes, decoded.data() + size_t(row) * movie->rowBytes(), rowBytes);
            } else {
                frame = bars;
            }
            const uint32_t number = uint32_t(n);
            std::memcpy(frame.data(), &number, sizeof number); // the receiver checks order and losses
            // Each deadline counts from the start, not from the previous frame, so delays don't
            // add up: at 30 fps frame 15 is due at 0.5 s. A late frame is sent at once.
            std::this_thread::sleep_until(start + std::chrono::duration<double>(n / fps));
            if (PLResult result = session.sendFrame(frame.data(), rowBytes); result != plNoErr) {
                std::fprintf(stderr, "frame %d refused: %d\n", n, result);
                status = 1;
                break;
            }
            // The checksum is taken after the number is written in, so it covers the bytes as they
            // were sent.
            if (!quiet)
                std::printf("frame %d %016llx\n", n, static_cast<unsigned long long>(checksum(frame)));
            // Standard output is buffered in blocks when it is a pipe; flushing lets a reader
            // follow frame by frame.
            std::fflush(stdout);
        }
        // The hold applies after a refused frame too, and must come before stop, since the output
        // has to stay open meanwhile.
        std::this_thread::sleep_for(std::chrono::duration<double>(hold));
        session.stop();
    }
    dlclose(handle);
    return status;
}
