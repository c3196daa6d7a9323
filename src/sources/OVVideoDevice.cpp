/*
 * Turns deck rate codes into frames per second, with 0 for an unknown code, so check before
 * dividing by it.
 */
#include "sources/OVVideoDevice.h"

double deckFrameRateForCode(int32_t code)
{
    switch (code) {
    case 1:
        return 60.0;
    case 2:
        return 60000.0 / 1001.0;
    case 3:
        return 50.0;
    case 4:
        return 30.0;
    case 5:
        return 30000.0 / 1001.0;
    case 6:
        return 25.0;
    case 7:
        return 24.0;
    case 8:
        return 24000.0 / 1001.0;
    default:
        return 0.0;
    }
}
