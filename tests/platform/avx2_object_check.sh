#!/usr/bin/env bash
# The AVX2 quad shader's object, built for AVX2, holds nothing the rest of the program could run on a processor
# without it: its one external symbol is the shader the dispatch calls only where the processor has AVX2; no
# weak definition (a header's inline function, which the linker may take from here for every caller) and no
# static initialisation (which runs at start on every processor).
#   tests/platform/avx2_object_check.sh OBJECT...   (the objects of the library; the one named fragment_avx2 is checked)
# Exits 77 (skipped) when the build has no AVX2 shader.
set -euo pipefail

object=""
for candidate in "$@"; do
    case "$candidate" in */fragment_avx2.cpp.o | */fragment_avx2.cpp.obj) object=$candidate ;; esac
done
if [[ -z "$object" ]]; then
    echo "no fragment_avx2 object among the library's objects" >&2
    exit 1
fi
symbols=$(nm -C --defined-only "$object")
if [[ -z "$symbols" ]]; then
    echo "SKIPPED: no AVX2 shader in this build"
    exit 77
fi
status=0
# Code other files could link to: global (T), weak (W) or indirect (i) functions other than the shader's entry
# point. Data (typeinfo, tables) holds the same bytes whichever file it comes from.
shared=$(grep -E ' [TWi] ' <<<"$symbols" | grep -v ' T qv::d3d8::pipeline::detail::shade_quads_avx2(' || true)
if [[ -n "$shared" ]]; then
    echo "$object defines functions other files may link to instead of their own copies:" >&2
    echo "$shared" >&2
    status=1
fi
if grep -q '_GLOBAL__sub_I' <<<"$symbols"; then
    echo "$object has static initialisation, which runs on every processor" >&2
    status=1
fi
if [[ $status -eq 0 ]]; then
    echo "$object: the shader alone"
fi
exit $status
