#!/usr/bin/env python3
"""Turns the JSON output of kelvaron_bench into the table of bench/README.md.

Usage: python3 bench/make_table.py results.json

With repetitions the medians are taken, else the single runs.
"""
import json
import sys

NAMES = {
    'Learn': 'fast',
    'LearnPlain': 'plain',
    'Reference': 'loops',
    'LearnPass': 'pass',
    'LearningRun': 'run',
    'Fann': 'fann',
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
        results.setdefault(size, {})[NAMES[name]] = b

    def rate(size, kind, counter):
        b = results[size].get(kind)
        return b[counter] if b else None

    def fmt(v, unit=1e6):
        return '-' if v is None else '%.2f' % (v / unit)

    def ratio(a, b):
        return '-' if a is None or b is None else '%.1f x' % (a / b)

    print('| network | connections (FANN) | steps/s fast | steps/s plain code | steps/s loops | '
          'steps/s FANN | fast / loops | fast / FANN | Mcups fast | Mcups loops | Mcups FANN | '
          'steps/s LearnPass | steps/s LearningRun |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    for size in sorted(results, key=lambda k: results[k]['fast']['connections']):
        conn = int(results[size]['fast']['connections'])
        fann = results[size].get('fann')
        fconn = '%d (%d)' % (conn, int(fann['connections'])) if fann else str(conn)
        fast = rate(size, 'fast', 'steps/s')
        loops = rate(size, 'loops', 'steps/s')
        peer = rate(size, 'fann', 'steps/s')
        print('| %s | %s | %sM | %sM | %sM | %sM | %s | %s | %s | %s | %s | %sM | %sM |' % (
            size, fconn, fmt(fast), fmt(rate(size, 'plain', 'steps/s')), fmt(loops), fmt(peer),
            ratio(fast, loops), ratio(fast, peer),
            fmt(rate(size, 'fast', 'cups'), 1e6), fmt(rate(size, 'loops', 'cups'), 1e6),
            fmt(rate(size, 'fann', 'cups'), 1e6),
            fmt(rate(size, 'pass', 'steps/s')), fmt(rate(size, 'run', 'steps/s'))))
    print()
    print('Steps per second in millions (M), connection updates per second in millions '
          '(Mcups); FANN\'s connections include its bias connections; ratios of steps per second.')


if __name__ == '__main__':
    main()
