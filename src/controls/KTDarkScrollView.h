#pragma once
// Scroll area with the dark, arrowless scroll bars and no frame or background of its own, so
// whatever lies behind shows through its margins.

#include <QScrollArea>

class KTDarkScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit KTDarkScrollView(QWidget* parent = nullptr);
};

// Gives a scroll area's scroll bars the dark look (item views and editors use it too).
void makeScrollBarsDark(QAbstractScrollArea* area);
