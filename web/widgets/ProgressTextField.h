#pragma once
#include <QLineEdit>

#include <functional>

// The browser pane's address field: the page's load progress drawn behind the address, text set
// by the program ignored while the user types, and the completion of what the user types (the
// completed tail selected, so typing on replaces it). Owned by its pane; main thread.
class ProgressTextField : public QLineEdit
{
    Q_OBJECT
public:
    // Answers the completion of the typed text, or an empty string for none.
    using Completion = std::function<QString(const QString &typed)>;

    explicit ProgressTextField(QWidget *parent = nullptr);

    double progress() const { return m_progress; }
    // 0..1; 0 draws no bar.
    void setProgress(double progress);
    bool drawProgress() const { return m_drawProgress; }
    bool editing() const { return m_editing; }
    // Program text: ignored while the user edits.
    void setStringValue(const QString &text);
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // Completes the text when the caret (or the selection) is at its end.
    void updateCompletions();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void beginEditing();
    void endEditing();

    bool m_drawProgress = true;
    double m_progress = 0.0;
    bool m_editing = false;
    Completion m_completion;
};
