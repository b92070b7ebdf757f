#pragma once
#include <QObject>
#include <functional>
#include <memory>

#include "DocumentSelectorDelegate.h"

class DocumentButton;
class DocumentSelector;
class NoteDocumentFactory;
class QScrollArea;
class QWidget;

// The new-note picker's window: eleven large buttons on a dark panel and Cancel. Owns the
// picker's operations (DocumentSelector) and answers them as their delegate. Made once by the
// document controller and kept; shown with `show`, hidden after a choice. Main thread.
class DocumentSelectorWindow : public QObject, public DocumentSelectorDelegate
{
    Q_OBJECT
public:
    explicit DocumentSelectorWindow(NoteDocumentFactory *factory, QObject *parent = nullptr);
    ~DocumentSelectorWindow() override;

    DocumentSelector *selector() const { return m_selector; }
    QWidget *window() const { return m_window.get(); }
    QList<DocumentButton *> buttons() const { return m_buttons; }

    // Brings the picker up and makes it key.
    void show();

    // Builds the video-link window's content in the given 600 by 400 window; the media part
    // supplies it. Without one the picker only logs.
    using VideoURLWindowBuilder = std::function<void(QWidget *window)>;
    void setVideoURLWindowBuilder(VideoURLWindowBuilder builder) { m_videoURLBuilder = std::move(builder); }

    // DocumentSelectorDelegate
    QString loadFileWithInstructionsExtensions(const QString &title, const QStringList &extensions) override;
    void orderOut() override;
    void showVideoURLWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<QWidget> m_window;
    DocumentSelector *m_selector;
    QList<DocumentButton *> m_buttons;
    QScrollArea *m_scroll = nullptr; // the page of choices; a child of the window
    VideoURLWindowBuilder m_videoURLBuilder;
};
