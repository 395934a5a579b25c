#!/usr/bin/env python3
"""Times a sweep of 16 factors against one run and against xargs -P.

Usage: python3 bench/sweep_runs.py BUILD [I-H-O:PASSES ...]
       python3 bench/sweep_runs.py BUILD --slowdown [I H O [PASSES]]
       python3 bench/sweep_runs.py BUILD --many [--rounds R] [--step S] [COUNT ...] [I-H-O:PASSES ...]
       python3 bench/sweep_runs.py BUILD --group-cost [I-H-O:PASSES ...]

For each network (2-2-1, 3-3-3, 8-8-8, 48-1-1 of 5000 passes and 25-24-1
of 1000, or those given; made by `learning_run files DIR I H O centred`, a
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

With --many (default 48 and 64 factors, S apart from S, S 0.01 unless
given in hundredths, on 2-2-1,
3-3-3 and 8-8-8 with 5000 passes and 25-24-1 with 1000 and 5000): for
each network and count, R rounds (default 8) after a warm-up of: one
`learn`; the sweep as it chooses; each of the three ways forced by
KELVARON_SWEEP_LANES (0 a process per run, 1 groups of lanes one after
the other in this process, 2 groups of lanes each in a process of its
own); the `learn` of every factor by `xargs -P $(nproc)`. Prints medians
of wall time, in brackets against one `learn` (median of the ratios
round by round), xargs against the sweep as it chooses, and the way the
sweep chose (the processes it started, counted once with strace: none,
one per group or one per run). COUNT is a number of factors,
I-H-O:PASSES a network.

With --group-cost: what a group of lanes costs by the runs it holds: the
sweep of 1, 4, 8, 12 and 16 factors with `--jobs 1` in lanes
(KELVARON_SWEEP_LANES=1), against one `learn`; 8 rounds after a warm-up,
medians of the ratios round by round.
"""
import os
import re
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


def make(shape):
    d = tempfile.mkdtemp(prefix='kelvaron-sweep-')
    subprocess.run([maker, 'files', d] + shape + ['centred'], check=True, capture_output=True)
    return d


def run(c, env=None, stdin=None):
    e = dict(os.environ, **env) if env else None
    s = time.perf_counter()
    done = subprocess.run(c, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=e)
    if done.returncode != 0:
        sys.exit('failed: %s' % ' '.join(c))
    return time.perf_counter() - s


