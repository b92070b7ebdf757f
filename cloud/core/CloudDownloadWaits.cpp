/*
 * Keeps one process-wide opener and forwards transfer requests to it. Until setOpener has stored a
 * callable one, open returns false and does not call finished.
 */
#include "CloudDownloadWaits.h"

#include "CloudLog.h"

namespace {

CloudDownloadWaits::Opener &registeredOpener()
{
    // Built on first use, so it is ready even for a registration made during static
    // initialisation.
    static CloudDownloadWaits::Opener opener;
    return opener;
}

} // namespace

void CloudDownloadWaits::setOpener(Opener opener)
{
    registeredOpener() = std::move(opener);
}

bool CloudDownloadWaits::hasOpener()
{
    return bool(registeredOpener());
}

bool CloudDownloadWaits::open(Kind kind, const QString &source, const QString &destination, Finished finished)
{
    if (!registeredOpener())
        return false;
    qCInfo(lcCloud) << "waiting for downloads before" << (kind == Kind::Move ? "moving" : "exporting")
                    << source << "to" << destination;
    registeredOpener()(kind, source, destination, std::move(finished));
    return true;
}
