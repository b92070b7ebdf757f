#pragma once
#include <QString>

// The search field's Return: a new text is remembered only, the same text again searches, so the
// first Return after typing does not move and the next one finds. Owned by the pane; main thread.
class WebFindState
{
public:
    // True when this Return should search.
    bool returnPressed(const QString &text);

private:
    QString m_last;
    bool m_hasLast = false;
};
