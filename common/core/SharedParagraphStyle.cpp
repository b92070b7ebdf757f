/*
 * Keeps one optional paragraph format for the whole process behind a mutex. Readers receive a
 * copy, so the lock is released before a caller works with the format.
 */
#include "SharedParagraphStyle.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &styleMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QTextBlockFormat> &storedStyle()
{
    static std::optional<QTextBlockFormat> style;
    return style;
}

} // namespace

std::optional<QTextBlockFormat> SharedParagraphStyle::style()
{
    QMutexLocker lock(&styleMutex());
    return storedStyle();
}

void SharedParagraphStyle::setStyle(const QTextBlockFormat &style)
{
    QMutexLocker lock(&styleMutex());
    storedStyle() = style;
}

void SharedParagraphStyle::clear()
{
    QMutexLocker lock(&styleMutex());
    storedStyle().reset();
}
