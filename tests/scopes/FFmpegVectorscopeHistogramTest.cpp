// The vectorscope, HML balance and luma histogram against FFmpeg's filters (libavfilter, S = 1),
// on frames FFmpeg renders and encodes (testsrc2, a noisy mandelbrot) and on our own test pattern.
// With an intensity of one code per hit:
// - vectorscope (mode gray, x Cb, y Cr): our cell (Cr, Cb) = its first plane at (row B-1-Cr,
//   column Cb); it counts the chroma samples of 4:2:2 frames, we count both pixels of a pair, so
//   ours = min(2 x its value, 255);
// - HML bands: its lthreshold/hthreshold keep floor(l x 255) <= Y <= floor(h x 255), so passing
//   (edge + 0.5) / 255 gives our bands. At 4:2:2 it tests the luma at the chroma sample's own
//   index (column k of the row, not 2k), so the frames carry one luma per row, where both agree;
// - luma histogram: the column sums of its waveform (no column reaches the top code), and its
//   histogram filter lights ceil(c x 200 / max c) rows in column i.

#include "FFmpegScopeSupport.h"
#include "ScopeTestFrames.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/FourCC.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

using namespace scopetest;
using namespace ffmpegscope;
namespace SKO = ScopeKernelOutput;

namespace {

// Set to 0 on the histogram outputs, which are assembled by hand below instead of through
// SKO::make.
constexpr KernelPropertyId kFill = OV_FOURCC('f', 'i', 'l', 'l');

// The same '2vuy' frame with one luma per row: row y takes the luma at column 37y mod width, or
// y + 8 (which crosses every band edge) when `ramp`.
Input rowLuma(Input in, bool ramp)
{
    for (int y = 0; y < in.height; ++y) {
        // The frame was passed by value, and the non-const data() detaches the shared QByteArray,
        // so the caller's original keeps its luma.
        char* row = in.bytes.data() + size_t(y) * in.rowBytes;
        // Luma sits at the odd bytes of 2vuy. Row 10 takes column 370 mod 320 = 50, byte 101. The
        // ramp runs from 8 to 247 over 240 rows; more than 248 rows would wrap past 255. The value
        // is saved before the loop overwrites its source.
        const char luma = ramp ? char(y + 8) : row[size_t(37 * y % in.width) * 2 + 1];
        for (int x = 0; x < in.width; ++x)
            row[size_t(x) * 2 + 1] = luma;
    }
    in.what += ramp ? ", luma ramp by row" : ", one luma per row";
    return in;
}

QString vectorscopeFilter(uint32_t levels, const QString& thresholds = {})
{
    // An intensity of 1/(B - 1) makes one hit add exactly one code: 1/255 at 8 bits, 1/1023 at 10.
    // Seventeen significant digits let the double survive the trip through text. Thresholds are
    // appended directly to the last option, so they must bring their own leading colon.
    return QString("vectorscope=mode=gray:x=1:y=2:intensity=%1:envelope=none:graticule=none:bgopacity=0%2")
        .arg(1.0 / double(levels - 1), 0, 'g', 17)
        .arg(thresholds);
}

QString band(double low, double high)
{
    return QString(":lthreshold=%1:hthreshold=%2").arg(low, 0, 'g', 17).arg(high, 0, 'g', 17);
}

// One engine run over one input. Request the outputs through plane() or histogram() first, then
// call frame() once, then read them. The input is held by reference and must outlive the object,
// so a temporary must not be passed.
class EngineRun {
public:
    explicit EngineRun(const Input& in) : in_(in), levels_(in.codec == FourCC("v210") ? 1024 : 256)
    {
        engine_.setConcurrentThreadCount(4);
    }
    // Allocates a B x B plane of bytes, with Cr as the row and Cb as the column, and registers the
    // kernel that fills it. Several planes can be requested before frame(), and all are then
    // filled from the same frame. Thresholds are luma codes, not fractions.
    std::shared_ptr<KTProcessingEngineOutput> plane(const QString& kernel, uint32_t low = 0, uint32_t high = 0)
    {
        auto o = SKO::make({levels_, levels_, KTProcessingEngineOutput::FormatBytes, levels_, 1, 4, false}, &owner_);
        o->setProperty(OVLowThresholdProp, low);
        o->setProperty(OVHighThresholdProp, high);
        engine_.addKernelNamed(kernel, o);
        return o;
    }
    // Lays out four partial histograms of B counters side by side, one for each of the four
    // slices, so the caller must add them up to get the real counts.
    std::shared_ptr<KTProcessingEngineOutput> histogram()
    {
        auto o = std::make_shared<KTProcessingEngineOutput>();
        o->setDelegate(&owner_);
        o->setWidth(4 * levels_);
        o->setHeight(1);
        o->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
        o->setProperty(OVOutputBufferBitDepthPerPixelProp, levels_);
        o->setProperty(OVOutputBufferSubsamplingProp, 1);
        o->setProperty(SKO::ScratchSlicesProp, 4);
        o->setProperty(kFill, 0);
        // Four slices of B counters at 4 bytes each: 4096 bytes for 256 levels, 16384 for 1024.
        o->generateInternalBuffersOfSize(16 * levels_);
        engine_.addKernelNamed("LumaHistogram", o);
        return o;
    }
    void frame()
    {
        KTMFVideoDescription d;
        d.setCodec(in_.codec);
        d.setWidth(in_.width);
        d.setHeight(in_.height);
        d.setRowBytes(uint32_t(in_.rowBytes));
        d.setColorSpace(in_.colorSpace);
        engine_.runOneFrame(reinterpret_cast<const uint8_t*>(in_.bytes.constData()), size_t(in_.bytes.size()), d);
    }
    // Members are destroyed in reverse order, owner_ before engine_, so the kernels have to leave
    // the engine here while their delegate still exists.
    ~EngineRun() { engine_.deleteKernelsWithDelegate(&owner_); }
    uint32_t levels() const { return levels_; }

private:
    const Input& in_;
    uint32_t levels_;
    KTProcessingEngine engine_{fakeSource()};
    FillingOwner owner_;
};

// Mismatching cells between our plane and FFmpeg's (first few reported).
int planeMismatches(const KTProcessingEngineOutput& ours, const std::vector<uint32_t>& theirs, uint32_t levels,
                    const char* what)
{
    int mismatches = 0;
    const uint8_t* p = ours.ptr1();
    for (uint32_t cr = 0; cr < levels; ++cr)
        for (uint32_t cb = 0; cb < levels; ++cb) {
            // FFmpeg's row 0 is the highest Cr, hence the flip. Doubling turns chroma samples into
            // pixels, and the clamp mirrors our byte cells: 127 samples become 254, 128 become
            // 255.
            const uint32_t t = std::min(2 * theirs[size_t(levels - 1 - cr) * levels + cb], 255u);
            // The counter only advances on a mismatch and keeps going after five reports, so the
            // returned total is complete.
            if (p[size_t(cr) * levels + cb] != t && ++mismatches <= 5)
                ADD_FAILURE() << what << " Cr " << cr << " Cb " << cb << ": ours " << int(p[size_t(cr) * levels + cb])
                              << ", FFmpeg " << t;
        }
    return mismatches;
}

std::vector<Input> inputs(const QTemporaryDir& dir)
{
    // Each render overwrites the same scratch file, which is fine because the bytes are already in
    // memory. The descriptions are more than labels: the HML test picks its luma ramp by the
    // leading word "noise".
    return {rendered(dir, "testsrc2 as v210", "testsrc2=s=320x240", FourCC("v210")),
            rendered(dir, "testsrc2 as 2vuy", "testsrc2=s=320x240", FourCC("2vuy")),
            rendered(dir, "mandelbrot with noise as 2vuy", "mandelbrot=s=320x240,noise=alls=40:allf=t", FourCC("2vuy")),
            ownPattern("bars as 2vuy", int(Pattern::Bars)), ownPattern("noise as 2vuy", int(Pattern::Noise))};
}

} // namespace

