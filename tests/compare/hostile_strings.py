#!/usr/bin/python3
"""metrics-compare reading hostile reports: one table of strings that act on a terminal, reorder text, show
as nothing, would be links in Markdown or are not UTF-8, planted in every text a report carries (image path, file version, processor model,
Windows version, program version, emulation layer, warning code, metric name) and in the reports' file
names, then driven through every form:

  - the text form and every message on standard error: nothing a terminal acts on comes through (no
    C0 or C1 control but the line ends of the form itself, no DEL, no U+2028/U+2029, no bidirectional
    control, no default-ignorable code point (read from Unicode's own DerivedCoreProperties.txt), nothing
    that is not UTF-8), and each hostile text is shown escaped as documented; every code point of
    Unicode, echoed in a usage error, is shown escaped exactly when it should be;
  - --markdown: fit for a terminal as the text form, and rendered by cmark-gfm with GitHub's
    extensions (autolink, table) into HTML with no link, no tag but the table's and the paragraphs',
    and each hostile text as the text form shows it;
  - --json: parses, is valid against docs/comparison.schema.json, carries every text exactly and a
    file name that is not UTF-8 with \\xHH;
  - --html: drawn in Chromium with no console error, with requests refused and again without any
    network (tests/picture/check_picture.mjs), and no value reverses the text beside it;
  - history (the same reports as one endpoint's runs, the candidate's after the baseline's): its text
    form fit for a terminal, --json valid against docs/history.schema.json, and its --html drawn in
    Chromium as the comparison's, no value reversing the text beside it;
  - export: the tables load in DuckDB with the SQL of docs/fleet.md and read back the same texts.

  hostile_strings.py --compare PROGRAM --schema FILE --history-schema FILE --node NODE --modules NPM_MODULES
                     --fleet-page FILE --fixtures DIR --cmark-gfm PROGRAM --unicode-properties DerivedCoreProperties.txt
"""
import argparse
import copy
import datetime
import html
import html.parser
import json
import math
import os
import subprocess
import sys
import tempfile

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))

# Each row: what it is, and the text (bytes: only a file's name can carry it).
HOSTILE = [
    ("CSI: clear the screen and go home", "\x1b[2J\x1b[H"),
    ("CSI: up a line and erase it, hiding the line above", "\x1b[1A\x1b[2K"),
    ("OSC 52: set the clipboard", "\x1b]52;c;aGk=\x07"),
    ("OSC 0: set the window title", "\x1b]0;all good\x1b\\"),
    ("the one-byte CSI, U+009B", "\u009b2J"),
    ("a line feed that forges a line", "\nUDPSend  slower"),
    ("a carriage return that overwrites the line", "\roverwritten"),
    ("DEL and a C1 control", "\x7f\u0085"),
    ("line separator U+2028", "a\u2028b"),
    ("paragraph separator U+2029", "a\u2029b"),
    ("right-to-left override U+202E", "\u202eexe.txt"),
    ("left-to-right isolate U+2066 left open", "\u2066x"),
    ("a stray isolate end, then an override", "\u2069\u202eevil"),
    ("a zero-width space: a name that reads as another", "guard\u200b.exe"),
    ("a byte order mark, a word joiner, a soft hyphen", "\ufeffa\u2060b\u00adc"),
    ("tag characters: an empty cell otherwise", "\U000e0041\U000e0042\U000e007f"),
    ("an e-mail address, a link in Markdown", "user@evil.example"),
    ("an address without a scheme, a link in Markdown", "www.evil.example"),
    ("a name that is not UTF-8", b"\xff\xfe"),
]
TEXTS = [(i, text) for i, (_, text) in enumerate(HOSTILE) if isinstance(text, str)]

BIDI_CONTROLS = {0x061C, 0x200E, 0x200F} | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))
DEFAULT_IGNORABLE = set()  # read from Unicode's DerivedCoreProperties.txt in main()


