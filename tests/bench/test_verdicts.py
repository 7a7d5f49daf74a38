#!/usr/bin/env python3
"""The performance report's verdict rules (bench/report/verdicts.py): each
kind of target is judged by one rule wherever it appears."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from report import verdicts  # noqa: E402


class WithinCountsEveryMeasurement(unittest.TestCase):
    def test_a_median_within_the_bound_is_not_enough(self):
        # The report once said "met" for a median of +7.5 ms while one burst
        # was seen 12.1 ms late.
        self.assertEqual(verdicts.within({"median": 7.5, "min": 4.2, "max": 12.1}, 10), "**missed** by 2.1 ms")

    def test_early_counts_as_much_as_late(self):
        self.assertEqual(verdicts.within({"median": -3.0, "min": -10.5, "max": 1.0}, 10), "**missed** by 0.5 ms")

    def test_everything_within_is_met_also_at_the_bound(self):
        self.assertEqual(verdicts.within({"median": 0.2, "min": -10.0, "max": 10.0}, 10), "met")

    def test_nothing_measured_is_said(self):
        self.assertEqual(verdicts.within(None, 10), "not measured")


class CostsAndCounts(unittest.TestCase):
    def test_at_most(self):
        cases = [  # value, limit, unit, verdict
            (2.0, 2, " points", "met"),
            (2.4, 2, " points", "**missed** by 0.40 points"),
            (1.86, 1.25, "", "**missed** by 0.61"),
            (None, 1.25, "", "not measured"),
        ]
        for value, limit, unit, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(verdicts.at_most(value, limit, unit), expected)

    def test_none(self):
        self.assertEqual(verdicts.none(0), "met")
        self.assertEqual(verdicts.none(3), "**missed** by 3")

    def test_ahead_by(self):
        self.assertEqual(verdicts.ahead_by({"median": -77.8, "min": -95.2, "max": -64.8}, 30), "yes")
        self.assertEqual(verdicts.ahead_by({"median": -12.0, "min": -20.0, "max": -5.0}, 30),
                         "no, 12 ms: the queue is shorter here")


if __name__ == "__main__":
    unittest.main()
