// Ctrl+C in the terminal, SIGTERM and SIGHUP (the terminal closed), turned
// into a request the game reads:
// the program ends in order (as its close box ends it) instead of dying in
// the middle of a frame. A further signal more than a second after the first,
// while that is still pending, ends the process at once, as if nothing had
// caught it.
#pragma once

namespace plat {

// Catches SIGINT, SIGTERM and SIGHUP from now on (once is enough).
void catch_termination_signals();
// The signal caught and not yet cleared (SIGHUP 1, SIGINT 2, SIGTERM 15), 0
// for none.
int termination_requested();
// Forgets the request (tests); the next signal is caught again.
void clear_termination_request();

} // namespace plat
