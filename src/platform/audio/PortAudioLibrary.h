#pragma once
// PortAudio is initialised once per process, on the first device opened or listed (initialising it
// makes ALSA and JACK print their probing to stderr), and terminated at exit.

#include <portaudio.h>

// The Pa_Initialize status; the call is made once.
PaError portAudioInitialise();
