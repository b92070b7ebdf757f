/*
 * Shows the recorder's live picture, sound level and input choices, and keeps them in step with
 * the recorder. A pick in a pop-up goes to the recorder as an index; its choicesChanged signal
 * comes back to syncChoices(), which refills the pop-ups, decides what is shown and ends in
 * layOut(). The recorder is held weakly and may be null or go first, so each use checks it. The
 * backend draws into a child widget here, which has to be taken from it again before the view
 * goes.
 */
#include "AVRecorderDocumentView.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVideoWidget>
#include <algorithm>

#include "AVRecorderDocument.h"
#include "CaptureBackend.h"

namespace {

QLabel *barLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPointSize(14);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

AVRecorderDocumentView::AVRecorderDocumentView(AVRecorderDocument *recorder, QWidget *parent)
    : AudioPreviewView(parent), m_recorder(recorder)
{
    resize(480, 360);
    m_preview = new QVideoWidget(this);
    m_screenNote = new QLabel(this);
    m_screenNote->setAlignment(Qt::AlignCenter);
    m_screenNote->setWordWrap(true);
    m_screenNote->setStyleSheet(QStringLiteral("color: white; background: black;"));
    m_audioLevelMeter = new QProgressBar(this);
    m_audioLevelMeter->setRange(0, 2000); // the meter's 0..20, in hundredths
    m_audioLevelMeter->setTextVisible(false);
    // The labels and pop-ups are children of this strip, so setShowsOptions() shows or hides them
    // all with one call. Its translucent black lets the picture show through.
    m_optionsBackground = new QWidget(this);
    m_optionsBackground->setAutoFillBackground(true);
    QPalette p = m_optionsBackground->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 160));
    m_optionsBackground->setPalette(p);
    m_videoLabel = barLabel(tr("Video"), m_optionsBackground);
    m_videoPopup = new QComboBox(m_optionsBackground);
    m_audioLabel = barLabel(tr("Audio"), m_optionsBackground);
    m_audioPopup = new QComboBox(m_optionsBackground);
    m_videoQualityLabel = barLabel(tr("Quality"), m_optionsBackground);
    m_videoQualityPopup = new QComboBox(m_optionsBackground);
    m_videoQualityPopup->addItems(AVRecorderDocument::qualityTitles());
    for (QComboBox *popup : {m_videoPopup, m_audioPopup, m_videoQualityPopup})
        popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // The signal activated comes only from the user's pick, not from setCurrentIndex(), so
    // syncChoices() cannot send the recorder's own choice back to it.
    connect(m_videoPopup, &QComboBox::activated, this, [this](int index) {
        if (m_recorder)
            m_recorder->selectVideoInput(index);
    });
    connect(m_audioPopup, &QComboBox::activated, this, [this](int index) {
        if (m_recorder)
            m_recorder->selectAudioInput(index);
    });
    connect(m_videoQualityPopup, &QComboBox::activated, this, [this](int index) {
        if (m_recorder)
            m_recorder->selectQuality(index);
    });
    if (recorder) {
        connect(recorder, &AVRecorderDocument::choicesChanged, this, &AVRecorderDocumentView::syncChoices);
        // Hundredths, cut and not rounded: a level of 3.456 becomes 345.
        connect(recorder, &AVRecorderDocument::levelChanged, this,
                [this](double value) { m_audioLevelMeter->setValue(int(value * 100)); });
        recorder->backend()->setVideoOutput(m_preview);
    }
    syncChoices();
    // Without a recorder syncChoices() returns before its own layOut(), so the first placing is
    // asked for here.
    layOut();
}

AVRecorderDocumentView::~AVRecorderDocumentView()
{
    // The recorder can outlive the view. Its backend must let go of m_preview here, before the
    // base class destructor deletes the child widgets.
    if (m_recorder)
        m_recorder->backend()->setVideoOutput(nullptr);
}

void AVRecorderDocumentView::setShowsOptions(bool shows)
{
    m_optionsBackground->setVisible(shows);
}

