#pragma once
#include <QComboBox>

// The font-size pop-up both audio bars make and keep hidden: "-" then the point sizes 12, 18, 32,
// 48 and 64. Owned by its bar (Qt parent); main thread.
class FontSizePopup : public QComboBox
{
public:
    explicit FontSizePopup(QWidget *parent = nullptr);

    // Selects the first item whose title is the number size (item 0 when none is) and answers
    // the index selected.
    int selectSize(float size);
};
