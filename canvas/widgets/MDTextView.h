#pragma once
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include "InkColor.h"

class QTextEdit;
class QWidget;

// The plain-text editor of a text box. Owns its QTextEdit (placed in the box) and remembers the
// font the user chose at its natural size (`targetFont`, stored name kept) while showing it at the
// page scale. Owned by its TextForDrawing; main thread.
class MDTextView : public QObject
{
    Q_OBJECT
public:
    explicit MDTextView(QWidget *box);
    ~MDTextView() override;

    QTextEdit *editor() const { return m_editor; }

    // The chosen font; shown at point size x scale. Refits the box 0.1 s later (fontApplied).
    void setFont(const QFont &font);
    void setFontNamed(const QString &storedName, double pointSize);
    void setScale(float scale);
    float scale() const { return m_scale; }
    QFont targetFont() const;
    QString targetFontName() const { return m_targetFontName; }
    double targetFontSize() const { return m_targetFontSize; }
    // targetFont = the font now shown, at its natural size.
    void updateTargetFont();

    void setTextColor(const InkColor &color);
    InkColor textColor() const { return m_color; }

signals:
    void fontApplied();

private:
    void showFont();

    QPointer<QTextEdit> m_editor;
    float m_scale = 1;
    QString m_targetFontName;
    double m_targetFontSize = 14;
    InkColor m_color;
};
