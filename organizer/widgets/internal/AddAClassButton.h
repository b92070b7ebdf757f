#pragma once
#include <QRect>
#include <QString>
#include <QWidget>

class AddAClassButton;

// Who hears an AddAClassButton's click. Not owned by the button; it must outlive the button or
// clear itself with setTarget(nullptr).
class AddAClassButtonTarget
{
public:
    virtual ~AddAClassButtonTarget() = default;
    virtual void btnPressed(AddAClassButton *sender) = 0;
};

// A flat "add" row: an icon and a title above a thin grey rule, darkened while pressed. A click
// (press then release) tells the target. Main thread.
class AddAClassButton : public QWidget
{
public:
    explicit AddAClassButton(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    AddAClassButtonTarget *target() const { return m_target; }
    void setTarget(AddAClassButtonTarget *target) { m_target = target; }
    bool darken() const { return m_darken; }

    // Where the icon and the title are drawn in a button of the given size: the pair is centred
    // in a 140-point band, or starts at the left edge when the button is narrower.
    static QRect iconRect(const QSize &size);
    static QRect titleRect(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    AddAClassButtonTarget *m_target = nullptr;
    bool m_darken = false;
};
