#pragma once

#include "rates/earlydownload.h"

#include <memory>

namespace quorvel {

// The whole program: application object, the two windows in their order,
// the event loop, shutdown. Returns the process exit code.
int runProgram(int argc, char **argv);

// Begins the start-up download of the bank's daily file into the rates file
// on a thread of its own, through the HTTP module; needs no application
// object. Null when no thread can be had: the main window then downloads by
// itself.
std::unique_ptr<rates::EarlyDownload> beginRatesDownload();

// Steps that create the converter window, handing it the start-up download
// (null: it downloads by itself), and then the news window. An error in a
// creation handler is reported and the window is kept; an error in a
// window's constructor proper is fatal and ends the process with code 1.
void createForms(std::unique_ptr<rates::EarlyDownload> ratesDownload = nullptr);

} // namespace quorvel
