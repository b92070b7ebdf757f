#include "NoteTopBar.h"

#include <QLabel>
#include <QStyle>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>

#include "AppIcons.h"
#include "KVQNote.h"
#include "NoteCommands.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteWindowLayout.h"
#include "SpellCheckedTextView.h"
#include "TextStamping.h"
#include "UISegmentedControl.h"

namespace L = NoteWindowLayout;

namespace {

// Images of the top-bar segments and the tool modes, from the program's line art. Without an
// ink they take the palette's button text colour whenever they are painted.
enum class Glyph
{
    Clock,
    BlankPaper,
    LinedPaper,
    LegalPaper,
    GraphPaper,
    PDFPaper,
    Bullet,
    Number,
    Letter,
    Symbols,
    Touch,
    Text,
    Pen,
    Highlighter,
    Camera,
};

QIcon glyph(Glyph g, const QColor &ink = QColor())
{
    static const char *const names[] = {
        "clock",      "paper-blank", "paper-lined", "paper-legal",      "paper-graph",
        "paper-pdf",  "list-bullet", "list-number", "list-letter",      "symbols",
        "tool-touch", "tool-text",   "tool-pen",    "tool-highlighter", "tool-photo",
    };
    return AppIcons::icon(QLatin1String(names[int(g)]), ink);
}

// A glyph in the ink of the light or the dark appearance.
QIcon appearanceGlyph(Glyph g, bool dark)
{
    return glyph(g, dark ? QColor(230, 230, 230) : QColor(40, 40, 40));
}

// The application's appearance is dark when its window colour is (the paper and the ink decide
// the same way).
bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

UISegmentedControl *segments(const QList<Glyph> &glyphs, const QStringList &toolTips, QWidget *parent)
{
    QList<QIcon> icons;
    for (Glyph g : glyphs)
        icons << glyph(g);
    return new UISegmentedControl(icons, toolTips, parent);
}

// Whether a path lies in the shared cloud folder; set by the application (none: every file is local).
std::function<bool(const QString &)> &cloudPathTest()
{
    static std::function<bool(const QString &)> test;
    return test;
}

} // namespace

NoteTopBar::NoteTopBar(QWidget *container, KVQNote *note, NotePage *page,
                       std::function<void(const QString &)> alert, QObject *parent)
    : QObject(parent), m_container(container), m_note(note), m_page(page), m_alert(std::move(alert))
{
    m_clock = segments({Glyph::Clock}, {tr("Change the timecode for the selected text to the current time.")},
                       m_container);
    connect(m_clock, &UISegmentedControl::selectedSegmentChanged, this, &NoteTopBar::clockPressed);

    m_paperType = segments(
        {Glyph::BlankPaper, Glyph::LinedPaper, Glyph::LegalPaper, Glyph::GraphPaper, Glyph::PDFPaper},
        {tr("Blank Paper"), tr("Lined Paper"), tr("Legal Paper"), tr("Graph Paper"),
         tr("Use a PDF for background")},
        m_container);
    m_paperType->setEnabled(true);
    m_paperType->setSelectedSegment(m_page->paperSegment());
    connect(m_paperType, &UISegmentedControl::selectedSegmentChanged, this,
            &NoteTopBar::paperSelectionChanged);
    connect(m_page, &NotePage::paperSegmentChanged, m_paperType, &UISegmentedControl::setSelectedSegment);

    m_bulletPoint = segments(
        {Glyph::Bullet, Glyph::Number, Glyph::Letter},
        {tr("Start a bullet list"), tr("Start a number list"), tr("Start a letter list")}, m_container);
    connect(m_bulletPoint, &UISegmentedControl::selectedSegmentChanged, this, &NoteTopBar::bulletPressed);

    m_symbolInserter = segments({Glyph::Symbols}, {tr("Show Symbol Inserter")}, m_container);
    connect(m_symbolInserter, &UISegmentedControl::selectedSegmentChanged, this, &NoteTopBar::symbolPressed);

    m_playModes = segments(
        {Glyph::Touch, Glyph::Text, Glyph::Pen, Glyph::Highlighter, Glyph::Camera},
        {tr("Touch tool - click on a word or drawing to jump to the time in the recording when it was made."),
         tr("Text tool"), tr("Pen Tool"), tr("Highlighter tool"), tr("Photo tool")},
        m_container);
    m_playModes->setSelectedSegment(0);
    connect(m_playModes, &UISegmentedControl::selectedSegmentChanged, this, [this](int segment) {
        if (m_note)
            m_note->commands().changeMode(segment);
    });
    // The appearance in force now; palette changes swap the images later.
    themeChanged(isDarkPalette(m_container->window()->palette()));
}

