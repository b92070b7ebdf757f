#include "ClassProj.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include "AppIcons.h"
#include "NewNoteRequest.h"
#include "OrganizerLog.h"
#include "UserDefaults.h"
#include "ZSlider.h"

namespace {

ClassProj::PickerCommand &pickerCommand()
{
    static ClassProj::PickerCommand command;
    return command;
}

bool runPicker(const QString &command)
{
    if (!pickerCommand()) {
        qCWarning(lcOrganizer) << "no new-note picker for" << command;
        return false;
    }
    try {
        pickerCommand()(command);
    } catch (...) {
        qCWarning(lcOrganizer) << "new-note picker failed" << command;
        return false;
    }
    return true;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    // The pane's boxes are measured in pixels; a 14-point font would outgrow them.
    font.setPixelSize(14);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Text at the top of its box, as a plain label field draws it: level with the pop-up's text.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A clear button at the end of the search field, as QLineEdit's own, except that its icon (the
// style's, which looks the desktop's icon theme up: tens of milliseconds the first time in the
// process) is made when the button first shows, not when the pane opens.
void addClearButton(QLineEdit *field)
{
    const QPointer<QLineEdit> guarded(field);
    const QIcon icon = AppIcons::deferred([guarded] {
        return guarded ? guarded->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, guarded)
                       : QIcon();
    });
    QAction *clear = field->addAction(icon, QLineEdit::TrailingPosition);
    clear->setToolTip(QLineEdit::tr("Clear"));
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, field, [field] {
        if (field->text().isEmpty())
            return;
        field->clear();
        emit field->textEdited(QString());
    });
}

// The pane is laid out from the bottom-left corner, as the popover sizes it; this keeps the
// fixed rows where they belong when the popover changes size.
class PaneView : public QWidget
{
public:
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (onResize)
            onResize();
    }
};

} // namespace

void ClassProj::setPickerCommand(PickerCommand command)
{
    pickerCommand() = std::move(command);
}

ClassProj::ClassProj(const QString &classPath, UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_classPath(classPath), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    auto *view = new PaneView;
    m_background = view;
    view->resize(500, 600);

    m_tlv = new TimelineView(QRect(0, 30, 500, 550), classPath);
    m_tlv->setDefaults(m_defaults);
    m_tlv->setOwner(this);

    m_documentSearch = new QLineEdit(view);
    addClearButton(m_documentSearch);
    m_documentSearch->setPlaceholderText(tr("Search"));
    connect(m_documentSearch, &QLineEdit::returnPressed, this, &ClassProj::textDidChange);
    connect(m_documentSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty()) // the clear button
            textDidChange();
    });

    m_tlv->resize(500, static_cast<int>(m_tlv->minHeight()));
    m_scroller = new QScrollArea(view);
    m_scroller->setWidget(m_tlv);
    m_scroller->setWidgetResizable(false);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *newMemo = new QPushButton(tr("New Memo"), view);
    connect(newMemo, &QPushButton::clicked, m_tlv, &TimelineView::addNote);
    m_newDocument = new QPushButton(tr("New Note"), view);
    QFont bold = m_newDocument->font();
    bold.setBold(true);
    m_newDocument->setFont(bold);
    m_newDocument->setDefault(true);
    m_newDocument->setFocusPolicy(Qt::NoFocus);
    connect(m_newDocument, &QPushButton::clicked, this, &ClassProj::newDoc);
    auto *newAssignment = new QPushButton(tr("New Assignment"), view);
    connect(newAssignment, &QPushButton::clicked, m_tlv, &TimelineView::newAss);

    QLabel *viewAs = plainLabel(tr("View As:"), view);
    m_displayMode = new QComboBox(view);
    m_displayMode->addItems({tr("Timeline"), tr("List")});
    m_displayMode->setCurrentIndex(0);
    connect(m_displayMode, &QComboBox::activated, this, &ClassProj::displayChange);

    m_zoom = new ZSlider(view);
    m_zoom->setRange(10, 400);
    m_zoom->setTickPosition(QSlider::TicksBelow);
    m_zoom->setTickInterval(97); // five marks over the range
    m_zoom->setValue(10);
    m_zoom->setTracking(true);
    connect(m_zoom, &QSlider::valueChanged, this, &ClassProj::sliderMoved);
    connect(m_zoom, &ZSlider::zoomReleased, this, &ClassProj::zoomReleased);
    m_zoomLabel = plainLabel(tr("Zoom:"), view);

    // Bottom rows in upward coordinates: buttons keep to the right edge, the rest to the left.
    view->onResize = [=, this] {
        const int w = view->width(), h = view->height();
        auto up = [h](int x, int y, int bw, int bh) { return QRect(x, h - y - bh, bw, bh); };
        m_documentSearch->setGeometry(0, 0, w, 20);
        m_scroller->setGeometry(0, 20, w, std::max(0, h - 20 - 34));
        newAssignment->setGeometry(up(w - 500 + 121, 3, 125, 28));
        newMemo->setGeometry(up(w - 500 + 246, 3, 125, 28));
        m_newDocument->setGeometry(up(w - 500 + 371, 3, 125, 28));
        viewAs->setGeometry(up(5, 0, 75, 24));
        m_displayMode->setGeometry(up(80, 5, 90, 22));
        m_zoomLabel->setGeometry(up(180, 0, 55, 24));
        m_zoom->setGeometry(up(235, 0, 100, 30));
    };
    view->onResize();

    m_displayMode->setCurrentIndex(m_defaults->boolForKey(classPath) ? 1 : 0);
    displayChange();
}

