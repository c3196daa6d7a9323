/*
 * Stands in for a real palette so that a test can drive code written against
 * OrvanePaletteInterface and then look at what reached it. The test sets the public fields, the
 * queries answer from them, and the mouse and close handlers leave their traces in the two record
 * lists. Drawing is handed on to a function the test supplies. Palettes form a tree through
 * addChild, and one that takes presses has to live in a shared_ptr, because it answers a press
 * with shared ownership of itself.
 */
#pragma once
// A palette for tests: geometry, z-order and behaviour set from outside, calls recorded.

#include "engine/gl/KTOpenGLDrawableProtocol.h"
#include "engine/gl/OrvanePaletteInterface.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace orvane::test {

class FakePalette : public OrvanePaletteInterface, public std::enable_shared_from_this<FakePalette> {
public:
    explicit FakePalette(QRectF bounds, int zOrder = 0) : bounds_(bounds), zOrder_(zOrder) {}

    // Drawing: a function of the target and the palette's own rectangle in target coordinates.
    std::function<void(KTOpenGLDrawableProtocol&, const QRectF&)> drawing;
    std::shared_ptr<OpenGLTexture> texture;
    float paletteOpacity = 1.0f;
    KTResizePrefs prefs;
    bool selectable = false;
    bool isSelected = false;
    bool sourceTile = false;
    bool takesPress = true;
    bool consumesKeys = false;
    QMenu* menu = nullptr;
    std::vector<std::shared_ptr<FakePalette>> children;
    FakePalette* parentPalette = nullptr;
    // The entries of calls and points do not pair up by index: a menu request adds a point but no
    // call, and close adds a call but no point.
    QStringList calls;
    std::vector<QPointF> points;

    // Ownership runs from parent to child only; the way back is a raw pointer, so no cycle forms,
    // and parent() must not be followed once the parent is gone.
    void addChild(const std::shared_ptr<FakePalette>& child)
    {
        child->parentPalette = this;
        children.push_back(child);
    }

    QRectF boundsRect() const override { return bounds_; }
    void setBoundsRect(const QRectF& rect) override { bounds_ = rect; }
    float opacity() const override { return paletteOpacity; }
    OrvanePaletteInterface* parent() const override { return parentPalette; }
    std::size_t subPaletteCount() const override { return children.size(); }
    OrvanePaletteInterface* subPaletteAt(std::size_t index) const override { return children[index].get(); }
    void appendSubPalettes(std::vector<std::shared_ptr<OrvanePaletteInterface>>& out) const override
    {
        out.insert(out.end(), children.begin(), children.end());
    }
    void setBaseView(VideoView* view) override { baseView = view; }
    KTResizePrefs resizePrefs() const override { return prefs; }
    // Negative means this palette lies below the other: orders 1 and 3 give -2. The cast is
    // unchecked, so only FakePalettes may be compared with each other.
    int zOrderCompareLowToHigh(const OrvanePaletteInterface& other) const override
    {
        return zOrder_ - static_cast<const FakePalette&>(other).zOrder_;
    }
    bool respondsToDrawContents() const override { return bool(drawing); }
    // Callers must ask respondsToDrawContents() first, since calling an empty std::function
    // throws. Bounds at (100, 50) with origin (-100, -50) reach the function at (0, 0).
    void drawContents(KTOpenGLDrawableProtocol& target, const QPointF& origin) override
    {
        drawing(target, bounds_.translated(origin));
    }
    bool respondsToGetOpenGLTexture() const override { return texture != nullptr; }
    std::shared_ptr<OpenGLTexture> getOpenGLTextureforTime(const DisplayTimeStamp*) override { return texture; }
    std::shared_ptr<OrvanePaletteInterface> processMouseDown(const QPointF& point, const QMouseEvent&) override
    {
        calls << "press";
        points.push_back(point);
        return takesPress ? shared_from_this() : nullptr;
    }
    QMenu* processMenuForLocation(const QPointF& point) override
    {
        points.push_back(point);
        return menu;
    }
    // The point recorded for a drag is the movement, not a position.
    void mouseDrag(const QPointF& delta) override
    {
        calls << "drag";
        points.push_back(delta);
    }
    void mouseUp(const QPointF& point) override
    {
        calls << "up";
        points.push_back(point);
    }
    bool actedOnKeyDown(const QKeyEvent&) override { return consumesKeys; }
    bool isSelectable() const override { return selectable; }
    bool selected() const override { return isSelected; }
    void setSelected(bool value) override { isSelected = value; }
    void close() override { calls << "close"; }
    bool isSourcePalette() const override { return sourceTile; }

    VideoView* baseView = nullptr;

private:
    QRectF bounds_;
    int zOrder_;
};

} // namespace orvane::test
