#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "CharacterStamps.h"
#include "NoteMode.h"
#include "StampColumn.h"
#include "UniversalTimecode.h"

class AudioControlsInterface;
class NotePageInterface;
class PaneTimeInterface;
class RecordingControlsInterface;
class UserDefaults;

// Reading the character stamps back: the note's current time (its side pane's where one gives the
// time, else its transport's), seeks by note kind when a word, stroke, photo or the margin is
// clicked, and the 0.1 s playback follow that highlights the character nearest the current time.
// Owned by the note, which hands it its transport once; its panes and page it reads from the note
// on every use (non-owning). Main thread.
class NoteSeeking : public QObject
{
    Q_OBJECT
public:
    static constexpr double kFollowWindow = 2.0;    // seconds: farther characters are not followed
    static constexpr double kUserScrollQuiet = 5.0; // seconds the follow leaves a user's scroll alone
    static constexpr int kFollowIntervalMs = 100;

    // What the note shows besides its transport.
    struct Parts
    {
        PaneTimeInterface *bookPane = nullptr;    // PDF or book pane
        PaneTimeInterface *pageCounter = nullptr; // paper-book page counter, when shown
        PaneTimeInterface *videoPane = nullptr;
        PaneTimeInterface *webPane = nullptr;
        PaneTimeInterface *universalPane = nullptr;
        NotePageInterface *page = nullptr;
        bool audioMode = false;
    };

    NoteSeeking(const CharacterStamps *stamps, QObject *parent = nullptr);

    // The note's clock: its transport's player and recorder (non-owning; they outlive the seeks).
    void setClock(AudioControlsInterface *player, RecordingControlsInterface *recorder)
    {
        m_audio = player;
        m_recorder = recorder;
    }
    AudioControlsInterface *player() const { return m_audio; }
    // A note's seeks read its side panes, page and audio mode from the note itself on every use (so
    // they are never stale: a pane or a page that comes or goes counts at once). Seeks without a
    // parts source (tests, benchmarks) take every part from setParts.
    using PartsSource = std::function<Parts()>;
    void setPartsSource(PartsSource source) { m_partsSource = std::move(source); }
    void setParts(const Parts &parts) { m_parts = parts; }
    // What the seeks use now: the parts source's (or the set ones).
    Parts parts() const { return m_partsSource ? m_partsSource() : m_parts; }
    // Defaults holding "seekOffset"; UserDefaults::standard() when not set.
    void setUserDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    // The note's tool mode: the margin seeks outside text mode, the follow runs in selection and
    // highlight mode.
    void setState(NoteMode mode) { m_state = mode; }
    NoteMode state() const { return m_state; }

    // Seconds subtracted from audio and video seeks (user default "seekOffset", absent = 0).
    float seekOffset() const;

    // The note's current time: recording time while recording, else the player's position with 0
    // read as -1 (no player: -1).
    double baseTimecode() const;
    // The note's time as its kind reads it: the side pane's position where it has one. A book
    // note in audio mode stamps the page index with the recording time in millionths behind it
    // (page 12 at 34 s: 12.000034), which a seek takes apart again.
    double timecode() const;
    static constexpr double kBookRecordingScale = 1000000.0;
    // The stamp of a book page read at recordingTime seconds (-1 or 0: none, the page alone).
    static double bookTimecode(double page, double recordingTime);
    // The pane position items are stamped with (empty record without a browser pane; a web pane's
    // has no audio time, a universal pane's the transport's).
    UniversalTimecode currentUniversalTime() const;

    void setTimecode(double t);
    void setTimecodeChecked(double t);
    void setUniversalTimecode(const UniversalTimecode &r);
    // Click on character `index` (offset -10 when the word is held): false when the index is
    // outside the stamps.
    bool loadTimeForCharacterWithOffset(int index, float offset);
    // Whether a click in the page's margin seeks now: not while a take runs, nor in text mode.
    bool marginTouchSeeks() const;

