#pragma once
#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "PaneTimeInterface.h"

class KVQNote;

// Which side pane a note holds. A note has at most one of Book, Video, Web and Universal; the
// paper-book page counter is separate and may sit beside any of them.
enum class NotePaneKind
{
    Book,        // PDF or ePub book
    Video,       // camera or screen takes, or one imported video
    Web,         // browser tabs with history and bookmarks
    Universal,   // tabs mixing web pages, PDFs, files and video
    PageCounter, // paper book: source title and page number
};

// What a note asks of its side pane. Implemented by the panes; every operation a kind of pane does
// not have does nothing by default, so the note may send any of them to any pane. The note holds
// the pane without owning it (the pane's widget parent does) and is told through
// KVQNote::paneWillClose before it goes. Main thread.
class NotePane : public PaneTimeInterface
{
public:
    // Stored state. Web and universal panes: the "webView" / "universalView" record.
    virtual QVariantMap representation() const { return {}; }
    virtual bool loadRepresentation(const QVariantMap &) { return true; }

    // The note's NoteMode (0 selection .. 4 camera); the pane follows it.
    virtual void setNoteMode(int) {}
    // Marks the pane's layout button for side by side or stacked; the note arranges the window.
    virtual void horizontal() {}
    virtual void vertical() {}

    // Transport and paging (universal pane: next or previous PDF page, else history).
    virtual void ffwdPressed() {}
    virtual void rwdPressed() {}
    virtual void playPauseToggle() {}
    virtual void setRate(float) {}

    // Browsing and finding.
    virtual void zoomIn() {}
    virtual void zoomOut() {}
    virtual void forward() {}
    virtual void back() {}
    virtual void showSearchField() {}
    virtual void focusSearchField() {}
    virtual void findInPDF() {}
    // Address of the shown tab; empty for a blank tab or a pane without tabs.
    virtual QString currentURL() const { return {}; }
    // BookmarkEntry arrays ("title", "url") kept with the pane.
    virtual QVariantList bookmarks() const { return {}; }
    virtual QVariantList historyList() const { return {}; }
    // Universal pane: tells the note's menuHost() which kind of tab is shown.
    virtual void updateMenus() {}

    // Pen settings for ink on PDF pages.
    virtual void setDrawingColor(const QColor &) {}
    virtual void setLineWidth(double) {}
    // InkTool: 0 fountain pen, 1 pen, 2 line, 3 eraser, 4 square, 5 circle, 6 arrow, 7 text box.
    virtual void setInkTool(int) {}

    // Book pane.
    virtual bool openFile(const QString &) { return false; }
    virtual QString filePath() const { return {}; } // the open book; empty when none
    virtual QVariantList highlights() const { return {}; }
    virtual void setHighlights(const QVariantList &) {}
    virtual QVariantList drawingsRepresentation() const { return {}; } // "BookDrawings"
    virtual void loadDrawingsRepresentation(const QVariantList &) {}

    // Video pane.
    virtual void loadPlayList(const QVariantList &) {}
    virtual QVariantList playList() const { return {}; } // URL strings, possibly empty
    virtual bool openVideo(const QString &) { return false; }
    virtual bool recordMode() const { return false; }
    virtual void setRecordModePath(bool, const QString &) {}
    virtual bool isRecording() const { return false; }
    virtual void recordPauseToggle() {}
    virtual bool screenRecording() const { return false; }
    virtual void setScreenRecording(bool) {}
    virtual int fixedQuality() const { return 0; }
    virtual void setFixedQuality(int) {}
    virtual void exportVideo() {}

    // The note is closing: timers, playback, recording and page loads end.
    virtual void stop() {}

    // Page counter.
    virtual QString title() const { return {}; }
    virtual void setTitle(const QString &) {}
};

// Makes the panes of a note. Registered once by the application with KVQNote::setPaneFactory; a
// note without a factory (tests, panes not available) opens with its page and no pane. The
// answer is not owned by the note; null when the pane cannot be made. Main thread.
class NotePaneFactory
{
public:
    virtual ~NotePaneFactory() = default;
    virtual NotePane *makePane(KVQNote &note, NotePaneKind kind) = 0;
};