void NoteTopBar::layOut(const L::ContainerFrames &f, double H)
{
    m_paperType->setGeometry(L::toWidget(f.paperType, H));
    m_clock->setGeometry(L::toWidget(f.clock, H));
    m_symbolInserter->setGeometry(L::toWidget(f.symbolInserter, H));
    m_bulletPoint->setGeometry(L::toWidget(f.bulletPoint, H));
    if (!f.playModes.isEmpty() && !m_playModesLent) {
        m_playModes->setParent(m_container);
        m_playModes->setGeometry(L::toWidget(f.playModes, H));
        m_playModes->show();
    }
    for (QWidget *w : {static_cast<QWidget *>(m_paperType), static_cast<QWidget *>(m_clock),
                       static_cast<QWidget *>(m_symbolInserter), static_cast<QWidget *>(m_bulletPoint),
                       static_cast<QWidget *>(m_playModes)})
        w->raise();
    // The cloud badge sits at the right end of the band, level with the paper control.
    if (m_iCloudBadge) {
        const QRect paper = m_paperType->geometry();
        m_iCloudBadge->setGeometry(m_container->width() - 26, paper.y() + (paper.height() - 16) / 2, 16, 16);
        m_iCloudBadge->raise();
    }
}

void NoteTopBar::themeChanged(bool dark)
{
    m_darkAppearance = dark;
    m_clock->setImageForSegment(appearanceGlyph(Glyph::Clock, dark), 0);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Bullet, dark), 0);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Number, dark), 1);
    m_bulletPoint->setImageForSegment(appearanceGlyph(Glyph::Letter, dark), 2);
    m_symbolInserter->setImageForSegment(appearanceGlyph(Glyph::Symbols, dark), 0);
    m_playModes->setImageForSegment(appearanceGlyph(Glyph::Text, dark), 1);
}

void NoteTopBar::paletteChanged(const QPalette &palette)
{
    const bool dark = isDarkPalette(palette);
    if (dark != m_darkAppearance)
        themeChanged(dark);
}

void NoteTopBar::setCloudPathTest(std::function<bool(const QString &)> test)
{
    cloudPathTest() = std::move(test);
}

void NoteTopBar::updateICloudBadge()
{
    // Only a note with a saved file is decided; one without keeps what it has.
    if (!m_note || m_note->storage().TARSaveFileURL().isEmpty())
        return;
    const QString path = m_note->storage().TARSaveFileURL().toLocalFile();
    const bool inCloud = cloudPathTest() && cloudPathTest()(path);
    if (inCloud && !m_iCloudBadge) {
        m_iCloudBadge = new QLabel(m_container);
        m_iCloudBadge->setObjectName(QStringLiteral("iCloudBadge"));
        m_iCloudBadge->setPixmap(m_container->style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16));
        m_iCloudBadge->setToolTip(tr("This note is saved in the shared cloud folder."));
        m_iCloudBadge->show();
        emit relayoutRequested();
    } else if (!inCloud && m_iCloudBadge) {
        delete m_iCloudBadge;
        m_iCloudBadge = nullptr;
    }
}

QWidget *NoteTopBar::iCloudBadge() const
{
    return m_iCloudBadge;
}

void NoteTopBar::paperSelectionChanged(int segment)
{
    m_page->paperSelectionChanged(segment);
}

void NoteTopBar::clockPressed()
{
    m_clock->setSelectedSegment(-1);
    SpellCheckedTextView *text = m_page->text();
    if (!m_note || !text)
        return;
    const QTextCursor c = text->textCursor();
    const QString explanation = m_note->commands().clock(
        m_note->currentMode() == NoteMode::Text, c.selectionStart(), c.selectionEnd() - c.selectionStart());
    if (!explanation.isEmpty() && m_alert)
        m_alert(explanation);
}

void NoteTopBar::bulletPressed(int segment)
{
    m_bulletPoint->setSelectedSegment(-1);
    SpellCheckedTextView *text = m_page->text();
    if (!m_note || !text || segment < 0)
        return;
    const int caret = m_note->textStamping()->startList(segment, text->textCursor().position());
    QTextCursor c = text->textCursor();
    c.setPosition(std::clamp(caret, 0, std::max(0, text->document()->characterCount() - 1)));
    text->setTextCursor(c);
    text->setFocus();
}

void NoteTopBar::symbolPressed()
{
    m_symbolInserter->setSelectedSegment(-1);
    if (m_note)
        m_note->commands().symbol();
}
