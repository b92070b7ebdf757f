#pragma once
#include <QFont>
#include <QStringList>
#include <QWidget>

class QComboBox;

// The font-name and font-size pop-ups of the drawing tools. Their titles are the names text boxes
// store (shown in the nearest installed face) and point sizes. Makes the font that a new or
// selected text box takes, and shows a box's font when its selection changes. Main thread.
class InkFontControls : public QWidget
{
    Q_OBJECT
public:
    // Font names in pop-up order; "Arial" (index 1) is chosen at start.
    static const QStringList &fontNameTitles();
    // Point sizes as the pop-up titles them; "18" (index 6) is chosen at start.
    static const QStringList &sizeTitles();
    static constexpr int InitialFontIndex = 1;
    static constexpr int InitialSizeIndex = 6;

    explicit InkFontControls(QWidget *parent = nullptr);

    // Face from the name pop-up, size from the size pop-up.
    QFont drawingFont() const;
    QString selectedFontName() const;
    double selectedFontSize() const;
    // Shows a box's font without changing anything else. Size: the first item less than 1 point
    // away; when none is, the size pop-up stays as it was. Name: the item of that title, else of
    // the title without "MT" (a PostScript name); a name the list does not know is added, so
    // that the pop-up never claims a face the box does not have.
    void setDrawingFont(const QString &fontName, double pointSize);

    QComboBox *fontNames() const { return m_fontNames; }
    QComboBox *fontSizes() const { return m_fontSizes; }

signals:
    void drawingFontChange();

private:
    QComboBox *m_fontNames = nullptr;
    QComboBox *m_fontSizes = nullptr;
};
