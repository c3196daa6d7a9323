/*
 * Tells which property ids hold pointers, which the folding step checks before it narrows a value,
 * and turns ids into readable text.
 */
#include "engine/KernelProperties.h"

#include <array>

namespace KernelProps {

bool carriesAddress(KernelPropertyId id)
{
    // A new id that holds an address has to be listed here, or reading it through a narrow integer
    // is cut without a log message.
    switch (id) {
    case OVOutputBufferAddressProp:
    case OVMagnitudeTableProp:
    case OVScaledMagnitudeTableProp:
    case OVHueAngleTableProp:
    case OV1DLUTRedProp:
    case OV1DLUTGreenProp:
    case OV1DLUTBlueProp:
    case OV3DLUTAddressProp:
    case OVSameResultSourceProp:
        return true;
    default:
        return false;
    }
}

QString fourCharacters(uint32_t code)
{
    QString text;
    // Takes the highest byte first, so 0x32767579 reads "2vuy".
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char((code >> shift) & 0xff));
    return text;
}

QString displayName(KernelPropertyId id)
{
    // The position in the table is the id, so the order must not change.
    static const std::array<const char*, 15> names = {
        "OVInvalidKernelProp",          "OVOutputBufferWidthProp",      "OVOutputBufferHeightProp",
        "OVOutputBufferBytesPerPixelProp", "OVOutputBufferRowBytesProp", "OVOutputBufferTrasformAProp",
        "OVOutputBufferTrasformBProp",  "OVOutputBufferTrasformCProp",  "OVOutputBufferTrasformDProp",
        "OVOutputBufferTrasformTxProp", "OVOutputBufferTrasformTyProp", "OVOutputBufferAddressProp",
        "OVOutputBufferSubsamplingProp", "OVOutputBufferBitDepthPerPixelProp", "OVVectorLaneWidth"};
    if (id >= 0 && id < int(names.size()))
        return QString::fromLatin1(names[size_t(id)]);
    // For 0x7472616E this gives "Unknown (1953653102 - tran)".
    return QStringLiteral("Unknown (%1 - %2)").arg(id).arg(fourCharacters(uint32_t(id)));
}

} // namespace KernelProps
