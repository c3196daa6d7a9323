// com.kestova.peerlineserver: the relay's rendezvous and per-host format store. Started by the
// application's relay source when it finds no server (or at login by its XDG autostart entry);
// runs until SIGTERM or SIGINT.
#include "relay-server/FormatStore.h"
#include "relay-server/RelayServerRunner.h"

#include "platform/ipc/PeerlineProtocol.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    using namespace orvane;
    if (argc == 2 && std::strcmp(argv[1], "--print-id") == 0) {
        std::printf("%s\n", ipc::peerline::kServiceName);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--print-id]\n", argv[0]);
        return 2;
    }
    // The signals are taken by sigwait below, on this thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    relay::FormatStore formats(relay::FormatStore::defaultPath());
    relay::RelayServerRunner::StartError status;
    std::string error;
    auto runner = relay::RelayServerRunner::start(formats, &status, &error);
    if (!runner) {
        std::fprintf(stderr, "%s: %s\n", ipc::peerline::kServiceName, error.c_str());
        return status == relay::RelayServerRunner::StartError::AlreadyRunning ? 0 : 1;
    }
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    return 0;
}
