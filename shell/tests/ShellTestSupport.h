#pragma once
// Fixtures shared by the shell tests: alerts collected, a document controller that records what
// routing asks of it.
#include "Document.h"
#include "KVQDocumentController.h"
#include "NoteTestSupport.h"
#include "ShellAlerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <sys/time.h>

// Collects alerts instead of showing them, while it lives.
class AlertCollector
{
public:
    AlertCollector()
    {
        ShellAlerts::setHandler([this](const QString &message, const QString &) { messages << message; });
    }
    ~AlertCollector() { ShellAlerts::setHandler({}); }
    QStringList messages;
};

// A document that only has a file; it may refuse to close.
class PlainDocument : public Document
{
public:
    bool refuseClose = false;
    bool asked = false;
    void
    canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(std::function<void(bool)> shouldClose) override
    {
        asked = true;
        shouldClose(!refuseClose);
    }
};

// Records every document routing asks for and answers with a PlainDocument, or with nothing for
// the names in `failing`. Notes get no window.
class RecordingController : public KVQDocumentController
{
public:
    RecordingController()
    {
        setWindowMaker([](KVQNote *) { return nullptr; });
    }
    struct Made
    {
        QUrl url;
        QString type;
    };
    QList<Made> made;
    QStringList failing;
    std::function<void()> onMake;

    Document *makeDocumentWithContentsOfURLOfTypeError(const QUrl &url, const QString &type,
                                                       QString *errorText) override
    {
        made.append({url, type});
        if (onMake)
            onMake();
        if (failing.contains(QFileInfo(url.toLocalFile()).fileName())) {
            if (errorText)
                *errorText = QStringLiteral("damaged");
            return nullptr;
        }
        auto *document = new PlainDocument;
        document->setFileURL(url);
        document->setFileType(type);
        return document;
    }
};

// Sets a file's or folder's modification time to `secondsAgo` before now.
inline bool setModifiedSecondsAgo(const QString &path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}
