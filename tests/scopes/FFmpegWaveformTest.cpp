// The luma waveform against FFmpeg's waveform filter (libavfilter, S = 1), on frames FFmpeg renders
// and encodes (testsrc2 and a noisy mandelbrot as 'v210' and '2vuy') and on the test pattern's own
// frames. With an intensity of one code value per hit, FFmpeg's column-mode overlay trace holds
// min(hits, top code) at (column x, row i): our row x, element i must equal min(that, 255), and our
// envelopes the lowest and highest non-zero row of each column.

#include "FFmpegScopeSupport.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace scopetest;
namespace SKO = ScopeKernelOutput;

namespace {

using namespace ffmpegscope;

// FFmpeg's trace, first plane: height B, width W.
std::vector<uint32_t> ffmpegWaveform(const QTemporaryDir& dir, const Input& in, uint32_t levels)
{
    const QString filter = QString("waveform=mode=column:intensity=%1:mirror=0:components=1:display=overlay:"
                                   "filter=lowpass:graticule=none:envelope=none")
                               .arg(1.0 / double(levels - 1), 0, 'g', 17);
    return filterFirstPlane(dir, in, filter, size_t(in.width) * levels, levels > 256);
}

} // namespace

TEST(WaveformAgainstFFmpeg, LumaTraceAndEnvelopesMatchTheWaveformFilter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Input> inputs = {
        ffmpegRendered(dir, "testsrc2 as v210", "testsrc2=s=320x240", FourCC("v210")),
        ffmpegRendered(dir, "testsrc2 as 2vuy", "testsrc2=s=320x240", FourCC("2vuy")),
        ffmpegRendered(dir, "mandelbrot with noise as 2vuy", "mandelbrot=s=320x240,noise=alls=40:allf=t",
                       FourCC("2vuy")),
        ownPattern("bars as 2vuy", FourCC("2vuy"), Pattern::Bars),
        ownPattern("luma sweep as 2vuy", FourCC("2vuy"), Pattern::LumaSweep),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.what);
        ASSERT_EQ(size_t(in.bytes.size()), in.rowBytes * size_t(in.height));
        const uint32_t levels = in.codec == FourCC("v210") ? 1024 : 256;
        const auto theirs = ffmpegWaveform(dir, in, levels);
        ASSERT_FALSE(theirs.empty());

        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(4);
        FillingOwner owner;
        SKO::Shape trace{levels, uint32_t(in.width), KTProcessingEngineOutput::FormatBytes, levels, 1, SKO::kPerColumn, true};
        SKO::Shape envelope{uint32_t(in.width), 1, KTProcessingEngineOutput::FormatUnsigned32, levels, 1, SKO::kPerColumn,
                            false};
        auto weighted = SKO::make(trace, &owner), minimum = SKO::make(envelope, &owner),
             maximum = SKO::make(envelope, &owner);
        minimum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 2147483647u);
        maximum->setProperty(OV_FOURCC('f', 'i', 'l', 'l'), 0u);
        engine.addKernelNamed("WaveformWeighted", weighted);
        engine.addKernelNamed("WaveformMinEnvelope", minimum);
        engine.addKernelNamed("WaveformMaxEnvelope", maximum);
        runFrame(engine, in);

        const std::vector<uint8_t> counts = SKO::visibleCopy(*weighted);
        const uint8_t* ours = counts.data();
        const auto* lows = reinterpret_cast<const uint32_t*>(minimum->ptr1());
        const auto* highs = reinterpret_cast<const uint32_t*>(maximum->ptr1());
        int mismatches = 0;
        for (int x = 0; x < in.width; ++x) {
            uint32_t low = 2147483647u, high = 0;
            for (uint32_t i = 0; i < levels; ++i) {
                const uint32_t t = theirs[size_t(i) * in.width + x];
                if (t) {
                    low = std::min(low, i);
                    high = i;
                }
                if (ours[size_t(x) * levels + i] != std::min(t, 255u) && ++mismatches <= 5)
                    ADD_FAILURE() << "column " << x << " level " << i << ": ours " << int(ours[size_t(x) * levels + i])
                                  << ", FFmpeg " << t;
            }
            EXPECT_EQ(lows[x], low) << "column " << x;
            EXPECT_EQ(highs[x], high) << "column " << x;
        }
        EXPECT_EQ(mismatches, 0);
        engine.deleteKernelsWithDelegate(&owner);
    }
}
