#pragma once
// Packs a selector and its arguments into one call's parameter block.

#include "relay-component/peerline_component.h"

#include <initializer_list>

namespace orvane::relay {

inline PLComponentParameters makeParameters(int16_t what, std::initializer_list<intptr_t> args)
{
    PLComponentParameters params {};
    params.what = what;
    size_t count = 0;
    for (intptr_t arg : args) {
        if (count == sizeof params.params / sizeof params.params[0])
            break;
        params.params[count++] = arg;
    }
    params.paramSize = uint8_t(count * sizeof(intptr_t));
    return params;
}

} // namespace orvane::relay
