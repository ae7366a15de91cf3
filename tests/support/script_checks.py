"""What the end-to-end scripts of metrics-compare share (compare_end_to_end.py, history_end_to_end.py,
hostile_strings.py): checks tallied as they are made, and a program run with its output read."""
import subprocess
import sys

failures = []


def check(condition, what):
    """Notes a failed check, and says it on standard error."""
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def run(command, cwd):
    """Status, standard output (UTF-8) and standard error (UTF-8, anything else replaced)."""
    result = subprocess.run(command, cwd=cwd, capture_output=True, timeout=600)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")
