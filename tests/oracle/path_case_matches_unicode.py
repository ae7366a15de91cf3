#!/usr/bin/python3
"""Checks the case table of src/common/path_case.cpp, which makes C:\\Tools\\ö.exe and C:\\TOOLS\\Ö.EXE one
agent, unit by unit against Unicode's simple upper-case mapping as Python's unicodedata has it (Unicode
14.0 on Debian 12, the version the table was generated from). Every one of the 65,536 UTF-16 units is
checked, so each run of the table at its first, last and one-past-last unit is among them.

  /usr/bin/python3 tests/oracle/path_case_matches_unicode.py build/native/tests/path_case_oracle

The simple mapping of a character: its str.upper() where that is one character; where the full mapping
is longer (SpecialCasing: U+00DF, U+0149, U+1F80, ...), its str.title() where that is one character (the
simple mapping of U+1F80..U+1FAF, U+1FB3, U+1FC3 and U+1FF3 is their title-case letter), else itself.
That rule agrees with UnicodeData.txt's field 12 for every unit of the plane. The table differs from it
where Windows does: a letter beyond ASCII that maps into ASCII (U+0131 dotless i, U+017F long s) is
kept, and a surrogate has no case.
"""
import json
import subprocess
import sys
import unicodedata


def simple_upper(unit):
    character = chr(unit)
    upper = character.upper()
    if len(upper) == 1:
        return ord(upper)
    title = character.title()
    return ord(title) if len(title) == 1 else unit


def expected(unit):
    if 0xD800 <= unit <= 0xDFFF:
        return unit
    mapped = simple_upper(unit)
    return unit if unit >= 0x80 and mapped < 0x80 else mapped


def main():
    if unicodedata.unidata_version != "14.0.0":
        print(f"unicodedata is Unicode {unicodedata.unidata_version}, not the table's 14.0.0", file=sys.stderr)
        return 1
    ours = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    if len(ours) != 0x10000:
        print(f"the driver wrote {len(ours)} units, not 65536", file=sys.stderr)
        return 1
    wrong = [(unit, ours[unit], expected(unit)) for unit in range(0x10000) if ours[unit] != expected(unit)]
    for unit, got, want in wrong[:20]:
        print(f"U+{unit:04X} {unicodedata.name(chr(unit), '?')}: upper-cased to U+{got:04X}, Unicode's simple "
              f"mapping U+{want:04X}", file=sys.stderr)
    if wrong:
        print(f"{len(wrong)} units upper-cased otherwise than Unicode's simple mapping", file=sys.stderr)
        return 1
    changed = sum(1 for unit in range(0x10000) if expected(unit) != unit)
    print(f"every unit of the Basic Multilingual Plane agrees ({changed} upper-cased, the rest kept)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