TEST(VectorscopeAgainstFFmpeg, WeightedCellsMatchTheGrayVectorscope)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& in : inputs(dir)) {
        SCOPED_TRACE(in.what);
        // rendered() carries on after a failed ffmpeg run, so this check stops an empty or
        // truncated frame from reaching the engine.
        ASSERT_EQ(size_t(in.bytes.size()), in.rowBytes * size_t(in.height));
        EngineRun run(in);
        const uint32_t b = run.levels();
        const auto ours = run.plane("VectorscopeWeighted");
        run.frame();
        const auto theirs = firstPlane(dir, in, vectorscopeFilter(b), size_t(b) * b, b > 256);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(planeMismatches(*ours, theirs, b, "vectorscope"), 0);
    }
}

TEST(HmlBalanceAgainstFFmpeg, BandsMatchTheThresholdedVectorscope)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const uint32_t low = 37, high = 213; // 10 and 90 IRE at 8 bits
    for (const auto& original : inputs(dir)) {
        // The band edges are divided by 255 and the plane size is fixed at 256 x 256, so only
        // 8-bit inputs fit.
        if (original.codec != FourCC("2vuy"))
            continue;
        // rfind with position 0 is a starts-with test: the noise pattern gets the ramp, while
        // "mandelbrot with noise" does not.
        const Input in = rowLuma(original, original.what.rfind("noise", 0) == 0);
        SCOPED_TRACE(in.what);
        EngineRun run(in);
        const auto lows = run.plane("HMLBalanceWeightedLowPass", low, high);
        const auto mids = run.plane("HMLBalanceWeightedMidPass", low, high);
        const auto highs = run.plane("HMLBalanceWeightedHighPass", low, high);
        run.frame();
        // Both edges belong to the mids: lows cover 0 to 36, mids 37 to 213, highs 214 to 255. The
        // half code keeps floor() from dropping to the code below through rounding: 36.5 / 255 x
        // 255 floors to 36 even if slightly off.
        const struct {
            const char* what;
            const KTProcessingEngineOutput& ours;
            QString thresholds;
        } bands[] = {{"lows", *lows, band(0, (low - 1 + 0.5) / 255)},
                     {"mids", *mids, band((low + 0.5) / 255, (high + 0.5) / 255)},
                     {"highs", *highs, band((high + 1 + 0.5) / 255, 1)}};
        for (const auto& b : bands) {
            const auto theirs = firstPlane(dir, in, vectorscopeFilter(256, b.thresholds), 256 * 256, false);
            ASSERT_FALSE(theirs.empty());
            EXPECT_EQ(planeMismatches(b.ours, theirs, 256, b.what), 0);
        }
    }
}

