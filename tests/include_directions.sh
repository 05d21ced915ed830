#!/usr/bin/env bash
# Fails when an #include "..." in src/, platform/, host/ or include/ points from a lower layer
# into a higher one, so the layers stay a stack: platform/ knows none of src/, the library knows
# a window only through its narrow headers, host/ sees only public headers.
# Usage: include_directions.sh [source root]   (default: the tree this script lives in)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# Which layer a file is in: the first pattern matching its path wins, so single files come
# before their folder. Public headers belong to the layer that implements them.
MEMBERS='
include/vyrel/export.h            types
include/vyrel/platform.h          types
include/vyrel/gdi.h               types
include/vyrel/keys.h              types
include/vyrel/signal.h            types
platform/raster/*                 raster
platform/sys/*                    sys
platform/window/window_drawing.h  window-api
platform/window/window_pixels.h   window-api
platform/gdi/*                    gdi
platform/window/*                 window
platform/codec/*                  codec
platform/text/*                   text
platform/net/*                    platform-net
include/vyrel/commonobject.h      objects
include/vyrel/model.h             objects
src/objects/*                     objects
include/vyrel/geometry.h          geometry
src/geometry/*                    geometry
include/vyrel/vybitmap.h          imaging
src/imaging/*                     imaging
include/vyrel/drawhtml.h          richtext
src/richtext/*                    richtext
include/vyrel/winsocket.h         net
src/net/*                         net
include/vyrel/displaymanage.h     display
include/vyrel/memdc.h             display
include/vyrel/scale.h             display
src/display/*                     display
include/vyrel/mmtimer.h           animation
include/vyrel/animate.h           animation
src/animation/*                   animation
include/vyrel/widget.h            widgets
include/vyrel/constraint.h        widgets
include/vyrel/gridmenu.h          widgets
include/vyrel/decorwidgets.h      widgets
include/vyrel/cmaskwidget.h       widgets
include/vyrel/focus.h             widgets
include/vyrel/style.h             widgets
include/vyrel/button.h            widgets
src/widgets/*                     widgets
src/decor/*                       widgets
include/vyrel/motion.h            motion
src/motion/*                      motion
include/vyrel/host_sdl.h          host
host/*                            host
include/vyrel/vyrel.h             umbrella
'

# What each layer may include besides itself, lowest layer first; a layer names only layers on
# the lines before its own. "public" stands for every header under include/vyrel/.
# window-api: the headers a window offers to whoever draws on it; window.cpp implements them.
# The library above the platform reaches a window only through them, never window/ itself.
# widgets: decor is not a layer of its own, as the list widget holds decor widgets as members.
PLATFORM='types raster sys window-api gdi codec text platform-net'
LAYERS="
types:
raster:       types
sys:          types
window-api:   types
gdi:          types raster sys window-api
window:       types raster sys window-api gdi
codec:        types raster sys window-api gdi
text:         types raster sys window-api gdi
platform-net: types sys
objects:      $PLATFORM
geometry:     $PLATFORM objects
imaging:      $PLATFORM objects geometry
richtext:     $PLATFORM objects geometry
net:          $PLATFORM objects
display:      $PLATFORM objects geometry imaging richtext
animation:    $PLATFORM objects geometry imaging richtext display
widgets:      $PLATFORM objects geometry imaging richtext display animation
motion:       $PLATFORM objects geometry imaging richtext display animation widgets
host:         public
umbrella:     public
"

# Violations being removed right now, one "file include" a line, each with why it is still here.
# An entry that no longer matches a violation fails the check too: delete it then.
KNOWN='
'

status=0
fail() {
    echo "$1"
    status=1
}

patterns=()
pattern_layer=()
while read -r pattern layer; do
    [ -n "$pattern" ] || continue
    patterns+=("$pattern")
    pattern_layer+=("$layer")
done <<<"$MEMBERS"

# Sets $layer to the layer of a path, empty when it is in none; remembers each answer.
declare -A layer_cache=()
layer_of() {
    local i
    layer=${layer_cache[$1]-}
    [ -n "${layer_cache[$1]+set}" ] && return
    for i in "${!patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is meant to match as a glob
        if [[ $1 == ${patterns[$i]} ]]; then
            layer=${pattern_layer[$i]}
            break
        fi
    done
    layer_cache[$1]=$layer
}

declare -A allowed=() # "layer included" -> 1
declare -A defined=()
while IFS=: read -r layer others; do
    layer=${layer//[[:space:]]/}
    [ -n "$layer" ] || continue
    for other in $others; do
        [ "$other" = public ] || [ -n "${defined[$other]:-}" ] ||
            fail "table: layer $layer lists $other, which is not on a line before it"
        allowed["$layer $other"]=1
    done
    defined[$layer]=1
done <<<"$LAYERS"
for layer in "${pattern_layer[@]}"; do
    [ -n "${defined[$layer]:-}" ] || fail "table: files are put in layer $layer, which has no line"
done

declare -A known=() # "file include" -> still seen
while read -r entry; do
    [[ -z $entry || $entry == \#* ]] && continue
    known[$entry]=0
done <<<"$KNOWN"

folders=()
for folder in src platform host include; do
    [ -d "$folder" ] && folders+=("$folder")
done
files=()
while IFS= read -r -d '' file; do
    files+=("${file#./}")
done < <(find "${folders[@]}" -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print0 |
    sort -z)

for file in "${files[@]}"; do
    layer_of "$file"
    [ -n "$layer" ] || fail "$file: is in no layer (add its folder to the table)"
done

# grep prints "file:#include ..." for every quoted include of every file.
while IFS= read -r line; do
    file=${line%%:*}
    [[ ${line#*:} =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    name=${BASH_REMATCH[1]}
    layer_of "$file"
    from=$layer
    [ -n "$from" ] || continue
    if [[ $name == vyrel/* ]]; then
        target=include/$name
    elif [ -e "${file%/*}/$name" ]; then
        target=${file%/*}/$name
    else
        target=$name
    fi
    layer_of "$target"
    to=$layer
    [ "$from" = "$to" ] && continue
    [ -n "${allowed["$from $to"]:-}" ] && continue
    [[ $target == include/vyrel/* && -n ${allowed["$from public"]:-} ]] && continue
    if [ -n "${known["$file $name"]:-}" ]; then
        known["$file $name"]=1
        continue
    fi
    if [ -z "$to" ]; then
        fail "$file: includes $name (which is in no layer)"
    else
        fail "$file: includes $name (layer $from may not include layer $to)"
    fi
done < <([ ${#files[@]} = 0 ] || grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}")

for entry in "${!known[@]}"; do
    [ "${known[$entry]}" = 1 ] || fail "KNOWN: $entry is no longer a violation; delete its line"
done

[ $status = 0 ] && echo "include directions: all in order"
exit $status
