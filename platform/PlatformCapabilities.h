#pragma once

// What this desktop offers or lacks, asked by the windows and menus that stand in for what it
// lacks. Pure; any thread.

// The file dialogs here do not show whether items of the synced container are in sync, so the
// program offers its own browser of the shared folder and its own save panel onto it.
bool OffersSharedFolderWindows();
