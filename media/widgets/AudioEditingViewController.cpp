/*
 * Runs the trim panel, a window-modal dialog with a two-ended slider, and passes the chosen range
 * to its owner. The slider works in thousandths of the recording; setDuration supplies the length
 * that turns them into the times shown, so it has to be called before the panel is used. A cut
 * goes from cut through the confirmation to finishCut, which has the owner close the panel and
 * then shorten the audio. Without an owner, neither cancelling nor cutting does anything.
 */
#include "AudioEditingViewController.h"

#include "TrimmingCursor.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Whole seconds only, rounded down: 75.9 reads "1:15". The confirmation quotes these texts, so the
// real cut can lie up to a second after the time named.
QString minutesSeconds(float time)
{
    const int minutes = int(time / 60.0f);
    const int seconds = int(time - float(minutes) * 60.0f);
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

} // namespace

AudioEditingViewController::AudioEditingViewController(QWidget *parentWindow)
    : m_interface(new QDialog(parentWindow))
{
    QDialog *panel = m_interface.data();
    panel->setWindowModality(Qt::WindowModal);
    panel->setWindowTitle(tr("Trim"));

    m_timeIn = new QLabel(panel);
    m_timeOut = new QLabel(panel);
    m_timeOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel *label : {m_timeIn, m_timeOut}) {
        QFont font = label->font();
        font.setPointSize(14);
        label->setFont(font);
        label->setFixedWidth(55);
    }
    m_doubleTrim = new TrimmingSlider(panel);
    m_doubleTrim->setMinimumValue(0);
    m_doubleTrim->setMaximumValue(1000);
    m_doubleTrim->setOwner(this);
    m_doubleTrim->setMinimumHeight(30);

    m_directions = new QLabel(tr("Drag the sliders to your desired start and end times."), panel);
    QFont small = m_directions->font();
    small.setPointSize(12);
    m_directions->setFont(small);
    m_cancel = new QPushButton(tr("Cancel"), panel);
    m_cut = new QPushButton(tr("Trim"), panel);
    connect(m_cancel, &QPushButton::clicked, this, &AudioEditingViewController::cancel);
    connect(m_cut, &QPushButton::clicked, this, &AudioEditingViewController::cut);

    auto *range = new QHBoxLayout;
    range->addWidget(m_timeIn);
    range->addWidget(m_doubleTrim, 1);
    range->addWidget(m_timeOut);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_directions, 1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_cut);
    auto *column = new QVBoxLayout(panel);
    column->addLayout(range);
    column->addLayout(buttons);
    panel->resize(500, 90);

    // Blocks until the user answers, and is true only for the trim button. Cancel is the default
    // and has the reject role, so Enter and Escape both leave the audio alone.
    m_confirm = [panel](const QString &message) {
        QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, panel);
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        QPushButton *trim = box.addButton(tr("Trim Audio"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == trim;
    };
}

AudioEditingViewController::~AudioEditingViewController()
{
    // The panel is a Qt child of the window passed in, but it must not outlive this object, which
    // its slider and buttons refer to.
    delete m_interface.data();
}

// Puts both ends back to the full range whatever was chosen before: 90 seconds show as "0:00" and
// "1:30".
void AudioEditingViewController::setDuration(float seconds)
{
    m_totalDuration = seconds;
    updateTimes();
    m_doubleTrim->setStartValue(0);
    m_doubleTrim->setEndValue(1000);
    updateTimes();
}

// This is the time of the end cursor, not a playback position: 750 of 1000 on a 120 s recording
// gives 90.
float AudioEditingViewController::currentTime() const
{
    return float(m_doubleTrim->endValue() / m_doubleTrim->maximumValue()) * m_totalDuration;
}

void AudioEditingViewController::updateTimes()
{
    const double maximum = m_doubleTrim->maximumValue();
    m_timeOut->setText(minutesSeconds(float(m_doubleTrim->endValue() / maximum) * m_totalDuration));
    m_timeIn->setText(minutesSeconds(float(m_doubleTrim->startValue() / maximum) * m_totalDuration));
}

QString AudioEditingViewController::timeInText() const
{
    return m_timeIn->text();
}

QString AudioEditingViewController::timeOutText() const
{
    return m_timeOut->text();
}

void AudioEditingViewController::sliderMoved(TrimmingCursor *)
{
    updateTimes();
}

QString AudioEditingViewController::confirmationMessage() const
{
    // The start is tested first, so an untouched slider also gets the "after" text, with the full
    // length as its time. On 120 s, 250 to 1000 gives "before 0:30", and 250 to 750 names both
    // 0:30 and 1:30.
    if (m_doubleTrim->startValue() == 0)
        return tr("Are you sure you want to delete all the audio after %1? This cannot be undone.")
            .arg(m_timeOut->text());
    if (m_doubleTrim->endValue() == m_doubleTrim->maximumValue())
        return tr("Are you sure you want to delete all the audio before %1? This cannot be undone.")
            .arg(m_timeIn->text());
    return tr("Are you sure you want to delete all the audio before %1 and after %2? This cannot be undone.")
        .arg(m_timeIn->text(), m_timeOut->text());
}

void AudioEditingViewController::cut()
{
    // With no confirmation function set nothing is cut, as the audio may not be deleted unasked.
    if (m_confirm && m_confirm(confirmationMessage()))
        finishCut();
}

void AudioEditingViewController::cancel()
{
    if (m_owner)
        m_owner->dismissAudioPanel();
}

void AudioEditingViewController::finishCut()
{
    // Both ends are read before the owner closes the panel, so they do not depend on what closing
    // does to the slider. They go out as fractions of the recording, not seconds: 250 of 1000 is
    // sent as 0.25.
    const double maximum = m_doubleTrim->maximumValue();
    const float start = float(m_doubleTrim->startValue() / maximum);
    const float end = float(m_doubleTrim->endValue() / maximum);
    if (m_owner) {
        m_owner->dismissAudioPanel();
        m_owner->shortenToStartEnd(start, end);
    }
}
