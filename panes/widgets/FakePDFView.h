#pragma once
#include <QPointer>
#include <QWidget>

#include "NoteBookPane.h"
#include "NotePane.h"

class KVQNote;
class QLabel;
class QLineEdit;
class UISegmentedControl;

// The paper book's page counter: a 40-point strip in the note's header band with the book's title
// ("Source:"), the page ("Pg:") and a back/forward control. The page field's text is the pane's
// only position: its page less 1 is the note's time while the note shows the counter, so what is
// typed is stamped with the page and a click on it turns the counter back. The pane keeps nothing
// else; the note stores the title ("offlineBookTitle") and its last time. Lives as long as its
// note (makeForNote); main thread.
class FakePDFView : public QWidget, public NotePane, public NoteBookPane
{
    Q_OBJECT
public:
    // Builds the strip for a pane of frame's size (placed at frame's origin); the subviews follow
    // later resizes: the title at the left, the page and its control at the right edge.
    explicit FakePDFView(const QRect &frame = QRect(0, 0, 590, 40), QWidget *parent = nullptr);
    ~FakePDFView() override;

    // The note's counter, as the pane factory makes it: without a parent (the window shows it in
    // its band) and deleted with the note. A note saved while showing its counter gets back the
    // page it was at.
    static FakePDFView *makeForNote(KVQNote &note);

    NoteBookPane *bookRole() override { return this; }

    // The book title ("offlineBookTitle").
    QString title() const override;
    void setTitle(const QString &title) override;

    // Zero-based page index, read afresh from the page field: page 1 is 0, no page is -1.
    double currentTime() const override;
    // Shows page max(0, t + 1) cut to a whole number.
    void setCurrentTime(double t) override;

    // One page on or back (back from page 1 shows page 0, which is no page).
    void forward();
    void back();
    // The back/forward control's action: segment 1 forward, 0 back; then nothing stays selected.
    void page();
    // The user ended editing the page field: it shows a whole page, at least 1.
    void pageChanged();

    QLabel *sourceLabel() const { return m_sourceLabel; }
    QLineEdit *source() const { return m_source; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QLineEdit *currentPage() const { return m_currentPage; }
    UISegmentedControl *directions() const { return m_directions; }

    // The longest title kept; a longer one (typed or stored) is cut with a log line.
    static constexpr int MaxTitleLength = 1000;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layOut();
    void updateGlyphs();
    void returnFocus();

    QLabel *m_sourceLabel = nullptr;
    QLineEdit *m_source = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLineEdit *m_currentPage = nullptr;
    UISegmentedControl *m_directions = nullptr;

    QPointer<KVQNote> m_note; // set by makeForNote; told when the pane goes first
    QSize m_madeSize;         // the size the subviews' frames were laid out for
    // Where the user typed before coming to one of our fields; Return gives the keys back there.
    QPointer<QWidget> m_focusBefore;
};
