/*
 * Turns a byte stream that arrives in arbitrary pieces into lines and tracks progress from them.
 * take() buffers each piece, passes on the lines it completes and keeps the unfinished tail for
 * the next call, so "page 1\npa" followed by "ge 2\n" counts two pages. A refusal is final and
 * drops the buffer.
 */
#include "BookPrintReports.h"

bool BookPrintReports::take(const QByteArray &data)
{
    if (m_refused)
        return false;
    m_pending += data;
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        if (end > kMaxLine) {
            m_refused = true;
            break;
        }
        takeLine(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
    // Only the tail is left here, so 256 bytes without a line end still pass and 257 refuse the
    // stream.
    if (m_pending.size() > kMaxLine)
        m_refused = true;
    if (m_refused)
        m_pending.clear();
    return !m_refused;
}

void BookPrintReports::takeLine(const QByteArray &line)
{
    static constexpr QByteArrayView page("page ");
    static constexpr QByteArrayView error("error ");
    if (line.startsWith(page)) {
        bool ok = false;
        const int n = line.mid(page.size()).toInt(&ok);
        // Only the next page counts: a report out of order or beyond the book says nothing.
        if (ok && n == m_pagesDone + 1 && n <= m_pages)
            m_pagesDone = n;
    } else if (line == "done " + QByteArray::number(m_pages)) {
        // With 3 pages and only 2 counted, "done 3" leaves this false.
        m_done = m_pagesDone == m_pages;
    } else if (line.startsWith(error) && m_error.isEmpty()) {
        const QByteArray what = line.mid(error.size());
        for (const char *known : {"read", "marks", "pages", "write"})
            if (what == known)
                m_error = QString::fromLatin1(known);
        if (m_error.isEmpty())
            m_error = QStringLiteral("unknown");
    }
}
