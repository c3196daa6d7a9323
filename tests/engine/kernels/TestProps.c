/* Writes property reads into its output (64-bit words) once per frame. */
#include "ov_kernel.h"

/* Each value has a fixed slot, so inserting a read in the middle shifts the later ones. The
   eighteen 64-bit words need an output buffer of at least 144 bytes. */
void KernelStart(void *runner)
{
    (void)runner;
    uint64_t *out = OV_KPROP_PTR(uint64_t, OVOutputBufferAddressProp);
    out[0] = OVGetProperty(OVSliceCountProp);
    /* Reads back the property that out was made from; a 64-bit slot keeps the whole address, where
       a 32-bit one could cut it. */
    out[1] = OVGetKernelProperty(OVOutputBufferAddressProp);
    out[2] = OVGetKernelProperty(77);
    out[3] = OVGetKernelProperty(OVTransformProp);
    out[4] = OVGetProperty(OVInputWidthProp);
    out[5] = OVGetKernelProperty(OVOutputBufferTrasformAProp);
    out[6] = OVGetProperty(OVMagnitudeTableProp);
    out[7] = OVGetKernelProperty(OVOutputBufferSubsamplingProp);
    out[8] = OVGetProperty(OVVectorLaneWidth);
    out[9] = OVGetProperty(OVInputValueRangeProp);
    out[10] = OVGetProperty(OVInputColorSpaceProp);
    out[11] = OVGetProperty(OVInputRowBytesProp);
    out[12] = OVGetProperty(OVInputHeightProp);
    out[13] = OVGetProperty(OV1DLUTEnabledProp);
    out[14] = OVGetProperty(OV3DLUTEnabledProp);
    out[15] = OVGetKernelProperty(OVOutputBufferBytesPerPixelProp);
    out[16] = OVGetProperty(OVInputChromaPairsProp);
    out[17] = OVGetProperty(OVEngineKindProp);
}
