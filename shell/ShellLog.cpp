#include "ShellLog.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcShell, "tonequill.shell")

namespace {

// The [Rules] of the user's own qtlogging.ini. Qt applies that file before the rules an
// application sets, so they are repeated after ours to keep the last word.
QString userConfigRules()
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                QStringLiteral("QtProject/qtlogging.ini"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString rules;
    bool inRules = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inRules = line.compare(QLatin1String("[Rules]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inRules && line.contains(QLatin1Char('=')))
            rules += line + QLatin1Char('\n');
    }
    return rules;
}

} // namespace

void installDefaultLoggingRules()
{
    // QT_LOGGING_RULES and QT_LOGGING_CONF are applied after these by Qt itself.
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.*.debug=false\ntonequill.*.info=false\n") +
                                     userConfigRules());
}
