#!/usr/bin/python3
"""The UI engine's layout cases laid out by a real browser: writes the
border box of every element with an id, and the client size, scroll size
and scroll offset of every scroll container, as the data the engine's
tests compare their own layout with.

    tools/layoutcases/layoutcases.py [--check] [--chromium PATH] [GROUP ...]

The cases are uiengine/tests/layout_cases/GROUP.cases; each group's data
goes to GROUP.boxes beside it (all groups unless some are named).
--check lays the cases out again and compares them with the stored data
instead of writing it: it prints every difference and ends with status 1
when there is one.

Needs Debian's chromium (headless, nothing else) and the project's Inter
font, assets/InterVariable.ttf (scripts/setup-fonts.sh places it). Chromium
is found through --chromium, else the CHROMIUM environment variable, else
as "chromium" or "chromium-browser" on PATH. Python 3's standard library
only.
"""

import argparse
import html
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
CASES = ROOT / "uiengine" / "tests" / "layout_cases"
FONT = ROOT / "assets" / "InterVariable.ttf"

# What the data's boxes may differ by in --check: Chromium lays out in
# 1/64 px, and the data keeps four decimals.
BOX_TOLERANCE = 0.01

# The browser's side of the set-up every case shares (prelude.css is the
# other, shared with the engine): the document fills the viewport and does
# not scroll, no margins of the browser's own, no collapsing of margins
# through the body, scroll bars 12 px thick as the engine's, the Inter font
# from the project's file (its weights are its variation axis), and the
# flex items' automatic minimum size 0, as the engine has it.
BROWSER_PRELUDE = """
@font-face { font-family: "Inter"; src: url("%(font)s"); font-weight: 100 900; }
html { height: 100%%; overflow: hidden; }
html, body, p { margin: 0; }
body { display: flow-root; }
* { min-width: 0; min-height: 0; }
::-webkit-scrollbar { width: 12px; height: 12px; }
"""

# Runs in the page that holds every case of a group, each in an iframe of
# the case's viewport size: lays it out, applies its steps (each followed
# by a layout), measures it, and appends the results as JSON in a <pre>.
DRIVER = r"""
const cases = JSON.parse(document.getElementById("cases").textContent);
function layOut(d) { d.body.getBoundingClientRect(); }
function byId(d, id) {
  const el = d.getElementById(id);
  if (!el) { throw new Error("no element #" + id); }
  return el;
}
async function run(c, frame) {
  const d = frame.contentDocument;
  await d.fonts.load("16px Inter");
  await d.fonts.ready;
  if (!d.fonts.check("16px Inter")) { throw new Error("the Inter font did not load"); }
  layOut(d);
  for (const s of c.steps) {
    const el = byId(d, s.id);
    if (s.kind === "set") { el.style.setProperty(s.property, s.value); }
    else if (s.kind === "text") { el.textContent = s.text; }
    else if (s.kind === "scroll") { el.scrollLeft = s.left; el.scrollTop = s.top; }
    layOut(d);
  }
  const out = [];
  for (const el of d.querySelectorAll("[id]")) {
    if (el.getClientRects().length === 0) { out.push(["hidden", el.id]); continue; }
    const r = el.getBoundingClientRect();
    out.push(["box", el.id, r.x, r.y, r.width, r.height]);
    const cs = getComputedStyle(el);
    if (cs.overflowX !== "visible" || cs.overflowY !== "visible") {
      out.push(["scroll", el.id, el.clientWidth, el.clientHeight, el.scrollWidth, el.scrollHeight,
                el.scrollLeft, el.scrollTop]);
    }
  }
  return out;
}
window.addEventListener("load", async () => {
  const report = {results: {}, errors: []};
  for (const c of cases) {
    try { report.results[c.name] = await run(c, document.getElementById("case-" + c.index)); }
    catch (e) { report.errors.push(c.name + ": " + e.message); }
  }
  const pre = document.createElement("pre");
  pre.id = "layout-results";
  pre.textContent = JSON.stringify(report);
  document.body.appendChild(pre);
});
"""


class CaseError(Exception):
    pass


