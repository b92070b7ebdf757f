/*
 * Builds the contents of a given window for entering a web address and passes an accepted one to
 * the opener callback. The button and the Return key both lead to go, which checks the text, calls
 * the opener and then closes through cancel. A refused address leaves the window open with its
 * text, so the user can correct it.
 */
#include "VideoURLWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "VideoLog.h"

VideoURLWindowController::VideoURLWindowController(QWidget *window, Opener open)
    : QObject(window), m_window(window), m_open(std::move(open))
{
    window->setWindowTitle(tr("Import Video URL"));
    window->resize(400, 140);
    m_instructions = new QLabel(tr("Video URL:"), window);
    QFont font = m_instructions->font();
    font.setPointSize(12);
    m_instructions->setFont(font);
    m_instructions->setGeometry(10, 140 - 150 + 28, 80, 22); // top left, as laid out at 200 high
    m_videoURL = new QLineEdit(QStringLiteral("http://"), window);
    m_videoURL->setGeometry(90, 14, 300, 22);
    m_done = new QPushButton(tr("OK"), window);
    m_done->setGeometry(310, 140 - 5 - 26, 80, 26);
    m_done->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), window);
    m_cancel->setGeometry(230, 140 - 5 - 26, 80, 26);
    connect(m_done, &QPushButton::clicked, this, &VideoURLWindowController::go);
    connect(m_cancel, &QPushButton::clicked, this, &VideoURLWindowController::cancel);
    connect(m_videoURL, &QLineEdit::returnPressed, this, &VideoURLWindowController::go);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        // Uses the size set by resize above: on a 1920x1080 screen the 400x140 window lands at
        // 760, 470.
        window->move(size.width() / 2 - window->width() / 2, size.height() / 2 - window->height() / 2);
    }
}

bool VideoURLWindowController::isAcceptableLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void VideoURLWindowController::go()
{
    const QString text = m_videoURL->text().trimmed();
    if (!isAcceptableLink(text)) {
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), tr("This is not a valid URL."),
                                    QMessageBox::Ok, m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once instead of waiting for the answer, so the box must delete itself
        // when closed.
        box->open();
        return;
    }
    qCInfo(lcVideo) << "go url is" << text;
    if (m_open)
        m_open(text);
    cancel();
}

void VideoURLWindowController::cancel()
{
    if (m_window)
        m_window->close();
}
