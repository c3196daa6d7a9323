#pragma once
// A GLSL program built at its first use from a fragment source (and, rarely, a vertex source) with
// "#define" lines in front, and the uniform values to apply each time it is enabled.
//
// Values may be set from any thread at any time; they are applied whole at the next enable on a
// drawing thread. The program is built in the shader's own context (the base context, or a
// framebuffer context), and being shared, can be enabled in any context of the share group.
// Sources and defines must be set before the first enable. A program is never deleted: when its
// shader goes (or builds anew) it is parked for the next shader of the same text (GLProgramPool.h).
// Shader sources carry no "#version" line: the defines come first, and GLSL wants "#version" on
// the first line.

#include "platform/gl/GLProgramPool.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class GLContext;

// One uniform value waiting to be applied.
struct OpenGLUniform {
    enum Type : int32_t { Float1 = 1, Int1 = 2, Float3 = 3 };
    QByteArray uniformName;
    int32_t uniformType = Float1;
    std::array<float, 3> floatValues{};
    int32_t intValue = 0;
    // The program's location for the name, looked up at the first enable (-2: not yet).
    int32_t location = -2;
};

class OpenGLShader {
public:
    // Build results of loadFragmentShader: 0 built, 1 the fragment shader did not compile, 2 the
    // vertex shader did not compile or the program did not link; anything else is a GL error code.
    static constexpr uint32_t kBuilt = 0;
    static constexpr uint32_t kFragmentFailed = 1;
    static constexpr uint32_t kVertexOrLinkFailed = 2;

    explicit OpenGLShader(GLContext* context);
    ~OpenGLShader();
    OpenGLShader(const OpenGLShader&) = delete;
    OpenGLShader& operator=(const OpenGLShader&) = delete;

    void setFragmentShader(const QString& source) { fragmentShader_ = source; }
    QString fragmentShader() const { return fragmentShader_; }
    // A null string means no vertex shader.
    void setVertexShader(const QString& source) { vertexShader_ = source; }
    QString vertexShader() const { return vertexShader_; }

    void addShaderDefine(const QString& line) { shaderPreambleItems_.append(line); }
    QStringList shaderPreambleItems() const { return shaderPreambleItems_; }
    // The text compiled for a fragment source: the preamble lines and the source joined by single
    // newlines, none after the last.
    QByteArray composedFragmentSource(const QString& fragment) const;

    void setUniform1f(const QString& name, float value);
    void setUniform1i(const QString& name, int32_t value);
    void setUniform3f(const QString& name, float v1, float v2, float v3);
    void setUniform3f(const QString& name, const QColor& rgb);
    // The same for a Latin-1 name (a string literal): a name set before only has its value
    // replaced, so per-frame updates allocate nothing.
    void setUniform1f(const char* name, float value);
    void setUniform1i(const char* name, int32_t value);
    void setUniform3f(const char* name, float v1, float v2, float v3);
    void setUniform3f(const char* name, const QColor& rgb);
    // The value waiting under a name, for inspection.
    bool uniformNamed(const QString& name, OpenGLUniform* out) const;

    // Builds the program now in the shader's context. Null strings mean no such shader.
    uint32_t loadFragmentShader(const QString& fragment, const QString& vertex);
    // Builds if needed, makes the program current in `context` (which the caller holds locked) and
    // applies every uniform set so far. 0 on success, 1 when the build failed.
    uint32_t enableShaderOnCGLContext(GLContext* context);
    // Makes no program current in `context`. Always 0.
    uint32_t disableShaderOnCGLContext(GLContext* context);
    void bindAttribLocation(const QString& name, int32_t index);

    GLContext* cglContext() const { return context_; }
    void setCglContext(GLContext* context) { context_ = context; }
    bool programInUse() const { return programInUse_; }
    uint32_t programObject() const { return program_.load(); }

private:
    // The pool's key for a program built from these sources.
    QByteArray programKey(const QString& fragment, const QString& vertex) const;
    uint32_t buildLocked(const QString& fragment, const QString& vertex);
    void storeUniform(const OpenGLUniform& value);
    // Replaces the value under `name` in place, or adds an entry (allocating) the first time.
    void storeUniform(const char* name, int32_t type, const std::array<float, 3>& floats, int32_t intValue);

    GLContext* context_;
    std::atomic<uint32_t> program_{0};
    // Written with program_ by the building thread before program_ is published.
    QByteArray programSource_;
    GLUniformSnapshot initialUniforms_;
    // Set when program_ came from the pool: the next enable puts its uniforms back to their
    // values at link time.
    std::atomic<bool> uniformsNeedReset_{false};
    std::atomic<bool> programInUse_{false};
    QStringList shaderPreambleItems_;
    QString fragmentShader_;
    QString vertexShader_;
    mutable std::mutex uniformMutex_;
    // Transparent comparison: a `const char*` name finds its entry without making a QByteArray.
    std::map<QByteArray, OpenGLUniform, std::less<>> uniformChangesCache_;
};
