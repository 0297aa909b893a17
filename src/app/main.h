// main.h — the one entry point of the desktop application's library
// (libvexa-desktop-app.so), which the program file looks up by this name.
#pragma once

extern "C" {

// Runs the desktop application with the program's own arguments. Returns the
// exit code when it hands over to an instance already running; after its event
// loop it ends the process itself.
__attribute__((visibility("default"))) int vexa_desktop_main(int argc, char** argv);
}
