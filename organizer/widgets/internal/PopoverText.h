#pragma once
#include <QPlainTextEdit>

// The multi-line text field of the item popovers: Return ends the edit (the popover's OK),
// Shift+Return starts a new line. An optional placeholder. Main thread.
class PopoverText : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PopoverText(QWidget *parent, bool returnEnds = true);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Typing goes on after the text already there.
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_returnEnds;
};
