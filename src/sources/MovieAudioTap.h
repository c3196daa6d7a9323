#pragma once
// The seam between a movie player and the audio of its sound tracks. The player implements
// MovieAudioTapHost (one tap per destination: the whole movie or a track) and calls each attached
// MovieAudioTap on its audio thread: reset(rate, maximum frames) before the first cycle and whenever
// either changes, then render(sample time, float non-interleaved buffers) once per cycle, playing
// what the tap writes to its output. The insert manager of the media foundation is the tap's user:
// it declares the same contract there, so the player links nothing of ours beyond these names.

#include "foundation/ACInsertTap.h"

using MovieAudioTap = ACInsertTap;
using MovieAudioTapHost = ACInsertHost;
using MovieAudioDestination = ACInsertDestination;
