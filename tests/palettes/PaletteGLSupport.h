#pragma once
// A video view with a GL context for palette read-backs (run under xvfb-run).

#include "GLTestSupport.h"

#include "engine/gl/VideoView.h"

#include <memory>

namespace orvane::test {

inline std::unique_ptr<VideoView> makeGLView(int width, int height)
{
    auto view = std::make_unique<VideoView>();
    view->resize(width, height);
    if (!view->setupSharingContext(baseContext()))
        return nullptr;
    view->reshape(QSizeF(width, height));
    return view;
}

} // namespace orvane::test
