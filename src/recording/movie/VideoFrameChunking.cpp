/*
 * Keeps a table of bytes per video frame, keyed by codec, width, height and time scale, and
 * answers lookups in it. The constructor fills the table through addFormat, and the lookups scan
 * it in that order without changing it. Some codecs have rows although their frames vary in size,
 * so a caller that needs every frame to be exactly the listed size must ask
 * getConstantFrameSizeForCodec, which answers 0 for those. 0 also means that no row matches.
 */
#include "recording/movie/VideoFrameChunking.h"

#include "foundation/FourCC.h"

#include <algorithm>
#include <iterator>

VideoFrameChunking::VideoFrameChunking()
{
    // The 10-bit 1080 sizes are whole 'v210' frames: rows of 6 pixels in 16 bytes, padded to 128
    // bytes (5120 bytes a row at 1920 pixels), as the frames handed to the writer are laid out.
    addFormat("8 bit Uncompressed NTSC", FourCC("2vuy"), 720, 480, AnyTimeScale, 691200);
    // '2vuy' takes 2 bytes a pixel with no row padding: 720 * 486 * 2 = 699840.
    addFormat("8 bit Uncompressed NTSC", FourCC("2vuy"), 720, 486, AnyTimeScale, 699840);
    addFormat("8 bit Uncompressed PAL", FourCC("2vuy"), 720, 576, AnyTimeScale, 829440);
    addFormat("8 bit Uncompressed 1080", FourCC("2vuy"), 1440, 1080, AnyTimeScale, 3110400);
    addFormat("8 bit Uncompressed 1080", FourCC("2vuy"), 1920, 1080, AnyTimeScale, 4147200);
    // 720 pixels are 120 groups of 6, or 1920 bytes, already a multiple of 128, so these rows need
    // no padding: 1920 * 480 = 921600.
    addFormat("10 bit Uncompressed NTSC", FourCC("v210"), 720, 480, AnyTimeScale, 921600);
    addFormat("10 bit Uncompressed NTSC", FourCC("v210"), 720, 486, AnyTimeScale, 933120);
    addFormat("10 bit Uncompressed PAL", FourCC("v210"), 720, 576, AnyTimeScale, 1105920);
    addFormat("10 bit Uncompressed 1080", FourCC("v210"), 1440, 1080, AnyTimeScale, 4147200);
    addFormat("10 bit Uncompressed 1080", FourCC("v210"), 1920, 1080, AnyTimeScale, 5529600);
    // A DIF sequence is 150 blocks of 80 bytes, 12000 in all. Ten make the 120000 bytes of an NTSC
    // frame and twelve the 144000 of a PAL frame; the 50 mbit rows hold twice as much.
    addFormat("DV NTSC 25 mbit", FourCC("dvc "), 640, 480, AnyTimeScale, 120000);
    addFormat("DV NTSC 25 mbit", FourCC("dvc "), 720, 480, AnyTimeScale, 120000);
    addFormat("DV PAL 25 mbit", FourCC("dvcp"), 720, 576, AnyTimeScale, 144000);
    addFormat("DVCPro NTSC 25 mbit", FourCC("dvpn"), 720, 480, AnyTimeScale, 120000);
    addFormat("DVCPro PAL 25 mbit", FourCC("dvpp"), 720, 576, AnyTimeScale, 144000);
    addFormat("DVCPro NTSC 50 mbit", FourCC("dv5n"), 720, 480, AnyTimeScale, 240000);
    addFormat("DVCPro PAL 50 mbit", FourCC("dv5p"), 720, 576, AnyTimeScale, 288000);
    // From here to the 1080i rows the time scale is part of the key and must match exactly. 'dvhp'
    // has the same frame size at all three of its time scales, yet any other time scale finds no
    // row and gets 0.
    addFormat("DVCProHD 720p24", FourCC("dvhp"), 960, 720, 23975, 240000);
    addFormat("DVCProHD 720p25", FourCC("dvhq"), 960, 720, 2500, 288000);
    addFormat("DVCProHD 720p30", FourCC("dvhp"), 960, 720, 2997, 240000);
    addFormat("DVCProHD 720p50", FourCC("dvhq"), 960, 720, 5000, 288000);
    addFormat("DVCProHD 720p60", FourCC("dvhp"), 960, 720, 59940, 240000);
    // 1080i50 DVCPRO HD is coded 1440 wide (1080i60 1280) in 12 DIF sequences per channel:
    // 576000 bytes, as the encoder writes and the DV parser describes it.
    addFormat("DVCProHD 1080i50", FourCC("dvh5"), 1440, 1080, 2500, 576000);
    // Three widths share one size because the lookup compares the width exactly, while the frame
    // data stays at 4 channels of 10 sequences: 4 * 10 * 12000 = 480000.
    addFormat("DVCProHD 1080i60", FourCC("dvh6"), 1280, 1080, 2997, 480000);
    addFormat("DVCProHD 1080i60", FourCC("dvh6"), 1440, 1080, 2997, 480000);
    addFormat("DVCProHD 1080i60", FourCC("dvh6"), 1920, 1080, 2997, 480000);
    // The IMX sizes are whole multiples of 512 bytes. At 50 Mbit/s and 25 frames a second a frame
    // has 250000 bytes, and the next multiple is 489 * 512 = 250368, as in the last IMX row.
    addFormat("IMX30 NTSC", FourCC("mx3n"), 720, 486, AnyTimeScale, 125440);
    addFormat("IMX30 PAL", FourCC("mx3p"), 720, 576, 2500, 150528);
    addFormat("IMX40 NTSC", FourCC("mx4n"), 720, 486, AnyTimeScale, 166912);
    addFormat("IMX40 PAL", FourCC("mx4p"), 720, 576, 2500, 200192);
    addFormat("IMX50 NTSC", FourCC("mx5n"), 720, 486, AnyTimeScale, 208896);
    addFormat("IMX50 PAL", FourCC("mx5p"), 720, 576, 2500, 250368);
    // The ProRes rows give a size to plan with, not the exact size of a frame:
    // framesAreConstantSize answers false for these four codecs.
    addFormat("ProRes SQ", FourCC("apcn"), 640, 480, AnyTimeScale, 196608);
    addFormat("ProRes SQ", FourCC("apcn"), 720, 480, AnyTimeScale, 196608);
    addFormat("ProRes SQ", FourCC("apcn"), 720, 486, AnyTimeScale, 196608);
    addFormat("ProRes SQ", FourCC("apcn"), 720, 576, AnyTimeScale, 229376);
    addFormat("ProRes SQ", FourCC("apcn"), 960, 720, AnyTimeScale, 294912);
    addFormat("ProRes SQ", FourCC("apcn"), 1280, 720, AnyTimeScale, 344064);
    addFormat("ProRes SQ", FourCC("apcn"), 1440, 1080, AnyTimeScale, 589824);
    addFormat("ProRes SQ", FourCC("apcn"), 1920, 1080, AnyTimeScale, 688128);
    addFormat("ProRes HQ", FourCC("apch"), 640, 480, AnyTimeScale, 294912);
    addFormat("ProRes HQ", FourCC("apch"), 720, 486, AnyTimeScale, 294912);
    addFormat("ProRes HQ", FourCC("apch"), 720, 576, AnyTimeScale, 344064);
    addFormat("ProRes HQ", FourCC("apch"), 960, 720, AnyTimeScale, 442368);
    addFormat("ProRes HQ", FourCC("apch"), 1280, 720, AnyTimeScale, 516096);
    addFormat("ProRes HQ", FourCC("apch"), 1440, 1080, AnyTimeScale, 884736);
    addFormat("ProRes HQ", FourCC("apch"), 1920, 1080, AnyTimeScale, 1032192);
    addFormat("ProRes LT", FourCC("apcs"), 640, 480, AnyTimeScale, 135168);
    addFormat("ProRes LT", FourCC("apcs"), 720, 480, AnyTimeScale, 135168);
    addFormat("ProRes LT", FourCC("apcs"), 720, 486, AnyTimeScale, 135168);
    addFormat("ProRes LT", FourCC("apcs"), 720, 576, AnyTimeScale, 159744);
    addFormat("ProRes LT", FourCC("apcs"), 960, 720, AnyTimeScale, 204800);
    addFormat("ProRes LT", FourCC("apcs"), 1280, 720, AnyTimeScale, 237568);
    addFormat("ProRes LT", FourCC("apcs"), 1440, 1080, AnyTimeScale, 409600);
    addFormat("ProRes LT", FourCC("apcs"), 1920, 1080, AnyTimeScale, 479232);
    addFormat("ProRes Proxy", FourCC("apco"), 640, 480, AnyTimeScale, 57344);
    addFormat("ProRes Proxy", FourCC("apco"), 720, 480, AnyTimeScale, 57344);
    addFormat("ProRes Proxy", FourCC("apco"), 720, 486, AnyTimeScale, 57344);
    addFormat("ProRes Proxy", FourCC("apco"), 720, 576, AnyTimeScale, 69632);
    addFormat("ProRes Proxy", FourCC("apco"), 960, 720, AnyTimeScale, 90112);
    addFormat("ProRes Proxy", FourCC("apco"), 1280, 720, AnyTimeScale, 106496);
    addFormat("ProRes Proxy", FourCC("apco"), 1440, 1080, AnyTimeScale, 180224);
    addFormat("ProRes Proxy", FourCC("apco"), 1920, 1080, AnyTimeScale, 212992);
    // The DNxHD codecs count as constant in size, so these values also come back from
    // getConstantFrameSizeForCodec. The 1440 rows repeat the 1920 sizes.
    addFormat("Avid DNxHD", FourCC("dnxH"), 1920, 1080, AnyTimeScale, 917504);
    addFormat("Avid DNxHD", FourCC("dnxM"), 1920, 1080, AnyTimeScale, 606208);
    addFormat("Avid DNxHD", FourCC("dnxL"), 1920, 1080, AnyTimeScale, 188416);
    addFormat("Avid DNxHD", FourCC("dnxH"), 1440, 1080, AnyTimeScale, 917504);
    addFormat("Avid DNxHD", FourCC("dnxM"), 1440, 1080, AnyTimeScale, 606208);
    addFormat("Avid DNxHD", FourCC("dnxL"), 1440, 1080, AnyTimeScale, 188416);
    addFormat("Avid DNxHD", FourCC("dnxH"), 1280, 720, AnyTimeScale, 458752);
    addFormat("Avid DNxHD", FourCC("dnxL"), 1280, 720, AnyTimeScale, 303104);
    // Like ProRes, 'icod' varies from frame to frame; each row here has the size of the 'apcn' row
    // with the same dimensions.
    addFormat("AIC", FourCC("icod"), 720, 486, AnyTimeScale, 196608);
    addFormat("AIC", FourCC("icod"), 640, 480, AnyTimeScale, 196608);
    addFormat("AIC", FourCC("icod"), 720, 480, AnyTimeScale, 196608);
    addFormat("AIC", FourCC("icod"), 960, 720, AnyTimeScale, 294912);
    addFormat("AIC", FourCC("icod"), 1280, 720, AnyTimeScale, 344064);
    addFormat("AIC", FourCC("icod"), 1440, 1080, AnyTimeScale, 589824);
    addFormat("AIC", FourCC("icod"), 1920, 1080, AnyTimeScale, 688128);
}

