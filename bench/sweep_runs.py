#!/usr/bin/env python3
"""Times a sweep of 16 factors against one run and against xargs -P.

Usage: python3 bench/sweep_runs.py BUILD
       python3 bench/sweep_runs.py BUILD --slowdown [I H O [PASSES]]

For each network (made by `learning_run files DIR I H O centred`, a
network that learns) the commands below run in turn, 8 rounds, the first
one a warm-up: one `kelvaron-cli learn --rate 0.50`; `sweep --rates
0.05:0.80:0.05` with `--jobs 1` (runs side by side in lanes), on every
processor as the sweep chooses, and with KELVARON_SWEEP_LANES=0 (runs in
processes); and the 16 `learn` of `xargs -P $(nproc)`, its replacement
string one that no other argument contains. Prints median wall times in
seconds, each against one `learn` (median of the ratios round by round),
and xargs against the sweep as it chooses and in processes.

With --slowdown (default 25 24 1, 65535 passes): how much slower one run
gets when every processor computes. 8 rounds after a warm-up of: one
`learn` alone; $(nproc) of the same `learn` started at once (each one's
own wall time against the one alone: median and slowest); `sweep` of 16
factors as it chooses; the 16 `learn` of `xargs -P $(nproc)`. Medians of
the ratios round by round.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
build = sys.argv[1]
cli = os.path.join(build, 'kelvaron-cli')
maker = os.path.join(build, 'bench', 'learning_run')
rates = ['%.2f' % (0.05 * k) for k in range(1, 17)]


def slowdown(shape, passes):
    d = tempfile.mkdtemp(prefix='kelvaron-slowdown-')
    subprocess.run([maker, 'files', d] + shape + ['centred'], check=True, capture_output=True)
    base = [d + '/BENCH']; tab = ['--table', d + '/STANDARD.FKT']; P = ['--passes', str(passes)]
    learn = [cli, 'learn'] + base + ['--rate', '0.50', '--dry-run'] + P + tab
    sweep = [cli, 'sweep'] + base + ['--rates', '0.05:0.80:0.05'] + P + tab
    xargs = ['xargs', '-P', str(os.cpu_count()), '-I', '@RATE@', cli, 'learn'] + base + [
        '--rate', '@RATE@', '--dry-run'] + P + tab
    n = os.cpu_count()
    rows = {'alone': [], 'median': [], 'slowest': [], 'sweep': [], 'xargs': []}
    def timed(c, stdin=None):
        s = time.perf_counter()
        done = subprocess.run(c, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            sys.exit('failed: %s' % ' '.join(c))
        return time.perf_counter() - s
    for r in range(9):
        alone = timed(learn)
        s = time.perf_counter()
        procs = [subprocess.Popen(learn, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for _ in range(n)]
        ends = []
        for p in procs:
            p.wait()
            ends.append(time.perf_counter() - s)
        sw = timed(sweep)
        xa = timed(xargs, ('\n'.join(rates) + '\n').encode())
        if r == 0:
            continue
        rows['alone'].append(alone)
        rows['median'].append(statistics.median(ends) / alone)
        rows['slowest'].append(max(ends) / alone)
        rows['sweep'].append(sw / alone)
        rows['xargs'].append(xa / alone)
    m = {k: statistics.median(v) for k, v in rows.items()}
    print('| network | one `learn` alone | %d at once: median, slowest | `sweep` of 16 | `xargs -P %d` of 16 |' % (n, n))
    print('|---|---|---|---|---|')
    print('| %s, %d passes | %.3f s | %.2f x, %.2f x | %.2f x | %.2f x |' % (
        '-'.join(shape), passes, m['alone'], m['median'], m['slowest'], m['sweep'], m['xargs']))
    shutil.rmtree(d)


if len(sys.argv) > 2 and sys.argv[2] == '--slowdown':
    rest = sys.argv[3:]
    slowdown(rest[:3] if len(rest) >= 3 else ['25', '24', '1'], int(rest[3]) if len(rest) > 3 else 65535)
    sys.exit(0)

print('| network | one `learn` | `sweep --jobs 1` | `sweep` | `sweep`, processes | `xargs -P` '
      '| xargs / `sweep` | xargs / processes |')
print('|---|---|---|---|---|---|---|---|')
for shape, passes in [('2 2 1', 5000), ('3 3 3', 5000), ('8 8 8', 5000), ('48 1 1', 5000), ('25 24 1', 1000)]:
    d = tempfile.mkdtemp(prefix='kelvaron-sweep-')
    subprocess.run([maker, 'files', d] + shape.split() + ['centred'], check=True, capture_output=True)
    base = [d + '/BENCH']; tab = ['--table', d + '/STANDARD.FKT']; P = ['--passes', str(passes)]
    cmds = {
      'learn': ([cli, 'learn'] + base + ['--rate', '0.50', '--dry-run'] + P + tab, None),
      'jobs1': ([cli, 'sweep'] + base + ['--rates', '0.05:0.80:0.05'] + P + tab + ['--jobs', '1'], None),
      'auto': ([cli, 'sweep'] + base + ['--rates', '0.05:0.80:0.05'] + P + tab, None),
      'procs': ([cli, 'sweep'] + base + ['--rates', '0.05:0.80:0.05'] + P + tab, {'KELVARON_SWEEP_LANES': '0'}),
      'xargs': (['xargs', '-P', str(os.cpu_count()), '-I', '@RATE@', cli, 'learn'] + base + ['--rate', '@RATE@', '--dry-run'] + P + tab, None),
    }
    times = {k: [] for k in cmds}
    for r in range(8):
        for k, (c, env) in cmds.items():
            e = dict(os.environ, **env) if env else None
            s = time.perf_counter()
            done = subprocess.run(c, input=('\n'.join(rates) + '\n').encode() if k == 'xargs' else None,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=e)
            if done.returncode != 0:
                sys.exit('failed: %s' % ' '.join(c))
            if r > 0: times[k].append(time.perf_counter() - s)
    m = {k: statistics.median(v) for k, v in times.items()}
    rel = lambda k: statistics.median(a / b for a, b in zip(times[k], times['learn']))
    vx = lambda k: statistics.median(b / a for a, b in zip(times[k], times['xargs']))
    print('| %s | %.3f | %.3f (%.1f x) | %.3f (%.1f x) | %.3f (%.1f x) | %.3f (%.1f x) | %.1f x | %.1f x |' % (
        shape.replace(' ', '-'), m['learn'], m['jobs1'], rel('jobs1'), m['auto'], rel('auto'), m['procs'], rel('procs'), m['xargs'], rel('xargs'), vx('auto'), vx('procs')))
    shutil.rmtree(d)
