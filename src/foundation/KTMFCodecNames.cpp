// Human names of codecs, shown by the clip list and the recorder.

#include "foundation/FourCC.h"
#include "foundation/KTMFVideoDescription.h"

namespace {

// Pairs a code with a string literal, so the pointer needs no freeing and stays valid for the life
// of the program.
struct CodecName {
    uint32_t codec;
    const char* name;
};

// Our own names for every codec of the codec table and the pixel formats frames travel in; the
// DNxHD variants are named under 'AVdn'.
constexpr CodecName kNames[] = {
    {FourCC("dvc "), "DV - NTSC"},
    {FourCC("dvcp"), "DV - PAL"},
    {FourCC("dvpp"), "DVCPRO - PAL"},
    {FourCC("dv5n"), "DVCPRO50 - NTSC"},
    {FourCC("dv5p"), "DVCPRO50 - PAL"},
    {FourCC("dvhq"), "DVCPRO HD 720p50"},
    {FourCC("dvhp"), "DVCPRO HD 720p60"},
    {FourCC("dvh2"), "DVCPRO HD 1080p25"},
    {FourCC("dvh3"), "DVCPRO HD 1080p30"},
    {FourCC("dvh5"), "DVCPRO HD 1080i50"},
    {FourCC("dvh6"), "DVCPRO HD 1080i60"},
    {FourCC("hdv1"), "HDV 720p30"},
    {FourCC("hdv2"), "HDV 1080i60"},
    {FourCC("hdv3"), "HDV 1080i50"},
    {FourCC("hdv4"), "HDV 720p24"},
    {FourCC("hdv5"), "HDV 720p25"},
    {FourCC("hdv6"), "HDV 1080p24"},
    {FourCC("hdv7"), "HDV 1080p25"},
    {FourCC("hdv8"), "HDV 1080p30"},
    {FourCC("hdv9"), "HDV 720p60"},
    {FourCC("hdva"), "HDV 720p50"},
    {FourCC("xdv1"), "XDCAM EX 720p30"},
    {FourCC("xdv2"), "XDCAM HD 1080i60"},
    {FourCC("xdv3"), "XDCAM HD 1080i50"},
    {FourCC("xdv4"), "XDCAM EX 720p24"},
    {FourCC("xdv5"), "XDCAM EX 720p25"},
    {FourCC("xdv6"), "XDCAM HD 1080p24"},
    {FourCC("xdv7"), "XDCAM HD 1080p25"},
    {FourCC("xdv8"), "XDCAM HD 1080p30"},
    {FourCC("xdv9"), "XDCAM EX 720p60"},
    {FourCC("xdva"), "XDCAM EX 720p50"},
    {FourCC("xdvb"), "XDCAM EX 1080i60"},
    {FourCC("xdvc"), "XDCAM EX 1080i50"},
    {FourCC("xdvd"), "XDCAM EX 1080p24"},
    {FourCC("xdve"), "XDCAM EX 1080p25"},
    {FourCC("xdvf"), "XDCAM EX 1080p30"},
    {FourCC("m2v1"), "MPEG-2 Video"},
    {FourCC("icod"), "Apple Intermediate Codec"},
    {FourCC("ap4h"), "Apple ProRes 4444"},
    {FourCC("apch"), "Apple ProRes 422 HQ"},
    {FourCC("apcn"), "Apple ProRes 422"},
    {FourCC("apcs"), "Apple ProRes 422 LT"},
    {FourCC("apco"), "Apple ProRes 422 Proxy"},
    {FourCC("AVdn"), "DNxHD"},
    {FourCC("avc1"), "H.264"},
    {FourCC("H264"), "H.264"},
    {FourCC("AVC1"), "H.264"},
    {FourCC("2vuy"), "Component Y'CbCr 8-bit 4:2:2"},
    {FourCC("yuvs"), "Component Y'CbCr 8-bit 4:2:2 (yuvs)"},
    {FourCC("v210"), "Component Y'CbCr 10-bit 4:2:2"},
    {FourCC("v410"), "Component Y'CbCr 10-bit 4:4:4"},
    {FourCC("v408"), "Component Y'CbCrA 8-bit 4:4:4:4"},
    {FourCC("r210"), "RGB 10-bit"},
    {FourCC("R10k"), "RGB 10-bit (R10k)"},
    {FourCC("BGRA"), "RGB 8-bit (BGRA)"},
    {FourCC("ARGB"), "RGB 8-bit (ARGB)"},
    {FourCC("RGBA"), "RGB 8-bit (RGBA)"},
};

// Exact match on the whole code, first row wins; nullptr tells the caller that there is no name.
// Names are not unique, since 'avc1', 'H264' and 'AVC1' all give "H.264", so a name cannot be
// turned back into one code.
const char* ownName(uint32_t codec)
{
    for (const CodecName& entry : kNames) {
        if (entry.codec == codec)
            return entry.name;
    }
    return nullptr;
}

} // namespace

// Folds the DNxHD variants into one code, looks the name up and decodes it as UTF-8 into a new
// QString. The codec parameter is a local copy, so the folding does not reach the caller.
QString KTMFVideoDescription::codecNameAsStringForFourCC(uint32_t codec)
{
    // These three codes have no rows of their own in kNames; without this step 'dnxH' would come
    // back as a blank instead of "DNxHD".
    if (codec == FourCC("dnxH") || codec == FourCC("dnxL") || codec == FourCC("dnxM"))
        codec = FourCC("AVdn");
    if (const char* name = ownName(codec))
        return QString::fromUtf8(name);
    // An unknown code, 0 for example, gives a single space and not an empty string, so a caller
    // testing isEmpty() will not detect it.
    return QStringLiteral(" ");
}
