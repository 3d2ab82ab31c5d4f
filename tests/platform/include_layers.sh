#!/usr/bin/env bash
# The modules of the programs' folders include each other in one direction only: no module (the
# header and source of one name) reaches itself through its includes, so each folder has a layer
# order.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
status=0
for folder in vakto vaktogui; do
  edges=$(
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
      module=$(basename "${file%.*}")
      # "used module" before "user": tsort lists an order only when there is no circle.
      echo "$module $module"
      grep -oE "^#include \"$folder/[a-z_0-9]+\.h\"" "$file" | sed -E 's|.*/([a-z_0-9]+)\.h"$|\1|' |
        while read -r used; do echo "$used $module"; done
    done)
  if ! loop=$(tsort <<<"$edges" 2>&1 >/dev/null); then
    echo "$folder: its modules include each other in a circle:"
    echo "$loop"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no include circles in vakto or vaktogui"
exit "$status"
