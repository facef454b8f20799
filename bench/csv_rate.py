#!/usr/bin/env python3
"""Rows per second of Python's csv module on a record file, for the CSV benchmark's ratio.

Reads the file as the loader does (BOM, '#' header lines, the column header, then rows) and
converts the value column to numbers; prints the median rate of a few runs (the C++ side
reports its median as well).
  csv_rate.py FILE [RUNS]
"""
import csv
import statistics
import sys
import time


def load(path):
    values = []
    with open(path, newline="", encoding="utf-8-sig") as f:
        columns_seen = False
        for row in csv.reader(f):
            if not row or row[0].startswith("#"):
                continue
            if not columns_seen:
                columns_seen = True
                continue
            values.append(float(row[2]))
    return values


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    times = []
    rows = 0
    for _ in range(runs):
        start = time.perf_counter()
        rows = len(load(path))
        times.append(time.perf_counter() - start)
    print(f"{rows / statistics.median(times):.0f}")


if __name__ == "__main__":
    main()
