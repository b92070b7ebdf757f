#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>

#include "SaveToClassWindowController.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// The save-to-subject sheet on a note's window: "Subject:" pop-up, "File Name:" field, Save and
// Cancel over a SaveToClassWindowController. A failed save is shown and the sheet stays up.
// Owned by the note together with its controller; main thread.
class SaveToClassWindow : public QObject
{
    Q_OBJECT
public:
    SaveToClassWindow(SaveToClassWindowController *controller, QWidget *noteWindow);
    ~SaveToClassWindow() override;

    QDialog *window() const { return m_window; }
    QComboBox *classButton() const { return m_classButton; }
    QLineEdit *fileName() const { return m_fileName; }
    QPushButton *save() const { return m_save; }

    // Shows the sheet, modal to the note's window.
    void begin();
    void executeSave();
    void cancelSave();
    // Ends the sheet and hides it.
    void closePanel();

private:
    QPointer<SaveToClassWindowController> m_controller;
    QPointer<QDialog> m_window;
    QComboBox *m_classButton = nullptr;
    QLineEdit *m_fileName = nullptr;
    QPushButton *m_save = nullptr;
};
