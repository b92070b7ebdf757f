#include "iCloudSavePanel.h"

#include "CloudAlert.h"
#include "CloudLog.h"
#include "CloudWindowServices.h"
#include "Document.h"
#include "iCloudFolderViewController.h"
#include "iCloudManager.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

iCloudSavePanel::iCloudSavePanel(QWidget *parent) : iCloudWindowController(parent)
{
    setObjectName(QStringLiteral("iCloudSavePanel"));
    setWindowTitle(tr("Save to Shared Folder"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Only folders are picked here, and nothing is deleted or opened.
    m_buttonRow->hide();
    for (iCloudFolderViewController *column : m_columns) {
        column->setSavePanelMode(true);
        // Picking a folder with the mouse also makes its column the one saved into.
        connect(column->tbv(), &QListWidget::itemSelectionChanged, this, [this, column] {
            if (!column->getSelectedRows().isEmpty())
                m_lastFirstResponder = column;
        });
    }

    auto *outer = static_cast<QVBoxLayout *>(layout());
    auto *nameRow = new QHBoxLayout;
    auto *label = new QLabel(tr("Save As:"), this);
    m_fileName = new QLineEdit(tr("Untitled"), this);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    nameRow->addWidget(label);
    nameRow->addWidget(m_fileName, 1);
    outer->insertLayout(0, nameRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_save = new QPushButton(tr("Save"), this);
    m_cancel->setAutoDefault(false);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &iCloudSavePanel::executeSave);
    connect(m_cancel, &QPushButton::clicked, this, &iCloudSavePanel::closePanel);
    connect(m_fileName, &QLineEdit::returnPressed, this, &iCloudSavePanel::executeSave);
    m_lastFirstResponder = m_columns.first();
}

void iCloudSavePanel::setFileName(const QString &name)
{
    m_fileName->setText(name);
}

QString iCloudSavePanel::fileName() const
{
    return m_fileName->text();
}

void iCloudSavePanel::columnBecameFirstResponder(iCloudFolderViewController *column)
{
    iCloudWindowController::columnBecameFirstResponder(column);
    m_lastFirstResponder = column;
}

void iCloudSavePanel::showEvent(QShowEvent *event)
{
    iCloudWindowController::showEvent(event);
    QTimer::singleShot(0, m_fileName, [field = m_fileName] {
        field->setFocus();
        field->selectAll();
    });
}

QString iCloudSavePanel::targetPath() const
{
    QString name = m_fileName->text().trimmed();
    if (!isAcceptableName(name))
        return {};
    if (!name.endsWith(QLatin1String(".tonequill"), Qt::CaseInsensitive))
        name += QLatin1String(".tonequill");
    const QString folder = m_lastFirstResponder ? m_lastFirstResponder->selectedFolderPath() : QString();
    QString path = iCloudManager::iCloudFullPath(folder + name);
    return path;
}

void iCloudSavePanel::executeSave()
{
    const QString name = m_fileName->text().trimmed();
    if (!isAcceptableName(name)) {
        CloudAlert::tell(this, refusedNameMessage(name));
        return;
    }
    const QString path = targetPath();
    if (path.isEmpty()) {
        qCWarning(lcCloud) << "save panel: no place in the container for" << name;
        return;
    }
    m_filePath = path;
    if (QFileInfo::exists(path) &&
        CloudAlert::ask(this, tr("Are you sure you want to replace '%1'?").arg(QFileInfo(path).fileName()),
                        {tr("Cancel"), tr("Replace")}, 0) != 1)
        return;
    finishSave();
    closePanel();
}

bool iCloudSavePanel::finishSave()
{
    if (!m_owner)
        return false;
    QString errorText;
    const bool saved = m_owner->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(m_filePath),
                                                                     QString(), Document::SaveAs, &errorText);
    // The note reports its own failures.
    if (!saved)
        qCWarning(lcCloud) << "save panel: the note was not saved to" << m_filePath << errorText;
    else if (CloudWindowServices *windows = CloudWindowServices::current())
        windows->noteListChanged(); // an open browser shows the note where it now is
    return saved;
}

void iCloudSavePanel::closePanel()
{
    close();
}
