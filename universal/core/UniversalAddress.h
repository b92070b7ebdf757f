#pragma once
#include <QString>

// What the universal pane makes of a source's address: the pseudo-addresses of imported files
// ("localfile://", "video://", "previewItem://", recognised only at the start), the file an
// address names in the working folder, and the kind of tab a file is imported into. Pure; any
// thread.
class UniversalAddress
{
public:
    enum class Kind
    {
        Web,         // any address that is not a pseudo-address
        LocalFile,   // "localfile://" + a file in the working folder (PDF, video or audio)
        Video,       // "video://" + a web address played by the video pane, or a file in the working
                     // folder (by its last path component, as "localfile://")
        PreviewItem, // "previewItem://" + a file in the working folder shown as a preview
    };

    // How a file is brought into a tab, by its extension.
    enum class ImportKind
    {
        Epub,    // ePub or ".ibooks": converted to a PDF
        PDF,     // shown by the book pane
        Preview, // any other document: the preview view
        Media,   // video or audio: the video pane
    };

    static const QString &localFilePrefix();
    static const QString &videoPrefix();
    static const QString &previewItemPrefix();

    static Kind kindOf(const QString &address);
    static bool isPseudoAddress(const QString &address) { return kindOf(address) != Kind::Web; }
    // The file name a pseudo-address names in the working folder: the last path component of what
    // follows the prefix only, so that no address reaches outside that folder. This is the one
    // rule for every prefix, "video://" included (unless it holds a web video, see videoLinkOf).
    // Empty for web addresses and for names that are "." or "..".
    static QString fileNameOf(const QString &address);
    // The web video of a "video://" address: what follows the prefix when the address field would
    // load it (an http or https address with a host). Empty for anything else, a "file:",
    // "javascript:" or "data:" address included.
    static QString videoLinkOf(const QString &address);
    // A "localfile://" address of a PDF (the extension contains "pdf", any case).
    static bool isPDFAddress(const QString &address);

    // By the source's extension, tested in this order: "epub" or "ibooks", "pdf", neither video
    // nor audio (a preview), else video or audio.
    static ImportKind importKindFor(const QString &path);

    // What the application's menus show for a tab: 9 a PDF tab, 1 a video, audio or preview tab,
    // 5 a web page or a blank tab.
    static int menuMaskFor(const QString &address);
};
