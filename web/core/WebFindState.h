#pragma once
#include <QString>

// The search field's action: a new text is remembered only, the same text again searches. The
// field acts as the user types as well as on Return, so the first Return after typing finds.
// Owned by the pane; main thread.
class WebFindState
{
public:
    // True when this Return should search.
    bool returnPressed(const QString &text);
    // The text as the user typed it: remembered, not searched.
    void textTyped(const QString &text);

private:
    QString m_last;
    bool m_hasLast = false;
};