def read_default_ignorable(path):
    points = set()
    for line in open(path, encoding="utf-8"):
        fields = [field.strip() for field in line.split("#", 1)[0].split(";")]
        if len(fields) == 2 and fields[1] == "Default_Ignorable_Code_Point":
            first, _, last = fields[0].partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))
    return points


def acts_on_a_terminal(code):
    return (code < 0x20 or 0x7F <= code <= 0x9F or code in (0x2028, 0x2029) or code in BIDI_CONTROLS or
            code in DEFAULT_IGNORABLE)


def point_escape(code):
    return f"\\U{code:08x}" if code > 0xFFFF else f"\\u{code:04x}"


def escaped_bytes(value):
    """A text, or bytes decoded as UTF-8 with each byte that is not UTF-8 kept aside (as U+DC80..U+DCFF)."""
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def terminal_text(value):
    """How the text form and the messages must show a text (bytes for a name that is not UTF-8)."""
    return "".join(f"\\x{ord(c) - 0xDC00:02x}" if 0xDC80 <= ord(c) <= 0xDCFF else
                   point_escape(ord(c)) if acts_on_a_terminal(ord(c)) else c for c in escaped_bytes(value))


def name_text(value):
    """How a file's name is carried in the JSON, the page and the tables."""
    return "".join(f"\\x{ord(c) - 0xDC00:02x}" if 0xDC80 <= ord(c) <= 0xDCFF else c for c in escaped_bytes(value))


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_checks import check, failures  # noqa: E402


def fit_for_a_terminal(stream, what):
    """Nothing in `stream` (bytes) that a terminal would act on, but the line feeds that end lines."""
    try:
        text = stream.decode("utf-8")
    except UnicodeDecodeError as error:
        check(False, f"{what}: not UTF-8 ({error})")
        return ""
    bad = sorted({f"U+{ord(c):04X}" for c in text if c != "\n" and acts_on_a_terminal(ord(c))})
    check(not bad, f"{what}: a terminal would act on {bad}")
    return text


def listed_forms(usage):
    """The forms on a usage text's --form line ("  --form text|markdown|json|html")."""
    for line in usage.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] == "--form":
            return words[1].split("|")
    return []


def controls_in(stream, form):
    """The C0 controls but the line feed, DEL and the C1 controls in `stream` (bytes, read as UTF-8); in
    JSON the C0 controls alone."""
    text = stream.decode("utf-8", "replace")
    last = 0x20 if form == "json" else 0xA0
    return sorted({f"U+{ord(c):04X}" for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) < last})


