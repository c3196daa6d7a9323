/*
 * Switches off the frame and both background fills, the area's and its viewport's, as either fill
 * would hide what lies behind.
 */
#include "controls/KTDarkScrollView.h"

#include "controls/DarkStyle.h"

#include <QScrollBar>

void makeScrollBarsDark(QAbstractScrollArea* area)
{
    makeDark(area->verticalScrollBar());
    makeDark(area->horizontalScrollBar());
}

KTDarkScrollView::KTDarkScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    makeScrollBarsDark(this);
}
