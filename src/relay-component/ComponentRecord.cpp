// What a registry lists of this library: its two components and the decompressor's codec
// information (read by GetCodecInfo).

#include "relay-component/peerline_component.h"

extern "C" {

const PLComponentRecord PeerlineComponentRecord = {
    PL_COMPONENT_RECORD_VERSION,
    2,
    {
        {PL_FOURCC('v', 'o', 'u', 't'), PL_FOURCC('P', 'E', 'E', 'R'), PL_FOURCC('O', 'R', 'V', 'N'), 0, 0x00010001,
            "SoftVout_ComponentDispatch", "Peerline"},
        {PL_FOURCC('i', 'm', 'd', 'c'), PL_FOURCC('2', 'v', 'u', 'y'), PL_FOURCC('O', 'R', 'V', 'N'), 0, 9,
            "SoftCodec_ComponentDispatch", "Peerline"},
    },
    PL_FOURCC('2', 'v', 'u', 'y'),
    PL_FOURCC('P', 'E', 'E', 'R'),
    {
        {8, 'P', 'e', 'e', 'r', 'l', 'i', 'n', 'e'},
        9,                                // version
        1,                                // revision level
        PL_FOURCC('O', 'R', 'V', 'N'),    // vendor
        0, 0, 0,                          // decompress, compress and format flags
        0, 128,                           // compression and decompression accuracy
        0, 0,                             // speeds
        0, 0,                             // level, reserved
        1, 1,                             // minimum height and width
        0, 0,                             // pipeline latencies
        0,                                // private data
    },
};

}
