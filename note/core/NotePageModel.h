#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What a note's page holds besides its text, as the note file stores it: the ink ("drawing", a
// DrawingRecord), the photos ("images", PhotoRecord array) and the paper ("backgroundStyle",
// "PDFBackgroundPath"). Owned by the note; a load puts the content here and a save reads it from
// here, with or without a window. The note window's page shows the content and edits it: while it
// does, its layers hold the edits in progress (strokes in the ink layer, text boxes as text
// views, photos in their manager) and the model takes them from its editor each time it hands
// its content out. Main thread.
class NotePageModel : public QObject
{
    Q_OBJECT
public:
    // The page that shows and edits the content (see above). It answers what its layers hold
    // now; the model keeps a copy of each answer, so that the content stays with the note when
    // the page goes.
    class Editor
    {
    public:
        virtual ~Editor() = default;
        virtual QVariantMap drawingRepresentation() const = 0;
        // The ink with every stroke's and text box's time turned into a universal record (fromWeb:
        // the time is a web pane position; fromAudio: a recording time; otherwise a position in
        // the source at urlIndex). The layer itself is not changed.
        virtual QVariantMap universalDrawingRepresentation(bool fromWeb, bool fromAudio,
                                                           int urlIndex) const = 0;
        virtual QVariantList photoRepresentation() const = 0;
        virtual int backgroundStyle() const = 0;
        // Empty when the paper is no PDF.
        virtual QString pdfBackgroundPath() const = 0;
    };

    // Paper styles: 0 yellow legal pad, 1 lined, 2 graph, 3 blank (also under a PDF paper).
    static constexpr int LinedStyle = 1;
    static constexpr int BlankStyle = 3;

    explicit NotePageModel(QObject *parent = nullptr);
    ~NotePageModel() override;

    // Not owned; set and cleared (nullptr) by the wiring that hands the note its page.
    void setEditor(Editor *editor) { m_editor = editor; }
    Editor *editor() const { return m_editor; }

    // --- ink ---
    QVariantMap drawing() const;
    // The ink as read, or as last handed out: the editor is not asked.
    const QVariantMap &storedDrawing() const { return m_drawing; }
    // The ink for a universal copy of the note (Editor::universalDrawingRepresentation); without an editor
    // the stored ink as it is.
    QVariantMap universalDrawing(bool fromWeb, bool fromAudio, int urlIndex) const;
    // A load's ink: takes the place of the page's.
    void setDrawing(const QVariantMap &drawing);

    // --- photos (empty when there are none) ---
    QVariantList photos() const;
    const QVariantList &storedPhotos() const { return m_photos; }
    // A load's photos: take the place of the page's.
    void setPhotos(const QVariantList &photos);

    // No ink and no photos (a revert, a load that found no property list).
    void clearContent();

    // --- paper ---
    // -1 when the note holds none yet (a new note: the page shows the user's default paper).
    int backgroundStyle() const;
    int storedBackgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(int style);
    // Full path of the PDF used as paper, in the working folder; empty when the paper is no PDF.
    QString pdfBackgroundPath() const;
    const QString &storedPDFBackgroundPath() const { return m_pdfBackgroundPath; }
    // A PDF found by a load or moved by a save; an empty path changes nothing.
    void setPDFBackgroundPath(const QString &path);
    // How the paper and the ink of an older file are placed (points). The page applies them as
    // they are set.
    void setPaperOffset(double offset);
    void setPDFAdjustment(double adjustment);
    void setInkOffsetCorrection(double correction);

signals:
    // For the editor: the content it shows was replaced, or emptied.
    void drawingReplaced(const QVariantMap &drawing);
    void contentCleared();
    void photosReplaced(const QVariantList &photos);
    void backgroundStyleSet(int style);
    void pdfBackgroundPathSet(const QString &path);
    void paperOffsetSet(double offset);
    void pdfAdjustmentSet(double adjustment);
    void inkOffsetCorrectionSet(double correction);

private:
    Editor *m_editor = nullptr;
    // Copies of what was read or last handed out; mutable because a read refreshes them.
    mutable QVariantMap m_drawing;
    mutable QVariantList m_photos;
    mutable int m_backgroundStyle = -1;
    mutable QString m_pdfBackgroundPath;
};
