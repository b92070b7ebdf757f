#pragma once
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

class QUrl;

// Lets the web engine load only files inside one unpacked book (and inline data), so a page of the
// book can neither read other files nor reach the network. Owned by the converter, installed on its
// private profile; the engine may call it on another thread, so it holds nothing that changes.
class EpubRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit EpubRequestFilter(const QString &bookFolder, QObject *parent = nullptr);

    bool allows(const QUrl &url) const;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    const QString m_bookFolder;
};
