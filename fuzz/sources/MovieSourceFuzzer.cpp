// Feeds arbitrary bytes to the movie player and its sound as a movie held in memory: opening,
// decoding the first pictures and packing them, and rendering the first cycles of every sound track.
#include "sources/MovieAudioPlayer.h"
#include "sources/MoviePlayer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        MoviePlayer player(nullptr);
        player.setEnableTimecode(true);
        if (player.openData(bytes).isEmpty())
            for (int picture = 0; picture < 4 && player.stepSynchronously(); ++picture) {
            }
    }
    MovieAudioPlayer sound;
    sound.setHeard(false);
    if (sound.openData(bytes).isEmpty()) {
        for (int cycle = 0; cycle < 4 && sound.renderCycle(); ++cycle) {
        }
        sound.seek(0.5);
        sound.renderCycle();
    }
    return 0;
}
