"""What the oracle scripts of src/statistics share: running the driver (tests/oracle/statistics_oracle.cpp)
on JSON lines, running an R script with Rscript, and comparing figures with a record of the largest
difference found, so that each script can print how close the two implementations came."""
import json
import math
import os
import subprocess
import sys
import tempfile


def ask(driver, questions):
    """One answer per question, in order."""
    text = "".join(json.dumps(q) + "\n" for q in questions)
    done = subprocess.run([driver], input=text, capture_output=True, text=True, check=True)
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    if len(answers) != len(questions):
        sys.exit(f"the driver answered {len(answers)} of {len(questions)} questions")
    return answers


def run_r(rscript, program, inputs):
    """Runs `program` (R source) with Rscript in a scratch folder holding `inputs` ({name: text});
    returns that folder's files as {name: text} afterwards."""
    with tempfile.TemporaryDirectory(prefix="statistics-oracle-") as folder:
        for name, text in inputs.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                out.write(text)
        with open(os.path.join(folder, "program.R"), "w", encoding="utf-8") as out:
            out.write(program)
        done = subprocess.run([rscript, "--vanilla", "program.R"], cwd=folder, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"Rscript failed ({done.returncode}):\n{done.stderr}")
        return {name: open(os.path.join(folder, name), encoding="utf-8").read() for name in os.listdir(folder)}


def number(value):
    """A driver figure: null is NaN, "inf" and "-inf" are the infinities."""
    if value is None:
        return math.nan
    if isinstance(value, str):
        return float(value)
    return float(value)


class Comparison:
    """Collects mismatches, and the largest relative difference per kind of figure."""

    def __init__(self):
        self.failures = []
        self.largest = {}

    def close(self, where, kind, ours, theirs, relative, absolute=0.0):
        ours, theirs = number(ours), number(theirs)
        if math.isnan(ours) or math.isnan(theirs) or math.isinf(ours) or math.isinf(theirs):
            if not (ours == theirs or (math.isnan(ours) and math.isnan(theirs))):
                self.failures.append(f"{where}: {kind} {ours!r} against {theirs!r}")
            return
        difference = abs(ours - theirs)
        scale = max(abs(ours), abs(theirs))
        share = difference / scale if scale > 0 else 0.0
        if difference > absolute:
            self.largest[kind] = max(self.largest.get(kind, 0.0), share)
        if difference > relative * scale + absolute:
            self.failures.append(f"{where}: {kind} {ours!r} against {theirs!r} (relative {share:.2e})")

    def equal(self, where, kind, ours, theirs):
        if ours != theirs:
            self.failures.append(f"{where}: {kind} {ours!r} against {theirs!r}")

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    def finish(self, what):
        for kind in sorted(self.largest):
            print(f"{what}: largest relative difference in {kind}: {self.largest[kind]:.1e}")
        for failure in self.failures:
            print("MISMATCH", failure)
        if self.failures:
            print(f"{len(self.failures)} mismatches")
            sys.exit(1)
        print(f"{what}: all figures agree")
