#include "CAXException.h"

#include <cctype>
#include <cstring>

CAXException::CAXException(const char *operation, int32_t status) : mError(status)
{
    if (operation)
        std::strncpy(mOperation, operation, sizeof(mOperation) - 1);
}

QString CAXException::formatError(int32_t status)
{
    const uint32_t u = uint32_t(status);
    const char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    if (std::isprint(uchar(c[0])) && std::isprint(uchar(c[1])) && std::isprint(uchar(c[2])) &&
        std::isprint(uchar(c[3])))
        return QStringLiteral("'%1'").arg(QString::fromLatin1(c, 4));
    if (status > -200000 && status < 200000)
        return QString::number(status);
    return QStringLiteral("0x%1").arg(u, 0, 16);
}

QString CAXException::text() const
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(mOperation), formatError(mError));
}
