#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "ColoredView.h"
#include "TimelineView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class UserDefaults;
class ZSlider;

// The subject pane: a search field over one subject's items, its scrolling TimelineView, the
// "View As:" choice remembered per subject, the zoom slider and the "New Assignment", "New Memo"
// and "New Note" buttons; it sizes the popover that shows it to the timeline. Made by the subject
// list for each opened subject; owns its view (`background`) until a popover takes it. Main
// thread, except reload(), which the timeline moves to the main thread itself.
class ClassProj : public QObject, public ColoredViewOwner, public TimelineOwner
{
    Q_OBJECT
public:
    // The document controller's picker commands: "newDocument" (the picker), "tonequill",
    // "reelquist" and "folianne". Set once by the application; without it the commands only log.
    using PickerCommand = std::function<void(const QString &command)>;
    static void setPickerCommand(PickerCommand command);

    // initWithClass:
    explicit ClassProj(const QString &classPath, UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~ClassProj() override;

    QWidget *view() const { return m_background; }
    TimelineView *tlv() const { return m_tlv; }
    QString classPath() const { return m_classPath; }
    void setClassPath(const QString &path) { m_classPath = path; }
    QWidget *popover() const { return m_popover; }
    void setPopover(QWidget *popover) { m_popover = popover; }
    QPushButton *newDocument() const { return m_newDocument; }
    QLineEdit *documentSearch() const { return m_documentSearch; }
    QComboBox *displayMode() const { return m_displayMode; }
    ZSlider *zoomSlider() const { return m_zoom; }
    QScrollArea *scroller() const { return m_scroller; }

    void reload();
    void resetTLVHeight() override;
    void scrollToTop();
    double minHeight() const;
    void setListMode(bool listMode) override;
    void cleanup();
    bool validateMenuItem(QAction *) override { return true; }

    // Actions.
    void textDidChange();
    void newDoc();
    void displayChange();
    void sliderMoved();
    void zoomReleased();
    void newScrivlet();
    void newTonequill();
    void newReelquist();
    void newFolianne();

private:
    void pickerCommandForSubject(const QString &command, bool textOnly);

    QLineEdit *m_documentSearch = nullptr;
    QPointer<TimelineView> m_tlv;
    QPointer<QWidget> m_background; // owned while it has no parent
    QScrollArea *m_scroller = nullptr;
    QString m_classPath;
    QPointer<QWidget> m_popover;
    QPushButton *m_newDocument = nullptr;
    QComboBox *m_displayMode = nullptr;
    ZSlider *m_zoom = nullptr;
    QLabel *m_zoomLabel = nullptr;
    UserDefaults *m_defaults; // not owned
    bool m_zoomPending = false;
};
