#pragma once
// The gallery's pages beyond the first: each builds a widget to be grabbed into its own PNG.

class QImage;
class QWidget;

QWidget* groupRowsPage();
QWidget* windowsAndBarsPage();
QWidget* thumbGridPage();
// The floaters are windows of their own: the page returns the parent with them composed in.
QImage floaterPage();
QWidget* testPatternSidebarPage();
