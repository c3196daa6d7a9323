/*
 * Makes the input of the scope tests and, from the same bytes, the pixels the reference model
 * works on, so that engine and model can be compared on one picture. makeFrame fills a buffer in
 * the wanted codec and decodes it at once; the frame's description then tells the engine how to
 * read that buffer. The remaining helpers choose engine settings per format, pre-fill outputs
 * before a run and supply a source identity.
 */
#include "ScopeTestFrames.h"

#include "engine/KernelLocator.h"
#include "foundation/FourCC.h"
#include "sources/TestPatternFrameBuilder.h"

#include <algorithm>
#include <random>

namespace scopetest {

std::string patternName(Pattern p)
{
    switch (p) {
    case Pattern::Bars: return "bars";
    case Pattern::RGBSweep: return "rgb sweep";
    case Pattern::LumaSweep: return "luma sweep";
    case Pattern::Flat: return "flat";
    case Pattern::Noise: return "noise";
    }
    return "?";
}

// The position in this list is the index engineRunsOfFormat takes, so reordering it changes which
// runs a format gets.
const std::vector<uint32_t>& allCodecs()
{
    static const std::vector<uint32_t> codecs = {FourCC("2vuy"), FourCC("yuvs"), FourCC("v210"),
                                                 FourCC("v408"), FourCC("BGRA"), FourCC("ARGB"),
                                                 FourCC("RGBA"), FourCC("r210"), FourCC("R10k")};
    return codecs;
}

std::array<SliceStepRun, 2> engineRunsOfFormat(size_t formatIndex)
{
    // Run k of 16 takes slices[k mod 4] and steps[(k / 4 + k) mod 4]: k = 0..15 meets every pair
    // once. Format i runs k = i and k = 15 - i, which together reach 0..15 over nine formats.
    static constexpr uint32_t slices[] = {1, 2, 4, 7}, steps[] = {1, 2, 4, 8};
    // For example k = 6 gives slices[2] = 4 and steps[(1 + 6) mod 4 = 3] = 8.
    auto run = [](size_t k) { return SliceStepRun{slices[k % 4], steps[(k / 4 + k) % 4]}; };
    // The modulo also keeps 15 - k from wrapping below zero, as size_t is unsigned.
    const size_t k = formatIndex % 16;
    return {run(k), run(15 - k)};
}

TestFrame makeFrame(uint32_t codec, Pattern pattern, int width, int height, uint32_t seed)
{
    TestFrame f;
    f.codec = codec;
    f.width = width;
    f.height = height;
    // The pattern builder gives an odd-width 4:2:2 row no room for its last, half-used pair.
    f.rowBytes = std::max<size_t>(TestPatternFrameBuilder::rowBytesForPixelFormat(codec, uint32_t(width)),
                                  reference::minimumRowBytes(codec, width));
    f.colorSpace = TestPatternFrameBuilder::colorSpaceTagForHeight(uint32_t(height));
    // Starting from zeros gives row padding a defined value where a pattern does not write it.
    f.bytes.assign(f.rowBytes * size_t(height), 0);
    auto* b = f.bytes.data();
    switch (pattern) {
    case Pattern::Bars: TestPatternFrameBuilder::buildColorBars(b, height, width, f.rowBytes, codec); break;
    case Pattern::RGBSweep: TestPatternFrameBuilder::buildRGBSweep(b, height, width, f.rowBytes, codec); break;
    case Pattern::LumaSweep: TestPatternFrameBuilder::buildLumaSweep(b, height, width, f.rowBytes, codec); break;
    case Pattern::Flat: {
        // One row of noise repeated: every column is flat, every column differs.
        std::mt19937 random(seed);
        for (size_t i = 0; i < f.rowBytes; ++i)
            b[i] = uint8_t(random());
        for (int y = 1; y < height; ++y)
            std::copy(b, b + f.rowBytes, b + size_t(y) * f.rowBytes);
        break;
    }
    case Pattern::Noise: {
        // The same seed gives the same bytes on each platform, since the sequence of mt19937 is
        // fixed by the standard.
        std::mt19937 random(seed);
        for (auto& byte : f.bytes)
            byte = uint8_t(random());
        break;
    }
    }
    f.decoded.width = width;
    f.decoded.height = height;
    // The expected pixels come from the packed bytes and not from the pattern's intent, so noise
    // and rounding in the builder need no special handling. Change the bytes later and this must
    // be decoded again.
    f.decoded.pixels = reference::decode(codec, b, width, height, f.rowBytes, f.colorSpace);
    return f;
}

KTMFVideoDescription::Ptr TestFrame::description() const
{
    auto d = std::make_shared<KTMFVideoDescription>();
    d->setCodec(codec);
    d->setWidth(width);
    d->setHeight(height);
    d->setRowBytes(uint32_t(rowBytes));
    d->setColorSpace(colorSpace);
    return d;
}

uint32_t TestFrame::levels() const
{
    // The 10-bit codecs have 1024 levels, v210 for one; the others count as 256, as 2vuy does.
    return reference::bitsForCodec(codec) == 10 ? 1024 : 256;
}

void FillingOwner::preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                                    const KTMFVideoDescription&)
{
    const auto props = output.properties();
    const auto fill = props.find(OV_FOURCC('f', 'i', 'l', 'l'));
    if (fill == props.end())
        return;
    // The count is in 32-bit words and is capped by the buffer: a 64 x 256 output needs 16384
    // words, or 65536 bytes, and a shorter buffer is filled only as far as it goes.
    const uint32_t n = std::min<uint32_t>(output.width() * output.height(), ptrLength / 4);
    auto* words = reinterpret_cast<uint32_t*>(ptr);
    std::fill(words, words + n, uint32_t(fill->second));
}

VideoSource* fakeSource()
{
    // The address of a static is non-null and stays the same for the whole run, which is all an
    // identity needs.
    static char source;
    return reinterpret_cast<VideoSource*>(&source);
}

} // namespace scopetest