TEST(LumaHistogramAgainstFFmpeg, CountsMatchWaveformColumnSumsAndHistogramBars)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& in : inputs(dir)) {
        SCOPED_TRACE(in.what);
        EngineRun run(in);
        const uint32_t b = run.levels();
        const auto output = run.histogram();
        run.frame();
        std::vector<uint32_t> ours(b, 0);
        const auto* partial = reinterpret_cast<const uint32_t*>(output->ptr1());
        // Folds the four slices into one histogram: with 256 levels, partial[600] belongs to bin
        // 88 of the third slice.
        for (uint32_t i = 0; i < 4 * b; ++i)
            ours[i % b] += partial[i];

        const QString waveform = QString("waveform=mode=column:intensity=%1:mirror=0:components=1:display=overlay:"
                                         "filter=lowpass:graticule=none:envelope=none")
                                     .arg(1.0 / double(b - 1), 0, 'g', 17);
        const auto trace = firstPlane(dir, in, waveform, size_t(in.width) * b, b > 256);
        ASSERT_FALSE(trace.empty());
        // With mirror=0, row i of the trace holds code i, so adding across a row counts that code
        // over the whole frame. A column has 240 pixels, so no cell can clip at 255 and lose hits.
        std::vector<uint32_t> sums(b, 0);
        for (uint32_t i = 0; i < b; ++i)
            for (int x = 0; x < in.width; ++x)
                sums[i] += trace[size_t(i) * in.width + size_t(x)];
        EXPECT_EQ(ours, sums);

        // The bar plot read below is 256 columns by 200 rows, so 10-bit inputs stop here.
        if (b != 256)
            continue;
        const auto bars = firstPlane(
            dir, in, "histogram=levels_mode=linear:display_mode=overlay:scale_height=0:components=1", 256 * 200, false);
        ASSERT_FALSE(bars.empty());
        const uint64_t top = *std::max_element(ours.begin(), ours.end());
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t lit = 0;
            for (uint32_t r = 0; r < 200; ++r)
                lit += bars[size_t(r) * 256 + i] != 0;
            // Integer ceiling: the fullest bin lights all 200 rows, and a bin with a single hit
            // still lights one. The frame has pixels, so top is never zero.
            EXPECT_EQ(lit, (ours[i] * 200 + top - 1) / top) << "bin " << i;
        }
    }
}

