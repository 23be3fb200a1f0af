#!/bin/sh
# The objects compiled for one instruction set (AVX2, AVX-512) may define
# no code the linker could share with other code but their entry point:
# any other external symbol (an inline function, a template of the
# standard library) might be the one copy kept for every caller, and would
# then run AVX-512 instructions on processors without them.
# usage: isa-objects-export-one-entry.sh OBJECT...
status=0
checked=0
for object in "$@"; do
  case $object in
    *Avx2Kernels.cpp.o) entry=_Z11Avx2Kernelsv ;;
    *Avx512Kernels.cpp.o) entry=_Z13Avx512Kernelsv ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  # Code only (T, W, i): data such as the exception personality's
  # reference (a V symbol) is the same whatever the instruction set.
  others=$(nm --defined-only --extern-only "$object" | awk -v entry="$entry" '$2 ~ /^[TWi]$/ && $3 != entry {print $3}')
  if [ -n "$others" ]; then
    echo "$object defines more than $entry:" >&2
    echo "$others" | c++filt >&2
    status=1
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no instruction-set objects among the arguments" >&2
  exit 1
fi
echo "$checked instruction-set objects export only their entry points"
exit $status
