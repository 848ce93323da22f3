#!/usr/bin/env python3
"""Runs RemoteBench several times and prints each row beside its bare baseline.

Each run takes the best of its repetitions per row (the least disturbed one); the table gives the min and the
median over the runs, of the times and of each run's ratios.
  remote_runs.py [--runs N] [--repetitions N] [--cpus LIST] [--filter REGEX] BENCH-BINARY
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

# row: (baseline row, what the ratio means); a row without a baseline is reported in its own unit.
BASELINES = {
    "BM_BareCall": None,
    "BM_BareRoundTrip": None,
    "BM_BareBigReply": None,
    "BM_BareColdStart": None,
    "BM_IceCallToLayerServer": "BM_BareCall",
    "BM_LayerCallFromPlainThread": "BM_BareCall",
    "BM_CallIntoIdleApartment": "BM_BareCall",
    "BM_ModalCallFromApartmentThread": "BM_BareCall",
    "BM_WarmCreation": "BM_BareRoundTrip",
    "BM_ColdActivation": "BM_BareColdStart",
    "BM_DirectCallToTwin": "BM_BareCall",
    "BM_ForwardedCall": "BM_DirectCallToTwin",
    "BM_BareRelayedCall": "BM_BareCall",
    "BM_BigReply": "BM_BareBigReply",
}
# Further ratios worth a line of their own.
EXTRA = [("BM_ForwardedCall", "BM_BareRelayedCall"), ("BM_ForwardedCall", "BM_BareCall")]


def one_run(binary, repetitions, cpus, bench_filter):
    command = [binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}"]
    if bench_filter:
        command.append(f"--benchmark_filter={bench_filter}")
    if cpus:
        command = ["taskset", "-c", cpus] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True, cwd="/tmp").stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        seconds = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        best[name] = min(best.get(name, seconds), seconds)
    return best


def show_time(seconds):
    return f"{seconds * 1e3:8.1f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:8.1f} us"


def spread(values):
    return min(values), statistics.median(values), max(values)


def report(runs):
    print(f"{'row':34} {'min':>11} {'median':>11}   baseline           ratio min / median / max")
    for row, base in BASELINES.items():
        if not all(row in r for r in runs):
            continue
        lo, mid, _ = spread([r[row] for r in runs])
        line = f"{row:34} {show_time(lo)} {show_time(mid)}"
        if base and all(base in r for r in runs):
            rlo, rmid, rhi = spread([r[row] / r[base] for r in runs])
            line += f"   {base:18} {rlo:5.2f} / {rmid:5.2f} / {rhi:5.2f}"
        print(line)
    for row, base in EXTRA:
        if all(row in r and base in r for r in runs):
            rlo, rmid, rhi = spread([r[row] / r[base] for r in runs])
            print(f"{row + ' / ' + base:64} {rlo:5.2f} / {rmid:5.2f} / {rhi:5.2f}")
    if all("BM_BigReply" in r and "BM_BareBigReply" in r for r in runs):
        for row in ("BM_BigReply", "BM_BareBigReply"):
            lo, mid, hi = spread([1.0 / r[row] for r in runs])
            print(f"{row + ' calls/s':34} median {mid:7.0f}, best {hi:7.0f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--cpus", default="")
    parser.add_argument("--filter", default="")
    parser.add_argument("binary")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)

    runs = []
    for i in range(args.runs):
        load = os.getloadavg()[0]
        runs.append(one_run(args.binary, args.repetitions, args.cpus, args.filter))
        print(f"run {i + 1}/{args.runs} done (load average before it {load:.1f})", file=sys.stderr)
    report(runs)


if __name__ == "__main__":
    main()