    // One follow tick; the timer runs it every 0.1 s.
    void updateTextSelection();
    void startFollowTimer();
    void stopFollowTimer();
    // The ink layer's request to show a stroke during playback (page coordinates, y down).
    void scrollRectToVisible(const QRectF &rect);
    // The page's scroll handler reports the user's scrolls here.
    void userDidScroll();
    bool ignoreScrolling() const { return m_ignoreScrolling; }
    // While one lives, scrolls of the page are the note's own (window layout, page heights) and
    // do not count as the user's. Nests.
    class OwnScroll
    {
    public:
        explicit OwnScroll(NoteSeeking *seeking) : m_seeking(seeking)
        {
            if (m_seeking) {
                m_was = m_seeking->m_ignoreScrolling;
                m_seeking->m_ignoreScrolling = true;
            }
        }
        ~OwnScroll()
        {
            if (m_seeking)
                m_seeking->m_ignoreScrolling = m_was;
        }
        OwnScroll(const OwnScroll &) = delete;
        OwnScroll &operator=(const OwnScroll &) = delete;

    private:
        NoteSeeking *m_seeking;
        bool m_was = false;
    };
    int lastScrolledLetter() const { return m_lastScrolledLetter; }
    // Seconds since the user's last scroll, or none; replaceable for tests.
    void setScrollClock(std::function<std::optional<double>()> clock) { m_scrollClock = std::move(clock); }

    // The index of the entry nearest `t` within kFollowWindow (ties: the earlier), or -1.
    // Entries below 0 have no time and are skipped.
    static int nearestCharacter(const double *times, qsizetype count, double t);
    static int nearestCharacter(const StampColumn<double> &times, double t);

    // The same answer from a time-sorted index of the stamps: the follow runs ten times a second
    // over notes of a million characters, also while the user types. Edits update the index where
    // they happened; it is read whole again only after changes the stamps do not log. Parts not
    // sorted yet are scanned as they are, so the answer never waits for the index: a tick sorts a
    // few of them, and once the follow timer has started the rest are sorted in short slices from
    // the event loop, after what is waiting there (the note window's first paint).
    int nearestCharacterIndexed(double t, bool universal);
    // Whether no part of the index is left to sort.
    bool followIndexSorted() const;

signals:
    // The follow moved the playback highlight to character `index` (the page shows it there).
    void followedCharacter(int index);
    // A follow tick's time in seconds (ink made later fades, photos follow the time; a universal
    // note's paper redraws). Sent while the note has a page.
    void followTimeChanged(double seconds, bool universal);

private:
    void seekAudio(double t);
    bool userScrolledRecently() const;
    void scrollPageTo(const QRectF &rect);

    const CharacterStamps *m_stamps;
    AudioControlsInterface *m_audio = nullptr;
    RecordingControlsInterface *m_recorder = nullptr;
    Parts m_parts;
    PartsSource m_partsSource;
    UserDefaults *m_defaults = nullptr;
    NoteMode m_state = NoteMode::Selection;
    int m_lastScrolledLetter = -1;
    bool m_ignoreScrolling = false;
    bool m_forecedSelectionChange = false;
    QElapsedTimer m_lastScroll; // invalid = the user has not scrolled
    std::function<std::optional<double>()> m_scrollClock;
    QTimer m_textSelectionUpdate;
    // The stamps cut into blocks of consecutive text units, each sorted by time on its own: an edit
    // sorts again only the blocks it touched, and the units after it move with their blocks.
    struct FollowBlock
    {
        qsizetype length = 0;                       // text units covered, stamped or not
        std::vector<std::pair<double, int>> sorted; // (time, offset in the block) of stamped units, ascending
        bool dirty = false;                         // to be read again from the stamps
    };
    struct FollowIndex
    {
        bool built = false;
        bool universal = false;
        quint64 generation = 0;
        std::vector<FollowBlock> blocks;
    };
    // Brings the index up to date with the stamps: through their edit log when it reaches back to
    // the index's generation, else by reading them whole.
    void refreshFollowIndex(bool universal, qsizetype budget);
    bool applyEdit(const CharacterStamps::Edit &edit);
    // Sorts dirty blocks, in text order, until about `budget` units were read; true when none is
    // left.
    bool readDirtyBlocks(qsizetype budget);
    void readIndexSlice();
    FollowIndex m_index;
    QTimer m_indexSlices;                       // sorts the index's dirty blocks a slice at a time
    std::vector<CharacterStamps::Edit> m_edits; // scratch for the log, kept to save allocations
};
