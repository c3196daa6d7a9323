/*
 * Rounds fractional frames to whole pixels and emits frameChanged right after applying a geometry
 * that differs.
 */
#include "controls/RowView.h"

#include <cmath>

RowView::RowView(QWidget* parent) : QWidget(parent) {}

void RowView::setFrame(const QRectF& frame)
{
    if (m_originOwnedByList) {
        setFrameSize(frame.size());
        return;
    }
    const QRect rounded(int(std::lround(frame.x())), int(std::lround(frame.y())), int(std::lround(frame.width())),
                        int(std::lround(frame.height())));
    // Compared after rounding: a height going from 30.2 to 30.4 stays 30, so that step alone
    // neither resizes nor signals.
    if (rounded == geometry())
        return;
    setGeometry(rounded);
    emit frameChanged();
}

void RowView::setFrameSize(const QSizeF& size)
{
    const QSize rounded(int(std::lround(size.width())), int(std::lround(size.height())));
    if (rounded == this->size())
        return;
    resize(rounded);
    emit frameChanged();
}
