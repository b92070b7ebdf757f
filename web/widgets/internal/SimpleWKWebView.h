#pragma once
#include "SimpleWebView.h"

class QWidget;
class WKTabButton;

// The second browser pane of web notes: the same browser on the same engine, its tabs
// WKTabButtons (a page or a PDF each, with their own history lists), with what the newer pane
// adds: opening a position in a new tab, matching the window to the
// page width a position was taken at ("matchWidths"), text selected in a page copied into the
// note ("automaticallyCopy"), visits dated, mobile and desktop addresses of a page taken as one,
// and local files of an earlier working folder relinked to the note's own. The application
// makes the first pane for web notes; this one is made on request. Owned by its widget parent;
// main thread.
class SimpleWKWebView : public SimpleWebView
{
    Q_OBJECT
public:
    explicit SimpleWKWebView(KVQNote *owner, QWidget *parent = nullptr);

    double currentTime() const override;
    void setCurrentTime(double time) override;
    UniversalTimecode getUniversalTimeCode() const override;
    void setUniversalCurrentTime(const UniversalTimecode &record) override;
    void addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab) override;
    bool loadRepresentation(const QVariantMap &record) override;
    void forward() override;
    void back() override;
    void goBackTo(int menuIndex) override;
    void goForwardTo(int menuIndex) override;
    void advanceWebVideo() override;
    void rewindWebVideo() override;
    void pausePlayWebVideo() override;
    // The current tab as the kind this pane makes; null without one.
    WKTabButton *currentWKTab() const;
    // The only tab, with nothing shown, closes the note's window instead.
    void closeCurrentTab() override;

    bool videoIsPresentOnPage() const;
    void setUniversalCurrentTimeInNewTab(const UniversalTimecode &record);
    void fixWindowWidthForTimecode(const UniversalTimecode &record);
    QString urlForUniversalTimecode(const UniversalTimecode &record) const;
    // The first index of `url`; an address not in the list is added (its own title). -1 for none.
    int urlIndexForUrlString(const QString &url);
    // Text selected in a page: into the note, quoted, when "automaticallyCopy" is 1 or more.
    void highlightedText(const QString &text);
    // An entry naming a file of an earlier working folder, as the file of that name in `folder`.
    static QVariantMap sanitizedURLEntry(const QVariantMap &entry, const QString &folder);

    QWidget *blankBackground() const { return m_blankBackground; }

    // The margin beside a line: the recording time and the page's video time ("mm:ss"; none for
    // 00:00 or a time below 0), the page icon, and an indicator beside lines of the page the
    // current tab shows. Files shown in a tab get no page labels.
    void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &in,
                                                                 const UniversalTimecode &record,
                                                                 const QPointF &atPoint, double lineHeight,
                                                                 const QFont &font,
                                                                 const QFont &twoLineFont) override;
    // Says which visited entries are the current tab's address (displayLinesMatchingMaxIndex).
    void updateMatchingLines();
    // The find commands while the pane or its page has the focus, by tag: 1 shows and focuses the
    // find field, 2 finds the next match, 3 the previous one, 7 puts the current tab's last
    // selection into the field and focuses it; other tags do nothing.
    void performFindPanelAction(int tag);

signals:
    // The indexes of the visited entries of the shown address, and the length of the list.
    void displayLinesMatchingMaxIndex(const QList<int> &indexes, int maxIndex);

public:
    // Replaces the width-matching question (tests): answers 0 match, 1 don't, 2 always, 3 never.
    static void setWidthQuestion(std::function<int()> question);

protected:
    void layOutWeb() override;
    TabButton *makeTab() override;
    QVariantMap tabRepresentation(const TabButton *tab) const override;
    bool loadTabRepresentation(TabButton *tab, const QVariantMap &record) override;

private:
    void updateBlankBackground();

    QWidget *m_blankBackground = nullptr;
};
