#pragma once
#include <QObject>

class QTextEdit;

// Up, Down, PageUp and PageDown (with Shift) in a text view whose document uses
// ExclusionTextLayout: moves to the nearest row above or below (or a viewport height away) at the
// same x, so that a split row is one row for the keys. Left to the text view itself for any other
// layout. A child of the text view; main thread.
class SplitRowNavigator : public QObject
{
    Q_OBJECT
public:
    explicit SplitRowNavigator(QTextEdit *textView);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *m_textView;
};
