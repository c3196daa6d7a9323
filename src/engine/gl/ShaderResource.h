#pragma once
// Fragment shader resources (":/shaders/<name>.frag"), read as UTF-8 text. A line of the form
//     #include "file"
// is replaced by the text of ":/shaders/file", so the variants of one shader (Rec. 601 and 709)
// share their code instead of repeating it; GLSL itself has no includes.

#include <QString>

namespace ShaderResource {

// The expanded text of a "frag" resource; a null string when the resource (or an included file)
// does not exist, or includes nest deeper than eight levels.
QString fragmentSource(const QString& name);

} // namespace ShaderResource