void AVRecorderDocumentView::syncChoices()
{
    if (!m_recorder) {
        m_audioLevelMeter->hide();
        return;
    }
    // Clearing and refilling change the current index several times; blocked, the pop-ups do not
    // announce changes that no user made.
    const QSignalBlocker a(m_videoPopup), b(m_audioPopup), c(m_videoQualityPopup);
    m_videoPopup->clear();
    m_videoPopup->addItems(m_recorder->videoPopupItems());
    m_videoPopup->setCurrentIndex(m_recorder->videoPopupIndex());
    m_audioPopup->clear();
    m_audioPopup->addItems(m_recorder->audioPopupItems());
    m_audioPopup->setCurrentIndex(m_recorder->audioPopupIndex());
    m_videoQualityPopup->setCurrentIndex(m_recorder->qualityPopupIndex());
    m_videoQualityPopup->setVisible(m_recorder->showsQualityPopup());
    m_videoQualityLabel->setVisible(m_recorder->showsQualityPopup());
    // The meter shows the level of the sound being taken; without a sound input it is not shown.
    m_audioLevelMeter->setVisible(!m_recorder->selectedAudioDevice().isEmpty() ||
                                  m_recorder->selectedVideoDeviceProvidesAudio());
    // A chosen screen gives no picture in the preview. The note takes its place and tells either
    // that the screen will be recorded or why it cannot be.
    if (m_recorder->isScreenSelected()) {
        const QString why = AVRecorderDocument::screenUnavailableReason();
        m_screenNote->setText(why.isEmpty() ? tr("The screen will be recorded.") : why);
        m_screenNote->show();
        m_preview->hide();
    } else {
        m_screenNote->hide();
        m_preview->show();
    }
    layOut(); // the choices' widths follow their items
}

void AVRecorderDocumentView::resizeEvent(QResizeEvent *event)
{
    AudioPreviewView::resizeEvent(event);
    layOut();
}

// Works in two passes: the first finds one row height for all pairs, the second places the pairs
// from the left and counts the rows. The strip's height follows from the rows and grows upwards
// from the lower edge.
void AVRecorderDocumentView::layOut()
{
    const int w = width();
    const int h = height();
    m_preview->setGeometry(0, 0, w, h);
    m_screenNote->setGeometry(0, 0, w, h);
    m_audioLevelMeter->setGeometry(0, 0, 120, 18);
    // Each label as wide as its text and each pop-up as wide as its longest choice; the pairs go
    // left to right and start a new row where the next would not fit.
    constexpr int margin = 6;
    constexpr int gap = 4; // between a label and its pop-up
    constexpr int pairGap = 12;
    struct Pair
    {
        QLabel *label;
        QComboBox *popup;
    };
    const Pair pairs[] = {{m_videoLabel, m_videoPopup},
                          {m_audioLabel, m_audioPopup},
                          {m_videoQualityLabel, m_videoQualityPopup}};
    // A hidden pair counts here too, so the row height stays the same when the quality choice
    // comes and goes.
    int rowHeight = 24;
    for (const Pair &pair : pairs)
        rowHeight = std::max({rowHeight, pair.label->sizeHint().height(), pair.popup->sizeHint().height()});
    int x = margin;
    int y = 0;
    for (const Pair &pair : pairs) {
        // Tests isHidden() because isVisible() is also false for a child whose window is not shown
        // yet, and the first layout runs before that.
        if (pair.popup->isHidden())
            continue;
        const int labelWidth = pair.label->sizeHint().width();
        // The pop-up is cut to what one row leaves beside its label, but not below 40. With w =
        // 200 and a label of 50 it gets at most 200 - 12 - 50 - 4 = 134.
        const int popupWidth =
            std::min(pair.popup->sizeHint().width(), std::max(40, w - 2 * margin - labelWidth - gap));
        // The first pair of a row never wraps, or one that is too wide would leave an empty row
        // above it. With w = 480 and pairs of 204, x runs 6, 222, 438; the third would end at 642,
        // past 474, and starts the second row.
        if (x > margin && x + labelWidth + gap + popupWidth > w - margin) {
            x = margin;
            y += rowHeight;
        }
        pair.label->setGeometry(x, y, labelWidth, rowHeight);
        pair.popup->setGeometry(x + labelWidth + gap, y + (rowHeight - pair.popup->sizeHint().height()) / 2,
                                popupWidth, pair.popup->sizeHint().height());
        x += labelWidth + gap + popupWidth + pairGap;
    }
    // Here y is the top of the last row, so two rows of 24 make a strip of 48.
    const int barHeight = y + rowHeight;
    m_optionsBackground->setGeometry(0, h - barHeight, w, barHeight);
    // The preview and the note fill the whole view; the meter and the strip have to lie above
    // them.
    m_audioLevelMeter->raise();
    m_optionsBackground->raise();
}
