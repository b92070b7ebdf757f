#pragma once

#include <QVariantList>
#include <QVariantMap>
#include <functional>

class KVQNote;

// The keys of a note's kind in its property list: after a load, the kind, its pane and its flags
// (NoteKindFlags) made from them and the stored window frame, arrangement and divider put back;
// before a save, the pane's, flags' and window's state written into them. Made for one load or
// save by the note it serves (KVQNote), through the note's public face; a save runs under the
// note's lock. Main thread, or a file presenter's queue for a save (then the pane and window keys
// stay as they were).
class NoteKindKeys
{
public:
    // paneSetChanged: the note tells its views that its panes changed.
    NoteKindKeys(KVQNote &note, std::function<void()> paneSetChanged);

    // See KVQNote::finishKVQLoad.
    void finishLoad();
    // See KVQNote::restoreWindowPosition.
    bool restoreWindowPosition();
    // The kind keys of the property list from the note's state, before MyDocument saves.
    void writeKindKeys(int saveOperation);

private:
    // The load's steps, in order: the kind and its pane from the key that names it (true when
    // the note has its pane), then the keys every kind may carry.
    bool loadKindAndPane(const QVariantMap &d);
    bool loadBook(const QVariantMap &d);
    bool loadVideoTakes(const QVariantMap &d);
    bool loadVideoFile(const QVariantMap &d);
    bool loadWebPages(const QVariantMap &d);
    bool loadUniversalPane(const QVariantMap &d);
    void loadSettingsOfEveryKind(const QVariantMap &d);
    // The video pane's takes, flags and quality; a real save ends a running take first.
    void saveVideoState(int saveOperation);
    // The stored takes, rebased into the working folder, into the video pane.
    void loadVideoPlayList(const QVariantList &list);
    void recoverVideoTake(const QString &stored);
    // A web note from before universal records: its per-character positions rebuilt.
    void convertOldWebTimecodes();

    KVQNote &m_note;
    std::function<void()> m_paneSetChanged;
};
