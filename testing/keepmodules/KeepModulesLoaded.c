// Preloaded (LD_PRELOAD) into every program of the sanitizer runs: dlclose does nothing, so each
// module a program loads stays mapped until the process ends. The leak check runs last; a block that
// a module's one-time setup keeps (a graphics driver, a Qt plugin, a codec) then still has that
// module's name on its stack, which a suppression can name, instead of addresses in no module at all.
// Built without the sanitizers: the sound servers, session buses and compositors that tests start
// inherit the preload too.

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
