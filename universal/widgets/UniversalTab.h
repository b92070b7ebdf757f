#pragma once
#include <QPointer>
#include <QString>

#include "EpubConverter.h"
#include "QLPreviewView.h"
#include "SimplePDFView.h"
#include "SimpleVideoView.h"
#include "TabButton.h"
#include "TabRecord.h"

class KVQNote;
class QLabel;
class QPushButton;
class UniversalTabbedView;

// One tab of the universal pane. It starts blank (directions and "Import") and becomes one kind
// for good: a web page (the web tab it derives from), a PDF or converted ePub in a book pane, a
// video or audio file or web video in a video pane, or any other file in a preview. Imported
// files are copied into the note's working folder so that they travel with the note; the tab
// then holds a pseudo-address ("localfile://", "video://", "previewItem://") that names its
// source in the pane's list. Made and owned by its pane (Qt parent); main thread.
class UniversalTab : public TabButton, public EPubConverterDelegate
{
    Q_OBJECT
public:
    // note: the owner of the panes the tab makes; folder: the working folder while the tab has no
    // note (tests).
    explicit UniversalTab(KVQNote *note, const QString &folder, QWidget *parent = nullptr);
    ~UniversalTab() override;

    UniversalTabbedView *pane() const;
    SimplePDFView *spv() const { return m_spv; }
    SimplePDFView *pdfPane() const override { return m_spv; }
    // Tells the PDF pane it lives in a tab; nothing for other kinds.
    void setResident() override;
    SimpleVideoView *svv() const { return m_svv; }
    QLPreviewView *qpv() const { return m_qpv; }
    QString packageFileURL() const { return m_packageFileURL; }
    // The working folder that imported files are copied to: the note's, else the one given.
    QString autosavePath() const;
    void setAutosavePath(const QString &folder) { m_autosavePath = folder; }
    // A tab without a file (a web page or a blank tab).
    bool isWebpage() const { return m_packageFileURL.isEmpty(); }
    // Neither a file nor a page yet.
    bool isBlank() const;
    QLabel *directions() const { return m_directions; }
    QPushButton *importButton() const { return m_import; }
    // Why the tab shows no file (a conversion or import that failed); empty otherwise.
    QString problem() const { return m_problem; }
    // The path the previewed file was imported from.
    QString originalPreviewLocation() const { return m_originalPreviewLocation; }

    // Asks for one file and imports it.
    void startImport();
    // Imports the file at path into this tab by its kind (see UniversalAddress::importKindFor).
    // False, with the reason in errorText, when the file cannot be read or copied, or the tab
    // holds a file already; nothing is changed then.
    bool importFileWithAutoSavePath(const QString &path, const QString &folder, QString *errorText = nullptr);
    // Rebuilds the tab's pane from its pseudo-address.
    void loadLocalFile();
    // The PDF tab's highlights and ink.
    PdfMarkup markup() const;
    void applyMarkup(const PdfMarkup &markup);
    // The strip shown above a video or preview (speed and export); null for other kinds.
    QWidget *background() const { return m_customBackground; }
    // Copies the imported file to a place the user chooses.
    void exportFile();
    void setNoteMode(NoteMode mode);

    // --- TabButton ---
    // Ignored once the tab holds a file; a pseudo-address makes it a file tab, anything else a
    // web tab.
    void setURL(const QString &address) override;
    void loadRequest(const QUrl &url) override;
    QString url() const override;
    QString title() const override;
    // Page index (PDF), seconds (video and audio), scroll fraction (preview, web page); -1 for a
    // blank tab.
    double getCurrentTimecode() const override;
    void setCurrentTimecode(double value) override;
    QVariantMap representation() const override;
    bool loadRepresentation(const QVariantMap &record) override;
    void close() override;

    // Gives the tab a page for the engine to load into (a window a page opened).
    void preparePage();

    // --- EPubConverterDelegate ---
    void conversionComplete(const QString &pdfPath) override;
    void conversionFailed(const QString &reason) override;

signals:
    // The tab became a file or web tab, or its file was shown: the pane follows.
    void kindChanged();

private:
    void removeBlank();
    void showProblem(const QString &problem);
    SimplePDFView *makePDFPane();
    bool openPDF(const QString &path);
    SimpleVideoView *makeVideoPane();
    QLPreviewView *makePreview(const QString &file);
    void placePanes();
    void checkTrackability();
    void addToList(const QString &sourcePath);

    QPointer<KVQNote> m_note;
    QString m_autosavePath;
    QString m_packageFileURL;
    QString m_previewItemPath;
    QString m_originalPreviewLocation;
    QString m_problem;
    PdfMarkup m_keptMarkup; // markups read for a PDF that is not shown (missing, converting)
    QPointer<SimplePDFView> m_spv;
    QPointer<SimpleVideoView> m_svv;
    QPointer<QLPreviewView> m_qpv;
    QPointer<EpubConverter> m_converter;
    QWidget *m_blank = nullptr;
    QLabel *m_directions = nullptr;
    QPushButton *m_import = nullptr;
    QLabel *m_problemLabel = nullptr;
    QWidget *m_customBackground = nullptr;
    bool m_closed = false;
};
