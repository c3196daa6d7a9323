#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled memory for large buffers that are touched all over: picture buffers and the scopes'
// count scratch. A block of a huge page or more starts on a huge-page boundary, fills whole huge
// pages and is advised to the kernel as huge-page memory, so a fresh 1080p picture takes a few page
// faults instead of over a thousand, and counting at random into megabytes of scratch does not miss
// the TLB on nearly every count. The price is the rest of the last huge page. Smaller blocks are
// cache-line aligned.

// Returns nullptr when the memory cannot be had.
uint8_t* allocateHugePageBlock(size_t size);

// Frees a block of allocateHugePageBlock; `size` is the size it was asked for.
void freeHugePageBlock(uint8_t* data, size_t size);
