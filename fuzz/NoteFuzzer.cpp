// Note files: opened through the note's own read code, as the document controller does when a
// note is opened (no window), then closed, which removes its working folder.
#include "FuzzSupport.h"
#include "KVQNote.h"
#include "WebEngineStartup.h"

#include <QDir>
#include <QUrl>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No pane is made here, so the web engine never starts: web and universal notes are read
    // through, as for a user who is not root.
    WebEngineStartup::setRunsAsRootForTesting([] { return false; });
    const QString path = fuzz::writeInput(data, size, "Fuzz.tonequill");
    {
        KVQNote note;
        QString error;
        (void)note.readFromURLOfTypeError(QUrl::fromLocalFile(path), {}, &error);
        note.close();
    }
    // Whatever a broken note left in the per-user folders goes too, so long runs do not fill the disk.
    QDir(fuzz::dataHome()).removeRecursively();
    QDir().mkpath(fuzz::dataHome());
    return 0;
}
