#include "WebFeatures.h"

#include "KVQNote.h"
#include "NoteBookConverter.h"
#include "PaneFactory.h"
#include "ShellLog.h"
#include "WebEngineStartup.h"
#include "WebModule.h"

#include <utility>

namespace {

// The module's table once the engine may start (which loads the module); null otherwise, with
// the reason logged and, when asked, given.
const WebModuleTable *webModule(QString *errorText = nullptr)
{
    QString reason;
    if (!WebEngineStartup::mayStart(&reason)) {
        qCWarning(lcShell) << "web feature refused:" << reason;
        if (errorText)
            *errorText = reason;
        return nullptr;
    }
    return WebModule::table(errorText);
}

// Hands each book to the module's converter, loading the module for the first one.
class ModuleBookConverter : public NoteBookConverter
{
public:
    QObject *convertBook(const QString &bookPath, const QString &temporaryFolder, const QString &destination,
                         QObject *owner, Handlers handlers, QString *errorText) override
    {
        const WebModuleTable *web = webModule(errorText);
        if (!web || !web->bookConverter)
            return nullptr;
        return web->bookConverter->convertBook(bookPath, temporaryFolder, destination, owner,
                                               std::move(handlers), errorText);
    }
};

} // namespace

void WebFeatures::registerPanes(PaneFactory &factory)
{
    // Whoever makes a web or universal note has asked whether the engine may start, and told the
    // user when not; a maker that still cannot load the module makes no pane.
    factory.setMaker(NotePaneKind::Web, [](KVQNote &note) -> NotePane * {
        const WebModuleTable *web = webModule();
        return web ? web->makeWebPane(note) : nullptr;
    });
    factory.setMaker(NotePaneKind::Universal, [](KVQNote &note) -> NotePane * {
        const WebModuleTable *web = webModule();
        return web ? web->makeUniversalPane(note) : nullptr;
    });
}

void WebFeatures::registerBookConverter()
{
    static ModuleBookConverter converter;
    NoteBookConverter::setShared(&converter);
}
