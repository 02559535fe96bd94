#pragma once

namespace quorvel {

// The whole program: application object, the two windows in their order,
// the event loop, shutdown. Returns the process exit code.
int runProgram(int argc, char **argv);

// Steps that create the converter window and then the news window. An error
// in a creation handler is reported and the window is kept; an error in a
// window's constructor proper is fatal and ends the process with code 1.
void createForms();

} // namespace quorvel
