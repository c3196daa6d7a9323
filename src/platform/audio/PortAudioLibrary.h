#pragma once
// PortAudio is initialised once per process, on the first device opened or listed, and terminated
// at exit. Initialising it makes ALSA and JACK probe the machine; what they would print to stderr
// goes to the log instead (category "orvane.platform", debug).

#include <portaudio.h>

// The Pa_Initialize status; the call is made once.
PaError portAudioInitialise();
