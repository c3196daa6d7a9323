#pragma once
// The three process-wide chroma tables kernels read through ids 21 to 23: 256 x 256 int32 each,
// entry [i * 256 + j] describing the chroma point x = j - 128, y = i - 128.

#include <cstdint>

class ChromaTables {
public:
    static constexpr int Side = 256;
    static constexpr int Entries = Side * Side;

    // Built on first use, never changed afterwards, never freed.
    static const ChromaTables& shared();

    const int32_t* magnitude() const { return mMagnitude; }             // sqrt(x^2 + y^2)
    const int32_t* scaledMagnitude() const { return mScaledMagnitude; } // sqrt((1.21x)^2 + (0.895y)^2)
    const int32_t* hueAngle() const { return mHueAngle; }               // degrees 0 to 360

    static int index(int x, int y) { return (y + 128) * Side + (x + 128); }

private:
    ChromaTables();
    int32_t mMagnitude[Entries];
    int32_t mScaledMagnitude[Entries];
    int32_t mHueAngle[Entries];
};
