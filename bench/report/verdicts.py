"""The verdict rules: one per kind of target, used for every figure of that
kind, so that two sections never judge the same kind of target differently.

- at_most(value, limit, unit): a cost or a size (CPU, memory, time per
  frame, a ratio): met when the value is at most the limit; missed says by how
  much.
- none(count): something that must not happen at all (underruns).
- within(spread, bound): a time that must lie within +-bound of an event
  (sync, where a pause ends). A spread is the median, min and max over the
  measurements; every one of them counts, not the median alone: a single
  burst seen 12 ms late misses "within 10 ms".
- ahead_by(spread, least): the reference that is expected to run ahead of
  the sound by at least `least` (its median).
A verdict is text for the report's last column: "met" or "**missed**" and
by how much.
"""


def _say(ok, short_by=None):
    if ok:
        return "met"
    return "**missed**" + ("" if short_by is None else " by %s" % short_by)


def at_most(value, limit, unit=""):
    if value is None:
        return "not measured"
    ok = value <= limit
    return _say(ok, None if ok else "%.2f%s" % (value - limit, unit))


def none(count):
    if count is None:
        return "not measured"
    return _say(count == 0, None if count == 0 else "%d" % count)


def within(spread, bound, unit=" ms"):
    """`spread`: a dict with median, min and max (signed)."""
    if not spread:
        return "not measured"
    worst = max(abs(spread[k]) for k in ("median", "min", "max"))
    ok = worst <= bound
    return _say(ok, None if ok else "%.1f%s" % (worst - bound, unit))


def ahead_by(spread, least):
    """Met when the median runs `least` or more ahead (negative, in ms)."""
    if not spread:
        return "not measured"
    ahead = -spread["median"]
    return "yes" if ahead >= least else "no, %.0f ms: the queue is shorter here" % ahead
