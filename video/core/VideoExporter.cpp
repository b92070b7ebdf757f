#include "VideoExporter.h"

#include <QTimer>

VideoExporter::VideoExporter(const QStringList &takes, const QString &outputPath, QObject *parent)
    : QObject(parent), m_takes(takes), m_outputPath(outputPath)
{
}

VideoExporter::~VideoExporter() = default;

void VideoExporter::start()
{
    QTimer::singleShot(0, this, [this] { emit finished(false, tr("Video export is not available.")); });
}

void VideoExporter::cancel() {}
