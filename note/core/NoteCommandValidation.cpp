/*
 * Turns a menu action and a snapshot of the note's state into an answer: enabled or not, checked
 * or not, retitled or removed. validateNoteMenuItem asks validateKindItem first, where an empty
 * optional means the action has no rule there, and then validateDocumentItem, whose default
 * enables the item, so there is always an answer. For an action with a rule in both, the kind rule
 * wins. One table maps action names both ways, and menuTitleNumber reads the value in an item's
 * title so that it can be compared with the state. Nothing is kept between calls.
 */
#include "NoteCommandValidation.h"

#include "PlatformCapabilities.h"

#include <QCoreApplication>
#include <QLocale>
#include <array>
#include <utility>

namespace {

using A = NoteMenuAction;

// Other has no row on purpose: it is what an unlisted name falls back to. A new action needs a row
// here, or its name resolves to Other and its rules below are never reached by name.
constexpr std::pair<A, const char *> kNames[] = {
    {A::RevertDocumentToSaved, "revertDocumentToSaved:"},
    {A::MakeRichText, "makeRichText:"},
    {A::AutomaticallyAmplify, "automaticallyAmplify:"},
    {A::NoiseReduction, "noiseReduction:"},
    {A::ShowIcloud, "showIcloud:"},
    {A::SaveToiCloud, "saveToiCloud:"},
    {A::SetSeekOffset, "setSeekOffset:"},
    {A::SetPlaybackSpeed, "setPlaybackSpeed:"},
    {A::SetBackgroundBlank, "setBackgroundBlank:"},
    {A::SetBackgroundYellow, "setBackgroundYellow:"},
    {A::SetBackgroundGraph, "setBackgroundGraph:"},
    {A::SetBackgroundLined, "setBackgroundLined:"},
    {A::FfwdPressed, "ffwdPressed:"},
    {A::RwdPressed, "rwdPressed:"},
    {A::Ffwd3Pressed, "ffwd3Pressed:"},
    {A::Rwd3Pressed, "rwd3Pressed:"},
    {A::SelectionMode, "selectionMode:"},
    {A::TextMode, "textMode:"},
    {A::DrawingMode, "drawingMode:"},
    {A::HighlightMode, "highlightMode:"},
    {A::CameraMode, "cameraMode:"},
    {A::SetFontSize, "setFontSize:"},
    {A::HighlightSelected, "highlightSelected:"},
    {A::Clock, "clock:"},
    {A::Symbol, "symbol:"},
    {A::SmoothDrawings, "smoothDrawings:"},
    {A::HideVolume, "hideVolume:"},
    {A::ShowSystemTime, "showSystemTime:"},
    {A::AutomaticallyAddSelectedTextToNotes, "automaticallyAddSelectedTextToNotes:"},
    {A::AdvanceWebVideo, "advanceWebVideo:"},
    {A::RewindWebVideo, "rewindWebVideo:"},
    {A::PausePlayWebVideo, "pausePlayWebVideo:"},
    {A::WrapToPage, "wrapToPage:"},
    {A::AddGlobalBookmark, "addGlobalBookmark:"},
    {A::AddBookmark, "addBookmark:"},
    {A::AddClassBookmark, "addClassBookmark:"},
    {A::ShowPageCounter, "showPageCounter:"},
    {A::FindInPDF, "findInPDF:"},
    {A::PrintBook, "printBook:"},
    {A::ResetWidthMatchingPreference, "resetWidthMatchingPreference:"},
    {A::EditHistory, "editHistory:"},
    {A::EditNoteBookmarks, "editNoteBookmarks:"},
    {A::EditClassBookmarks, "editClassBookmarks:"},
    {A::NewTab, "newTab:"},
    {A::CloseTab, "closeTab:"},
};

// Leaves `checked` empty, so the item's check mark stays as it is.
NoteMenuAnswer enabled(bool on)
{
    NoteMenuAnswer a;
    a.enabled = on;
    return a;
}

// Unlike enabled(), this sets `checked` even when false, so an old check mark is cleared.
NoteMenuAnswer marked(bool on, bool isEnabled = true)
{
    NoteMenuAnswer a;
    a.enabled = isEnabled;
    a.checked = on;
    return a;
}

// The rules every note document answers.
NoteMenuAnswer validateDocumentItem(NoteMenuAction action, const QString &title, const NoteMenuState &s)
{
    switch (action) {
    case A::MakeRichText: {
        // Checked and disabled while the note is rich text; its two format siblings follow.
        NoteMenuAnswer a = marked(!s.wasPlainText, s.wasPlainText);
        a.formatItemsEnabled = !s.wasPlainText;
        return a;
    }
    case A::AutomaticallyAmplify:
        return marked(s.amplifying);
    case A::NoiseReduction:
        return marked(s.reducingNoise);
    case A::ShowIcloud:
    case A::SaveToiCloud: {
        if (OffersSharedFolderWindows())
            return enabled(true);
        // Disabled as well as marked for removal, so the item is inert even before the caller
        // takes it out of the menu.
        NoteMenuAnswer a = enabled(false);
        a.removeItem = true;
        return a;
    }
    // The parsed double is narrowed to float before comparing: 0.1 as a double differs from 0.1f
    // widened to double, so a title of "0.1" would otherwise miss a stored 0.1f. A title without a
    // number reads as 0 and matches an offset of 0.
    case A::SetSeekOffset:
        return marked(float(menuTitleNumber(title)) == s.seekOffset);
    // Titles are percentages and the state is a rate: "150" gives 150 / 100 = 1.5.
    case A::SetPlaybackSpeed:
        // The same single-precision value the speed command stores.
        return marked(float(menuTitleNumber(title)) / 100.0f == s.playbackSpeed);
    case A::SetBackgroundBlank:
        return marked(s.backgroundStyle == 3);
    case A::SetBackgroundYellow:
        return marked(s.backgroundStyle == 0);
    case A::SetBackgroundGraph:
        return marked(s.backgroundStyle == 2);
    case A::SetBackgroundLined:
        return marked(s.backgroundStyle == 1);
    case A::RevertDocumentToSaved:
        return enabled(s.hasSavedFile);
    case A::FfwdPressed:
    case A::RwdPressed:
    case A::Ffwd3Pressed:
    case A::Rwd3Pressed:
        return enabled(!s.recording);
    case A::SelectionMode:
        return marked(s.mode == NoteMode::Selection, !s.recording);
    case A::TextMode:
        return marked(s.mode == NoteMode::Text);
    case A::DrawingMode:
        return marked(s.mode == NoteMode::Drawing);
    case A::HighlightMode:
        return marked(s.mode == NoteMode::Highlight);
    // An exact comparison: a title of 12 is checked at 12 points, but not at 12.5.
    case A::SetFontSize:
        return marked(menuTitleNumber(title) == s.fontPointSize);
    case A::HighlightSelected:
    case A::Clock:
        return enabled(s.selectionLength > 0);
    case A::SmoothDrawings:
        return marked(!s.smoothingDisabled);
    case A::HideVolume:
        return marked(s.showingVolume);
    case A::ShowSystemTime:
        return marked(s.showSystemTime);
    case A::AutomaticallyAddSelectedTextToNotes:
        return marked(s.automaticallyCopy);
    // Actions without a rule, such as Other, CameraMode and Symbol, are simply enabled.
    // ResetWidthMatchingPreference also gets its enabled state from here.
    default:
        return enabled(true);
    }
}

// The rules of the note kinds, tried before the document's.
std::optional<NoteMenuAnswer> validateKindItem(NoteMenuAction action, const QString &title,
                                               const NoteMenuState &s)
{
    // A pane showing a blank tab has an empty URL and counts as having nothing to bookmark.
    const bool universalHasURL = s.universalPane && !s.universalURL.isEmpty();
    const bool webHasURL = s.webPane && !s.webURL.isEmpty();
    switch (action) {
    case A::AdvanceWebVideo:
    case A::RewindWebVideo:
        return enabled(true);
    // The record mode counts only together with a video pane; a universal pane rules wrapping out
    // by itself.
    case A::WrapToPage:
        return enabled(!s.universalPane && !(s.videoPane && s.videoRecordMode));
    case A::AddGlobalBookmark:
    case A::AddBookmark:
        return enabled(universalHasURL || webHasURL);
    case A::AddClassBookmark:
        if (!s.hasClassBookmarks || s.classPath.isEmpty())
            return enabled(false);
        return enabled(universalHasURL || webHasURL);
    case A::EditHistory:
    case A::EditNoteBookmarks:
    case A::NewTab:
    case A::CloseTab:
        // The note's own lists and tabs are its browsing pane's.
        return enabled(s.universalPane || s.webPane);
    case A::EditClassBookmarks:
        // The subject's list can be edited from any note in the subject.
        return enabled(!s.classPath.isEmpty());
    case A::HideVolume:
        return marked(!s.hideAudioControls);
    case A::ShowPageCounter:
        return marked(s.showPageCounter);
    case A::FindInPDF:
    case A::PrintBook:
        return enabled(!s.showPageCounter);
    // Starts from the document's answer and adds only the mark: 1000 is checked, while 1001 or an
    // absent preference is unchecked.
    case A::ResetWidthMatchingPreference: {
        NoteMenuAnswer a = validateDocumentItem(action, title, s);
        a.checked = s.matchWidths && *s.matchWidths == 1000;
        return a;
    }
    // Not the same as enabled(true): the empty optional hands the action on to the document's
    // rules.
    default:
        return std::nullopt;
    }
}

} // namespace

