#pragma once
// Linked GLSL programs kept for reuse instead of deleted while their share group lives.
//
// Mesa's llvmpipe (the driver of every virtual or headless machine) deletes the compiled variants
// of a program for every context of the share group from whichever context deletes the program,
// while another context, drawing on another thread, can still have one of them bound in the
// driver: its next draw then runs with no fragment shader and crashes inside the driver. So a
// program, once linked, is never deleted while the application runs. When its shader goes it waits
// here, keyed by its source text, for the next shader built from the same text: loading a layout a
// thousand times holds no more programs than the most it ever showed at once.
#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// One uniform's value words, as read back from a program.
struct GLUniformValue {
    int32_t location = -1;
    uint32_t type = 0; // GL_FLOAT_VEC3, GL_SAMPLER_2D, ...
    std::array<uint32_t, 16> words{};
};
using GLUniformSnapshot = std::vector<GLUniformValue>;

// Reads every active uniform of a linked program (array elements one by one). A context of the
// program's share group is current on the calling thread.
GLUniformSnapshot captureUniforms(uint32_t program);
// Writes the values back into the program current in the calling thread's context.
void restoreUniforms(const GLUniformSnapshot& values);

class GLProgramPool {
public:
    struct Program {
        uint32_t name = 0;
        // What its uniforms held right after linking: a reused program starts from these, not
        // from whatever its last shader set.
        GLUniformSnapshot initialUniforms;
    };

    // Any thread.
    void park(const QByteArray& source, Program program);
    // A parked program linked from exactly `source`, taken out of the pool; name 0 when none.
    Program take(const QByteArray& source);
    std::size_t parkedCount() const;

private:
    mutable std::mutex mutex_;
    std::map<QByteArray, std::vector<Program>> parked_;
};
