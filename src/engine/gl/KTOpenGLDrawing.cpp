/*
 * Draws textured quads and plain shapes with fixed-function OpenGL calls into the current context.
 * drawTexture() works between the texture's beginDrawing() and endDrawing(): it sets up shader,
 * blending, colour and texture matrix, sends one quad, then undoes the shader, matrix and binding.
 * The shapes share beginShape() and endShape(), which bracket them with 2-D texturing off and
 * blending on. Colour, line width and blend function stay set in the context, so each draw sets
 * those it depends on.
 */
#include "engine/gl/KTOpenGLDrawing.h"

#include "engine/gl/OpenGLShader.h"
#include "engine/gl/OpenGLTexture.h"
#include "platform/gl/GLHeaders.h"

#include <cmath>

namespace KTOpenGLDrawing {

// Only the size changes; the origin stays. A 1921 x 1079 destination for a 1920 x 1080 region
// becomes 1920 x 1080, while a difference of exactly 2 in width or height leaves it as given.
QRectF snappedDestination(const QRectF& destination, const QRectF& textureCoordinates)
{
    QRectF result = destination;
    if (std::fabs(destination.width() - textureCoordinates.width()) < 2.0 &&
        std::fabs(destination.height() - textureCoordinates.height()) < 2.0)
        result.setSize(textureCoordinates.size());
    return result;
}

bool drawBlends(bool blendRequested, float opacity, const QColor& modColor)
{
    return blendRequested || opacity < 1.0f || modColor.alphaF() < 1.0f;
}

QRectF integralRect(const QRectF& rect)
{
    if (rect.isEmpty())
        return QRectF();
    const double left = std::floor(rect.x());
    const double bottom = std::floor(rect.y());
    // The far edges are rounded from the sum, not from the size: x 0.5 with width 10 ends at 10.5,
    // so the result runs from 0 to 11.
    const double right = std::ceil(rect.x() + rect.width());
    const double top = std::ceil(rect.y() + rect.height());
    return QRectF(left, bottom, right - left, top - bottom);
}

void drawTexture(OpenGLTexture* texture, float opacity, const QRectF& destination, GLContext* target)
{
    if (!texture)
        return;
    // Everything the draw reads of the texture is read under its lock: an upload or a settings
    // change on another thread lands before or after the draw, never during it.
    texture->beginDrawing();
    const QRectF coords = texture->textureCoordinates();
    const QColor mod = texture->modColor();
    const GLenum textureTarget = GLenum(texture->textureType());
    glEnable(textureTarget);
    const std::shared_ptr<OpenGLShader> shader = texture->shader();
    if (shader)
        shader->enableShaderOnCGLContext(target);
    if (drawBlends(texture->blend(), opacity, mod)) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GLenum(texture->blendModeSrc()), GLenum(texture->blendModeDest()), GL_ONE, GL_ONE);
    } else {
        glDisable(GL_BLEND);
    }
    const QRectF dest = snappedDestination(destination, coords);
    // Premultiplied texels (source factor ONE) fade by scaling every channel, not alpha alone.
    const GLfloat alpha = GLfloat(mod.alphaF()) * opacity;
    // With opacity 0.5 and opaque white modulation the colour is (0.5, 0.5, 0.5, 0.5) for source
    // factor ONE. For GL_SRC_ALPHA it is (1, 1, 1, 0.5), because the blend then applies the alpha
    // itself.
    const GLfloat fade = texture->blendModeSrc() == GL_ONE ? alpha : 1.0f;
    const GLfloat color[4] = {GLfloat(mod.redF()) * fade, GLfloat(mod.greenF()) * fade, GLfloat(mod.blueF()) * fade,
                              alpha};
    glColor4fv(color);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    glBindTexture(textureTarget, texture->IDofDisplayTexture());

    const double cx = coords.x() + coords.width() / 2.0;
    const double cy = coords.y() + coords.height() / 2.0;
    // GL applies these in the reverse order of the calls: the centre moves to the origin, then
    // come scale, flop, flip and rotation, and the centre moves back. They act on texture
    // coordinates, so a scale of 2 on a region from 0 to 100 samples from -50 to 150 and shows the
    // picture at half size.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(cx, cy, 0.0);
    glRotated(texture->rotation(), 0.0, 0.0, 1.0);
    if (texture->isFlipped())
        glRotated(180.0, 1.0, 0.0, 0.0);
    if (texture->isFlopped())
        glRotated(180.0, 0.0, 1.0, 0.0);
    glScaled(texture->xScale(), texture->yScale(), 1.0);
    glTranslated(-cx, -cy, 0.0);

    const double s = coords.x(), t = coords.y(), w = coords.width(), h = coords.height();
    const double x = dest.x(), y = dest.y(), W = dest.width(), H = dest.height();
    glBegin(GL_QUADS);
    glTexCoord2d(s, t);
    glVertex2d(x, y);
    glTexCoord2d(s + w, t);
    glVertex2d(x + W, y);
    glTexCoord2d(s + w, t + h);
    glVertex2d(x + W, y + H);
    glTexCoord2d(s, t + h);
    glVertex2d(x, y + H);
    glEnd();

    // The pop works on the current matrix stack, so it has to come before the mode changes.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (shader)
        shader->disableShaderOnCGLContext(target);
    glBindTexture(textureTarget, 0);
    glDisable(textureTarget);
    texture->endDrawing();
}

namespace {

void beginShape(const QColor& color)
{
    const QColor c = color.toRgb();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glColor4f(GLfloat(c.redF()), GLfloat(c.greenF()), GLfloat(c.blueF()), GLfloat(c.alphaF()));
}

void endShape()
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

} // namespace

void drawLine(const QPointF& from, const QPointF& to, float width, const QColor& color)
{
    beginShape(color);
    glLineWidth(width);
    glBegin(GL_LINES);
    glVertex2i(int(from.x()), int(from.y()));
    glVertex2i(int(to.x()), int(to.y()));
    glEnd();
    endShape();
}

void drawRectOutline(const QRectF& rect, float width, const QColor& color)
{
    beginShape(color);
    glLineWidth(width);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    glBegin(GL_LINE_LOOP);
    glVertex2i(int(x), int(y));
    // The far corner is truncated after the sum: x 0.6 with width 10.6 runs from 0 to 11, though
    // the width alone would truncate to 10.
    glVertex2i(int(x), int(y + h));
    glVertex2i(int(x + w), int(y + h));
    glVertex2i(int(x + w), int(y));
    glEnd();
    endShape();
}

void fillRect(const QRectF& rect, const QColor& color)
{
    beginShape(color);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    glBegin(GL_QUADS);
    glVertex2d(x, y);
    glVertex2d(x + w, y);
    glVertex2d(x + w, y + h);
    glVertex2d(x, y + h);
    glEnd();
    endShape();
}

} // namespace KTOpenGLDrawing
