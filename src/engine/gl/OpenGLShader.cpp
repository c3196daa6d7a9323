/*
 * Builds a GLSL program on demand and applies the stored uniform values when it is enabled.
 * Setters only write to a map under uniformMutex_; enableShaderOnCGLContext builds the program if
 * there is none, makes it current and sends the map's values to the GL. A build first asks the
 * context's program pool for a program of the same text and compiles only when the pool has none.
 * The program name is stored last, because other threads take a nonzero program_ to mean that the
 * build is complete.
 */
#include "engine/gl/OpenGLShader.h"

#include "foundation/KTLogging.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLHeaders.h"

namespace {

// Reads and clears the pending error.
GLenum takeError()
{
    // Some GLs keep several error flags at once, so the rest are drained too. Otherwise an old
    // error would be blamed on the next call checked.
    GLenum first = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    return first;
}

} // namespace

OpenGLShader::OpenGLShader(GLContext* context) : context_(context) {}

OpenGLShader::~OpenGLShader()
{
    // Never deleted: another context may still have it bound in the driver (see GLProgramPool.h).
    if (context_)
        context_->programPool().park(programSource_, {program_.load(), std::move(initialUniforms_)});
}

// The key covers the preamble lines as well, since they are part of the composed fragment text:
// the same source with other defines is another program.
QByteArray OpenGLShader::programKey(const QString& fragment, const QString& vertex) const
{
    // A null source (no such stage) differs from every text, the empty one included.
    QByteArray key = fragment.isNull() ? QByteArray("\x01") : composedFragmentSource(fragment);
    // The zero byte keeps the two texts apart, so "ab" with "c" and "a" with "bc" give different
    // keys.
    key += '\0';
    key += vertex.isNull() ? QByteArray("\x01") : vertex.toUtf8();
    return key;
}

QByteArray OpenGLShader::composedFragmentSource(const QString& fragment) const
{
    QStringList items = shaderPreambleItems_;
    items.append(fragment);
    return items.join(QLatin1Char('\n')).toUtf8();
}

void OpenGLShader::storeUniform(const OpenGLUniform& value)
{
    std::lock_guard guard(uniformMutex_);
    OpenGLUniform& stored = uniformChangesCache_[value.uniformName];
    // The caller's value carries no looked-up location, so the known one is saved across the
    // assignment. A new entry starts at -2 and is looked up at the next enable.
    const int32_t location = stored.location;
    stored = value;
    stored.location = location;
}

void OpenGLShader::storeUniform(const char* name, int32_t type, const std::array<float, 3>& floats, int32_t intValue)
{
    std::lock_guard guard(uniformMutex_);
    auto it = uniformChangesCache_.find(name);
    if (it == uniformChangesCache_.end()) {
        const QByteArray key(name);
        uniformChangesCache_.emplace(key, OpenGLUniform{key, type, floats, intValue});
        return;
    }
    // The location stays untouched: it depends on the name and the program, not on the value.
    it->second.uniformType = type;
    it->second.floatValues = floats;
    it->second.intValue = intValue;
}

void OpenGLShader::setUniform1f(const char* name, float value)
{
    storeUniform(name, OpenGLUniform::Float1, {value, 0, 0}, 0);
}

void OpenGLShader::setUniform1i(const char* name, int32_t value)
{
    storeUniform(name, OpenGLUniform::Int1, {}, value);
}

void OpenGLShader::setUniform3f(const char* name, float v1, float v2, float v3)
{
    storeUniform(name, OpenGLUniform::Float3, {v1, v2, v3}, 0);
}

void OpenGLShader::setUniform3f(const char* name, const QColor& rgb)
{
    // The components are sent in the range 0 to 1, so a red of 255 becomes 1.0.
    const QColor c = rgb.toRgb();
    setUniform3f(name, float(c.redF()), float(c.greenF()), float(c.blueF()));
}

void OpenGLShader::setUniform1f(const QString& name, float value)
{
    OpenGLUniform uniform{name.toUtf8(), OpenGLUniform::Float1, {value, 0, 0}, 0};
    storeUniform(uniform);
}

void OpenGLShader::setUniform1i(const QString& name, int32_t value)
{
    OpenGLUniform uniform{name.toUtf8(), OpenGLUniform::Int1, {}, value};
    storeUniform(uniform);
}

void OpenGLShader::setUniform3f(const QString& name, float v1, float v2, float v3)
{
    OpenGLUniform uniform{name.toUtf8(), OpenGLUniform::Float3, {v1, v2, v3}, 0};
    storeUniform(uniform);
}

