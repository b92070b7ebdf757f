#include "TemporaryHome.h"

#include <QFile>

TemporaryHome::TemporaryHome()
{
    if (!m_dir.isValid())
        return;
    const std::pair<const char *, QString> folders[] = {{"HOME", m_dir.path()},
                                                        {"XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data"))},
                                                        {"XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config"))},
                                                        {"XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache"))},
                                                        {"XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state"))}};
    for (const auto &[name, folder] : folders) {
        std::optional<QByteArray> earlier;
        if (qEnvironmentVariableIsSet(name))
            earlier = qgetenv(name);
        m_saved.emplace_back(name, earlier);
        qputenv(name, QFile::encodeName(folder));
    }
}

TemporaryHome::~TemporaryHome()
{
    for (const auto &[name, earlier] : m_saved) {
        if (earlier)
            qputenv(name.constData(), *earlier);
        else
            qunsetenv(name.constData());
    }
}
