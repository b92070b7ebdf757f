#pragma once
#include <QString>
#include <QStringList>

// Which tab of the universal pane shows the source of a stamped position: the first tab that
// shows it already, else the current tab or a new blank one. Pure; any thread.
struct UniversalSeekPlan
{
    enum class Action
    {
        Nothing,       // the record names no source
        SwitchToTab,   // tab `tab` shows the source: it is made current, nothing loads
        LoadInCurrent, // the current tab loads the source
        LoadInNewTab,  // a new blank tab after the current one loads it
    };
    Action action = Action::Nothing;
    int tab = -1;

    // target: the source's address ("url" of the urlList entry; empty when the record names
    // none). tabAddresses: each tab's address in strip order (empty for a blank tab).
    // currentIsWebPage: the current tab is a web or blank tab (no file in it).
    static UniversalSeekPlan forTarget(const QString &target, const QStringList &tabAddresses, int currentTab,
                                       bool currentIsWebPage);
};