void OpenGLShader::setUniform3f(const QString& name, const QColor& rgb)
{
    const QColor c = rgb.toRgb();
    setUniform3f(name, float(c.redF()), float(c.greenF()), float(c.blueF()));
}

bool OpenGLShader::uniformNamed(const QString& name, OpenGLUniform* out) const
{
    std::lock_guard guard(uniformMutex_);
    auto it = uniformChangesCache_.find(name.toUtf8());
    if (it == uniformChangesCache_.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

uint32_t OpenGLShader::loadFragmentShader(const QString& fragment, const QString& vertex)
{
    GLContextLock lock(context_);
    return buildLocked(fragment, vertex);
}

// The caller holds the lock of context_. The old program is parked, then the pool is tried, then
// the sources are compiled and linked. On failure program_ stays 0, so the next enable tries
// again.
uint32_t OpenGLShader::buildLocked(const QString& fragment, const QString& vertex)
{
    // Errors left by earlier GL calls are logged and cleared here, so that the checks below report
    // only what the build itself caused.
    if (GLenum prior = takeError())
        KTLOG(KTLogging::Routine, "glerror prior %i (%p)", int(prior), static_cast<void*>(context_));
    GLProgramPool& pool = context_->programPool();
    // Taking the name out with an exchange leaves 0 behind at once, so no thread that enables from
    // now on picks up a program that is being given away.
    if (GLuint old = program_.exchange(0))
        pool.park(programSource_, {old, std::move(initialUniforms_)});
    {
        // Locations belong to the program they were looked up in.
        std::lock_guard guard(uniformMutex_);
        for (auto& [name, uniform] : uniformChangesCache_)
            uniform.location = -2;
    }
    const QByteArray source = programKey(fragment, vertex);
    if (GLProgramPool::Program reused = pool.take(source); reused.name) {
        programSource_ = source;
        initialUniforms_ = std::move(reused.initialUniforms);
        // The flag and the snapshot must be in place before program_ is stored, or an enabling
        // thread could use the program with its previous owner's uniform values.
        uniformsNeedReset_.store(true);
        program_.store(reused.name);
        return kBuilt;
    }

    // Returns 0 on success, 1 when the source does not compile, or a GL error code. GL error codes
    // start at 0x0500 (1280), so they cannot be confused with 1 or with the build results.
    auto compile = [](GLenum kind, const QByteArray& text, GLuint* out, const char* createName) -> uint32_t {
        GLuint object = glCreateShader(kind);
        if (GLenum e = takeError()) {
            KTLOG(KTLogging::Routine, "glerror %s %i", createName, int(e));
            return e;
        }
        const char* strings[] = {text.constData()};
        const GLint lengths[] = {GLint(text.size())};
        glShaderSource(object, 1, strings, lengths);
        if (GLenum e = takeError()) {
            KTLOG(KTLogging::Routine, "glerror glShaderSourceARB %i", int(e));
            return e;
        }
        glCompileShader(object);
        if (GLenum e = takeError()) {
            KTLOG(KTLogging::Routine, "glerror glCompileShaderARB %i", int(e));
            return e;
        }
        GLint status = GL_FALSE;
        glGetShaderiv(object, GL_COMPILE_STATUS, &status);
        if (GLenum e = takeError()) {
            KTLOG(KTLogging::Routine, "glerror glGetObjectParameterivARB %i", int(e));
            return e;
        }
        if (!status) {
            glDeleteShader(object);
            *out = 0;
            return 1;
        }
        *out = object;
        return 0;
    };

    GLuint fragmentObject = 0;
    GLuint vertexObject = 0;
    if (!fragment.isNull()) {
        // The helper's 1 is translated by stage: here it means the fragment shader failed, while
        // for the vertex shader below it becomes kVertexOrLinkFailed.
        if (uint32_t r = compile(GL_FRAGMENT_SHADER, composedFragmentSource(fragment), &fragmentObject,
                                 "glCreateShaderObjectARB"))
            return r == 1 ? kFragmentFailed : r;
    }
    if (!vertex.isNull()) {
        if (uint32_t r = compile(GL_VERTEX_SHADER, vertex.toUtf8(), &vertexObject, "glCreateShaderObjectARB")) {
            // The fragment object is not attached to a program yet, so nothing else would free it.
            if (fragmentObject)
                glDeleteShader(fragmentObject);
            return r == 1 ? kVertexOrLinkFailed : r;
        }
    }
    GLuint program = glCreateProgram();
    if (GLenum e = takeError()) {
        KTLOG(KTLogging::Routine, "glerror glCreateProgramObjectARB %i", int(e));
        return e;
    }
    // Attached shader objects live on until the program goes.
    if (fragmentObject) {
        // Deleting after attaching only marks the object: the GL frees it together with the
        // program. Deleting it first would leave nothing to attach.
        glAttachShader(program, fragmentObject);
        glDeleteShader(fragmentObject);
    }
    if (vertexObject) {
        glAttachShader(program, vertexObject);
        glDeleteShader(vertexObject);
    }
    glLinkProgram(program);
    if (GLenum e = takeError()) {
        KTLOG(KTLogging::Routine, "glerror glLinkProgramARB %i", int(e));
        glDeleteProgram(program);
        return e;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (GLenum e = takeError()) {
        KTLOG(KTLogging::Routine, "glerror glGetObjectParameterivARB %i", int(e));
        glDeleteProgram(program);
        return e;
    }
    if (!linked) {
        glDeleteProgram(program);
        return kVertexOrLinkFailed;
    }
    programSource_ = source;
    // The snapshot must be taken straight after linking, before an enable sets a uniform, because
    // a later owner of the program is reset to these values.
    initialUniforms_ = captureUniforms(program);
    uniformsNeedReset_.store(false);
    // Other contexts of the share group see the program once its creation has reached the GL.
    glFlush();
    // Publishing comes last: enableShaderOnCGLContext reads program_ without the context lock and
    // relies on the source, snapshot and flag written above.
    program_.store(program);
    return kBuilt;
}

// First makes sure there is a program, then makes it current, resets leftover uniforms and applies
// the stored ones. Once the program exists, the lock of context_ is no longer taken here.
uint32_t OpenGLShader::enableShaderOnCGLContext(GLContext* context)
{
    if (!program_.load()) {
        uint32_t status = kBuilt;
        {
            // The program is built in the shader's own context, which can differ from the one
            // passed in. The lock ends with this block, before any drawing state is set.
            GLContextLock lock(context_);
            // Another drawing thread may have built it while this one waited for the context.
            if (!program_.load())
                status = buildLocked(fragmentShader_, vertexShader_);
        }
        if (status != kBuilt) {
            KTLOG(KTLogging::Routine, "shader could not be loaded, unenabling %i", int(status));
            return 1;
        }
    }
    (void)context; // current on this thread: the caller holds its lock
    const GLuint program = program_.load();
    // The glUniform calls below act on the current program, so this has to come before them.
    glUseProgram(program);
    programInUse_ = true;
    // A program taken from the pool still holds its last shader's values.
    if (uniformsNeedReset_.load(std::memory_order_relaxed) && uniformsNeedReset_.exchange(false))
        restoreUniforms(initialUniforms_);
    // The stored values go in after the reset above, which would otherwise wipe them. Holding the
    // mutex through the loop keeps a setter from changing a value halfway, for example one part of
    // a Float3.
    std::lock_guard guard(uniformMutex_);
    for (auto& [name, uniform] : uniformChangesCache_) {
        // Found once per program: a rebuild sets every location back to "not yet".
        if (uniform.location == -2)
            uniform.location = glGetUniformLocation(program, name.constData());
        // A name the program does not use gives -1. That differs from -2, so it is not looked up
        // again, and the GL silently ignores a glUniform call with location -1.
        const GLint location = uniform.location;
        switch (uniform.uniformType) {
        case OpenGLUniform::Float1:
            glUniform1f(location, uniform.floatValues[0]);
            break;
        case OpenGLUniform::Int1:
            glUniform1i(location, uniform.intValue);
            break;
        case OpenGLUniform::Float3:
            glUniform3f(location, uniform.floatValues[0], uniform.floatValues[1], uniform.floatValues[2]);
            break;
        default:
            break;
        }
    }
    return 0;
}

uint32_t OpenGLShader::disableShaderOnCGLContext(GLContext* context)
{
    (void)context;
    glUseProgram(0);
    programInUse_ = false;
    return 0;
}

void OpenGLShader::bindAttribLocation(const QString& name, int32_t index)
{
    const GLuint program = program_.load();
    if (!program) {
        KTLOG(KTLogging::Routine, "shader could not be loaded, unenabling");
        return;
    }
    GLContextLock lock(context_);
    glBindAttribLocation(program, GLuint(index), name.toUtf8().constData());
}
