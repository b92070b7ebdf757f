#include "DocumentSelectorWindow.h"

#include "AppIcons.h"
#include "DocumentButton.h"
#include "DocumentSelector.h"
#include "FilePanels.h"
#include "OrganizerLog.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int WindowWidth = 929, WindowHeight = 780;
constexpr int PanelX = 5, PanelY = 40, PanelWidth = 919, PanelHeight = 730;
const QColor PictureInk(0xf2, 0xf2, 0xf2);

// Button positions are measured from the panel's bottom-left corner.
QRect panelRect(int x, int y, int w, int h)
{
    return QRect(x, PanelHeight - y - h, w, h);
}

} // namespace

DocumentSelectorWindow::DocumentSelectorWindow(NoteDocumentFactory *factory, QObject *parent)
    : QObject(parent), m_window(std::make_unique<QWidget>()), m_selector(new DocumentSelector(factory, this))
{
    m_selector->setDelegate(this);
    m_window->setWindowTitle(QStringLiteral("New Document"));
    m_window->installEventFilter(this);
    // The buttons keep their places on a page of the window's full size; on a screen too small for
    // it (a laptop's 768 lines) the window is made smaller and the page scrolls, so that no
    // button, Cancel included, lies off the screen.
    auto *page = new QWidget;
    page->setFixedSize(WindowWidth, WindowHeight);
    auto *scroll = new QScrollArea(m_window.get());
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The keys go to the choices, never to the page behind them: Tab steps from choice to
    // choice, and the page still scrolls to the one that has them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setWidget(page);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    m_window->setMaximumSize(WindowWidth + scroll->verticalScrollBar()->sizeHint().width(), WindowHeight);
    m_window->resize(WindowWidth, WindowHeight);

    auto *panel = new QWidget(page);
    panel->setGeometry(PanelX, WindowHeight - PanelY - PanelHeight, PanelWidth, PanelHeight);
    panel->setAutoFillBackground(true);
    QPalette dark = panel->palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.1, 0.1, 0.1));
    panel->setPalette(dark);

    struct Entry
    {
        int x, y;
        const char *title;
        const char *image;
        void (DocumentSelector::*action)();
    };
    // Each way of starting a note has its own picture.
    const Entry entries[] = {
        {50, 550, QT_TR_NOOP("Record Audio"), "new-record-audio", &DocumentSelector::tonequill},
        {240, 550, QT_TR_NOOP("Import Audio"), "new-import-audio", &DocumentSelector::importAudioForNote},
        {430, 550, QT_TR_NOOP("Basic Note"), "new-basic-note", &DocumentSelector::scrivlet},
        {50, 375, QT_TR_NOOP("Screen Recording"), "new-screen-recording",
         &DocumentSelector::startScreenRecording},
        {240, 375, QT_TR_NOOP("Record Video"), "new-record-video", &DocumentSelector::reelquistRecording},
        {430, 375, QT_TR_NOOP("Import Video File"), "new-import-video-file", &DocumentSelector::reelquist},
        {50, 200, QT_TR_NOOP("Import Video URL"), "new-import-video-url", &DocumentSelector::videoURL},
        {50, 25, QT_TR_NOOP("Note for Web Research"), "new-web-research", &DocumentSelector::linkery},
        {240, 200, QT_TR_NOOP("Import PDF or eBook"), "new-import-book", &DocumentSelector::folianne},
        {430, 200, QT_TR_NOOP("Note for Offline Reading"), "new-offline-reading",
         &DocumentSelector::offlineFolianne},
        {702, 375, QT_TR_NOOP("Universal Note"), "new-universal", &DocumentSelector::omnifold},
    };
    // The panel is always dark: the pictures are drawn light, at the size the button shows them.
    const qreal ratio = m_window->devicePixelRatioF();
    for (const Entry &e : entries) {
        const QImage image = AppIcons::image(QString::fromLatin1(e.image),
                                             DocumentButton::imageSize(QSize(150, 150)), ratio, PictureInk);
        auto *button = new DocumentButton(tr(e.title), image, panel);
        button->setGeometry(panelRect(e.x, e.y, 150, 150));
        connect(button, &DocumentButton::triggered, m_selector, e.action);
        m_buttons << button;
    }

    auto *universalText = new QLabel(
        QStringLiteral(
            "(tabbed browsing of video, audio, text, and the web with linked notes and audio recording)"),
        panel);
    universalText->setGeometry(panelRect(672, 325, 210, 50));
    universalText->setAlignment(Qt::AlignCenter);
    universalText->setWordWrap(true);
    universalText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    auto *line = new QWidget(panel);
    line->setGeometry(635, 0, 1, PanelHeight);
    line->setAutoFillBackground(true);
    QPalette white = line->palette();
    white.setColor(QPalette::Window, Qt::white);
    line->setPalette(white);

    auto *cancel = new QPushButton(tr("Cancel"), page);
    cancel->setGeometry(PanelX + PanelWidth - 80, WindowHeight - 5 - 28, 80, 28);
    connect(cancel, &QPushButton::clicked, m_window.get(), &QWidget::close);

    if (QScreen *screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        m_window->move(area.center() - QPoint(WindowWidth / 2, WindowHeight / 2));
    }
}

DocumentSelectorWindow::~DocumentSelectorWindow()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void DocumentSelectorWindow::show()
{
    // Every opening starts on the first choice, so Return records audio and each count of Tab
    // lands where it did the last time.
    if (!m_buttons.isEmpty()) {
        m_buttons.first()->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(m_buttons.first());
    }
    m_window->show();
    WindowPlacement::setGeometryOnScreen(m_window.get(), m_window->geometry());
    // Cut short by a low screen, the page scrolls: the window is wider by the scroll bar, so that
    // the choices need no scrolling sideways.
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const QSize wanted(WindowWidth + (m_window->height() < WindowHeight ? bar : 0), m_window->height());
    if (m_window->size() != wanted)
        WindowPlacement::setGeometryOnScreen(m_window.get(), QRect(m_window->geometry().topLeft(), wanted));
    m_window->raise();
    m_window->activateWindow();
}

QString DocumentSelectorWindow::loadFileWithInstructionsExtensions(const QString &title,
                                                                   const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    return FilePanels::openFile(m_window.get(), title, tr("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
}

void DocumentSelectorWindow::orderOut()
{
    // Hidden, not closed: closing would count as leaving the picker without a choice.
    m_window->hide();
}

void DocumentSelectorWindow::showVideoURLWindow()
{
    if (!m_videoURLBuilder) {
        qCWarning(lcOrganizer) << "no video link window available";
        return;
    }
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(600, 400);
    m_videoURLBuilder(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool DocumentSelectorWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close)
        m_selector->windowWillClose();
    // Escape leaves the picker as Cancel does.
    if (watched == m_window.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
        m_window->close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
