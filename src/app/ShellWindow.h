#pragma once
// A window of the application shell as the menus, layouts and blackout see it: its kind, its
// top-level widget, the responders its menu commands go through, and its layout state.

#include "app/ActionRouter.h"

#include <QVariantMap>

class QWidget;
class VideoSource;

enum class ShellWindowKind { Main, SinglePalette, SourceChooser, ClipList, Other };

class ShellWindow : public ActionResponder {
public:
    ~ShellWindow() override = default;

    virtual ShellWindowKind windowKind() const = 0;
    virtual QWidget* window() const = 0;
    // The window's controller first, then the view controllers it embeds.
    virtual std::vector<ActionResponder*> responderChain() { return {this}; }

    // The source selected in the window's source bar, if it has one.
    virtual VideoSource* selectedSource() const { return nullptr; }

    // The layout dictionary ("windowFrame" and the kind's own keys) and its restore.
    virtual QVariantMap getStateAsDict() const { return {}; }
    virtual void setStateFromDict(const QVariantMap& state) { (void)state; }

    // The scopes' envelopes and the meters' peak holds of every palette shown.
    virtual void resetPeakEnvelopes() {}
};
