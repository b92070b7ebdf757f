#include "ScreenRecorder.h"

ScreenRecorder::ScreenRecorder(QObject *parent) : QObject(parent) {}

ScreenRecorder::~ScreenRecorder() = default;

bool ScreenRecorder::isAvailable(QString *whyNot)
{
    if (whyNot)
        *whyNot = tr("Screen recording is not available.");
    return false;
}

bool ScreenRecorder::start(const Settings &, const QString &)
{
    m_error = tr("Screen recording is not available.");
    return false;
}

void ScreenRecorder::stop() {}

bool ScreenRecorder::isRecording() const
{
    return false;
}

double ScreenRecorder::recordedSeconds() const
{
    return 0;
}
