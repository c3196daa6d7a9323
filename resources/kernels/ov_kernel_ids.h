/* Property ids shared by the kernel bitcode (C) and the engine (C++).
 *
 * Ids 1 to 13 and the four-character ids belong to one kernel output and are read with
 * OVGetKernelProperty; ids 14 to 33 belong to the engine and are read with OVGetProperty. Every read
 * is folded into the compiled program as a constant, so a change only takes effect after a
 * recompile. Values are 64-bit because ids 11, 21 to 23, 27 to 29 and 32 carry addresses. */
#ifndef OV_KERNEL_IDS_H
#define OV_KERNEL_IDS_H

enum OVKernelPropertyId {
    OVInvalidKernelProp = 0,
    OVOutputBufferWidthProp = 1,
    OVOutputBufferHeightProp = 2,
    OVOutputBufferBytesPerPixelProp = 3,
    OVOutputBufferRowBytesProp = 4,
    OVOutputBufferTrasformAProp = 5,
    OVOutputBufferTrasformBProp = 6,
    OVOutputBufferTrasformCProp = 7,
    OVOutputBufferTrasformDProp = 8,
    OVOutputBufferTrasformTxProp = 9,
    OVOutputBufferTrasformTyProp = 10,
    OVOutputBufferAddressProp = 11,
    OVOutputBufferSubsamplingProp = 12,
    OVOutputBufferBitDepthPerPixelProp = 13,

    OVVectorLaneWidth = 14,
    OVInputWidthProp = 15,
    OVInputHeightProp = 16,
    OVInputRowBytesProp = 17,
    OVInputValueRangeProp = 18,
    OVInputColorSpaceProp = 19,
    OVSliceCountProp = 20,
    OVMagnitudeTableProp = 21,
    OVScaledMagnitudeTableProp = 22,
    OVHueAngleTableProp = 23,
    OVInputChromaPairsProp = 24, /* 1: both pixels of every pair (x even, x + 1) carry the same Cb, Cr */
    OV1DLUTEnabledProp = 25,
    OV1DLUTDepthProp = 26,
    OV1DLUTRedProp = 27,
    OV1DLUTGreenProp = 28,
    OV1DLUTBlueProp = 29,
    OV3DLUTEnabledProp = 30,
    OV3DLUTDepthProp = 31,
    OV3DLUTAddressProp = 32,
    OVEngineKindProp = 33 /* the engine the program runs on: OVEngineAlert or OVEngineProcessing */
};

/* Four-character ids are the big-endian value of their characters: OV_FOURCC('t','r','a','n'). */
#define OV_FOURCC(a, b, c, d) \
    ((int)(((unsigned)(a) << 24) | ((unsigned)(b) << 16) | ((unsigned)(c) << 8) | (unsigned)(d)))

#define OVTransformProp OV_FOURCC('t', 'r', 'a', 'n')
#define OVLumaMaxProp OV_FOURCC('l', 'm', 'a', 'x')
#define OVLumaMinProp OV_FOURCC('l', 'm', 'i', 'n')
#define OVChromaMaxProp OV_FOURCC('c', 'm', 'a', 'x')
#define OVXSelectProp OV_FOURCC('x', 's', 'e', 'l')
#define OVYSelectProp OV_FOURCC('y', 's', 'e', 'l')
#define OVLowThresholdProp OV_FOURCC('l', 'o', 'w', '_')
#define OVHighThresholdProp OV_FOURCC('h', 'i', 'g', 'h')

/* Outputs whose kernels compute the same visible result (the waveform's luma trace and the YCbCr
 * parade's) carry the same non-zero key 'same', set by their owners. The engine gives every such
 * output after the first of its key and shape (width, height, element size and row bytes, id 4) in
 * a program the first one's buffer address as
 * 'sfrm' (0 to the first and to outputs without a key): that kernel may copy the result instead of
 * computing it again, its hooks running after the first one's in each call. */
#define OVSameResultKeyProp OV_FOURCC('s', 'a', 'm', 'e')
#define OVSameResultSourceProp OV_FOURCC('s', 'f', 'r', 'm')

/* Engine kinds (id 33): the alert engine runs only the alert monitors' counting kernels, the
 * processing engine the scopes. */
#define OVEngineAlert 1
#define OVEngineProcessing 2

/* Input colour space values (id 19). */
#define OVColorSpace601 1
#define OVColorSpace709 2

#endif
