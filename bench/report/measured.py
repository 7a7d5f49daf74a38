"""Reading what the benchmarks measured: Google Benchmark's JSON and the
tools' own, and the units they give."""
import json
import os


def load(path):
    """The JSON in `path`, or None when the run did not measure it."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def medians(bench):
    """run_name -> the median aggregate of a Google Benchmark result (or its
    one run, without repetitions)."""
    out = {}
    for b in (bench or {}).get("benchmarks", []):
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and b["run_name"] not in out):
            out[b["run_name"]] = b
    return out


def us(b, key="cpu_time"):
    """A Google Benchmark time in microseconds."""
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b[key] * scale


def fmt(v, digits=1):
    return "-" if v is None else ("%." + str(digits) + "f") % v
