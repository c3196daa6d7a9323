#pragma once
// What the headers of one coded MPEG-2 video frame say (ISO/IEC 13818-2): whether a group of
// pictures starts here, the picture coding type, the sequence header's size and frame-rate code,
// and the progressive and repeat-first-field flags of the sequence and picture coding extensions.
//
// Only the headers are read: the scan ends at the first slice start code after the picture
// header, since everything it looks for precedes a picture's slices (and slice data cannot
// contain a start code). Every read stays inside the given bytes.

#include <cstddef>
#include <cstdint>

namespace mpegts {

struct MpegVideoScan {
    enum PictureType : int { NoPicture = 0, PictureTooShort = -1, I = 1, P = 2, B = 3 };

    bool hasGroupStart = false;
    int pictureType = NoPicture; // NoPicture, PictureTooShort or picture_coding_type 1-7
    bool hasSequenceHeader = false;
    uint16_t horizontalSize = 0;
    uint16_t verticalSize = 0;
    uint8_t frameRateCode = 0;
    bool hasSequenceExtension = false;
    bool progressiveSequence = false;
    bool hasPictureCodingExtension = false;
    bool repeatFirstField = false;
    bool progressiveFrame = false;

    static MpegVideoScan scan(const uint8_t* bytes, size_t length);
};

// Position of the next 00 00 01 prefix at or after `from`, or `length` when there is none.
size_t findStartCode(const uint8_t* bytes, size_t length, size_t from);

} // namespace mpegts
