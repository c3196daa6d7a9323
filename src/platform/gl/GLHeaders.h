#pragma once
// The one way to reach GL entry points: the compatibility-profile API straight from libGL, with
// the extension prototypes (glCreateShader, glGenFramebuffers, ...) declared.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
