#include "UniversalSeekPlan.h"

#include "UniversalAddress.h"

UniversalSeekPlan UniversalSeekPlan::forTarget(const QString &target, const QStringList &tabAddresses,
                                               int currentTab, bool currentIsWebPage)
{
    UniversalSeekPlan plan;
    if (target.isEmpty())
        return plan;
    if (const qsizetype shown = tabAddresses.indexOf(target); shown >= 0) {
        plan.action = Action::SwitchToTab;
        plan.tab = int(shown);
        return plan;
    }
    const bool currentHasAddress =
        currentTab >= 0 && currentTab < tabAddresses.size() && !tabAddresses.at(currentTab).isEmpty();
    bool newTab;
    if (UniversalAddress::isPseudoAddress(target))
        // A file gets a tab of its own unless the current one is still blank.
        newTab = currentHasAddress;
    else
        // A web page replaces the page of a web tab (a blank tab counts as one), never a file.
        newTab = !currentIsWebPage;
    plan.action = newTab ? Action::LoadInNewTab : Action::LoadInCurrent;
    plan.tab = newTab ? -1 : currentTab;
    return plan;
}
