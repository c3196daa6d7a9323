/*
 * Keeps linked programs for reuse by source text, and copies a program's uniform values out and
 * back in. Capturing walks the active uniforms and stores one entry per array element, with its
 * location, type and raw words; restoring replays those entries through the setter that fits the
 * type. Both directions depend on the same type classification, so they must agree on it. The pool
 * itself makes no GL calls: it is a map from source to a stack of idle programs, guarded by one
 * mutex.
 */
#include "platform/gl/GLProgramPool.h"

#include "platform/gl/GLHeaders.h"

#include <cstring>

namespace {

enum class Kind { Float, Int, Unsigned, Matrix, Unsupported };

// How one element of a uniform is read and written. The component count selects the setter for
// vectors; matrices are told apart by their GL type instead, since 2x3 and 3x2 both hold 6 floats.
struct TypeShape {
    Kind kind;
    int components;
};

TypeShape shapeOf(GLenum type)
{
    switch (type) {
    case GL_FLOAT: return {Kind::Float, 1};
    case GL_FLOAT_VEC2: return {Kind::Float, 2};
    case GL_FLOAT_VEC3: return {Kind::Float, 3};
    case GL_FLOAT_VEC4: return {Kind::Float, 4};
    case GL_FLOAT_MAT2: return {Kind::Matrix, 4};
    case GL_FLOAT_MAT3: return {Kind::Matrix, 9};
    case GL_FLOAT_MAT4: return {Kind::Matrix, 16};
    case GL_FLOAT_MAT2x3: case GL_FLOAT_MAT3x2: return {Kind::Matrix, 6};
    case GL_FLOAT_MAT2x4: case GL_FLOAT_MAT4x2: return {Kind::Matrix, 8};
    case GL_FLOAT_MAT3x4: case GL_FLOAT_MAT4x3: return {Kind::Matrix, 12};
    case GL_INT: case GL_BOOL: return {Kind::Int, 1};
    case GL_INT_VEC2: case GL_BOOL_VEC2: return {Kind::Int, 2};
    case GL_INT_VEC3: case GL_BOOL_VEC3: return {Kind::Int, 3};
    case GL_INT_VEC4: case GL_BOOL_VEC4: return {Kind::Int, 4};
    case GL_UNSIGNED_INT: return {Kind::Unsigned, 1};
    case GL_UNSIGNED_INT_VEC2: return {Kind::Unsigned, 2};
    case GL_UNSIGNED_INT_VEC3: return {Kind::Unsigned, 3};
    case GL_UNSIGNED_INT_VEC4: return {Kind::Unsigned, 4};
    case GL_DOUBLE: case GL_DOUBLE_VEC2: case GL_DOUBLE_VEC3: case GL_DOUBLE_VEC4: return {Kind::Unsupported, 0};
    default:
        // Samplers and images: one texture or image unit each.
        return {Kind::Int, 1};
    }
}

// Sets a vector uniform of 1 to 4 components through the setter for its width.
template <typename T>
void setVector(GLint location, int components, const T* values,
               const std::array<void (*)(GLint, GLsizei, const T*), 4>& setters)
{
    // The width must be 1 to 4: a vec3 takes index 2, the three-component setter. The count is 1
    // because array elements are stored as separate entries.
    setters[std::size_t(components - 1)](location, 1, values);
}

void restoreMatrix(const GLUniformValue& value)
{
    // Sized for the largest matrix, so the value's words must span at least 16. A smaller matrix
    // uses just the leading ones, 4 for a mat2.
    GLfloat m[16];
    std::memcpy(m, value.words.data(), sizeof m);
    const GLint at = value.location;
    switch (value.type) {
    // No transpose: glGetUniformfv returned the values in column order, the order these setters
    // expect.
    case GL_FLOAT_MAT2: glUniformMatrix2fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT3: glUniformMatrix3fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT4: glUniformMatrix4fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT2x3: glUniformMatrix2x3fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT3x2: glUniformMatrix3x2fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT2x4: glUniformMatrix2x4fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT4x2: glUniformMatrix4x2fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT3x4: glUniformMatrix3x4fv(at, 1, GL_FALSE, m); break;
    case GL_FLOAT_MAT4x3: glUniformMatrix4x3fv(at, 1, GL_FALSE, m); break;
    default: break;
    }
}

} // namespace

