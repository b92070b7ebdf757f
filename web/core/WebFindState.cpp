#include "WebFindState.h"

bool WebFindState::returnPressed(const QString &text)
{
    if (m_hasLast && text == m_last)
        return true;
    m_last = text;
    m_hasLast = true;
    return false;
}

void WebFindState::textTyped(const QString &text)
{
    m_last = text;
    m_hasLast = true;
}
