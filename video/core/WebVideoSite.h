#pragma once
#include <QString>
#include <QUrl>

// The outside video site whose pages the video pane shows in a web view and drives by scripts
// instead of playing a movie. Which site it is and how its player is found on a page are user
// defaults: "webVideoHost" (no site while it is not set) and "webVideoPlayerSelector" (a CSS
// selector of the page's video element, "video" when not set). Any thread that may read the
// defaults.
class WebVideoSite
{
public:
    // An https page whose host is the site's (letter case aside).
    static bool isSitePage(const QUrl &url);
    // Scripts run in the page. Their answers: the player's time in seconds (a number, or nothing
    // when the page has no player).
    static QString currentTimeScript();
    static QString seekScript(double seconds);
    // Asks the page's own resizing function, when it has one, for a player of that size.
    static QString resizeScript(double width, double height);

private:
    static QString playerExpression();
};