// The program is passed by name and need not be the one in use, but a context that knows it must
// be current. The locations stored are valid for this program as now linked.
GLUniformSnapshot captureUniforms(uint32_t program)
{
    GLUniformSnapshot values;
    GLint count = 0;
    GLint longestName = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longestName);
    std::vector<char> name(std::size_t(longestName) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
        const TypeShape shape = shapeOf(type);
        if (shape.kind == Kind::Unsupported)
            continue;
        QByteArray base(name.data(), length);
        // GL reports an array once, under its first element. "w[0]" with size 3 becomes "w" here
        // and then "w[0]", "w[1]" and "w[2]" below, each with a location of its own.
        if (base.endsWith("[0]"))
            base.chop(3);
        for (GLint element = 0; element < size; ++element) {
            const QByteArray elementName = size > 1 ? base + '[' + QByteArray::number(element) + ']' : base;
            GLUniformValue value;
            value.location = glGetUniformLocation(program, elementName.constData());
            value.type = type;
            // Built-in gl_ uniforms of the compatibility profile have no location either, and are
            // left out in the same way.
            if (value.location < 0)
                continue; // in a uniform block
            // Read with the getter of the uniform's own kind, so the words keep its exact bits and
            // no conversion happens on the way back. Booleans travel as integers.
            switch (shape.kind) {
            case Kind::Float:
            case Kind::Matrix:
                glGetUniformfv(program, value.location, reinterpret_cast<GLfloat*>(value.words.data()));
                break;
            case Kind::Int:
                glGetUniformiv(program, value.location, reinterpret_cast<GLint*>(value.words.data()));
                break;
            case Kind::Unsigned:
                glGetUniformuiv(program, value.location, value.words.data());
                break;
            case Kind::Unsupported:
                break;
            }
            values.push_back(value);
        }
    }
    return values;
}

// The glUniform calls write to the program in use, so the caller must first make current the
// program the snapshot was taken from.
void restoreUniforms(const GLUniformSnapshot& values)
{
    for (const GLUniformValue& value : values) {
        const TypeShape shape = shapeOf(value.type);
        const GLint at = value.location;
        const auto* f = reinterpret_cast<const GLfloat*>(value.words.data());
        const auto* i = reinterpret_cast<const GLint*>(value.words.data());
        const GLuint* u = value.words.data();
        switch (shape.kind) {
        case Kind::Float:
            setVector<GLfloat>(at, shape.components, f, {glUniform1fv, glUniform2fv, glUniform3fv, glUniform4fv});
            break;
        case Kind::Int:
            setVector<GLint>(at, shape.components, i, {glUniform1iv, glUniform2iv, glUniform3iv, glUniform4iv});
            break;
        case Kind::Unsigned:
            setVector<GLuint>(at, shape.components, u, {glUniform1uiv, glUniform2uiv, glUniform3uiv, glUniform4uiv});
            break;
        case Kind::Matrix:
            restoreMatrix(value);
            break;
        case Kind::Unsupported:
            break;
        }
    }
}

void GLProgramPool::park(const QByteArray& source, Program program)
{
    if (program.name == 0)
        return;
    std::lock_guard guard(mutex_);
    // Several programs may be parked under the same source; they stack up instead of replacing one
    // another.
    parked_[source].push_back(std::move(program));
}

// Removes the program under the lock, so two threads asking for the same source cannot receive the
// same one. The most recently parked goes first, and a default Program is the answer when none is
// waiting.
GLProgramPool::Program GLProgramPool::take(const QByteArray& source)
{
    std::lock_guard guard(mutex_);
    auto it = parked_.find(source);
    if (it == parked_.end() || it->second.empty())
        return {};
    Program program = std::move(it->second.back());
    // The source's entry stays in the map when its last program leaves, which is why the lookup
    // above also tests for an empty list.
    it->second.pop_back();
    return program;
}

// Counts programs, not sources: two under one source and one under another give 3.
std::size_t GLProgramPool::parkedCount() const
{
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const auto& [source, programs] : parked_)
        count += programs.size();
    return count;
}
