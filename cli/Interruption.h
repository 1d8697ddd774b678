#pragma once
// How nrv-fix ends when it is told to: SIGINT (Ctrl-C), SIGTERM, SIGHUP (the
// terminal went away) and SIGPIPE (the reader of its output went away) end
// it as they would by default, but first the temporary file of an archive
// not yet in place is removed (one already being put in place is let
// finish) and the progress line is wiped. An earlier archive of the same
// name stays as it was.

namespace norvane::cli {

// Call once, on the thread that runs the fixes, before the first run. Also
// makes writes beyond the file size limit (ulimit -f) fail as writes to a
// full disk do, rather than end the program.
void InstallInterruptHandlers();

}  // namespace norvane::cli
