#pragma once
#include <QByteArray>
#include <QString>

// The reports of the PDF helper in its print mode (`--print-book`), read by the application as they
// come on the helper's stdout: one line each, "page <n>" after each page it laid the marks over,
// then "done <pages>", or "error <what>". They are outside input (the helper reads a hostile
// book), so every line is checked: pages count up one by one within the book, and a stream that
// runs long without a line end is refused. Main thread.
class BookPrintReports
{
public:
    // The longest line taken; the real ones are a few bytes.
    static constexpr qsizetype kMaxLine = 256;

    explicit BookPrintReports(int pages) : m_pages(pages) {}

    // Takes what arrived. False once the stream is refused (nothing more is taken then).
    bool take(const QByteArray &data);

    // The pages laid over so far, in order.
    int pagesDone() const { return m_pagesDone; }
    // The helper said it wrote every page.
    bool done() const { return m_done; }
    // What the helper said went wrong ("read", "marks", "pages", "write"); empty when nothing did.
    QString error() const { return m_error; }
    bool refused() const { return m_refused; }

private:
    void takeLine(const QByteArray &line);

    int m_pages;
    int m_pagesDone = 0;
    bool m_done = false;
    bool m_refused = false;
    QString m_error;
    QByteArray m_pending;
};
