#pragma once
#include <QFont>
#include <QWidget>

class QComboBox;

// The font-name and font-size pop-ups of the drawing tools. Makes the font that a new or selected
// text box takes, and shows a box's font when its selection changes. Main thread.
class InkFontControls : public QWidget
{
    Q_OBJECT
public:
    explicit InkFontControls(QWidget *parent = nullptr);

    // Face from the name pop-up, size from the size pop-up.
    QFont drawingFont() const;
    QString selectedFontName() const;
    double selectedFontSize() const;
    // Shows a font without changing anything else: the first size within 1 point (none when no
    // size is that close), the name itself or, failing that, the name without "MT".
    void setDrawingFont(const QString &fontName, double pointSize);

    QComboBox *fontNames() const { return m_fontNames; }
    QComboBox *fontSizes() const { return m_fontSizes; }

signals:
    void drawingFontChange();

private:
    QComboBox *m_fontNames = nullptr;
    QComboBox *m_fontSizes = nullptr;
};
