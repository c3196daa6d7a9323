#pragma once
// The published inputs ("ports") of a composition. A composition is a GLSL fragment shader file
// (".frag", no "#version" line); its ports are its active uniforms, typed by their GLSL type:
// float and int are numbers, bool a boolean, vec3 a colour and sampler2DRect an image. Optional
// lines in the source describe a port further:
//
//     // port exposure name="Exposure" min=-2 max=2 default=0
//
// The uniforms "rasterWidth" and "rasterHeight", when a composition has them, receive the render
// size in pixels and are no ports.
//
// The file is outside input: lines and values are bounded, and anything malformed is skipped.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

struct CompositionPortLine {
    QString name;
    std::optional<double> minimum, maximum;
    std::optional<QString> defaultValue;
};

struct CompositionPort {
    enum Type { Number, Boolean, Colour, Image };
    QString key;  // the uniform
    QString name; // the label (the key when no line names it)
    Type type = Number;
    bool integer = false; // an int uniform: its number is set rounded, as an int
    std::optional<double> minimum, maximum;
    QVariant defaultValue;
};

struct CompositionUniform {
    QString name;
    uint32_t glType = 0; // GL_FLOAT, GL_INT, GL_BOOL, GL_FLOAT_VEC3, GL_SAMPLER_2D_RECT
};

namespace CompositionPorts {

constexpr int kMaxLineLength = 1024;
constexpr int kMaxPortLines = 256;

// The port lines of a composition source, by uniform name.
QMap<QString, CompositionPortLine> parsePortLines(const QByteArray& source);
// One port per active uniform of a known type, in the uniforms' order, described by its line.
// The value a port's uniform is set to from what its sidebar row wrote (a number, a text, a
// colour, a check): an int uniform takes the nearest whole number, which a float never reaches.
QVariant uniformValue(const CompositionPort& port, const QVariant& written);
std::vector<CompositionPort> portsFor(const std::vector<CompositionUniform>& uniforms,
                                      const QMap<QString, CompositionPortLine>& lines);
// The sidebar kind of a port: "SliderItem" for a number with both bounds, else "TextFieldItem";
// "CheckBoxItem", "ColorItem", "SourceItem".
QString sidebarKindFor(const CompositionPort& port);

} // namespace CompositionPorts
