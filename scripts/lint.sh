#!/usr/bin/env bash
# Checks the tree before anything is built (a few seconds):
#   1. every C/C++ file is formatted as .clang-format says;
#   2. Qt headers are included only where Qt belongs: platform/gui/src (the window layer), platform/gui/tests
#      (tests that run Qt's own event loops and feed it input events) and bench/ (benchmarks that measure Qt as
#      the reference); only the CMakeLists of platform/gui and bench find and link Qt;
#   3. code, comments, CMake files and resource scripts name no outside document;
#   4. text names and numbers are unique in resource scripts that no build compiles (zrc refuses duplicate
#      ids and names in the scripts it compiles, with their INCLUDEs);
#   5. no file is read with std::ifstream or fopen outside the platform layer (tests and tools aside).
# scripts/lint.sh --fix formats the whole tree instead of checking it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$clang_format" ]; then
    echo "lint: clang-format not found (scripts/deps.sh installs it)" >&2
    exit 2
fi

# Tracked files when this is a git checkout; otherwise everything outside build trees.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- "$@"
    else
        local args=() p
        for p in "$@"; do args+=(-o -name "${p#\*}"); done
        find . \( -name .git -o -name 'build*' \) -prune -o -type f \( -false "${args[@]}" \) -print | sed 's|^\./||'
    fi
}
# C/C++ sources; fuzz corpora are inputs, not code.
mapfile -t sources < <(list_files '*.cpp' '*.cc' '*.c' '*.h' '*.hpp' | grep -v '/corpus/' | sort)

if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${sources[@]}" | xargs -0 -n 40 -P "$(nproc)" "$clang_format" -i
    echo "lint: formatted ${#sources[@]} files"
    exit 0
fi

failed=0
fail() {
    echo "lint: $*" >&2
    failed=1
}

# 1. Formatting.
if ! printf '%s\0' "${sources[@]}" | xargs -0 -n 40 -P "$(nproc)" "$clang_format" --dry-run --Werror \
    2>/tmp/lint-format.$$; then
    sed -nE 's/^([^ :]+):[0-9]+:[0-9]+: error:.*/  \1/p' /tmp/lint-format.$$ | sort -u >&2
    fail "files above are not formatted (scripts/lint.sh --fix formats them)"
fi
rm -f /tmp/lint-format.$$

# 2. Qt stays in the window layer.
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z0-9]*|Qt[A-Za-z0-9]*/[^>"]*|q[a-z0-9_]*\.h)[>"]'
outside_gui=()
for f in "${sources[@]}"; do
    case "$f" in platform/gui/src/* | platform/gui/tests/* | bench/*) ;; *) outside_gui+=("$f") ;; esac
done
if hits=$(grep -nE "$qt_include" "${outside_gui[@]}"); then
    fail "Qt included outside platform/gui/src:"$'\n'"$hits"
fi
mapfile -t cmake_files < <(list_files 'CMakeLists.txt' '*.cmake' | sort)
outside_gui=()
for f in "${cmake_files[@]}"; do
    case "$f" in platform/gui/* | bench/* | *.cmake) ;; *) outside_gui+=("$f") ;; esac
done
if hits=$(grep -nE 'Qt6::|find_package\(Qt' "${outside_gui[@]}"); then
    fail "Qt linked outside platform/gui:"$'\n'"$hits"
fi

# 3. No references to outside documents (their part numbers, sections, issues).
mapfile -t zrc_files < <(list_files '*.zrc' | grep -v '/corpus/' | sort)
outside='\b[Pp]arts? [0-9]+\.[0-9]+|\bPart [0-9]+\b|\b([Pp]er|[Tt]he|[Ss]ee|[Ii]n|[Ff]rom) (the )?spec\b|\b[Ss]pec (says|requires|asks|wants)|[Ss]pecification|piece-?0[0-9]|§|\b[Ii]ssue ?#?[0-9]+\b'
if hits=$(grep -nE "$outside" "${sources[@]}" "${cmake_files[@]}" "${zrc_files[@]}"); then
    fail "references to outside documents:"$'\n'"$hits"
fi

# 4. Duplicate text numbers or names in resource scripts no build compiles (with their INCLUDEs).
# A script is compiled when a CMake file names it or another script INCLUDEs it.
compiled=()
names=$(cat "${cmake_files[@]}" "${zrc_files[@]}")
for z in "${zrc_files[@]}"; do
    base=${z##*/}
    case "$names" in *"$base"*) compiled+=("$z") ;; esac
done
# Prints "file:line: number N" and "file:line: name N" for each STRINGTABLE entry, INCLUDEd scripts first.
zrc_entries() {
    local script=$1 inc
    for inc in $(sed -nE 's/^[[:space:]]*INCLUDE[[:space:]]+"([^"]+)".*/\1/p' "$script"); do
        if [ -f "$(dirname "$script")/$inc" ]; then zrc_entries "$(dirname "$script")/$inc"; fi
    done
    awk -v f="$script" '
        /^[[:space:]]*STRINGTABLE/ { table = 1; next }
        table && /^[[:space:]]*}/ { table = 0; next }
        table && /^[[:space:]]*[0-9]+/ {
            print f ":" NR ": number " $1
            if ($2 ~ /^[A-Za-z_][A-Za-z0-9_]*$/) print f ":" NR ": name " $2
        }' "$script"
}
for z in "${zrc_files[@]}"; do
    case " ${compiled[*]} " in *" $z "*) continue ;; esac
    dups=$(zrc_entries "$z" | awk '{
        key = $2 " " $3; loc = $1; sub(/:$/, "", loc)
        if (key in seen) print "  " loc ": " key " again (first " seen[key] ")"; else seen[key] = loc
    }')
    if [ -n "$dups" ]; then
        fail "$z (compiled by no build) repeats texts:"$'\n'"$dups"
    fi
done

# 5. Files are read through the platform's file layer (regular files only, sizes checked before
#    reading, never blocking on a pipe); tests, benchmarks, fuzz targets, test support and the build's own
#    generators (tools/) read their fixtures as they like.
raw_read='std::(basic_)?ifstream|(^|std::|[^A-Za-z0-9_:.>])fopen[[:space:]]*\('
readers=()
for f in "${sources[@]}"; do
    case "$f" in platform/* | */tests/* | bench/* | fuzz/* | testsupport/* | */tools/*) ;; *) readers+=("$f") ;; esac
done
if hits=$(grep -nE "$raw_read" "${readers[@]}"); then
    fail "files read past the platform layer (platform::ReadWholeFile or platform::File):"$'\n'"$hits"
fi

if ((failed)); then exit 1; fi
echo "lint: ${#sources[@]} sources formatted; Qt, outside references and resource ids checked"
