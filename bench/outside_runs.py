#!/usr/bin/env python3
"""Times whole learning runs from outside: kelvaron-cli learn against FANN.

Usage: python3 bench/outside_runs.py BUILD [--fresh] [--pairs K] [I-H-O:PASSES ...]

For each network I-H-O (inputs, hidden, outputs) a network is made in a
temporary folder with `learning_run files` (first weights -0.50 .. 0.49, a
network that learns; with --fresh the program's own first weights 0.00 ..
0.99, on which wide networks learn nothing), 20 patterns are drawn (inputs
0.00 .. 1.00, targets 0.15 .. 0.85, a fixed seed) and imported, and then, K
times in turn (9 unless told) after one warm-up each,
`kelvaron-cli learn BASE --passes PASSES --rate 0.50 --dry-run` and
`BUILD/bench/fann_learn` (FANN's run of the same patterns and passes, its
first weights drawn from the same range) are timed as whole processes,
their error lines going to a pipe that is read and thrown away. Prints the
median wall times, the median of the ratios pair by pair, and whether the
network learns: whether the run leaves other weights than it found ("yes"),
and whether PASSES + 1 passes leave other weights than PASSES passes ("yes,
to the end": the weights still change in its last pass).
Without networks it takes the shapes below.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT = ['48-1-1:20000', '1-48-1:20000', '2-2-1:60000', '3-3-3:40000', '8-8-8:10000',
           '3-4-2:20000', '12-6-4:5000', '30-18-2:2000', '10-30-10:2000', '16-16-16:2000',
           '25-24-1:5000', '40-8-2:2000']


def run(cmd):
    start = time.perf_counter()
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        while p.stdout.read(1 << 16):
            pass
        code = p.wait()
    if code != 0:
        sys.exit('failed: %s' % ' '.join(cmd))
    return time.perf_counter() - start


def learns(cli, base, passes, table, folder):
    """Whether the run changes the weights ('yes'), also in its last pass
    ('yes, to the end': PASSES + 1 passes leave other weights than PASSES)."""
    weights = []
    for n in (0, passes, passes + 1):
        copy = os.path.join(folder, 'copy%d' % n)
        for ext in ('.CFG', '.WRK'):
            shutil.copy(base + ext, copy + ext)
        subprocess.run([cli, 'learn', copy, '--passes', str(n), '--rate', '0.50', '--table',
                        table], check=True, capture_output=True)
        with open(copy + '.CFG', 'rb') as f:
            weights.append(f.read())
    if weights[0] == weights[1]:
        return 'no'
    return 'yes, to the end' if weights[1] != weights[2] else 'yes'


def main():
    args = sys.argv[1:]
    build = args.pop(0)
    fresh = '--fresh' in args
    if fresh:
        args.remove('--fresh')
    pairs = 9
    if '--pairs' in args:
        at = args.index('--pairs')
        pairs = int(args[at + 1])
        del args[at:at + 2]
    cli = os.path.join(build, 'kelvaron-cli')
    fann = os.path.join(build, 'bench', 'fann_learn')
    maker = os.path.join(build, 'bench', 'learning_run')
    print('| network | passes | learns | ns per step kelvaron-cli | ns per step FANN '
          '| FANN / kelvaron-cli |')
    print('|---|---|---|---|---|---|')
    for network in args or DEFAULT:
        size, passes = network.split(":")
        i, h, o = (int(x) for x in size.split('-'))
        folder = tempfile.mkdtemp(prefix='kelvaron-outside-')
        try:
            made = [maker, 'files', folder, str(i), str(h), str(o)]
            subprocess.run(made + ([] if fresh else ['centred']), check=True, capture_output=True)
            base = os.path.join(folder, 'BENCH')
            table = os.path.join(folder, 'STANDARD.FKT')
            csv = os.path.join(folder, 'patterns.csv')
            subprocess.run([cli, 'export', base, '--csv', csv], check=True, capture_output=True)
            with open(csv) as f:
                header = f.readline()
            os.remove(base + '.WRK')
            rng = random.Random(i * 10000 + h * 100 + o)
            with open(csv, 'w') as f:
                f.write(header)
                for _ in range(20):
                    values = ['%.2f' % (rng.randint(0, 100) / 100) for _ in range(i)]
                    values += ['%.2f' % (rng.randint(15, 85) / 100) for _ in range(o)]
                    f.write(','.join(values + ['']) + '\n')
            subprocess.run([cli, 'import', base, '--csv', csv], check=True, capture_output=True)
            ours = [cli, 'learn', base, '--passes', passes, '--rate', '0.50', '--dry-run',
                    '--table', table]
            theirs = [fann, csv, str(i), str(h), str(o), passes] + ([] if fresh else ['centred'])
            run(ours)
            run(theirs)
            a, b = [], []
            for _ in range(pairs):
                a.append(run(ours))
                b.append(run(theirs))
            steps = int(passes) * 20
            ratio = statistics.median(y / x for x, y in zip(a, b))
            print('| %s | %s | %s | %.0f | %.0f | %.1f x |' % (
                size, passes, learns(cli, base, int(passes), table, folder),
                statistics.median(a) / steps * 1e9, statistics.median(b) / steps * 1e9, ratio))
            sys.stdout.flush()
        finally:
            shutil.rmtree(folder)


if __name__ == '__main__':
    main()
