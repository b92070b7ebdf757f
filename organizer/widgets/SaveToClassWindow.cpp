#include "SaveToClassWindow.h"

#include "SaveToClassWindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

SaveToClassWindow::SaveToClassWindow(SaveToClassWindowController *controller, QWidget *noteWindow)
    : QObject(controller), m_controller(controller), m_window(new QDialog(noteWindow))
{
    m_window->setWindowModality(Qt::WindowModal);
    m_window->setWindowTitle(tr("Save to Subject"));
    m_window->resize(400, 120);

    auto *grid = new QGridLayout(m_window);
    auto *fileLabel = new QLabel(tr("File Name:"));
    fileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fileName = new QLineEdit(controller->fileName());
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(m_fileName, 0, 1, 1, 2);

    auto *classLabel = new QLabel(tr("Subject:"));
    classLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_classButton = new QComboBox;
    m_classButton->addItems(controller->popupItems());
    m_classButton->setCurrentIndex(controller->selectedItem());
    grid->addWidget(classLabel, 1, 0);
    grid->addWidget(m_classButton, 1, 1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"));
    m_save = new QPushButton(tr("Save"));
    m_save->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(m_classButton, &QComboBox::activated, controller, &SaveToClassWindowController::setSelectedItem);
    connect(m_fileName, &QLineEdit::textEdited, controller, &SaveToClassWindowController::setFileName);
    connect(m_fileName, &QLineEdit::returnPressed, this, &SaveToClassWindow::executeSave);
    connect(m_save, &QPushButton::clicked, this, &SaveToClassWindow::executeSave);
    connect(cancel, &QPushButton::clicked, this, &SaveToClassWindow::cancelSave);
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_controller && m_window && !m_window->property("ended").toBool())
            m_controller->cancelSave();
    });
    connect(controller, &SaveToClassWindowController::finished, this, &SaveToClassWindow::closePanel);
}

SaveToClassWindow::~SaveToClassWindow()
{
    delete m_window.data();
}

void SaveToClassWindow::begin()
{
    m_window->setProperty("ended", false);
    m_window->open();
}

void SaveToClassWindow::executeSave()
{
    if (!m_controller)
        return;
    m_controller->setFileName(m_fileName->text());
    QString reason;
    if (!m_controller->executeSave(&reason) && !reason.isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QString(), reason, QMessageBox::Ok, m_window);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
}

void SaveToClassWindow::cancelSave()
{
    if (m_controller)
        m_controller->cancelSave();
}

void SaveToClassWindow::closePanel()
{
    if (!m_window)
        return;
    m_window->setProperty("ended", true);
    m_window->hide();
}
