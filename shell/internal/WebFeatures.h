#pragma once

class PaneFactory;

// The web module's features as the application offers them before the module is loaded: the web
// and universal panes' makers and the converter of imported ePub books. Each opens the module
// (WebModule) the first time it is used, once the web engine may start. Main thread.
class WebFeatures
{
public:
    // Adds the web and universal panes' makers to the application's factory.
    static void registerPanes(PaneFactory &factory);
    // Makes the application's converter the one notes use.
    static void registerBookConverter();
};
