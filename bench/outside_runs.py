#!/usr/bin/env python3
"""Times whole learning runs from outside: kelvaron-cli learn against FANN.

Usage: python3 bench/outside_runs.py BUILD [I-H-O:PASSES ...]

For each network I-H-O (inputs, hidden, outputs) a new network is made in a
temporary folder with `kelvaron-cli new` (the program's first weights),
20 patterns are drawn (inputs 0.00 .. 1.00, targets 0.15 .. 0.85, a fixed
seed) and imported, and then, 7 times in turn after one warm-up each,
`kelvaron-cli learn BASE --passes PASSES --rate 0.50 --dry-run` and
`BUILD/bench/fann_learn` (FANN's run of the same patterns and passes) are
timed as whole processes, their error lines going to a pipe that is read
and thrown away. Prints the median wall times and the median of the
ratios pair by pair. Without networks it takes a set of sizes that are not
those of kelvaron_bench.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT = ['2-2-1:60000', '3-4-2:20000', '7-5-3:5000', '12-6-4:5000', '9-14-5:5000',
           '20-12-8:2000', '30-15-5:2000', '18-25-3:2000', '40-8-2:2000']


def run(cmd):
    start = time.perf_counter()
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        while p.stdout.read(1 << 16):
            pass
        code = p.wait()
    if code != 0:
        sys.exit('failed: %s' % ' '.join(cmd))
    return time.perf_counter() - start


def main():
    build = sys.argv[1]
    cli = os.path.join(build, 'kelvaron-cli')
    fann = os.path.join(build, 'bench', 'fann_learn')
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    table = os.path.join(source, 'example', 'STANDARD.FKT')
    print('| network | passes | ns per step kelvaron-cli | ns per step FANN | FANN / kelvaron-cli |')
    print('|---|---|---|---|---|')
    for network in sys.argv[2:] or DEFAULT:
        size, passes = network.split(":")
        i, h, o = (int(x) for x in size.split('-'))
        folder = tempfile.mkdtemp(prefix='kelvaron-outside-')
        try:
            base = os.path.join(folder, 'net')
            subprocess.run([cli, 'new', base, '--inputs', str(i), '--hidden', str(h),
                            '--outputs', str(o)], check=True, capture_output=True)
            rng = random.Random(i * 10000 + h * 100 + o)
            names = ['e%d' % (k + 1) for k in range(i)] + ['a%d' % (k + 1) for k in range(o)]
            csv = os.path.join(folder, 'patterns.csv')
            with open(csv, 'w') as f:
                f.write(','.join(names + ['comment']) + '\n')
                for _ in range(20):
                    values = ['%.2f' % (rng.randint(0, 100) / 100) for _ in range(i)]
                    values += ['%.2f' % (rng.randint(15, 85) / 100) for _ in range(o)]
                    f.write(','.join(values + ['']) + '\n')
            subprocess.run([cli, 'import', base, '--csv', csv], check=True, capture_output=True)
            ours = [cli, 'learn', base, '--passes', passes, '--rate', '0.50', '--dry-run',
                    '--table', table]
            theirs = [fann, csv, str(i), str(h), str(o), passes]
            run(ours)
            run(theirs)
            a, b = [], []
            for _ in range(7):
                a.append(run(ours))
                b.append(run(theirs))
            steps = int(passes) * 20
            ratio = statistics.median(y / x for x, y in zip(a, b))
            print('| %s | %s | %.0f | %.0f | %.1f x |' % (
                size, passes, statistics.median(a) / steps * 1e9,
                statistics.median(b) / steps * 1e9, ratio))
            sys.stdout.flush()
        finally:
            shutil.rmtree(folder)


if __name__ == '__main__':
    main()
