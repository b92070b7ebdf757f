#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "ShellServices.h"

class HttpsFetcher;
class UserDefaults;
struct FetchResult;

// Opens the product's store page through the maker's redirect page: the page is fetched, and the
// store address it redirects to (by an HTTP redirect or a refresh in the page) is opened with the
// desktop. Only addresses under the store's prefixes are opened; a page that cannot be loaded
// falls back to the product's store page. One shared instance; main thread.
class Upgrader : public QObject
{
    Q_OBJECT
public:
    // The shared instance over the standard defaults, network and desktop; made on first use.
    static Upgrader &upgrader();
    // fetcher is not owned.
    Upgrader(HttpsFetcher &fetcher, const UserDefaults &defaults, ShellServices services,
             QObject *parent = nullptr);

    void loadAppStoreWithSource(const QString &appCode, const QString &source);
    // The redirect page with "app=<code>&source=<source>&country=<country>".
    static QUrl redirectPageAddress(const QUrl &page, const QString &appCode, const QString &source,
                                    const QString &country);
    // The address a page asks to go to with a refresh; empty when none.
    static QUrl clientRedirectIn(const QByteArray &page, const QUrl &base);

private:
    void pageLoaded(const QUrl &address, const FetchResult &result, int hopsLeft);
    void loadFailed(const QUrl &address, const QString &reason);

    HttpsFetcher &m_fetcher;
    const UserDefaults &m_defaults;
    ShellServices m_services;
};
