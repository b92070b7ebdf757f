#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// One visited page of the shared web history.
struct WebHistoryItem
{
    QString url;   // address text as visited
    QString title; // page title; may be empty
    QDateTime lastVisited;
    qint64 visitCount = 1;
};

// The web history shared by every web and universal pane, kept in the per-user "WebHistory.xml"
// property list. One entry per address (a new visit moves it to its new time). A file that is not a
// valid history loads as an empty history and is left on disk untouched until a save succeeds; the
// damaged file is copied aside first so nothing the user had is lost. Owned by the application
// delegate; main thread.
class WebHistory : public QObject
{
    Q_OBJECT
public:
    explicit WebHistory(QObject *parent = nullptr);

    // Replaces the items by those of the file. A missing file gives an empty history and true;
    // a damaged one gives an empty history, one log line and false.
    bool loadFromFile(const QString &path, QString *errorText = nullptr);
    // Atomic write; on failure the old file stays as it was.
    bool saveToFile(const QString &path, QString *errorText = nullptr);

    // Records a visit at `when` (now when invalid). Addresses are compared as written.
    void visitURLTitle(const QString &url, const QString &title, const QDateTime &when = {});
    void removeAllItems();

    const QList<WebHistoryItem> &items() const { return m_items; }
    // The local days that have visits, newest first.
    QList<QDate> orderedLastVisitedDays() const;
    // The items last visited on that local day, newest first.
    QList<WebHistoryItem> orderedItemsLastVisitedOnDay(const QDate &day) const;

signals:
    void itemsAdded();
    void itemsRemoved();

private:
    QList<WebHistoryItem> m_items;
    // The path of a file that failed to load; it is copied aside before it is first replaced.
    QString m_damagedPath;
};