TEST(RGBHistogramAgainstFFmpeg, ChannelCountsMatchWaveformColumnSumsOfEachPlane)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<Input> rgb;
    for (auto p : {Pattern::Bars, Pattern::RGBSweep, Pattern::Noise}) {
        const auto f = makeFrame(FourCC("BGRA"), p, 320, 240, 21);
        rgb.push_back({patternName(p) + " as BGRA", f.codec, {"-f", "rawvideo", "-pix_fmt", "bgra"}, f.width, f.height,
                       f.rowBytes,
                       QByteArray(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size())),
                       f.colorSpace});
    }
    const QString path = dir.filePath("rendered.raw");
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-pix_fmt", "bgra", "-f",
                           "rawvideo", path}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The stride is 320 pixels x 4 bytes = 1280.
    rgb.push_back({"testsrc2 as BGRA", FourCC("BGRA"), {"-f", "rawvideo", "-pix_fmt", "bgra"}, 320, 240, 1280, f.readAll()});

    // Kernels, planes and outputs are matched by index, so their order must stay the same.
    const char* kernels[3] = {"RGBHistogramRPass", "RGBHistogramGPass", "RGBHistogramBPass"};
    const char* planes[3] = {"r", "g", "b"};
    for (const auto& in : rgb) {
        SCOPED_TRACE(in.what);
        KTProcessingEngine engine(fakeSource());
        engine.setConcurrentThreadCount(3);
        FillingOwner owner;
        std::shared_ptr<KTProcessingEngineOutput> outputs[3];
        for (int c = 0; c < 3; ++c) {
            auto& o = outputs[c];
            o = std::make_shared<KTProcessingEngineOutput>();
            o->setDelegate(&owner);
            // Each of the three slices takes 512 counters, although only the first 256 are
            // compared. Width, buffer size and the modulo in the summing loop all rely on this
            // stride.
            o->setWidth(3 * 512);
            o->setHeight(1);
            o->setFormat(KTProcessingEngineOutput::FormatUnsigned32);
            o->setProperty(OVOutputBufferBitDepthPerPixelProp, 256);
            o->setProperty(SKO::ScratchSlicesProp, 3);
            o->setProperty(kFill, 0);
            o->generateInternalBuffersOfSize(3 * 512 * 4);
            engine.addKernelNamed(kernels[c], o);
        }
        KTMFVideoDescription d;
        d.setCodec(in.codec);
        d.setWidth(in.width);
        d.setHeight(in.height);
        d.setRowBytes(uint32_t(in.rowBytes));
        d.setColorSpace(in.colorSpace);
        engine.runOneFrame(reinterpret_cast<const uint8_t*>(in.bytes.constData()), size_t(in.bytes.size()), d);
        for (int c = 0; c < 3; ++c) {
            std::vector<uint32_t> ours(256, 0);
            const auto* partial = reinterpret_cast<const uint32_t*>(outputs[c]->ptr1());
            // Skips the upper half of each slice: index 600 adds to bin 88 from the second slice,
            // index 300 is ignored.
            for (uint32_t i = 0; i < 3 * 512; ++i)
                if (i % 512 < 256)
                    ours[i % 512] += partial[i];
            // extractplanes turns the channel into a gray frame, so the luma waveform method works
            // for R, G and B alike.
            const QString filter = QString("extractplanes=%1,waveform=mode=column:intensity=%2:mirror=0:components=1:"
                                           "display=overlay:filter=lowpass:graticule=none:envelope=none")
                                       .arg(planes[c])
                                       .arg(1.0 / 255, 0, 'g', 17);
            const auto trace = firstPlane(dir, in, filter, size_t(in.width) * 256, false);
            ASSERT_FALSE(trace.empty());
            std::vector<uint32_t> sums(256, 0);
            for (uint32_t i = 0; i < 256; ++i)
                for (int x = 0; x < in.width; ++x)
                    sums[i] += trace[size_t(i) * in.width + size_t(x)];
            EXPECT_EQ(ours, sums) << planes[c];
        }
        // Removes the kernels while owner, their delegate, is still alive; as the later local it
        // is destroyed before the engine.
        engine.deleteKernelsWithDelegate(&owner);
    }
}
