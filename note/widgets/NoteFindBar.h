#pragma once
#include <QWidget>

class MSearchField;
class QKeyEvent;
class QPushButton;

// The find row of a note window: the search field and the "Find Next" button, laid out as the
// field from x 4 with the 96-point button right after it, 24 points high. The window places and
// sizes the row; NoteFind runs the actions and shows or hides it. Owned by its parent (the top
// bar); main thread.
class NoteFindBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 24;
    static constexpr int ButtonWidth = 96;
    static constexpr int FieldX = 4;

    explicit NoteFindBar(QWidget *parent = nullptr);

    // The note's `search` field and `findNext` button.
    MSearchField *search() const { return m_search; }
    QPushButton *findNextButton() const { return m_findNext; }

signals:
    // Escape in the field or on the button: the user wants the row closed.
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    MSearchField *m_search = nullptr;
    QPushButton *m_findNext = nullptr;
};
