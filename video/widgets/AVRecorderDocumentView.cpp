#include "AVRecorderDocumentView.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVideoWidget>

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
        connect(recorder, &AVRecorderDocument::levelChanged, this,
                [this](double value) { m_audioLevelMeter->setValue(int(value * 100)); });
        recorder->backend()->setVideoOutput(m_preview);
    }
    syncChoices();
    layOut();
}

AVRecorderDocumentView::~AVRecorderDocumentView()
{
    if (m_recorder)
        m_recorder->backend()->setVideoOutput(nullptr);
}

void AVRecorderDocumentView::setShowsOptions(bool shows)
{
    m_optionsBackground->setVisible(shows);
}

void AVRecorderDocumentView::syncChoices()
{
    if (!m_recorder)
        return;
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
    if (m_recorder->isScreenSelected()) {
        const QString why = AVRecorderDocument::screenUnavailableReason();
        m_screenNote->setText(why.isEmpty() ? tr("The screen will be recorded.") : why);
        m_screenNote->show();
        m_preview->hide();
    } else {
        m_screenNote->hide();
        m_preview->show();
    }
}

void AVRecorderDocumentView::resizeEvent(QResizeEvent *event)
{
    AudioPreviewView::resizeEvent(event);
    layOut();
}

void AVRecorderDocumentView::layOut()
{
    const int w = width();
    const int h = height();
    m_preview->setGeometry(0, 0, w, h);
    m_screenNote->setGeometry(0, 0, w, h);
    m_audioLevelMeter->setGeometry(0, 0, 120, 18);
    m_optionsBackground->setGeometry(0, h - 24, w, 24);
    m_videoLabel->setGeometry(0, 0, 50, 24);
    m_videoPopup->setGeometry(50, 0, 100, 24);
    m_audioLabel->setGeometry(150, 0, 50, 24);
    m_audioPopup->setGeometry(200, 0, 100, 24);
    m_videoQualityLabel->setGeometry(300, 0, 60, 24);
    m_videoQualityPopup->setGeometry(360, 0, 100, 24);
    m_audioLevelMeter->raise();
    m_optionsBackground->raise();
}
