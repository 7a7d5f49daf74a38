"""docs/performance.md from the results scripts/bench collected: the measured
data (measured.py), one verdict rule per kind of target (verdicts.py), and the
prose kept by hand (history.py); bench/write-report puts them together."""
