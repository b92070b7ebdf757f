#pragma once

class PaneFactory;

// Adds the browser panes' makers to the application's pane factory.
void registerWebPanes(PaneFactory &factory);
