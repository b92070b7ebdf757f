#pragma once
#include "Document.h"
#include "iCloudWindowController.h"

#include <QPointer>

class QLineEdit;

// The browser turned into a "Save As:" sheet: the user picks a folder of the container in the
// columns (notes are shown but cannot be picked), types a name, and the owner note is saved there.
// Made per request by the note's "Save to Shared Folder…" and deleted when it closes. Main thread.
class iCloudSavePanel : public iCloudWindowController
{
    Q_OBJECT
public:
    explicit iCloudSavePanel(QWidget *parent = nullptr);

    void setFileName(const QString &name);
    QString fileName() const;
    void setOwner(Document *owner) { m_owner = owner; }
    Document *owner() const { return m_owner; }
    QString filePath() const { return m_filePath; }
    iCloudFolderViewController *lastFirstResponder() const { return m_lastFirstResponder; }

    // Where the typed name would be saved, with ".tonequill" added when it lacks it; empty when the
    // name is refused or syncing is off.
    QString targetPath() const;

    void columnBecameFirstResponder(iCloudFolderViewController *column) override;

public slots:
    void executeSave();
    void closePanel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool finishSave();

    QLineEdit *m_fileName = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    iCloudFolderViewController *m_lastFirstResponder = nullptr;
    QString m_filePath;
    QPointer<Document> m_owner;
};
