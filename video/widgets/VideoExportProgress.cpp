/*
 * Runs a movie export behind a modal progress window. run() builds and shows the window, then
 * starts the exporter, whose signals the constructor has already connected. Progress moves the bar
 * until the finished signal reaches exporterFinished(), which passes the result on and closes the
 * window. Cancelling a running export only asks it to stop; the closing still comes from that
 * signal.
 */
#include "VideoExportProgress.h"

#include "VideoExporter.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

VideoExportProgress *VideoExportProgress::run(QWidget *parent, const QStringList &takes,
                                              const QString &target)
{
    auto *window = new VideoExportProgress(takes, target, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    window->show();
    window->exporter()->start();
    return window;
}

VideoExportProgress::VideoExportProgress(const QStringList &takes, const QString &target, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Export Movie"));
    m_exporter = new VideoExporter(takes, target, this);
    m_label = new QLabel(tr("Exporting \"%1\"…").arg(QFileInfo(target).fileName()), this);
    m_bar = new QProgressBar(this);
    // The bar counts thousandths: a fraction of 0.4567 is rounded to 457.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    connect(buttons, &QDialogButtonBox::rejected, this, &VideoExportProgress::reject);
    connect(m_exporter, &VideoExporter::progress, this,
            [this](double fraction) { m_bar->setValue(int(std::lround(fraction * 1000))); });
    connect(m_exporter, &VideoExporter::finished, this, &VideoExportProgress::exporterFinished);
}

VideoExportProgress::~VideoExportProgress() = default;

void VideoExportProgress::reject()
{
    // The window stays until the exporter has let go of its files.
    if (m_done) {
        QDialog::reject();
        return;
    }
    // No export is running, so no finished signal has to be waited for; this path closes without
    // emitting exportFinished.
    if (!m_exporter->isRunning()) {
        m_done = true;
        QDialog::reject();
        return;
    }
    // Set before cancel(), so that exporterFinished() shows no failure box even if the end is
    // reported from within that call.
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_label->setText(tr("Cancelling…"));
    m_exporter->cancel();
}

void VideoExportProgress::exporterFinished(bool ok, const QString &message)
{
    // Set before the signal, so a slot that calls reject() closes the window instead of
    // cancelling.
    m_done = true;
    emit exportFinished(ok, message);
    if (!ok && !m_cancelled) {
        // The box belongs to the parent, since this window is deleted on closing and would take a
        // child box with it.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Export Movie"),
                                    tr("The movie could not be exported."), QMessageBox::Ok, parentWidget());
        box->setInformativeText(message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        box->show();
    }
    if (ok)
        accept();
    else
        QDialog::reject();
}
