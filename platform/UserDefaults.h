#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// The user's preferences over QSettings. Nothing is registered: a missing key stays "not set" and
// each reader decides what that means. Keys are kept exactly as given, "/" included. Main thread.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    static UserDefaults &standard();
    // A separate store for tests (an ini file at the given path).
    explicit UserDefaults(const QString &iniPath, QObject *parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString &key) const;
    QVariant objectForKey(const QString &key) const; // invalid QVariant when not set
    QString stringForKey(const QString &key) const;  // empty when not set
    bool boolForKey(const QString &key) const;       // false when not set
    qint64 integerForKey(const QString &key) const;  // 0 when not set
    double doubleForKey(const QString &key) const;   // 0 when not set
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    void setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key) { setObjectForKey(value, key); }
    void setIntegerForKey(qint64 value, const QString &key) { setObjectForKey(value, key); }
    void setDoubleForKey(double value, const QString &key) { setObjectForKey(value, key); }
    void removeObjectForKey(const QString &key);
    void synchronize();
    // The settings file these defaults are kept in.
    QString fileName() const;

signals:
    void changed(const QString &key);

private:
    UserDefaults();
    std::unique_ptr<QSettings> m_settings;
};
