#pragma once
// The end of a process whose own work is finished (notes saved, files closed, the application
// object gone): ends it without running the libraries' teardown.
//
// Qt 6.4's PulseAudio engine, a static of the multimedia library, drops its server connection
// while unloading without holding its main loop's lock; a server event arriving at that moment
// (a source going idle right after a take stops, another program starting a sound) crashes the
// process after everything was saved. Nothing of ours waits for that teardown.

// Flushes standard output and error, runs the leak check in sanitized builds (it would otherwise
// run at exit), and ends the process with `status`.
[[noreturn]] void endProcess(int status);