def parse_cases(path):
    """The cases of a .cases file, in order (the format: NOTES.md)."""
    cases = []
    case = None
    block = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        def fail(message):
            raise CaseError("%s:%d: %s" % (path, number, message))

        if not line.startswith("@"):
            if case is not None:
                case[block].append(line)
            continue
        word, _, rest = line[1:].partition(" ")
        rest = rest.strip()
        if word == "case":
            m = re.fullmatch(r"([a-z0-9-]+) (\d+)x(\d+)", rest)
            if not m:
                fail("'@case NAME WIDTHxHEIGHT' expected")
            if any(c["name"] == m.group(1) for c in cases):
                fail("a second case named '%s'" % m.group(1))
            case = {"name": m.group(1), "width": int(m.group(2)), "height": int(m.group(3)), "markup": [],
                    "style": [], "steps": [], "text": 0.0, "index": len(cases)}
            cases.append(case)
            block = "markup"
            continue
        if case is None:
            fail("'@%s' before the first '@case'" % word)
        if word in ("markup", "style"):
            block = word
        elif word == "note":
            pass
        elif word == "text-tolerance":
            try:
                case["text"] = float(rest)
            except ValueError:
                fail("'@text-tolerance PIXELS' expected")
        elif word == "set":
            parts = rest.split(" ", 2)
            if len(parts) != 3:
                fail("'@set ID PROPERTY VALUE' expected")
            case["steps"].append({"kind": "set", "id": parts[0], "property": parts[1], "value": parts[2]})
        elif word == "text":
            parts = rest.split(" ", 1)
            if len(parts) != 2:
                fail("'@text ID TEXT' expected")
            case["steps"].append({"kind": "text", "id": parts[0], "text": parts[1]})
        elif word == "scroll":
            parts = rest.split(" ")
            if len(parts) != 3:
                fail("'@scroll ID LEFT TOP' expected")
            try:
                left, top = float(parts[1]), float(parts[2])
            except ValueError:
                fail("'@scroll ID LEFT TOP' expected")
            case["steps"].append({"kind": "scroll", "id": parts[0], "left": left, "top": top})
        else:
            fail("unknown directive '@%s'" % word)
    if not cases:
        raise CaseError("%s: no cases" % path)
    return cases


def case_document(case, prelude, font_url):
    style = BROWSER_PRELUDE % {"font": font_url} + prelude + "\n".join(case["style"])
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>%s</style></head><body>%s</body></html>"
            % (style, "\n".join(case["markup"])))


def group_page(cases, prelude, font_url):
    frames = []
    for case in cases:
        frames.append("<iframe id=\"case-%d\" width=\"%d\" height=\"%d\" srcdoc=\"%s\"></iframe>"
                      % (case["index"], case["width"], case["height"],
                         html.escape(case_document(case, prelude, font_url), quote=True)))
    listed = json.dumps([{"name": c["name"], "index": c["index"], "steps": c["steps"]} for c in cases]).replace("</", "<\\/")
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { margin: 0; } "
            "iframe { display: block; border: 0; }</style></head><body>%s"
            "<script type=\"application/json\" id=\"cases\">%s</script><script>%s</script></body></html>"
            % ("\n".join(frames), listed, DRIVER))


def find_chromium(given):
    for candidate in (given, os.environ.get("CHROMIUM"), "chromium", "chromium-browser"):
        if candidate:
            found = shutil.which(candidate)
            if found:
                return found
            if given and candidate == given:
                raise CaseError("Chromium '%s' is not an executable program" % given)
    raise CaseError("no Chromium found: install Debian's chromium (apt-get install chromium), "
                    "or name it with --chromium PATH or CHROMIUM")


def chromium_version(chromium):
    out = subprocess.run([chromium, "--version"], capture_output=True, text=True, timeout=60)
    return out.stdout.strip() or "unknown version"


def lay_out_group(chromium, cases, prelude):
    """{case name: records} as the browser lays the group's cases out."""
    with tempfile.TemporaryDirectory(prefix="layoutcases-") as work:
        work = pathlib.Path(work)
        page = work / "cases.html"
        page.write_text(group_page(cases, prelude, FONT.as_uri()), encoding="utf-8")
        profile = work / "profile"
        profile.mkdir()
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + str(profile), "--window-size=1280,1024", "--virtual-time-budget=20000",
                   "--dump-dom", page.as_uri()]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            raise CaseError("Chromium did not finish within 300 s")
        m = re.search(r'<pre id="layout-results">(.*?)</pre>', done.stdout, re.S)
        if not m:
            raise CaseError("Chromium gave no results (status %d); its messages:\n%s"
                            % (done.returncode, done.stderr[-4000:]))
        report = json.loads(html.unescape(m.group(1)))
    if report["errors"]:
        raise CaseError("the browser could not lay out:\n  " + "\n  ".join(report["errors"]))
    return report["results"]


