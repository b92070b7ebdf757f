#include "WebModule.h"

#include "CommonLog.h"
#include "LaunchTrace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

namespace {

// The module's state for the process. The library is never unloaded: its widgets, types and
// the engine it started live until the process ends.
struct ModuleState
{
    QLibrary *library = nullptr;
    const WebModuleTable *table = nullptr;
    QString failure; // set once a load has failed; answered again without retrying
    QStringList pathsForTesting;
};

ModuleState &state()
{
    static ModuleState s;
    return s;
}

const WebModuleTable *openModule(const QStringList &paths, QString *reason)
{
    QStringList tried;
    for (const QString &path : paths) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            tried << QStringLiteral("%1: %2").arg(path, library->errorString());
            continue;
        }
        using Entry = const WebModuleTable *(*)();
        const auto entry = reinterpret_cast<Entry>(library->resolve("tonequill_web_module"));
        const WebModuleTable *table = entry ? entry() : nullptr;
        if (!table || table->version != WebModuleTable::Version) {
            // Another build's module: its table cannot be trusted, so none of it is used.
            tried << QStringLiteral("%1: not this build's web module").arg(path);
            library->unload();
            continue;
        }
        state().library = library.release();
        return table;
    }
    *reason = tried.isEmpty() ? QStringLiteral("%1 is not installed").arg(paths.join(QStringLiteral(", ")))
                              : tried.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace

const WebModuleTable *WebModule::table(QString *errorText)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    ModuleState &s = state();
    if (!s.table && s.failure.isEmpty()) {
        LaunchTrace::mark("loading the web module");
        QString reason;
        s.table = openModule(searchPaths(), &reason);
        if (!s.table) {
            s.failure = reason;
            qCWarning(lcCommon) << "web module not loaded:" << reason;
        }
        LaunchTrace::mark("web module loaded");
    }
    if (!s.table && errorText)
        *errorText = QCoreApplication::translate(
                         "WebModule", "Web pages cannot be shown: a part of Tonequill is missing or damaged "
                                      "(%1). Installing Tonequill again should bring it back.")
                         .arg(s.failure);
    return s.table;
}

bool WebModule::isLoaded()
{
    return state().table != nullptr;
}

QStringList WebModule::searchPaths()
{
    if (!state().pathsForTesting.isEmpty())
        return state().pathsForTesting;
    return searchPathsFor(QCoreApplication::applicationDirPath(),
                          QStringLiteral(TONEQUILL_WEB_MODULE_BUILD_DIR));
}

QStringList WebModule::searchPathsFor(const QString &programFolder, const QString &buildFolder)
{
    const QString name = QStringLiteral(TONEQUILL_WEB_MODULE_NAME);
    QStringList paths{programFolder + QLatin1Char('/') + name};
    // A program of the build tree (a test program in its subsystem's folder) finds the module where
    // the build puts it. An installed program loads only the module installed beside it: code is
    // never loaded from a build folder that may since belong to someone else.
    const QString here = QFileInfo(programFolder).canonicalFilePath();
    const QString root = QFileInfo(QFileInfo(buildFolder).absolutePath()).canonicalFilePath();
    const QString built = buildFolder + QLatin1Char('/') + name;
    if (!here.isEmpty() && !root.isEmpty() && (here == root || here.startsWith(root + QLatin1Char('/'))) &&
        !paths.contains(built))
        paths << built;
    return paths;
}

void WebModule::setSearchPathsForTesting(const QStringList &paths)
{
    state().pathsForTesting = paths;
    state().failure.clear();
}
