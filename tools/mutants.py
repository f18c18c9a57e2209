#!/usr/bin/env python3
"""Mutation run: finds the places where the test suite would not notice a
plausible slip.

Each mutant is one small change to one line of the C++ sources in host/,
effect/, lv2/, plughost/ and web/ (and their folders), or of the web
binding's JavaScript in web/: a comparison turned, a whole-number constant
moved by one, the operands of a subtraction or division swapped, or a
statement dropped. For a mutant of the web binding (web/, C++ or
JavaScript) the browser tests run (make web-test, which rebuilds the
WebAssembly); for any other the project is rebuilt in a build folder of its
own and the release suite is run. A mutant the tests fail on is killed, one they
pass survives. The survivors are printed with file and line: read them, and
strengthen what matters. This is a tool for finding weak places, not a gate:
no score is enforced.

  python3 tools/mutants.py [--sample N] [--seed S] [--only PATH]... [--since REV] [--list]

--since REV draws only from the files changed since that commit (committed
or not): the run to make before an issue is resolved.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["host", "effect", "lv2", "plughost", "web"]
# What the web binding's tests and tools are, not the binding itself.
NOT_MUTATED = re.compile(r"(^|/)(tests|node_modules)/|(^|/)(bench|serve|screenshot)\.mjs$")
BUILD = os.path.join(ROOT, "build-mutants")
# The page and the Web Audio Module in the browser, against plughost.
WEB_TESTS = ["make", "web-test"]

# A line is left alone when it is a comment, a preprocessor line, or text
# that would only make the build fail (declarations, includes).
SKIP = re.compile(r"^\s*(//|#|\*|/\*|static_assert|using |namespace |template|case .*:$)")

COMPARISONS = [("<=", ">"), (">=", "<"), ("==", "!="), ("!=", "=="), ("<", ">="), (">", "<="),
               ("===", "!=="), ("!==", "===")]
COMPARISON = re.compile(r"(?<![<>=!&|-])(===|!==|<=|>=|==|!=|<|>)(?![<>=])")
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.])")
SWAP = re.compile(r"\b(\w+) ([-/]) (\w+)\b")
STATEMENT = re.compile(r"^\s*[\w.>()\[\]*:-]+(\(.*\))?( [-+*/|&]?= .*)?;\s*$")


def mutants_of(path):
    """Every mutant of one file: (line number, description, new line)."""
    found = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        code = line.split("//")[0]
        if SKIP.match(code) or '"' in code or "<" in code and "template" in code:
            continue
        if "#include" in code or "std::vector<" in code or "std::" in code and "<" in code and ">" in code and "(" not in code:
            continue
        for m in COMPARISON.finditer(code):
            op = m.group(1)
            # "<" and ">" inside template arguments are not comparisons.
            if op in ("<", ">") and re.search(r"\w<|>\s*\(|>\s*::|cast<", code):
                continue
            turned = dict(COMPARISONS)[op]
            new = line[: m.start()] + turned + line[m.end():]
            found.append((number, "comparison %s turned to %s" % (op, turned), new))
        for m in NUMBER.finditer(code):
            value = int(m.group(1))
            new = line[: m.start()] + str(value + 1) + line[m.end():]
            found.append((number, "constant %d moved to %d" % (value, value + 1), new))
        for m in SWAP.finditer(code):
            a, op, b = m.groups()
            if a.isdigit() and b.isdigit():
                continue
            new = line[: m.start()] + "%s %s %s" % (b, op, a) + line[m.end():]
            found.append((number, "operands of %s swapped" % op, new))
        if STATEMENT.match(code) and not re.match(r"^\s*(return|break|continue)\b", code):
            found.append((number, "statement dropped", re.sub(r"\S.*", "", line) + ";"))
    return found


def web(path):
    """Whether the browser tests judge a mutant of this file."""
    return path.startswith("web/")


def sources(only, since):
    """The files to mutate: C++ sources and headers, and the web binding's JavaScript."""
    changed = None
    if since:
        listed = subprocess.run(["git", "diff", "--name-only", since, "--"], cwd=ROOT,
                                capture_output=True, text=True, check=True).stdout.split()
        changed = set(listed)
    found = []
    for folder in FOLDERS:
        for base, folders, names in os.walk(os.path.join(ROOT, folder)):
            folders[:] = sorted(f for f in folders if f != "node_modules")
            for name in sorted(names):
                path = os.path.relpath(os.path.join(base, name), ROOT)
                if not name.endswith((".cpp", ".h", ".js")) or NOT_MUTATED.search(path):
                    continue
                if only and not any(path.startswith(o) for o in only):
                    continue
                if changed is not None and path not in changed:
                    continue
                found.append(path)
    return found