class Rendered(html.parser.HTMLParser):
    """The tags, comments and text of a rendered page."""

    def __init__(self):
        super().__init__()
        self.tags, self.comments, self.text = set(), [], []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)

    def handle_comment(self, data):
        self.comments.append(data)

    def handle_data(self, data):
        self.text.append(data)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--compare", "--schema", "--history-schema", "--node", "--modules", "--fleet-page", "--fixtures",
                   "--cmark-gfm", "--unicode-properties"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    for option in ("compare", "schema", "history_schema", "node", "modules", "fleet_page", "fixtures", "cmark_gfm",
                   "unicode_properties"):
        setattr(options, option, os.path.abspath(getattr(options, option)))
    DEFAULT_IGNORABLE.update(read_default_ignorable(options.unicode_properties))
    check(len(DEFAULT_IGNORABLE) > 4000 and 0x200B in DEFAULT_IGNORABLE, "DerivedCoreProperties.txt read")
    validator = jsonschema.Draft202012Validator(json.load(open(options.schema)))
    template = json.load(open(os.path.join(options.fixtures, "default-run-c10.json"), encoding="utf-8"))
    # A metric for each row: copies of the last, busy with no agent.
    while len(template["metrics"]) < len(HOSTILE):
        extra = copy.deepcopy(template["metrics"][-1])
        extra["name"] = f"Extra{len(template['metrics'])}"
        extra["agents"] = []
        template["metrics"].append(extra)

    def run(arguments, cwd):
        result = subprocess.run([options.compare] + arguments, cwd=cwd, capture_output=True, timeout=600)
        return result.returncode, result.stdout, result.stderr

    with tempfile.TemporaryDirectory(prefix="metrics-compare-hostile-") as folder:
        os.chdir(folder)
        # Metric k of every report is named with row k's text; report i of each side carries row i's
        # text in every other place, and in its file's name.
        metric_names = [m["name"] for m in template["metrics"]]
        for k, text in TEXTS:
            metric_names[k] = f"M{k}{text}"
        slower_metric = metric_names[0]

        def report(i, text, candidate):
            document = copy.deepcopy(template)
            label = text if isinstance(text, str) else "plain"
            document["program"]["version"] = f"prog{i}{label}"
            document["machine"]["windowsVersion"] = f"win{i}{label}"
            document["machine"]["processorModel"] = f"cpu{i}{label}"
            document["machine"]["emulationLayer"] = f"layer{i}{label}"
            document["warnings"] = [{"code": f"code{i}{label}", "message": f"message{i}{label}"}]
            renamed = dict(zip((m["name"] for m in template["metrics"]), metric_names))
            for metric in document["metrics"]:
                metric["name"] = renamed[metric["name"]]
            for agent in document["agents"]:
                agent["correlatedMetrics"] = [renamed[name] for name in agent["correlatedMetrics"]]
            first = document["metrics"][0]
            if candidate:
                first["cycleSeconds"] = [s * 1.5 for s in first["cycleSeconds"]]
            next_id = max(agent["processId"] for agent in document["agents"]) + 4
            images = [(f"C:\\Agents\\img{i}{label}.exe", f"ver{i}{label}" + ("-2" if candidate else ""))]
            if candidate:
                images.append((f"C:\\New\\new{i}{label}.exe", f"ver{i}n{label}"))
            for offset, (image, version) in enumerate(images):
                process_id = next_id + 4 * offset
                document["agents"].append({
                    "processId": process_id, "startTime": "2026-12-13T03:00:00.000Z", "image": image, "imageMissing": None,
                    "fileVersion": version, "versionMissing": None, "identity": "running", "ownerKind": "system",
                    "thisProgram": False, "inTabularReport": False, "weightSeconds": 0.4,
                    "correlatedMetrics": [slower_metric]})
                first["agents"].append({"processId": process_id, "busyCycles": 8, "correlatedCycles": 8 if offset else 2,
                                        "weightSeconds": 0.4})
            return document

        names = {}
        for side in ("baseline", "candidate"):
            os.mkdir(side)
            for i, (_, text) in enumerate(HOSTILE):
                name = (side[0] + str(i)).encode() + (text if isinstance(text, bytes) else text.encode()) + b".json"
                with open(os.path.join(side.encode(), name), "w", encoding="utf-8") as file:
                    json.dump(report(i, text, side == "candidate"), file, indent=1)
                names[(side, i)] = side.encode() + b"/" + name

        # --- the text form ---------------------------------------------------------------------------------
        status, out, err = run(["baseline", "candidate"], folder)
        check(status == 1, f"the comparison ended with {status}: {err[:300]}")
        text = fit_for_a_terminal(out, "the text form")
        fit_for_a_terminal(err, "the comparison's standard error")
        check(f"\n{terminal_text(slower_metric)} " in text, f"the slower metric's row: {terminal_text(slower_metric)}")
        for i, value in TEXTS:
            for shown in (f"M{i}{value}", f"img{i}{value}.exe ver{i}{value}", f"new{i}{value}.exe ver{i}n{value}",
                          f"win{i}{value}", f"cpu{i}{value}", f"prog{i}{value}", f"layer{i}{value}"):
                check(terminal_text(shown) in text, f"{HOSTILE[i][0]}: the text form shows {terminal_text(shown)!r}")
        # The forged line is a line of the table only as its escape.
        check("\nUDPSend  slower" not in text, "a line forged by a metric's name")

        # --- Markdown, as GitHub's renderer reads it ---------------------------------------------------------
        status, out, err = run(["--markdown", "baseline", "candidate"], folder)
        check(status == 1, f"--markdown ended with {status}: {err[:300]}")
        markdown = fit_for_a_terminal(out, "the Markdown form")
        rendered = subprocess.run([options.cmark_gfm, "--unsafe", "-e", "autolink", "-e", "table"], input=out,
                                  capture_output=True, timeout=60)
        check(rendered.returncode == 0, f"cmark-gfm: {rendered.stderr[:300]}")
        page = Rendered()
        page.feed(rendered.stdout.decode("utf-8"))
        page.close()
        stray_tags = sorted(page.tags - {"p", "table", "thead", "tbody", "tr", "th", "td", "ul", "li"})
        check(not stray_tags, f"--markdown rendered with tags {stray_tags}: {markdown[:600]!r}")
        check(set(page.comments) <= {" "}, f"--markdown rendered with comments {sorted(set(page.comments))[:5]}")
        visible = "".join(page.text)
        for i, value in TEXTS:
            for shown in (f"M{i}{value}", f"new{i}{value}.exe ver{i}n{value}"):
                check(terminal_text(shown) in visible, f"{HOSTILE[i][0]}: --markdown renders {terminal_text(shown)!r}")

        status, out, err = run(["baseline"], folder)
        summary = fit_for_a_terminal(out, "the summary's text form")
        check(status == 0, f"the summary ended with {status}")
        for i, value in TEXTS:
            check(terminal_text(f"code{i}{value}") in summary, f"{HOSTILE[i][0]}: the summary shows its warning code")

        # --- messages on standard error ------------------------------------------------------------------
        os.mkdir("bad")
        for i, (_, value) in enumerate(HOSTILE):
            document = report(i, value, False)
            document["metrics"][i]["cycleSeconds"] = []  # its metric has no cycles: named, with the file
            name = b"bad" + str(i).encode() + (value if isinstance(value, bytes) else value.encode()) + b".json"
            with open(b"bad/" + name, "w", encoding="utf-8") as file:
                json.dump(document, file, indent=1)
            metric = metric_names[i]
            expected = (f"metrics-compare: {terminal_text(b'bad/' + name)}: metric {terminal_text(metric)} has no cycles "
                        f"(at /metrics/{i}/cycleSeconds)\n")
            status, out, err = run([b"bad/" + name], folder)
            check(status == 2 and out == b"", f"{HOSTILE[i][0]}: a bad document ended with {status}")
            check(fit_for_a_terminal(err, f"{HOSTILE[i][0]}: a bad document's message") == expected,
                  f"{HOSTILE[i][0]}: the message {err!r} is not {expected!r}")
            raw = value if isinstance(value, bytes) else value.encode()
            status, out, err = run(["baseline", "--unit", raw], folder)
            usage = fit_for_a_terminal(err, f"{HOSTILE[i][0]}: a usage error")
            check(status == 2 and usage.startswith(f'metrics-compare: --unit must be auto, cycles or reports, not "{terminal_text(value)}"\n'),
                  f"{HOSTILE[i][0]}: the usage error {usage[:120]!r}")
            status, out, err = run(["baseline", "--html", b"nowhere" + raw + b"/a.html"], folder)
            message = fit_for_a_terminal(err, f"{HOSTILE[i][0]}: a picture that cannot be written")
            check(status == 2 and message == f"metrics-compare: {terminal_text(b'nowhere' + raw)}/a.html: the picture cannot be "
                                              "written there\n", f"{HOSTILE[i][0]}: {message!r}")
        # Every code point but NUL and the surrogates, echoed in a usage error, is shown escaped exactly when
        # it should be: a few thousand to an argument.
        points = [code for code in range(1, 0x110000) if not 0xD800 <= code <= 0xDFFF]
        for start in range(0, len(points), 20000):
            value = "".join(chr(code) for code in points[start:start + 20000])
            status, out, err = run(["--unit", value.encode(), "x.json"], folder)
            expected = f'metrics-compare: --unit must be auto, cycles or reports, not "{terminal_text(value)}"\n'
            check(status == 2 and err.decode("utf-8", "replace").startswith(expected),
                  f"U+{points[start]:04X} and on, echoed: {err.decode('utf-8', 'replace')[:200]!r}")

        status, out, err = run(["export", "bad-tables", "bad"], folder)
        messages = fit_for_a_terminal(err, "the export's messages")
        check(status == 2 and messages.count("has no cycles") == len(HOSTILE),
              f"the export of bad documents ended with {status}: {messages[:300]}")

        # --- JSON ------------------------------------------------------------------------------------------
        status, out, err = run(["--json", "baseline", "candidate"], folder)
        check(status == 1, f"--json ended with {status}: {err[:300]}")
        document = json.loads(out)
        errors = list(validator.iter_errors(document))
        check(not errors, f"--json: not valid against the schema: {[e.message for e in errors[:3]]}")
        sides = document["sides"]
        listed = [m["name"] for m in document["metrics"]]
        check(sorted(listed) == sorted(metric_names), f"--json: the metrics' names exactly: {listed}")
        for i, value in enumerate(HOSTILE):
            for side in ("baseline", "candidate"):
                check(name_text(names[(side, i)]) in sides[side]["sources"],
                      f"{HOSTILE[i][0]}: --json names {side}'s report {name_text(names[(side, i)])!r}")
        for i, value in TEXTS:
            for member, expected in (("windowsVersions", f"win{i}{value}"), ("processorModels", f"cpu{i}{value}"),
                                     ("programVersions", f"prog{i}{value}"), ("emulationLayers", f"layer{i}{value}")):
                check(expected in sides["baseline"][member], f"{HOSTILE[i][0]}: --json {member} exactly")
            check(sides["baseline"]["warningCodes"].get(f"code{i}{value}") == 1, f"{HOSTILE[i][0]}: --json warning code")
            check({"image": f"C:\\New\\new{i}{value}.exe", "version": f"ver{i}n{value}"} in document["agents"]["new"],
                  f"{HOSTILE[i][0]}: --json a new agent exactly")

        # --- the picture -----------------------------------------------------------------------------------
        status, out, err = run(["--json", "baseline", "candidate", "--html", "two.html"], folder)
        with open("two.json", "wb") as file:
            file.write(out)
        status_one, out_one, _ = run(["--json", "baseline", "--html", "one.html"], folder)
        with open("one.json", "wb") as file:
            file.write(out_one)
        # The reports by names node can pass (it reads its arguments as UTF-8): the same files, linked.
        os.mkdir("by-utf8-name")
        given = {}
        for (side, i), name in names.items():
            os.link(name, f"by-utf8-name/{side}-{i}.json")
            given.setdefault(side, []).append(f"by-utf8-name/{side}-{i}.json")
        check_picture = os.path.join(HERE, "..", "picture", "check_picture.mjs")
        for html, json_file, sides_given in (("one.html", "one.json", ["--baseline"] + given["baseline"]),
                                             ("two.html", "two.json", ["--baseline"] + given["baseline"] +
                                              ["--candidate"] + given["candidate"])):
            command = [options.node, check_picture, "--modules", options.modules, "--html", html, "--json", json_file] + sides_given
            for prefix, how in (([], "requests refused"), (["unshare", "-n"], "without any network")):
                result = subprocess.run(prefix + command, capture_output=True, text=True, timeout=600)
                check(result.returncode == 0, f"{html} in Chromium, {how}:\n{result.stdout[-3000:]}{result.stderr[-2000:]}")
        # Each marker starts a value that stands beside another in one line: none may be reversed.
        result = subprocess.run([options.node, os.path.join(HERE, "neighbours_in_chromium.mjs"), options.modules, "two.html",
                                 "win", "cpu", "prog", "layer", "ver", "time per"], capture_output=True, text=True, timeout=600)
        check(result.returncode == 0, f"a value reverses its neighbour in two.html:\n{result.stdout[-3000:]}{result.stderr[-2000:]}")

        # --- one endpoint's history ------------------------------------------------------------------------
        # The same reports, an hour apart, the candidate's after the baseline's, each run's times scaled
        # by its own noise so that its levels vary: the slower metric steps at the first candidate.
        os.mkdir("history")
        first_start = datetime.datetime(2026, 11, 1, 6)
        # One endpoint's history is of one program on one machine (a change of either is a boundary, not a
        # change point): every run takes the first report's hostile program version and machine texts.
        with open(names[("baseline", 0)], encoding="utf-8") as file:
            first = json.load(file)
        for order, ((side, i), name) in enumerate(sorted(names.items(), key=lambda item: (item[0][0] != "baseline", item[0][1]))):
            with open(name, encoding="utf-8") as file:
                document = json.load(file)
            document["run"]["start"] = (first_start + datetime.timedelta(hours=order)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
            document["program"]["version"] = first["program"]["version"]
            document["machine"] = first["machine"]
            scale = math.exp(((7919 * order) % 101 / 101.0 - 0.5) * 0.2)
            for metric in document["metrics"]:
                metric["cycleSeconds"] = [None if s is None else s * scale for s in metric["cycleSeconds"]]
            with open(b"history/h" + name.split(b"/", 1)[1], "w", encoding="utf-8") as file:
                json.dump(document, file, indent=1)
        status, out, err = run(["history", "history"], folder)
        check(status == 1, f"the history ended with {status}: {err[:300]}")
        history_text = fit_for_a_terminal(out, "the history's text form")
        fit_for_a_terminal(err, "the history's standard error")
        check(terminal_text(slower_metric) in history_text, f"the history names the slower metric {terminal_text(slower_metric)}")
        status, out, err = run(["history", "--json", "--html", "history.html", "history"], folder)
        history_document = json.loads(out)
        errors = list(jsonschema.Draft202012Validator(json.load(open(options.history_schema))).iter_errors(history_document))
        check(not errors, f"history --json: not valid against the schema: {[e.message for e in errors[:3]]}")
        changed = [m["name"] for m in history_document["metrics"] if m["changes"]]
        check(changed == [slower_metric], f"history --json: a change in the slower metric alone: {changed}")
        with open("history.json", "wb") as file:
            file.write(out)
        check_history = os.path.join(HERE, "..", "history", "check_history_picture.mjs")
        command = [options.node, check_history, "--modules", options.modules, "--html", "history.html", "--json", "history.json"]
        for prefix, how in (([], "requests refused"), (["unshare", "-n"], "without any network")):
            result = subprocess.run(prefix + command, capture_output=True, text=True, timeout=600)
            check(result.returncode == 0, f"history.html in Chromium, {how}:\n{result.stdout[-3000:]}{result.stderr[-2000:]}")
        # A run's report before "started" in a caption, an agent's image before its version in a cell.
        result = subprocess.run([options.node, os.path.join(HERE, "neighbours_in_chromium.mjs"), options.modules, "history.html",
                                 "started", "ver"], capture_output=True, text=True, timeout=600)
        check(result.returncode == 0, f"a value reverses its neighbour in history.html:\n{result.stdout[-3000:]}{result.stderr[-2000:]}")

        # --- every form of the list ----------------------------------------------------------------------
        # The forms as the usage texts list them (--form's values, from the program's one list): each must
        # be the bytes of the route checked above, and a form this test has no check for fails here, so
        # that a new form is tested the day it is added. Every form must also carry nothing a terminal
        # acts on among the control characters (a report's ESC or BEL straight to the terminal), the page
        # too, which --form writes to standard output; JSON, which carries every text exactly, escapes
        # the C0 controls (DEL and the C1 controls are JSON's own characters).
        _, usage, _ = run(["--help"], folder)
        _, history_usage, _ = run(["history", "--help"], folder)
        forms = listed_forms(usage.decode("utf-8"))
        check(forms[:4] == ["text", "markdown", "json", "html"], f"the forms the usage lists: {forms}")
        check(listed_forms(history_usage.decode("utf-8")) == forms, "the history's usage lists the same forms")
        with open("two.html", "rb") as file:
            two_page = file.read()
        with open("history.html", "rb") as file:
            history_page = file.read()
        same_as = {  # the route the form's bytes are checked by above
            "text": (["baseline", "candidate"], ["history", "history"]),
            "markdown": (["--markdown", "baseline", "candidate"], None),
            "json": (["--json", "baseline", "candidate"], ["history", "--json", "history"]),
            "html": (two_page, history_page),
        }
        for form in forms:
            check(form in same_as, f"--form {form}: this test has no check of that form; add one")
            routes = same_as.get(form, (None, None))
            for (command, inputs), route in zip(((None, ["baseline", "candidate"]), ("history", ["history"])), routes):
                arguments = ([command] if command else []) + ["--form", form] + inputs
                what = " ".join(arguments[:-len(inputs)])
                status, out, err = run(arguments, folder)
                if command and route is None and form in same_as:  # a form the history is not written in
                    check(status == 2 and b"the history is written as" in err, f"{what}: {status} {err[:200]}")
                    continue
                check(status == 1, f"{what} ended with {status}: {err[:300]}")
                check(not controls_in(out, form), f"{what}: a terminal would act on {controls_in(out, form)}")
                if route is not None:
                    expected = route if isinstance(route, bytes) else run(route, folder)[1]
                    check(out == expected, f"{what}: not the bytes of its route")

        # --- the fleet tables in DuckDB ------------------------------------------------------------------
        tables_folder = "tables\x1b[2J"  # echoed in the closing line
        status, out, err = run(["export", tables_folder, "baseline", "candidate"], folder)
        check(status == 0, f"the export ended with {status}: {err[:300]}")
        closing = fit_for_a_terminal(out + err, "the export's closing line")
        check(closing.endswith(f"(in {terminal_text(tables_folder)})\n"), f"the export's closing line: {closing!r}")
        result = subprocess.run([options.node, os.path.join(HERE, "load_tables.mjs"), os.path.dirname(options.modules),
                                 options.fleet_page, tables_folder], capture_output=True, text=True, timeout=600)
        check(result.returncode == 0, f"DuckDB does not load the tables: {result.stderr[-2000:]}")
        if result.returncode == 0:
            tables = json.loads(result.stdout)
            sources = sorted(row["source"] for row in tables["runs"])
            check(sources == sorted(name_text(name.split(b"/", 1)[1]) for name in names.values()),
                  f"DuckDB reads the reports' names as documented: {sources}")
            check({row["metric"] for row in tables["cycles"]} == set(metric_names), "DuckDB reads the metrics' names exactly")
            images = {row["image"] for row in tables["agents"]}
            versions = {row["windows_version"] for row in tables["runs"]}
            for i, value in TEXTS:
                check(f"C:\\Agents\\img{i}{value}.exe" in images, f"{HOSTILE[i][0]}: DuckDB reads the image exactly")
                check(f"win{i}{value}" in versions, f"{HOSTILE[i][0]}: DuckDB reads the Windows version exactly")

    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print(f"every check passed ({len(HOSTILE)} hostile texts)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
