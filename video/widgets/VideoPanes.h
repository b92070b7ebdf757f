#pragma once

class PaneFactory;

// Adds the video pane's maker to the application's pane factory.
void registerVideoPanes(PaneFactory &factory);
