/*
 * Holds the constant tables that tie codecs to families, frame rates and frame formats, and
 * frame-format codes to picture sizes. The two tables meet in the frame-format code: a codec row
 * names one, and KTMFFrameFormatInfoFor turns it into encoded size, display size and aspect. Codes
 * without a size, such as 'fsqr' and 0, occur in codec rows too, so a caller going from one table
 * to the other must be ready for nullptr. Both tables are fixed at compile time, and the accessors
 * hand out views of them without copying.
 */
#include "foundation/KTMFCodecTable.h"

#include "foundation/FourCC.h"

#include <array>

namespace {

// Rows with rate 0 follow the rows that name a rate for the same codec and format, so a
// first-match scan prefers the exact row. For 'dvc ' in '748a', 'f60i' stops at row 1, while a
// rate without its own row, such as 'f25p', falls through to row 7. Moving a rate-0 row up would
// hide the exact rows below it. The array size is written out: when adding a row, raise 119 as
// well, or the build fails; a size larger than the list would leave zero-filled rows at the end.
constexpr std::array<KTMFCodecTableRow, 119> kCodecRows{{
    // dv** from row 0
    {FourCC("dv**"), FourCC("dvc "), FourCC("f60i"), FourCC("7480")},
    {FourCC("dv**"), FourCC("dvc "), FourCC("f60i"), FourCC("748a")},
    {FourCC("dv**"), FourCC("dvc "), FourCC("f30p"), FourCC("7480")},
    {FourCC("dv**"), FourCC("dvc "), FourCC("f30p"), FourCC("748a")},
    {FourCC("dv**"), FourCC("dvc "), FourCC("f60p"), FourCC("7480")},
    {FourCC("dv**"), FourCC("dvc "), FourCC("f60p"), FourCC("748a")},
    {FourCC("dv**"), FourCC("dvc "), 0, FourCC("7480")},
    {FourCC("dv**"), FourCC("dvc "), 0, FourCC("748a")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f50i"), FourCC("0705")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f50i"), FourCC("075a")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f25p"), FourCC("0705")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f25p"), FourCC("075a")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f50p"), FourCC("0705")},
    {FourCC("dv**"), FourCC("dvcp"), FourCC("f50p"), FourCC("075a")},
    {FourCC("dv**"), FourCC("dvcp"), 0, FourCC("0705")},
    {FourCC("dv**"), FourCC("dvcp"), 0, FourCC("075a")},
    // hdv* from row 16
    {FourCC("hdv*"), FourCC("hdv4"), FourCC("f239"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv4"), FourCC("f24p"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv5"), FourCC("f25p"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv1"), FourCC("f30p"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv9"), FourCC("f599"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv9"), FourCC("f60p"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdva"), FourCC("f50p"), FourCC("1207")},
    {FourCC("hdv*"), FourCC("hdv2"), FourCC("f60i"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv3"), FourCC("f50i"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv6"), FourCC("f239"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv6"), FourCC("f24p"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv7"), FourCC("f25p"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv8"), FourCC("f30p"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv8"), FourCC("f60p"), FourCC("1410")},
    {FourCC("hdv*"), FourCC("hdv7"), FourCC("f50p"), FourCC("1410")},
    // dvh* from row 31
    {FourCC("dvh*"), FourCC("dvhq"), FourCC("f25p"), FourCC("0907")},
    {FourCC("dvh*"), FourCC("dvhq"), FourCC("f50p"), FourCC("0907")},
    {FourCC("dvh*"), FourCC("dvhp"), FourCC("f30p"), FourCC("0907")},
    {FourCC("dvh*"), FourCC("dvhp"), FourCC("f60p"), FourCC("0907")},
    {FourCC("dvh*"), FourCC("dvhp"), 0, FourCC("0907")},
    {FourCC("dvh*"), FourCC("dvh2"), FourCC("f25p"), FourCC("1410")},
    {FourCC("dvh*"), FourCC("dvh3"), FourCC("f30p"), FourCC("1210")},
    {FourCC("dvh*"), FourCC("dvh6"), FourCC("f60i"), FourCC("1210")},
    {FourCC("dvh*"), FourCC("dvh5"), FourCC("f50i"), FourCC("1410")},
    {FourCC("dvh*"), FourCC("dvh6"), FourCC("f60p"), FourCC("1210")},
    {FourCC("dvh*"), FourCC("dvh5"), FourCC("f50p"), FourCC("1410")},
    {FourCC("dvh*"), FourCC("dvh2"), 0, FourCC("1410")},
    // ???? from row 43
    {FourCC("????"), FourCC("icod"), 0, FourCC("1207")},
    {FourCC("????"), FourCC("icod"), 0, FourCC("0705")},
    {FourCC("????"), FourCC("icod"), 0, FourCC("7480")},
    {FourCC("????"), FourCC("icod"), 0, FourCC("1410")},
    {FourCC("????"), FourCC("icod"), 0, FourCC("1910")},
    {FourCC("????"), FourCC("icod"), 0, FourCC("fsqr")},
    // ap** from row 49
    {FourCC("ap**"), FourCC("ap4h"), 0, FourCC("fsqr")},
    {FourCC("ap**"), FourCC("apch"), 0, FourCC("fsqr")},
    {FourCC("ap**"), FourCC("apcn"), 0, FourCC("fsqr")},
    {FourCC("ap**"), FourCC("apco"), 0, FourCC("fsqr")},
    {FourCC("ap**"), FourCC("apcs"), 0, FourCC("fsqr")},
    // xdh* from row 54
    {FourCC("xdh*"), FourCC("xdv2"), FourCC("f60i"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv3"), FourCC("f60i"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv8"), FourCC("f30p"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv7"), FourCC("f25p"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv6"), FourCC("f24p"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv6"), FourCC("f239"), FourCC("1910")},
    {FourCC("xdh*"), FourCC("xdv6"), 0, FourCC("1910")},
    // xde* from row 61
    {FourCC("xde*"), FourCC("xdvb"), FourCC("f60i"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdvc"), FourCC("f50i"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdvf"), FourCC("f30p"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdve"), FourCC("f25p"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdvd"), FourCC("f239"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdvd"), FourCC("f24p"), FourCC("1910")},
    {FourCC("xde*"), FourCC("xdvb"), 0, FourCC("1910")},
    {FourCC("xde*"), FourCC("xdv9"), FourCC("f60p"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv9"), FourCC("f599"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdva"), FourCC("f50p"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv1"), FourCC("f30p"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv5"), FourCC("f25p"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv4"), FourCC("f24p"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv4"), FourCC("f239"), FourCC("1207")},
    {FourCC("xde*"), FourCC("xdv9"), 0, FourCC("1207")},
    // mp2* from row 76
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("6480")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("6486")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("7480")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("748a")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("7486")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("074a")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("0705")},
    {FourCC("mp2*"), FourCC("m2v1"), 0, FourCC("075a")},
    {FourCC("mp2*"), FourCC("hdv4"), FourCC("f239"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv4"), FourCC("f24p"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv5"), FourCC("f25p"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv1"), FourCC("f30p"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv9"), FourCC("f599"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv9"), FourCC("f60p"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdva"), FourCC("f50p"), FourCC("1207")},
    {FourCC("mp2*"), FourCC("hdv2"), FourCC("f60i"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("hdv3"), FourCC("f50i"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("hdv6"), FourCC("f239"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("hdv6"), FourCC("f24p"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("hdv7"), FourCC("f25p"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("hdv8"), FourCC("f30p"), FourCC("1410")},
    {FourCC("mp2*"), FourCC("xdvc"), FourCC("f50i"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdvb"), FourCC("f60i"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdvd"), FourCC("f24p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdve"), FourCC("f25p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdvf"), FourCC("f30p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdv4"), FourCC("f24p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdv5"), FourCC("f25p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdv1"), FourCC("f30p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdva"), FourCC("f50p"), FourCC("1910")},
    {FourCC("mp2*"), FourCC("xdv9"), FourCC("f60p"), FourCC("1910")},
    // avc* from row 107
    {FourCC("avc*"), FourCC("H264"), 0, 0},
    {FourCC("avc*"), FourCC("avc1"), 0, 0},
    {FourCC("avc*"), FourCC("AVC1"), 0, 0},
    // ???? from row 110
    {FourCC("????"), FourCC("AVdn"), 0, FourCC("1910")},
    {FourCC("????"), FourCC("dnxH"), 0, FourCC("1910")},
    {FourCC("????"), FourCC("dnxM"), 0, FourCC("1910")},
    {FourCC("????"), FourCC("dnxL"), 0, FourCC("1910")},
    {FourCC("????"), FourCC("AVdn"), 0, FourCC("1207")},
    {FourCC("????"), FourCC("dnxH"), 0, FourCC("1207")},
    {FourCC("????"), FourCC("dnxM"), 0, FourCC("1207")},
    {FourCC("????"), FourCC("dnxL"), 0, FourCC("1207")},
    {FourCC("????"), FourCC("2vuy"), 0, 0},
}};

// The names say 16x9 for the film and 4K sizes, but their aspect code is 0 (other).
constexpr std::array<KTMFFrameFormatInfo, 17> kFrameFormats{{
    {FourCC("6480"), 640, 480, 640, 480, 1, "640x480 4x3"},
    {FourCC("6486"), 640, 486, 640, 486, 1, "640x486 4x3"},
    {FourCC("7480"), 720, 480, 720, 480, 1, "720x480 4x3"},
    {FourCC("748a"), 720, 480, 720, 480, 2, "720x480 16x9"},
    {FourCC("7486"), 720, 486, 720, 486, 1, "720x486 4x3"},
    {FourCC("074a"), 720, 486, 720, 486, 2, "720x486 16x9"},
    {FourCC("0705"), 720, 576, 720, 576, 1, "720x576 4x3"},
    {FourCC("075a"), 720, 576, 720, 576, 2, "720x576 16x9"},
    {FourCC("0907"), 960, 720, 1280, 720, 2, "960x720 16x9"},
    {FourCC("1207"), 1280, 720, 1280, 720, 2, "1280x720 16x9"},
    {FourCC("1210"), 1280, 1080, 1920, 1080, 2, "1280x1080 16x9"},
    {FourCC("1410"), 1440, 1080, 1920, 1080, 2, "1440x1080 16x9"},
    {FourCC("1910"), 1920, 1080, 1920, 1080, 2, "1920x1080 16x9"},
    {FourCC("2010"), 2048, 1080, 2048, 1080, 0, "2048x1080 16x9"},
    {FourCC("2015"), 2048, 1556, 2048, 1556, 0, "2048x1556 16x9"},
    {FourCC("3821"), 3840, 2160, 3840, 2160, 0, "3840x2160 16x9"},
    {FourCC("4021"), 4096, 2160, 4096, 2160, 0, "4096x2160 16x9"},
}};

} // namespace

std::span<const KTMFCodecTableRow> KTMFCodecTable()
{
    // The array converts to a span carrying its own length, so callers follow a change in the row
    // count by themselves. The view remains valid for the life of the program.
    return kCodecRows;
}

// Encoded and display sizes differ only in width, and only where the stored picture is squeezed:
// '1410' stores 1440 columns shown as 1920, a stretch of 4/3, and '1210' stores 1280 shown as
// 1920, a stretch of 3/2. The 720-wide formats keep the same numbers in both sizes, so there the
// aspect code carries the shape. '7480' and '748a' are both 720x480 and differ only in aspect 1
// against 2, so a search by size alone would stop at the 4:3 row.
std::span<const KTMFFrameFormatInfo> KTMFFrameFormatTable()
{
    // Some of these sizes, such as '2010' and '4021', are named by no codec row, so this table
    // cannot be rebuilt by collecting the formats found in the codec table.
    return kFrameFormats;
}

// Codes are unique in this table, so at most one row can match and the order has no effect here.
// For '1410' the result gives 1440x1080 encoded, 1920x1080 displayed and aspect 2. The pointer
// refers to the static table: it stays valid, must not be freed, and its displayName is a literal.
const KTMFFrameFormatInfo* KTMFFrameFormatInfoFor(uint32_t frameFormat)
{
    for (const KTMFFrameFormatInfo& info : kFrameFormats) {
        // Plain equality, with no wildcard: 0 means any format in a codec row, but here it is just
        // a code that no row has.
        if (info.code == frameFormat)
            return &info;
    }
    // Reached for 'fsqr' and 0, which codec rows do use, so callers must check the pointer before
    // reading a size.
    return nullptr;
}
