#pragma once
// Finds kernel bitcode ("<name>.bc") and names the main module of a pixel format.
//
// Search order: the folders added with addSearchDirectory (newest first), the folder in the
// ORVANE_KERNEL_DIR environment variable, <application dir>/../share/orvane/kernels, and last the
// kernel folder of the build tree this library was built in.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace KernelLocator {

// "Main2vuy" for '2vuy' and so on; nothing for a pixel format without a main module.
std::optional<QString> mainModuleForCodec(uint32_t codec);

// The fewest bytes a row of `width` pixels of this pixel format occupies (0 for a format without a
// main module): 4:2:2 formats in whole pairs, 'v210' in whole groups of six pixels.
size_t minimumRowBytes(uint32_t codec, int width);

// The full path of "<name>.bc" in the first search folder that holds it, else the path it would
// have in the first search folder (so the runner's "err opening bitcode file" names a real place).
QString pathForKernel(const QString& name);

// Tests and tools add folders of their own kernels.
void addSearchDirectory(const QString& directory);

QStringList searchDirectories();

} // namespace KernelLocator
