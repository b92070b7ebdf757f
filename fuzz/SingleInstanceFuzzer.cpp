// The message a later launch hands to the running instance over its socket: decoded and checked
// as the instance's server does, then opened as the application opens it. What gets through is
// at most MaximumItems http/https links (each within MaximumItemLength) and absolute, clean paths,
// each on one line; the user is asked at most once, and only when there are more than
// MaximumOpenedWithoutAsking.
#include "DocumentRouting.h"
#include "FuzzSupport.h"
#include "SingleInstance.h"

#include <QDir>
#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList decoded = SingleInstance::decode(message);
    if (decoded.size() > SingleInstance::MaximumItems)
        std::abort();
    const QStringList items = SingleInstance::validatedItems(decoded);
    if (items.size() > decoded.size())
        std::abort();
    for (const QString &item : items) {
        if (item.isEmpty() || item.contains(QChar(0)) || item.contains(QLatin1Char('\n')))
            std::abort();
        if (DocumentRouting::isWebAddress(item)
                ? item.size() > SingleInstance::MaximumItemLength
                : !item.startsWith(QLatin1Char('/')) || QDir::cleanPath(item) != item)
            std::abort();
    }

    qsizetype opened = 0;
    int asked = 0;
    SingleInstance::openItems(
        items, [&opened](const QString &) { ++opened; },
        [&asked, &data, size](const QString &, const QStringList &buttons) {
            ++asked;
            // The input's first byte decides the user's answer.
            return size > 0 && (data[0] & 1) ? int(buttons.size()) - 1 : 0;
        });
    if (asked > 1 || (asked == 1) != (items.size() > SingleInstance::MaximumOpenedWithoutAsking) ||
        opened > items.size() || (asked == 0 && opened != items.size()))
        std::abort();
    return 0;
}
