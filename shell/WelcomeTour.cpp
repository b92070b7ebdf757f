/*
 * Shows a two-page introduction in a window of fixed size, with text, short movies and one button
 * per page. showPage builds a page as a fresh content widget and discards the previous one, so
 * m_content and m_button refer to the current page. runModal shows the window and waits in a local
 * event loop reached through m_loop; the Done button, Escape and closing the window each quit that
 * loop and let the caller continue.
 */
#include "WelcomeTour.h"

#include "LBVideoView.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 700;

// The tour's places are given from the bottom left of the window, as the design has them.
QRect fromBottomLeft(int x, int y, int w, int h)
{
    // Qt counts y downwards from the top, so the item's height is subtracted too: y 525 with
    // height 100 gives a top of 700 - 525 - 100 = 75.
    return QRect(x, kHeight - y - h, w, h);
}

QLabel *addText(QWidget *parent, const QString &text, int pointSize, const QRect &frame)
{
    // The parent owns the label, so it goes away with its page.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setGeometry(frame);
    return label;
}

// A movie that is not installed gets no view at all: an empty one shows as a black box.
bool addMovie(QWidget *parent, const QString &name, int x)
{
    // The caller needs the result to lay out the caption: false means the place at x stays free.
    const QUrl url = WelcomeTour::movieURL(name);
    if (url.isEmpty())
        return false;
    auto *view = new LBVideoView(parent);
    view->setGeometry(fromBottomLeft(x, 200, 300, 200));
    view->playVideoWithURL(url);
    return true;
}

} // namespace

WelcomeTour::WelcomeTour(QWidget *parent) : MWindow(parent)
{
    // Closing must only hide the window, because runModal still writes m_loop after its event loop
    // has ended.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A window of its own, so the desktop's close button ends the tour as Escape does.
    setWindowTitle(tr("Welcome to Wharlow"));
    setFixedSize(kWidth, kHeight);
    // Needs the fixed size set above, as rect() supplies the half size to subtract. On a 1920 by
    // 1040 area at the origin, the centre (959, 519) less (599, 349) puts the window at (360,
    // 170).
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    showPage(1);
}

WelcomeTour::~WelcomeTour()
{
    if (m_loop)
        m_loop->quit();
}

QUrl WelcomeTour::movieURL(const QString &name)
{
    // A movie built into the program wins over one installed in the application data folders.
    // QFileInfo wants the ":/movies/" form, while a URL needs "qrc:/movies/", hence the prefix
    // added below. An empty URL means neither exists.
    const QString file = name + QStringLiteral(".mov");
    const QString resource = QStringLiteral(":/movies/") + file;
    if (QFileInfo::exists(resource))
        return QUrl(QStringLiteral("qrc") + resource);
    const QString installed =
        QStandardPaths::locate(QStandardPaths::AppDataLocation, QStringLiteral("movies/") + file);
    return installed.isEmpty() ? QUrl() : QUrl::fromLocalFile(installed);
}

void WelcomeTour::showPage(int page)
{
    if (m_content) {
        // The old page's button may be the one whose click brought us here.
        m_content->hide();
        // Deleting at once would destroy a button still inside its clicked signal. deleteLater
        // waits for the event loop, and hiding keeps the old page out of sight until then.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setGeometry(0, 0, kWidth, kHeight);
    m_page = page;
    const int w = kWidth;

    addText(m_content, tr("Welcome to Wharlow"), 64, fromBottomLeft(100, 525, w - 200, 100));
    if (page == 1) {
        addText(m_content,
                tr("Everything you add to your notes while using the browser will be linked to when and "
                   "where you "
                   "were."),
                18, fromBottomLeft(100, 400, w - 200, 100));
        const char *movies[] = {"demo1-small", "demo3-small", "demo2-small"};
        // The entries of the three arrays belong together by index. QT_TR_NOOP only marks the
        // captions for translation; tr() looks them up when the label is made.
        const char *captions[] = {QT_TR_NOOP("Type or select text"), QT_TR_NOOP("Draw"),
                                  QT_TR_NOOP("Drag in photos")};
        const int xs[] = {100, 450, 800};
        for (int i = 0; i < 3; ++i) {
            // Without its movie a caption takes the movie's place.
            const bool movie = addMovie(m_content, QLatin1String(movies[i]), xs[i]);
            addText(m_content, tr(captions[i]), movie ? 18 : 24,
                    movie ? fromBottomLeft(xs[i], 160, 300, 30) : fromBottomLeft(xs[i], 260, 300, 40));
        }
        m_button = new QPushButton(tr("Next"), m_content);
        connect(m_button, &QPushButton::clicked, this, &WelcomeTour::nextModal);
    } else {
        addText(m_content,
                tr("Click on photos, drawings, or the page icons in the margin to follow their "
                   "link.\n\nRight-click "
                   "or control-click for more link options."),
                18, fromBottomLeft(100, 400, w - 200, 100));
        const char *movies[] = {"demo4-small", "demo5-small", "demo6-small"};
        const int xs[] = {100, 450, 800};
        // These movies have no captions, so a missing one just leaves its place empty.
        for (int i = 0; i < 3; ++i)
            addMovie(m_content, QLatin1String(movies[i]), xs[i]);
        m_button = new QPushButton(tr("Done"), m_content);
        connect(m_button, &QPushButton::clicked, this, &WelcomeTour::finishModal);
    }
    // The button's right edge is at 1008 + 92 = 1100, level with the text's right margin of 100.
    m_button->setGeometry(fromBottomLeft(w - 192, 71, 92, 29));
    m_button->setDefault(true);
    // A child added to a window that is already visible stays hidden until shown, as happens when
    // page 2 replaces page 1.
    m_content->show();
}

void WelcomeTour::nextModal()
{
    showPage(2);
}

void WelcomeTour::finishModal()
{
    // Quitting only asks the loop to end; close() still runs before runModal gets control back.
    // The closeEvent it causes may quit the loop a second time, which has no effect.
    if (m_loop)
        m_loop->quit();
    close();
}

void WelcomeTour::runModal()
{
    // Set before show(), since changing the modality of a visible window has no effect until it is
    // shown again.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    // The loop lives on this stack frame, so the pointer is valid only during exec() and is reset
    // right after; the other methods test it before use.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

void WelcomeTour::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finishModal();
        return;
    }
    // Return and the keypad's Enter act as a click on the current page's button: on to page 2
    // first, then the end of the tour.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_button) {
        m_button->click();
        return;
    }
    MWindow::keyPressEvent(event);
}

void WelcomeTour::closeEvent(QCloseEvent *event)
{
    if (m_loop)
        m_loop->quit();
    MWindow::closeEvent(event);
}
