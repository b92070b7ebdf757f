#pragma once
#include <QImage>
#include <QWidget>

// One large image button of the new-note picker: image above, white title in a band along the
// bottom, a light fill while the pointer is over it and a darkened image while it is held down.
// `triggered` is sent at every release that follows a press in the button, also when the
// pointer has left it. Main thread.
class DocumentButton : public QWidget
{
    Q_OBJECT
public:
    DocumentButton(const QString &title, const QImage &image, QWidget *parent = nullptr);

    // Where the image goes in a button of the given size: the width less 10 on each side, the
    // height less the title band.
    static QRect imageRect(const QSize &buttonSize);
    static QSize imageSize(const QSize &buttonSize) { return imageRect(buttonSize).size(); }

    QString title() const { return m_title; }
    QImage image() const { return m_image; }
    bool glow() const { return m_glow; }
    bool pressed() const { return m_pressed; }

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
    QImage m_image;
    bool m_glow = false;
    bool m_pressed = false;
};
