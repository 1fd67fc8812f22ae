// The console entry: the batch life of the program. When the command line begins with
// "-console", "-log", "-help" or "-h" the start-up hands it here before any window exists; the
// entry sends the messages to standard output or a log file, parses the options, prints the
// banner and the command line, applies the options and runs the batch translation.
#pragma once

#include <string>
#include <string_view>

class CQuorlinApp;

// What the console entry tells the start-up routine.
struct KxconsoleRESULT {
    bool endProgram = false; // true: the program ends (batch done, help, console or log error)
    int exitStatus = 0;      // process exit status when endProgram: 0 success, 1 failure
    std::u16string message;  // a text for the user (shown on standard error before ending)
};

// Runs the console entry on the command line (the arguments after the program name).
// endProgram is false when the window is to be started (no batch keyword first).
KxconsoleRESULT KxConsoleMain(CQuorlinApp& app, std::u16string_view commandLine);

// The banner lines (without the command line that follows them).
void KxPrintBanner();
