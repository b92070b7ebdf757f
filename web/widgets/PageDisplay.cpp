#include "PageDisplay.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include "WebLog.h"

namespace {

// The tile's layout is given with y growing upward from its bottom edge; widgets count from the
// top.
QRect fromBottomLeft(int x, int y, int width, int height, int parentHeight)
{
    return QRect(x, parentHeight - y - height, width, height);
}

QImage snapshotImage(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() > PageDisplay::kMaxSnapshotSide || size.height() > PageDisplay::kMaxSnapshotSide) {
        qCWarning(lcWeb) << "a page snapshot of" << size << "is too large; not shown";
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        qCWarning(lcWeb) << "a page snapshot could not be read:" << reader.errorString();
    return image;
}

} // namespace

PageDisplay::PageDisplay(const QVariantMap &description, QObject *owner, QWidget *parent)
    : QWidget(parent), m_owner(owner)
{
    setGeometry(0, 0, kWidth, kHeight);
    const QVariant snapshot = description.value(QStringLiteral("snapshot"));
    if (snapshot.typeId() == QMetaType::QByteArray) {
        const QImage image = snapshotImage(snapshot.toByteArray());
        if (!image.isNull()) {
            m_pageImage = new QLabel(this);
            m_pageImage->setGeometry(fromBottomLeft(0, kTitleHeight, kWidth, kWidth, kHeight));
            m_pageImage->setScaledContents(true);
            m_pageImage->setPixmap(QPixmap::fromImage(image));
        }
    }
    m_pageTitle = new QLabel(this);
    m_pageTitle->setGeometry(fromBottomLeft(0, 0, kWidth, kTitleHeight, kHeight));
    m_pageTitle->setTextFormat(Qt::PlainText);
    m_pageTitle->setAlignment(Qt::AlignCenter);
    m_pageTitle->setWordWrap(true);
    m_pageTitle->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = m_pageTitle->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    m_pageTitle->setPalette(p);
    m_pageTitle->setText(description.value(QStringLiteral("title")).toString());
    m_url = QUrl(description.value(QStringLiteral("url")).toString());
}
