#pragma once
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "MWindow.h"

class QEventLoop;

// The two-page welcome tour: a 1200 x 700 window with a title, a subtitle, three looping
// demonstration movies and one button (Return presses it). Page 1's "Next" shows page 2, whose
// "Done" ends the modal run and closes the window; Escape and the window's close button end it on
// either page. A movie that is not installed has no view (page 1 shows its caption in its place).
// Main thread.
class WelcomeTour : public MWindow
{
    Q_OBJECT
public:
    explicit WelcomeTour(QWidget *parent = nullptr);
    ~WelcomeTour() override;

    // Shows the window application-modal and returns when the tour is finished or closed.
    void runModal();
    int page() const { return m_page; }
    QPushButton *defaultButton() const { return m_button; }
    // Where a demonstration movie ("demo1-small") is installed; empty when it is not.
    static QUrl movieURL(const QString &name);

public slots:
    void nextModal();
    void finishModal();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showPage(int page);

    int m_page = 0;
    QWidget *m_content = nullptr;
    QPointer<QPushButton> m_button;
    QEventLoop *m_loop = nullptr; // the running modal loop; not owned
};
