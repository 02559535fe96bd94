# Runs the Orca screen reader for a test: its arguments are Orca's. Orca
# writes its debug log through a buffered file, so a line it has spoken may
# reach the file only when more follows; here every line is written as it
# comes, so that a test can wait on the log. Orca also refuses to start when
# any other Orca of the same user runs, on whatever session; this one runs
# on the test's private bus, minds no other and keeps its own process name,
# so that no other Orca minds it either. run_path returns a copy of Orca's
# globals: the functions main calls are looked up in the globals it was
# defined in, and are replaced there.
import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"

_open = builtins.open


def _line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if "w" in mode and "b" not in mode and buffering == -1:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered_open
sys.argv = [ORCA] + sys.argv[1:]
main = runpy.run_path(ORCA, run_name="orca_for_test")["main"]
main.__globals__["otherOrcas"] = lambda: []
main.__globals__["setProcessName"] = lambda name: None
sys.exit(main())
