"""Prints bench/run's table: medians, ratios against the targets, peak RSS."""
import json
import statistics
import sys
from collections import defaultdict
from pathlib import Path

results, rounds, block = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])


def load(row):
    """Wall times of every run, and the CPU time (user + system) of each round."""
    wall, cpu = defaultdict(list), defaultdict(list)
    for path in sorted(results.glob(f"{row}-*.json")):
        for r in json.loads(path.read_text())["results"]:
            wall[r["command"]] += r["times"]
            cpu[r["command"]].append(r["user"] + r["system"])
    return ({k: statistics.median(v) for k, v in wall.items()},
            {k: statistics.median(v) for k, v in cpu.items()})


checks = []


def target(what, value, limit, at_most=True):
    met = value <= limit if at_most else value >= limit
    checks.append(f"  {'met ' if met else 'MISS'}  {what}: {value:.2f} "
                  f"({'at most' if at_most else 'at least'} {limit})")


def processor():
    """The processor's model, as the kernel names it: copies run at different
    speeds on different ones, so figures mean little without it."""
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.split(":")[0].strip() in ("model name", "Model", "cpu model", "Processor"):
            return line.split(":", 1)[1].strip()
    return "unknown"


print(f"\nzel benchmark: medians of {rounds} rounds, block size {block // 1024} KiB")
print(f"processor: {processor()}\n")
print(f"{'input':<22}{'tool':<10}{'wall ms':>9}{'cpu ms':>9}")
for row in ("disk", "tmpfs"):
    wall, cpu = load(row)
    for tool in ("zel", "dd", "dd-fsync", "cat", "tr", "bytewise"):
        print(f"{'1 GiB on ' + row:<22}{tool:<10}{wall[tool] * 1e3:>9.0f}{cpu[tool] * 1e3:>9.0f}")
    # zel flushes its copy to the disk, which cat and a plain dd do not: on a
    # disk, a dd that flushes too is its measure; on tmpfs a flush costs nothing.
    if row == "disk":
        target("1 GiB on disk, zel/dd-fsync wall", wall["zel"] / wall["dd-fsync"], 1.10)
    else:
        for kind, t in (("wall", wall), ("cpu", cpu)):
            target(f"1 GiB on {row}, zel/dd {kind}", t["zel"] / t["dd"], 1.05)
            target(f"1 GiB on {row}, zel/cat {kind}", t["zel"] / t["cat"], 1.15)
    target(f"1 GiB on {row}, tr/zel wall", wall["tr"] / wall["zel"], 4, at_most=False)
    target(f"1 GiB on {row}, bytewise/zel wall", wall["bytewise"] / wall["zel"], 15,
           at_most=False)

# A new copy and one that replaces the last run's, each against dd conv=fsync
# in the same case; dd-fsync-mv keeps its older output until the new one is
# whole, as zel does.
wall, cpu = load("cases")
for case in ("new", "replace"):
    tools = ("zel", "dd-fsync") + (("dd-fsync-mv",) if case == "replace" else ())
    for tool in tools:
        name = f"{tool}-{case}"
        print(f"{'1 GiB disk, ' + case:<22}{tool:<12}{wall[name] * 1e3:>7.0f}{cpu[name] * 1e3:>9.0f}")
    target(f"1 GiB on disk, {case}, zel/dd-fsync wall",
           wall[f"zel-{case}"] / wall[f"dd-fsync-{case}"], 1.10)

wall, cpu = load("small")
# cat does not flush its copies; the flushing dd shows what zel's flush costs
# a small file.
for tool in ("zel", "cat", "dd-fsync"):
    print(f"{'500 x 4 KiB, loop':<22}{tool:<10}{wall[tool] * 1e3:>9.0f}{cpu[tool] * 1e3:>9.0f}")
target("500 files of 4 KiB, zel loop/cat loop wall", wall["zel"] / wall["cat"], 0.8)

rss = defaultdict(dict)
for line in (results / "rss.tsv").read_text().splitlines():
    name, tool, kb = line.split("\t")
    rss[name][tool] = int(kb)
print(f"\n{'peak RSS, KiB':<22}" + "".join(f"{t:>8}" for t in ("zel", "dd", "cat", "tr")))
for name, tools in rss.items():
    print(f"{name:<22}" + "".join(f"{tools[t]:>8}" for t in ("zel", "dd", "cat", "tr")))
    target(f"{name}, zel RSS/cat RSS", tools["zel"] / tools["cat"], 1.0)
zel_rss = [tools["zel"] for tools in rss.values()]  # smallest input first
target("zel RSS, largest input/smallest input", zel_rss[-1] / zel_rss[0], 1.05)

kernel = {b["run_name"]: b["bytes_per_second"]
          for b in json.loads((results / "kernel.json").read_text())["benchmarks"]
          if b.get("aggregate_name") == "median"}
print(f"\nkernel on {block // 1024} KiB: complement {kernel['ComplementBytes'] / 1e9:.1f} GB/s, "
      f"memcpy {kernel['Memcpy'] / 1e9:.1f} GB/s")
target("kernel complement/memcpy bytes per second", kernel["ComplementBytes"] / kernel["Memcpy"],
       0.9, at_most=False)

print("\ntargets:")
print("\n".join(checks))
