#!/usr/bin/env bash
# The flash and RAM bytes of the C pairs of kelvaron-cli code for a Cortex-M0
# (arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -Os, arm-none-eabi-size), for
# networks as kelvaron-cli new --seed 1 makes them with the shipped table, with and
# without --learning; prints the table of the README.
# Usage: tools/code-sizes.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(cd "${1:-$root/build}" && pwd)/kelvaron-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Instructions of one NAME_work: the Cortex-M0 object run under qemu-arm
# (its build attributes taken off, linked with a program for ARM Linux),
# every instruction from the call to the return (the pair calls nothing
# outside itself).
count=0
command -v qemu-arm >/dev/null && command -v arm-linux-gnueabihf-gcc >/dev/null && count=1
echo "| Shape | Flash | RAM | Stack | Flash with --learning | RAM with --learning | Stack with --learning | Instructions of one NAME_work |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for shape in 2-2-1 4-3-4 25-15-10 25-24-1 1-48-1 48-1-1; do
  IFS=- read -r i h o <<<"$shape"
  base="n${i}_${h}_${o}"
  "$cli" new "$base" --inputs "$i" --hidden "$h" --outputs "$o" --seed 1 2>/dev/null
  row="| $shape"
  for learning in "" --learning; do
    "$cli" code "$base" --name "$base" --table "$root/example/STANDARD.FKT" $learning --force 2>/dev/null
    arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -Os -std=c99 -fstack-usage -c "$base.c" -o "$base.o"
    # Flash: code, constants and the start values of the weights; RAM: the
    # weights that learning changes (data and bss).
    read -r text data bss _ < <(arm-none-eabi-size "$base.o" | tail -1)
    # Stack: at most the frames of all functions of the file one above the
    # other (those the compiler did not inline), with learning those of
    # NAME_learn's calls, without it those of NAME_work's.
    if [ -n "$learning" ]; then pattern='_learn|_propagate|_transfer|_slope_at|_mul|_wrap|_error'; else pattern='_work\b|_propagate|_transfer|_mul|_wrap'; fi
    stack=$(grep -E "$pattern" "$base.su" | awk '{s += $(NF-1)} END {print s + 0}')
    row+=" | $((text + data)) | $((data + bss)) | $stack"
    if [ -z "$learning" ] && ((count)); then
      printf '#include "%s.h"\nint main(void) { int16_t in[%s] = {0}, out[%s]; int k;\n' \
        "$base" "$i" "$o" >main.c
      printf 'for (k = 0; k < %s; ++k) in[k] = (int16_t)(50 + 10 * k);\n' "$i" >>main.c
      printf '%s_work(in, out); return out[0] & 1; }\n' "$base" >>main.c
      arm-none-eabi-objcopy --remove-section=.ARM.attributes "$base.o" m0.o
      arm-linux-gnueabihf-gcc -static -O2 -std=c99 -Wl,--no-warn-execstack main.c m0.o -o run 2>/dev/null ||
        arm-linux-gnueabihf-gcc -static -O2 -std=c99 main.c m0.o -o run 2>/dev/null
      qemu-arm -d in_asm,exec,nochain -D run.log ./run || true
      read -r own called < <(python3 "$root/tools/count-instructions.py" run "${base}_work" run.log)
      counted=$((own + called))
    fi
  done
  row+=" | ${counted:-not measured}"
  echo "$row |"
done
