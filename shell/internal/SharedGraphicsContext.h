#pragma once

// The OpenGL context that the web views' contexts share with. The web engine makes it while the
// application object is built, and that loads and starts the software renderer where there is no
// GPU: about half a second before any window can show, in every launch, web pages or not.
// Instead an empty context holds its place from before the application object, so neither the
// toolkit nor the web engine makes one then, and it is made when the web engine is about to start
// (WebEngineStartup::mayStart), before the engine's first profile, page or view. Main thread.
class SharedGraphicsContext
{
public:
    // Before the application object: puts the empty context in place, unless one is there.
    static void holdUntilNeeded();
    // Makes the held context (once); without OpenGL it stays invalid and the web views draw in
    // software, as they would have.
    static void make();
};