NoteMenuAction noteMenuActionFromName(const QString &name)
{
    // The match is exact, with case and trailing colon: "hideVolume" without the colon gives
    // Other.
    for (const auto &[action, text] : kNames) {
        if (name == QLatin1String(text))
            return action;
    }
    return A::Other;
}

QString noteMenuActionName(NoteMenuAction action)
{
    for (const auto &[a, text] : kNames) {
        if (a == action)
            return QString::fromLatin1(text);
    }
    return {};
}

double menuTitleNumber(const QString &title)
{
    qsizetype i = 0;
    while (i < title.size() && title[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < title.size() && (title[i] == '-' || title[i] == '+'))
        ++i;
    bool digits = false;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps to ASCII ones, which
    // the C locale conversion expects.
    while (i < title.size() && title[i].isDigit() && title[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < title.size() && title[i] == '.') {
        ++i;
        while (i < title.size() && title[i].isDigit() && title[i].unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    // A lone sign or point, as in "-" or ".", has no digit and reads as 0, whereas ".5" passes
    // because the fraction sets the flag too.
    if (!digits)
        return 0;
    QString number = title.mid(start, i - start);
    // "12." becomes "12". A digit is sure to remain, since a number ending in the point got its
    // digits before it.
    if (number.endsWith('.'))
        number.chop(1);
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? value : 0;
}

NoteMenuAnswer validateNoteMenuItem(NoteMenuAction action, const QString &itemTitle,
                                    const NoteMenuState &state)
{
    QString retitle;
    // An item left with the toolkit's placeholder title is the revert item.
    if (itemTitle == QLatin1String("NSMenuItem"))
        retitle = QCoreApplication::translate("KVQNote", "Revert Document...");
    std::optional<NoteMenuAnswer> answer = validateKindItem(action, itemTitle, state);
    if (!answer)
        answer = validateDocumentItem(action, itemTitle, state);
    // Set after either rule set has answered, so the placeholder title is replaced whatever the
    // action. For other items it stays empty, which keeps their title.
    answer->title = retitle;
    return *answer;
}
