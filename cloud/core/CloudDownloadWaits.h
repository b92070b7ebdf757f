#pragma once
#include <QString>
#include <functional>

// How a subject or an item that is not yet here leaves the container: the download window fetches
// every part of it, then moves it out or exports it, and can be cancelled. The windows register
// the opener; callers that find nothing registered tell the user to try again later. Main thread.
class CloudDownloadWaits
{
public:
    enum class Kind
    {
        Move,   // move the folder at the source to the destination once all of it is here
        Export, // write the source (a subject folder as an archive, or an item) to the destination
    };
    // Called on the main thread once the window has finished, moved or exported or cancelled.
    using Finished = std::function<void()>;
    using Opener =
        std::function<void(Kind kind, const QString &source, const QString &destination, Finished finished)>;

    static void setOpener(Opener opener);
    static bool hasOpener();
    // Hands the transfer to a download window; false when no window is registered.
    static bool open(Kind kind, const QString &source, const QString &destination, Finished finished = {});
};