void VideoFrameChunking::addFormat(const QString& format, uint32_t codec, int width, int height, long timescale,
                                   int framesize)
{
    // Rows are appended unchecked. The lookup takes the first match, so a second row with the same
    // key would never be reached, and an AnyTimeScale row would hide later rows for the same codec
    // and dimensions.
    m_entries.push_back({format, codec, width, height, timescale, framesize});
}

// Scans for the first row whose codec and dimensions match and whose time scale is equal or
// AnyTimeScale. For 'dvhq' at 960 by 720 and 5000, the 2500 row fails on the time scale alone, the
// scan goes on, and the 5000 row gives 288000.
int VideoFrameChunking::getFrameSizeForCodec(uint32_t codec, int width, int height, long timescale) const
{
    for (const auto& entry : m_entries) {
        if (entry.codec != codec || entry.width != width || entry.height != height)
            continue;
        if (entry.timescale == AnyTimeScale || entry.timescale == timescale)
            return entry.framesize;
    }
    return 0;
}

// Tests against a list of varying codecs, so a codec unknown here counts as constant. In
// getConstantFrameSizeForCodec that does no harm to the result: a codec without rows still gets 0
// from the lookup.
bool VideoFrameChunking::framesAreConstantSize(uint32_t codec)
{
    static const uint32_t varying[] = {FourCC("apco"), FourCC("apcs"), FourCC("apcn"),
                                       FourCC("apch"), FourCC("ap4h"), FourCC("icod")};
    return std::find(std::begin(varying), std::end(varying), codec) == std::end(varying);
}

// 'apcn' at 1920 by 1080 gives 0 here, though getFrameSizeForCodec answers 688128; 'dvcp' at 720
// by 576 gives 144000 from both.
int VideoFrameChunking::getConstantFrameSizeForCodec(uint32_t codec, int width, int height, long timescale) const
{
    return framesAreConstantSize(codec) ? getFrameSizeForCodec(codec, width, height, timescale) : 0;
}

QVariantList VideoFrameChunking::formatArray() const
{
    QVariantList list;
    // The time scale is cast because QVariant has no constructor for long. Rows for any time scale
    // carry the raw AnyTimeScale value, which a reader of the list has to recognise.
    for (const auto& entry : m_entries)
        list.append(QVariantMap{{"format", entry.format},
                                 {"codec", entry.codec},
                                 {"width", entry.width},
                                 {"height", entry.height},
                                 {"timescale", qlonglong(entry.timescale)},
                                 {"framesize", entry.framesize}});
    return list;
}
