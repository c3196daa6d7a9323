// The parades and the channel plot against FFmpeg's filters (libavfilter, S = 1, one code value per
// hit), on frames FFmpeg renders and on our test pattern:
// - YCbCr parade: each component as a gray frame (extractplanes) through the column waveform; at
//   4:2:2 our columns 2k and 2k + 1 both equal its chroma column k.
// - RGB parade on R'G'B' sources: each channel as a gray frame through the same waveform.
// - Channel plot Cb x Cr: the vectorscope's cell (row B - 1 - Cr, column Cb) holds the chroma
//   samples; at 4:2:2 every sample is two of our pixels, so ours = min(2 x its value, 255), at bin
//   (Cr + B/2, Cb + B/2).

#include "FFmpegScopeSupport.h"

#include "foundation/FourCC.h"

#include <gtest/gtest.h>

using namespace scopetest;
using namespace ffmpegscope;
namespace SKO = ScopeKernelOutput;

namespace {

QString intensity(uint32_t levels)
{
    return QString::number(1.0 / double(levels - 1), 'g', 17);
}

// FFmpeg's waveform of one plane as a gray frame: `columns` wide, B high.
std::vector<uint32_t> planeWaveform(const QTemporaryDir& dir, const Input& in, const char* plane, int columns,
                                    uint32_t levels)
{
    const QString filter = QString("extractplanes=%1,waveform=mode=column:intensity=%2:mirror=0:components=1:"
                                   "display=overlay:filter=lowpass:graticule=none:envelope=none")
                               .arg(plane, intensity(levels));
    return filterFirstPlane(dir, in, filter, size_t(columns) * levels, levels > 256);
}

// Our trace of one kernel on the input.
std::vector<uint8_t> ourTrace(const Input& in, const char* kernel, uint32_t levels)
{
    KTProcessingEngine engine(fakeSource());
    engine.setConcurrentThreadCount(4);
    FillingOwner owner;
    auto out = SKO::make({levels, uint32_t(in.width), KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true},
                         &owner);
    engine.addKernelNamed(kernel, out);
    runFrame(engine, in);
    std::vector<uint8_t> v = SKO::visibleCopy(*out);
    engine.deleteKernelsWithDelegate(&owner);
    return v;
}

// Every column of ours against FFmpeg's column x / divisor.
void expectSameTraces(const std::vector<uint8_t>& ours, const std::vector<uint32_t>& theirs, int width, int divisor,
                      uint32_t levels)
{
    ASSERT_FALSE(theirs.empty());
    const int theirWidth = width / divisor;
    int mismatches = 0;
    for (int x = 0; x < width; ++x)
        for (uint32_t i = 0; i < levels; ++i) {
            const uint32_t t = std::min(theirs[size_t(i) * theirWidth + x / divisor], 255u);
            if (ours[size_t(x) * levels + i] != t && ++mismatches <= 5)
                ADD_FAILURE() << "column " << x << " level " << i << ": ours " << int(ours[size_t(x) * levels + i])
                              << ", FFmpeg " << t;
        }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST(ParadesAgainstFFmpeg, YCbCrComponentsMatchTheWaveformOfEachPlane)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Input> inputs = {
        ffmpegRendered(dir, "testsrc2 as v210", "testsrc2=s=320x240", FourCC("v210")),
        ffmpegRendered(dir, "mandelbrot with noise as 2vuy", "mandelbrot=s=320x240,noise=alls=40:allf=t", FourCC("2vuy")),
        ownPattern("bars as 2vuy", FourCC("2vuy"), Pattern::Bars),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.what);
        const uint32_t levels = in.codec == FourCC("v210") ? 1024 : 256;
        const struct {
            const char* plane;
            const char* kernel;
            int divisor;
        } components[] = {{"y", "YCbCrParadeWeightedYpass", 1},
                          {"u", "YCbCrParadeWeightedUpass", 2},
                          {"v", "YCbCrParadeWeightedVpass", 2}};
        for (const auto& c : components) {
            SCOPED_TRACE(c.kernel);
            expectSameTraces(ourTrace(in, c.kernel, levels), planeWaveform(dir, in, c.plane, in.width / c.divisor, levels),
                             in.width, c.divisor, levels);
        }
    }
}

TEST(ParadesAgainstFFmpeg, RGBChannelsOfAnRGBSourceMatchTheWaveformOfEachPlane)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Input> inputs = {
        ffmpegRendered(dir, "testsrc2 as BGRA", "testsrc2=s=320x240", FourCC("BGRA")),
        ownPattern("RGB sweep as BGRA", FourCC("BGRA"), Pattern::RGBSweep),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.what);
        for (auto [plane, kernel] : {std::pair{"r", "RGBParadeWeightedRpass"}, {"g", "RGBParadeWeightedGpass"},
                                     {"b", "RGBParadeWeightedBpass"}}) {
            SCOPED_TRACE(kernel);
            expectSameTraces(ourTrace(in, kernel, 256), planeWaveform(dir, in, plane, in.width, 256), in.width, 1, 256);
        }
    }
}

TEST(ChannelPlotAgainstFFmpeg, CbAgainstCrMatchesTheVectorscope)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Input> inputs = {
        ffmpegRendered(dir, "testsrc2 as 2vuy", "testsrc2=s=320x240", FourCC("2vuy")),
        ffmpegRendered(dir, "testsrc2 as v210", "testsrc2=s=320x240", FourCC("v210")),
        ownPattern("bars as 2vuy", FourCC("2vuy"), Pattern::Bars),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.what);
        const uint32_t levels = in.codec == FourCC("v210") ? 1024 : 256, bins = 2 * levels;
        const QString filter = QString("vectorscope=mode=gray:x=1:y=2:intensity=%1:envelope=none:graticule=none:"
                                       "bgopacity=0")
                                   .arg(intensity(levels));
        const auto theirs = filterFirstPlane(dir, in, filter, size_t(levels) * levels, levels > 256);
        ASSERT_FALSE(theirs.empty());

        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(4);
        FillingOwner owner;
        auto plot = SKO::make({bins, bins, KTProcessingEngineOutput::FormatBytes, levels, 1, 4, false}, &owner);
        plot->setProperty(OVXSelectProp, 2);
        plot->setProperty(OVYSelectProp, 3);
        engine.addKernelNamed("ChannelPlotWeighted", plot);
        runFrame(engine, in);
        const uint8_t* ours = plot->ptr1();
        int mismatches = 0;
        for (uint32_t cr = 0; cr < levels; ++cr)
            for (uint32_t cb = 0; cb < levels; ++cb) {
                const uint32_t t = std::min(2 * theirs[size_t(levels - 1 - cr) * levels + cb], 255u);
                const uint8_t o = ours[size_t(cr + levels / 2) * bins + cb + levels / 2];
                if (o != t && ++mismatches <= 5)
                    ADD_FAILURE() << "Cb " << cb << " Cr " << cr << ": ours " << int(o) << ", FFmpeg " << t;
            }
        EXPECT_EQ(mismatches, 0);
        engine.deleteKernelsWithDelegate(&owner);
    }
}
