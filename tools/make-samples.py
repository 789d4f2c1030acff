#!/usr/bin/env python3
"""Writes the sample data of the Windows package, doc/サンプル/*.csv.

Each is the file of the same name in examples/ (UTF-8, LF line ends) as a
spreadsheet saves it in its plain CSV format on a Japanese Windows: code
page 932 (Shift_JIS) with CR LF line ends. tests/packaging/samples_test.cc
checks that the two stay the same data.

Usage: tools/make-samples.py
"""

from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SAMPLES = ("名簿.csv", "点数.csv")


def main():
    target = ROOT / "doc" / "サンプル"
    target.mkdir(parents=True, exist_ok=True)
    for name in SAMPLES:
        text = (ROOT / "examples" / name).read_text(encoding="utf-8")
        data = text.replace("\n", "\r\n").encode("cp932")
        (target / name).write_bytes(data)
        print(f"{target / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
