#pragma once

class PaneFactory;

// Adds the universal pane's maker to the application's pane factory.
void registerUniversalPanes(PaneFactory &factory);
