#pragma once
// A view whose children are placed with the origin at the top-left corner, y growing downwards:
// Qt's own convention, so frames given for it are used as they stand (no flip). The class marks
// the views whose frames were written that way; rows built on it can be stacked in a ListView.

#include "controls/RowView.h"

class FlippedView : public RowView {
    Q_OBJECT
public:
    explicit FlippedView(QWidget* parent = nullptr) : RowView(parent) {}
};
