#pragma once
#include <QString>
#include <QUrl>

// What the browser panes make of an address: the text typed into the address field, a dropped
// URL, a link the page follows. Pure rules, no engine; any thread.
class WebAddress
{
public:
    // What becomes of a navigation.
    enum class Decision
    {
        Load,         // load in this tab
        LoadInNewTab, // load in a new background tab; this tab stays
        Drop,         // nothing at all, silently ("about:", "data:")
        AskDesktop,   // hand to the desktop's handler at once (mail links)
        AskUserFirst, // another scheme: the user is asked before the desktop gets it
        Refuse,       // never loaded and never handed on (file: and javascript: typed or dropped; any
                      // address of a stored record that the address field would not load)
    };

    // Where a navigation comes from.
    enum class Origin
    {
        Page,    // a link, a form or a script of the page
        Typed,   // the address field
        Dropped, // a URL dropped on the pane or the page
        Stored,  // read from a note: a tab's history, the visited pages, a video link. Loads
                 // only what the address field loads; all else is refused.
    };

    // The host of the web search service that gets text which is neither an address nor a host
    // name: the user default "webSearchHost", else `defaultSearchHost`.
    static QString defaultSearchHost();
    static QString searchHost();

    // The address field's text as a URL: text with "//" that parses loads as typed; text with a
    // "." gets "http://" in front; anything else is a web search on `searchHost`. Empty text gives
    // an empty URL.
    static QUrl urlForTypedText(const QString &text, const QString &searchHost);

    // Whether the text, opened as the address field opens it (as a bookmark chosen from a menu
    // is), ever shows or hands on anything: false for a script, a local file and empty text (text
    // that is no address at all is searched for).
    static bool opensWhenTyped(const QString &text);

    // mouseButton: 0 left, 1 middle (the engine's numbering); commandAlone: the control key with no
    // other modifier (the desktop's "open in new tab" chord).
    static Decision decide(const QUrl &url, Origin origin, bool mainFrame = true, int mouseButton = 0,
                           bool commandAlone = false);

    // Same page in the sense of the subject list: equal URLs, or scheme and host equal ignoring case
    // with path, port and query equal (a part missing from both counts as equal).
    static bool isEquivalent(const QUrl &a, const QUrl &b);

    // The same page, or the same page on the mobile ("//m.") and desktop ("//www.") host.
    static bool isSamePageOrMobile(const QString &a, const QString &b);

    // The host under which a page's icon is filed; empty for an address without one.
    static QString hostOf(const QString &address);
};
