# Runs the Orca screen reader for a test: its arguments are Orca's. Orca
# writes its debug log through a buffered file, so a line it has spoken may
# reach the file only when more follows; here every line is written as it
# comes, so that a test can wait on the log. Orca also refuses to start when
# any other Orca of the same user runs, on whatever session; this one runs
# on the test's private bus and minds no other.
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
orca = runpy.run_path(ORCA, run_name="orca_for_test")
# run_path hands back a copy of the script's globals: the functions look
# their names up in the script's own, where they are replaced.
script = orca["main"].__globals__
script["otherOrcas"] = lambda: []
script["setProcessName"] = lambda name: None
sys.exit(script["main"]())
