#pragma once
// Renders a composition into a framebuffer texture for the composition palette. A composition is
// a GLSL fragment shader file (same rules as the shader resources: no "#version" line). Its published inputs are its
// uniforms: numbers and colours set by key with setValue(), textures bound to sampler uniforms by
// key with setTexture(). The quad's texture coordinate is the output pixel position (y up).

#include "engine/gl/KTMFFBOContext.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

class OpenGLShader;

class KTMFFBOContextQuartzRenderer : public KTMFFBOContext {
public:
    static constexpr int kMaxTextureInputs = 8;

    // Null when the framebuffer context is refused or the composition cannot be read or built
    // ("Cannot create QCRenderer").
    static std::unique_ptr<KTMFFBOContextQuartzRenderer> create(const QString& compositionPath, uint32_t target,
                                                                uint32_t width, uint32_t height, GLContext* share);
    ~KTMFFBOContextQuartzRenderer() override;

    // The composition's program, for reading and setting inputs directly.
    OpenGLShader* renderer() const { return renderer_.get(); }
    // Numbers (float or int) and colours (as three floats) to the uniform of that name.
    void setValue(const QVariant& value, const QString& key);
    // Binds the texture's picture to the sampler uniform of that name at every render; null
    // removes the input.
    void setTexture(std::shared_ptr<OpenGLTexture> texture, const QString& key);
    bool draw() override;

private:
    KTMFFBOContextQuartzRenderer() = default;

    struct TextureInput {
        QString key;
        std::shared_ptr<OpenGLTexture> texture;
    };
    std::shared_ptr<OpenGLShader> renderer_;
    std::mutex inputsLock_;
    std::vector<TextureInput> textureInputs_;
};