ClassProj::~ClassProj()
{
    cleanup();
    if (m_background && !m_background->parentWidget())
        delete m_background;
}

void ClassProj::reload()
{
    if (m_tlv)
        m_tlv->reload();
}

double ClassProj::minHeight() const
{
    return m_tlv ? m_tlv->minHeight() : 0;
}

void ClassProj::resetTLVHeight()
{
    if (!m_tlv)
        return;
    const int h = static_cast<int>(m_tlv->minHeight());
    m_tlv->setGeometry(0, 0, 800, h);
    if (!m_popover)
        return;
    // Never larger than the screen: a longer timeline scrolls inside the pane.
    QSize size(800, h + 64);
    if (QScreen *screen = m_popover->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    m_popover->resize(size);
}

void ClassProj::scrollToTop()
{
    // Qt's coordinates put the top of the timeline at scroll position 0.
    m_scroller->verticalScrollBar()->setValue(m_scroller->verticalScrollBar()->minimum());
}

void ClassProj::setListMode(bool listMode)
{
    m_scroller->setVerticalScrollBarPolicy(listMode ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void ClassProj::cleanup()
{
    if (m_tlv)
        m_tlv->setOwner(nullptr);
}

void ClassProj::textDidChange()
{
    if (m_tlv)
        m_tlv->searchFor(m_documentSearch->text());
}

void ClassProj::newDoc()
{
    NewNoteRequest &request = NewNoteRequest::shared();
    request.subject = m_classPath;
    // The controller clears the subject and shows the picker; the picker's choice makes the note
    // here, so the subject is set again while it is open.
    if (runPicker(QStringLiteral("newDocument")))
        request.subject = m_classPath;
    else
        request.subject.clear();
}

void ClassProj::pickerCommandForSubject(const QString &command, bool textOnly)
{
    NewNoteRequest &request = NewNoteRequest::shared();
    request.subject = m_classPath;
    if (textOnly)
        request.textOnly = true;
    runPicker(command);
    if (textOnly)
        request.textOnly = false;
    request.subject.clear();
}

void ClassProj::newScrivlet()
{
    pickerCommandForSubject(QStringLiteral("tonequill"), true);
}
void ClassProj::newTonequill()
{
    pickerCommandForSubject(QStringLiteral("tonequill"), false);
}
void ClassProj::newReelquist()
{
    pickerCommandForSubject(QStringLiteral("reelquist"), false);
}
void ClassProj::newFolianne()
{
    pickerCommandForSubject(QStringLiteral("folianne"), false);
}

void ClassProj::displayChange()
{
    const bool list = m_displayMode->currentIndex() == 1;
    m_tlv->setListMode(list);
    m_zoom->setVisible(!list);
    m_zoomLabel->setVisible(!list);
    resetTLVHeight();
}

void ClassProj::sliderMoved()
{
    if (!m_zoomPending) {
        m_zoomPending = true;
        QTimer::singleShot(0, this, [this] {
            m_zoomPending = false;
            zoomReleased();
        });
    }
    const double z = m_zoom->value() / 100.0;
    QScrollBar *bar = m_scroller->verticalScrollBar();
    const double viewHeight = m_scroller->viewport()->height();
    const double oldHeight = std::max(1, m_tlv->height());
    const double centre = (bar->value() + viewHeight / 2) / oldHeight;

    m_tlv->setZoom(static_cast<float>(z));
    const int newHeight = static_cast<int>(m_tlv->minHeight());
    m_tlv->setGeometry(0, 0, 800, newHeight);
    const double y = newHeight * centre - viewHeight / 2;
    bar->setValue(static_cast<int>(std::clamp(y, 0.0, static_cast<double>(bar->maximum()))));
}

void ClassProj::zoomReleased()
{
    resetTLVHeight();
}
