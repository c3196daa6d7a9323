// Feeds arbitrary text to the composition port-line parser and types the ports it finds.
#include "palettes/CompositionPorts.h"
#include "platform/gl/GLHeaders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No byte is set aside as a selector, so empty input simply becomes empty text.
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    const QMap<QString, CompositionPortLine> lines = CompositionPorts::parsePortLines(source);
    std::vector<CompositionUniform> uniforms;
    const uint32_t types[] = {GL_FLOAT, GL_INT, GL_BOOL, GL_FLOAT_VEC3, GL_SAMPLER_2D_RECT, GL_FLOAT_VEC4};
    int i = 0;
    // Types are dealt out in the map's key order and repeat after six, so the seventh name gets
    // GL_FLOAT again. Each uniform's name is also a key of the parsed lines.
    for (auto it = lines.begin(); it != lines.end(); ++it, ++i)
        uniforms.push_back({it.key(), types[i % 6]});
    for (const CompositionPort& port : CompositionPorts::portsFor(uniforms, lines))
        (void)CompositionPorts::sidebarKindFor(port);
    return 0;
}
