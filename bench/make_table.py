#!/usr/bin/env python3
"""Turns the JSON output of kelvaron_bench into the tables of bench/README.md.

Usage: python3 bench/make_table.py results.json

With repetitions the medians are taken, else the single runs. Two tables:
the steps (one pattern each) and the whole learning runs, each with its
ratio against FANN's step or FANN's run of the same patterns; a third
table gives both on networks that learn (first weights -0.50 .. 0.49).
The column "learns" says whether the weights changed in the measured steps.
"""
import json
import sys

NAMES = {
    'Learn': 'fast',
    'Prepared': 'prepared',
    'LearnPlain': 'plain',
    'Reference': 'loops',
    'LearnPass': 'pass',
    'Run': 'run',
    'LearningRun': 'screen',
    'Fann': 'fann',
    'FannRun': 'fannrun',
    'PreparedCentred': 'prepared-c',
    'RunCentred': 'run-c',
    'FannCentred': 'fann-c',
    'FannRunCentred': 'fannrun-c',
}


def main():
    data = json.load(open(sys.argv[1]))
    results = {}
    aggregated = any(b.get('run_type') == 'aggregate' for b in data['benchmarks'])
    for b in data['benchmarks']:
        if aggregated and b.get('aggregate_name') != 'median':
            continue
        name, rest = b['run_name'].split('/', 1)
        size = '-'.join(part.split(':')[1] for part in rest.split('/'))
        if name not in NAMES:
            continue  # benchmarks of other tables (RunMeasured: the cost of the measures)
        results.setdefault(size, {})[NAMES[name]] = b

    def rate(size, kind):
        b = results[size].get(kind)
        return b['steps/s'] if b else None

    def ns(size, kind):
        v = rate(size, kind)
        return '-' if v is None else '%.0f' % (1e9 / v)

    def learns(size, kind):
        b = results[size].get(kind)
        if b is None or 'learns' not in b:
            return '-'
        return 'yes' if b['learns'] > 0.5 else 'no'

    def fmt(v):
        return '-' if v is None else '%.2fM' % (v / 1e6)

    def ratio(a, b):
        return '-' if a is None or b is None else '%.1f x' % (a / b)

    sizes = sorted(results, key=lambda k: results[k]['fast']['connections'])

    print('Steps (one pattern each):')
    print()
    print('| network | learns | connections (FANN) | ns fast | ns prepared | ns plain code | ns loops | '
          'ns FANN | fast / loops | fast / FANN | prepared / FANN | Mcups prepared | Mcups FANN |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    for size in sizes:
        conn = int(results[size]['fast']['connections'])
        fann = results[size].get('fann')
        fconn = '%d (%d)' % (conn, int(fann['connections'])) if fann else str(conn)
        prepared = results[size].get('prepared')
        print('| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |' % (
            size, learns(size, 'prepared'), fconn, ns(size, 'fast'), ns(size, 'prepared'), ns(size, 'plain'),
            ns(size, 'loops'), ns(size, 'fann'),
            ratio(rate(size, 'fast'), rate(size, 'loops')),
            ratio(rate(size, 'fast'), rate(size, 'fann')),
            ratio(rate(size, 'prepared'), rate(size, 'fann')),
            '-' if prepared is None else '%.0f' % (prepared['cups'] / 1e6),
            '-' if fann is None else '%.0f' % (fann['cups'] / 1e6)))
    print()
    print('Whole learning runs (50 passes over the 20 patterns), per step:')
    print()
    print('| network | learns | ns LearnPass | ns Run | ns LearningRun (window) | ns FANN run | '
          'Run / FANN run | LearningRun / FANN run | steps/s Run | steps/s FANN run |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    for size in sizes:
        print('| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |' % (
            size, learns(size, 'run'), ns(size, 'pass'), ns(size, 'run'), ns(size, 'screen'), ns(size, 'fannrun'),
            ratio(rate(size, 'run'), rate(size, 'fannrun')),
            ratio(rate(size, 'screen'), rate(size, 'fannrun')),
            fmt(rate(size, 'run')), fmt(rate(size, 'fannrun'))))
    print()
    print('Networks that learn (first weights -0.50 .. 0.49, FANN\'s too), per step:')
    print()
    print('| network | learns (steps, Run) | ns prepared | ns FANN | prepared / FANN | ns Run | '
          'ns FANN run | Run / FANN run |')
    print('|---|---|---|---|---|---|---|---|')
    for size in sizes:
        print('| %s | %s, %s | %s | %s | %s | %s | %s | %s |' % (
            size, learns(size, 'prepared-c'), learns(size, 'run-c'), ns(size, 'prepared-c'), ns(size, 'fann-c'),
            ratio(rate(size, 'prepared-c'), rate(size, 'fann-c')),
            ns(size, 'run-c'), ns(size, 'fannrun-c'),
            ratio(rate(size, 'run-c'), rate(size, 'fannrun-c'))))
    print()
    print('Nanoseconds per learning step (one pattern); ratios of steps per second; '
          'Mcups: million connection updates per second (FANN\'s connections include its '
          'bias connections).')


if __name__ == '__main__':
    main()