def run(command, timeout):
    try:
        done = subprocess.run(command, cwd=ROOT, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout)
        return done.returncode == 0
    except subprocess.TimeoutExpired:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sample", type=int, default=40,
                        help="mutants to try, drawn at random (0: all); default 40")
    parser.add_argument("--seed", type=int, default=1, help="seed of the draw; default 1")
    parser.add_argument("--only", action="append", default=[],
                        help="only files whose path starts with this (repeatable)")
    parser.add_argument("--since", default="",
                        help="only files changed since this commit (committed or not)")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = parser.parse_args()

    everything = []
    for path in sources(args.only, args.since):
        everything += [(path,) + m for m in mutants_of(os.path.join(ROOT, path))]
    chosen = everything
    if args.sample and args.sample < len(everything):
        chosen = sorted(random.Random(args.seed).sample(everything, args.sample))
    if args.list:
        for path, number, what, _ in chosen:
            print("%s:%d: %s" % (path, number, what))
        print("%d of %d mutants" % (len(chosen), len(everything)))
        return 0

    if not run(["cmake", "-S", ".", "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                "-DZUR_SOAK_HOURS=0.05"], 600) or not run(["cmake", "--build", BUILD, "-j2"], 1800):
        print("mutants: the unchanged project does not build in %s" % BUILD, file=sys.stderr)
        return 1
    if not run(["ctest", "--test-dir", BUILD, "-j2"], 1800):
        print("mutants: the unchanged project fails its suite; nothing to compare", file=sys.stderr)
        return 1
    if any(web(path) for path, _, _, _ in chosen) and not run(WEB_TESTS, 3600):
        print("mutants: the unchanged page fails its browser tests; nothing to compare",
              file=sys.stderr)
        return 1

    killed, survivors, unbuilt = 0, [], 0
    started = time.time()
    for i, (path, number, what, new) in enumerate(chosen, 1):
        full = os.path.join(ROOT, path)
        backup = full + ".mutant-original"
        shutil.copy2(full, backup)
        try:
            with open(full, encoding="utf-8") as f:
                lines = f.read().split("\n")
            lines[number - 1] = new
            with open(full, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            if web(path):
                tests = WEB_TESTS
            elif not run(["cmake", "--build", BUILD, "-j2"], 1800):
                tests = None
            else:
                tests = ["ctest", "--test-dir", BUILD, "-j2", "--stop-on-failure", "--timeout", "120"]
            if tests is None:
                unbuilt += 1
                verdict = "does not build"
            elif run(tests, 1800):
                survivors.append((path, number, what))
                verdict = "SURVIVED"
            else:
                killed += 1
                verdict = "killed"
        finally:
            shutil.move(backup, full)
            # The restored file is older than the mutant's objects: make sure it rebuilds.
            os.utime(full, None)
        print("[%d/%d] %s:%d: %s: %s" % (i, len(chosen), path, number, what, verdict), flush=True)

    judged = killed + len(survivors)
    print("\nsurvivors:")
    for path, number, what in survivors:
        print("  %s:%d: %s" % (path, number, what))
    print("\n%d mutants: %d killed, %d survived, %d did not build; score %.0f%% of those that "
          "built (%.0f min)" % (len(chosen), killed, len(survivors), unbuilt,
                                100.0 * killed / judged if judged else 0.0,
                                (time.time() - started) / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
