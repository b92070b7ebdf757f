#include "DownloadWaitWindow.h"

#include "CloudBackend.h"
#include "CloudLog.h"
#include "NotificationCenter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
int g_timeoutMs = 10 * 60 * 1000;
int g_intervalMs = 1000;
} // namespace

DownloadWaitWindow::DownloadWaitWindow(const QString &path) : m_fileToLoad(path)
{
    setObjectName(QStringLiteral("DownloadWaitWindow"));
    setWindowTitle(tr("Downloading"));
    setFixedSize(250, 142);
    auto *layout = new QVBoxLayout(this);
    m_loadingText = new QLabel(tr("Downloading\n%1").arg(fileNameFromiCloudPath(path)), this);
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setTextFormat(Qt::PlainText);
    QFont font = m_loadingText->font();
    font.setPointSize(14);
    m_loadingText->setFont(font);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0); // busy until there is something to count
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton(tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &DownloadWaitWindow::cancel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addWidget(m_loadingText);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DownloadWaitWindow::check);
    // The sync tool's answers come in the background: a new one is looked at at once rather
    // than at the next check.
    NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(CloudBackend::StatusChangedNotification), this, [this](const QVariant &) {
            if (m_timer->isActive())
                check();
        });
}

QString DownloadWaitWindow::messageText() const
{
    return m_loadingText->text();
}

bool DownloadWaitWindow::isWaiting() const
{
    return !m_ended;
}

QString DownloadWaitWindow::fileNameFromiCloudPath(const QString &path)
{
    const QString last = QFileInfo(path).fileName();
    return last.mid(last.lastIndexOf(QLatin1Char(';')) + 1);
}

void DownloadWaitWindow::setTimeoutMs(int ms)
{
    g_timeoutMs = ms;
}

void DownloadWaitWindow::setCheckIntervalMs(int ms)
{
    g_intervalMs = ms;
}

void DownloadWaitWindow::startWaiting(int firstDelayMs)
{
    m_waited.start();
    m_timer->start(firstDelayMs);
}

void DownloadWaitWindow::check()
{
    if (m_ended)
        return;
    if (isReadyNow()) {
        m_ended = true;
        finishWaiting();
        end();
        return;
    }
    if (m_waited.elapsed() >= g_timeoutMs) {
        m_ended = true;
        qCWarning(lcCloud) << "download wait timed out for" << m_fileToLoad;
        m_loadingText->setText(
            tr("\"%1\" could not be downloaded.").arg(fileNameFromiCloudPath(m_fileToLoad)));
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        m_cancel->setText(tr("Close"));
        disconnect(m_cancel, nullptr, this, nullptr);
        connect(m_cancel, &QPushButton::clicked, this, &DownloadWaitWindow::end);
        show();
        giveUp(true);
        emit abandoned();
        return;
    }
    if (const std::optional<double> percent = percentDownloaded(); percent && *percent > 0) {
        m_progress->setRange(0, 100);
        m_progress->setValue(int(std::clamp(*percent, 0.0, 100.0)));
    }
    m_timer->start(g_intervalMs);
}

void DownloadWaitWindow::cancel()
{
    if (m_ended) {
        end();
        return;
    }
    m_ended = true;
    m_timer->stop();
    qCInfo(lcCloud) << "download wait cancelled for" << m_fileToLoad;
    giveUp(false);
    emit abandoned();
    end();
}

void DownloadWaitWindow::end()
{
    m_timer->stop();
    hide();
    deleteLater();
}

void DownloadWaitWindow::reject()
{
    // Escape and the close button hide the window (QDialog sends both here); only Cancel stops.
    if (m_ended)
        end();
    else
        hide();
}
