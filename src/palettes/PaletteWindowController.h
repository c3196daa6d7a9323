#pragma once
// What the frames need of the window that shows them. The application shell's main and
// single-palette window controllers implement it and register it for their view; until they exist
// nothing is registered and the frames behave as in a main window with no window actions.

class OrvanePalette;
class PaletteNoOutline;
class VideoView;

class PaletteWindowController {
public:
    virtual ~PaletteWindowController() = default;

    // A single-palette window (else the main window).
    virtual bool isSinglePaletteWindow() const = 0;
    // Main window: the frame leaves it and opens in a new single-palette window.
    virtual void popOutPalette(PaletteNoOutline* frame) = 0;
    // Single-palette window: in or out of full screen.
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual bool isShowingPaletteSettingFloater() const = 0;
    // Shows or hides the palette settings sidebar for the palette.
    virtual void togglePaletteOptions(OrvanePalette* palette) = 0;

    // The controller of a view's window; null when none registered. Main thread.
    static PaletteWindowController* forView(const VideoView* view);
    static void registerForView(const VideoView* view, PaletteWindowController* controller);
    static void unregisterView(const VideoView* view);
};
