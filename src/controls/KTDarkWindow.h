#pragma once
// The bases of the application's dark windows. The window manager draws the title bar and its
// buttons, so the dark look is the window's own: a dark palette and a background of white 0.08,
// movable by an empty stretch of its background where the window manager allows it.
//
// KTDarkStyledWindow adds the editors of the dark tables, outlines and the thumbnail grid: a fresh
// dark editor with a white caret each time editing starts.

#include <QRectF>
#include <QWidget>

class QLineEdit;

class KTDarkWindow : public QWidget {
    Q_OBJECT
public:
    explicit KTDarkWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    static QColor backgroundColor();
    // Gives any widget tree the dark window look (palette and background).
    static void applyDarkWindowLook(QWidget* window);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class KTDarkStyledWindow : public KTDarkWindow {
    Q_OBJECT
public:
    explicit KTDarkStyledWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // A new dark editor (white text and caret, no frame, no background) for a dark table, outline
    // or thumbnail grid; null for any other object, which keeps its usual editor.
    static QLineEdit* fieldEditorForObject(QObject* object, QWidget* parent);
    // Whether the object is one that gets the dark editor.
    static bool usesDarkFieldEditor(const QObject* object);
};

// Where a window of `window`'s size goes on a screen whose free area is `available` (Qt
// coordinates): a side more than 20 larger than the free area shrinks to it less 20; the window is
// centred across and sits a tenth of the leftover height below the free area's top (nine tenths
// above its bottom), counted from the free area's own origin (a panel or another screen moves it).
QRectF centerWindowNiceRect(const QRectF& available, const QRectF& window);
// Applies it to a top-level widget on its screen (or the primary one); nothing without a screen.
void centerWindowNice(QWidget* window);

// Where a window's frame goes so that it lies inside the free area `available`: a frame larger than
// the area shrinks to it, then one reaching past an edge moves back in; a frame already inside is
// left where it is.
QRectF frameInsideRect(const QRectF& available, const QRectF& frame);
// Moves (and if need be shrinks) a top-level widget so that its frame, title bar included, lies in
// its screen's free area.
void keepWindowOnScreen(QWidget* window);
// From now on every top-level window and dialog the application shows is kept on its screen as it
// opens (once when shown, once more when the window manager has framed it); later moves by the user
// are left alone. Menus, tool tips and full-screen windows are not touched.
void keepShownWindowsOnScreen();
