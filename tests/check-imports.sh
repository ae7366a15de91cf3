#!/usr/bin/env bash
# metrics.exe started without arguments (the process-creation metric's child) must load nothing but
# kernel32 and the C runtime: every other system library is delay-loaded.
set -eu
objdump=$1 exe=$2
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "start-time imports: $imports"
[ "$imports" = "kernel32.dll msvcrt.dll " ]