def started(c):
    """The processes command c starts itself (strace), None without strace."""
    if shutil.which('strace') is None:
        return None
    with tempfile.NamedTemporaryFile(prefix='kelvaron-strace-') as log:
        subprocess.run(['strace', '-qq', '-e', 'trace=fork,vfork,clone,clone3', '-o', log.name] + c,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return sum(1 for line in open(log.name)
                   if re.match(r'(clone3?|v?fork)\(.*\) = [1-9][0-9]*$', line.strip()))


def networks(args, default):
    nets = []
    for a in args:
        shape, _, passes = a.partition(':')
        nets.append((shape.split('-'), int(passes or 5000)))
    return nets or default


def many(args):
    rounds = 8
    if '--rounds' in args:
        k = args.index('--rounds')
        rounds = int(args[k + 1])
        args = args[:k] + args[k + 2:]
    step = 1
    if '--step' in args:
        k = args.index('--step')
        step = round(float(args[k + 1]) * 100)
        args = args[:k] + args[k + 2:]
    counts = [int(a) for a in args if a.isdigit()] or [48, 64]
    nets = networks([a for a in args if not a.isdigit()],
                    [(['2', '2', '1'], 5000), (['3', '3', '3'], 5000), (['8', '8', '8'], 5000),
                     (['25', '24', '1'], 1000), (['25', '24', '1'], 5000)])
    n = os.cpu_count()
    print('| network | factors | one `learn` | `sweep` (chose) | processes | lanes, one process '
          '| lanes in processes | `xargs -P %d` | xargs / `sweep` |' % n)
    print('|---|---|---|---|---|---|---|---|---|')
    for shape, passes in nets:
        d = make(shape)
        base = [d + '/BENCH']; tab = ['--table', d + '/STANDARD.FKT']; P = ['--passes', str(passes)]
        for count in counts:
            rates = ['%d.%02d' % divmod(step * k, 100) for k in range(1, count + 1)]
            sweep = [cli, 'sweep'] + base + ['--rates', '%s:%s:%s' % (rates[0], rates[-1], rates[0])] + P + tab
            cmds = {
                'learn': ([cli, 'learn'] + base + ['--rate', '0.50', '--dry-run'] + P + tab, None, None),
                'auto': (sweep, None, None),
                'procs': (sweep, {'KELVARON_SWEEP_LANES': '0'}, None),
                'lanes': (sweep, {'KELVARON_SWEEP_LANES': '1'}, None),
                'groups': (sweep, {'KELVARON_SWEEP_LANES': '2'}, None),
                'xargs': (['xargs', '-P', str(n), '-I', '@RATE@', cli, 'learn'] + base +
                          ['--rate', '@RATE@', '--dry-run'] + P + tab, None,
                          ('\n'.join(rates) + '\n').encode()),
            }
            times = {k: [] for k in cmds}
            for r in range(rounds + 1):
                for k, (c, env, stdin) in cmds.items():
                    t = run(c, env, stdin)
                    if r > 0:
                        times[k].append(t)
            m = {k: statistics.median(v) for k, v in times.items()}
            rel = lambda k: statistics.median(a / b for a, b in zip(times[k], times['learn']))
            vx = statistics.median(b / a for a, b in zip(times['auto'], times['xargs']))
            forks = started(sweep)
            groups = (count + 15) // 16
            chose = ('?' if forks is None else 'lanes' if forks == 0 else 'groups' if forks == groups
                     else 'processes' if forks >= count else '%d processes' % forks)
            cell = lambda k: '%.3f (%.1f x)' % (m[k], rel(k))
            print('| %s, %d passes | %d, to %s | %.3f | %s %s | %s | %s | %s | %s | %.1f x |' % (
                '-'.join(shape), passes, count, rates[-1], m['learn'], cell('auto'), chose, cell('procs'),
                cell('lanes'), cell('groups'), cell('xargs'), vx), flush=True)
        shutil.rmtree(d)


def group_cost(args):
    nets = networks(args, [(['2', '2', '1'], 5000), (['3', '3', '3'], 5000), (['8', '8', '8'], 5000),
                           (['25', '24', '1'], 5000)])
    sizes = [1, 4, 8, 12, 16]
    print('| network | ' + ' | '.join('%d in lanes' % k for k in sizes) + ' |')
    print('|---|' + '---|' * len(sizes))
    for shape, passes in nets:
        d = make(shape)
        base = [d + '/BENCH']; tab = ['--table', d + '/STANDARD.FKT']; P = ['--passes', str(passes)]
        learn = [cli, 'learn'] + base + ['--rate', '0.50', '--dry-run'] + P + tab
        lanes = {'KELVARON_SWEEP_LANES': '1'}
        sweeps = {k: [cli, 'sweep'] + base + ['--rates', '0.05:%d.%02d:0.05' % divmod(5 * k, 100)] +
                  P + tab + ['--jobs', '1'] for k in sizes}
        ratios = {k: [] for k in sizes}
        for r in range(9):
            one = run(learn)
            for k in sizes:
                t = run(sweeps[k], lanes)
                if r > 0:
                    ratios[k].append(t / one)
        print('| %s, %d passes | ' % ('-'.join(shape), passes) +
              ' | '.join('%.2f x' % statistics.median(ratios[k]) for k in sizes) + ' |', flush=True)
        shutil.rmtree(d)


if len(sys.argv) > 2 and sys.argv[2] == '--many':
    many(sys.argv[3:])
    sys.exit(0)
if len(sys.argv) > 2 and sys.argv[2] == '--group-cost':
    group_cost(sys.argv[3:])
    sys.exit(0)
if len(sys.argv) > 2 and sys.argv[2] == '--slowdown':
    rest = sys.argv[3:]
    slowdown(rest[:3] if len(rest) >= 3 else ['25', '24', '1'], int(rest[3]) if len(rest) > 3 else 65535)
    sys.exit(0)

print('| network | one `learn` | `sweep --jobs 1` | `sweep` | `sweep`, processes | `xargs -P` '
      '| xargs / `sweep` | xargs / processes |')
print('|---|---|---|---|---|---|---|---|')
default = [('2 2 1', 5000), ('3 3 3', 5000), ('8 8 8', 5000), ('48 1 1', 5000), ('25 24 1', 1000)]
for shape, passes in [(' '.join(s), p) for s, p in networks(sys.argv[2:], [])] or default:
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
