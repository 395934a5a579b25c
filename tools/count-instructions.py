#!/usr/bin/env python3
"""Instructions executed by one call of a function, from a log of qemu-arm
-d in_asm,exec,nochain -D LOG of a static program: counted from the call's
first block to the first block back in main, split into those inside the
function and those in the functions it calls.

Usage: count-instructions.py PROGRAM FUNCTION LOG    prints: OWN CALLED
"""
import re
import subprocess
import sys
prog, sym, log = sys.argv[1:4]
syms = {}
for line in subprocess.run(['arm-linux-gnueabihf-nm', '-S', prog], capture_output=True, text=True).stdout.splitlines():
    p = line.split()
    if len(p) == 4: syms[p[3]] = (int(p[0], 16), int(p[1], 16))
start, size = syms[sym]
mstart, msize = syms['main']
tb = {}
cur = None
insn = {}
execs = []
for line in open(log, errors='replace'):
    if line.startswith('IN:'):
        cur = None; continue
    m = re.match(r'0x([0-9a-f]+):', line)
    if m:
        a = int(m.group(1), 16)
        if cur is None:
            cur = a; tb[cur] = 0
        tb[cur] += 1
        continue
    if line.strip() == '': cur = None
    m = re.match(r'Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/', line)
    if m: execs.append(int(m.group(1), 16))
inside = False; own = other = 0
for pc in execs:
    if pc == start: inside = True
    elif inside and mstart <= pc < mstart + msize: break
    if inside:
        if start <= pc < start + size: own += tb.get(pc, 0)
        else: other += tb.get(pc, 0)
print(own, other)