def number(value):
    text = "%.4f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def write_data(path, cases, results, version):
    lines = ["# The browser's layout of %s (%s), written by tools/layoutcases/layoutcases.py;"
             % (path.with_suffix(".cases").name, version),
             "# do not edit. Lines: box ID X Y WIDTH HEIGHT (border box in the viewport),",
             "# scroll ID CLIENT-W CLIENT-H SCROLL-W SCROLL-H LEFT TOP, hidden ID (not rendered)."]
    for case in cases:
        lines.append("@case " + case["name"])
        for record in results[case["name"]]:
            lines.append(" ".join([record[0], record[1]] + [number(v) for v in record[2:]]))
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def read_data(path):
    data = {}
    current = None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("@case "):
            current = data.setdefault(line[6:].strip(), [])
            continue
        parts = line.split()
        current.append([parts[0], parts[1]] + [float(v) for v in parts[2:]])
    return data


def compare(group, cases, stored, results):
    """The differences between stored data and a new layout, as lines."""
    differences = []
    for case in cases:
        name = case["name"]
        want = {(r[0], r[1]): r for r in stored.get(name, [])}
        got = {(r[0], r[1]): r for r in results[name]}
        if name not in stored:
            differences.append("%s/%s: not in the stored data" % (group, name))
            continue
        for key in sorted(set(want) | set(got)):
            if key not in got or key not in want:
                differences.append("%s/%s: %s #%s %s" % (group, name, key[0], key[1],
                                                          "only stored" if key in want else "only new"))
                continue
            tolerance = max(BOX_TOLERANCE, case["text"])
            if any(abs(a - b) > tolerance for a, b in zip(want[key][2:], got[key][2:])):
                differences.append("%s/%s: %s #%s stored %s, now %s" % (
                    group, name, key[0], key[1], " ".join(number(v) for v in want[key][2:]),
                    " ".join(number(v) for v in got[key][2:])))
    for name in sorted(set(stored) - {c["name"] for c in cases}):
        differences.append("%s/%s: stored, but no longer a case" % (group, name))
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("groups", nargs="*", metavar="GROUP", help="groups to lay out (default: all)")
    parser.add_argument("--check", action="store_true", help="compare with the stored data instead of writing it")
    parser.add_argument("--chromium", metavar="PATH", help="the Chromium program")
    args = parser.parse_args()
    try:
        if not FONT.is_file():
            raise CaseError("%s is missing: scripts/setup-fonts.sh places it" % FONT)
        chromium = find_chromium(args.chromium)
        version = chromium_version(chromium)
        prelude = (CASES / "prelude.css").read_text(encoding="utf-8")
        files = [CASES / (g + ".cases") for g in args.groups] or sorted(CASES.glob("*.cases"))
        differences = []
        for path in files:
            if not path.is_file():
                raise CaseError("no group %s (no %s)" % (path.stem, path))
            cases = parse_cases(path)
            results = lay_out_group(chromium, cases, prelude)
            data = path.with_suffix(".boxes")
            if args.check:
                if not data.is_file():
                    differences.append("%s: no stored data (%s)" % (path.stem, data.name))
                    continue
                found = compare(path.stem, cases, read_data(data), results)
                differences += found
                print("%s: %d cases, %s" % (path.stem, len(cases), "as stored" if not found else
                                            "1 difference" if len(found) == 1 else "%d differences" % len(found)))
            else:
                write_data(data, cases, results, version)
                print("%s: %d cases written to %s" % (path.stem, len(cases), data.relative_to(ROOT)))
        if args.check:
            for line in differences:
                print(line)
            print("%s: %s" % (version, "differences found" if differences else "every group as stored"))
            return 1 if differences else 0
        return 0
    except (CaseError, OSError, subprocess.SubprocessError) as e:
        print("layoutcases: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
