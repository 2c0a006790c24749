#!/usr/bin/env bash
# The map engine's stages (engine/platapi/<stage>/) each use only the stages
# before them: types, io, lang, exec, run. Every #include "platapi/<stage>/..."
# of a stage's sources must name that stage or an earlier one; a folder that
# is not a stage is an error too. The files beside the stages (the entry
# points) may include any stage.
#   check-stages.sh [engine/platapi]
set -euo pipefail
root=${1:-"$(dirname "$0")/../engine/platapi"}
stages=(types io lang exec run)

rank() {
  local i
  for i in "${!stages[@]}"; do
    [ "${stages[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
for stage in "${stages[@]}"; do
  [ -d "$root/$stage" ] || continue
  own=$(rank "$stage")
  while IFS= read -r hit; do
    file=${hit%%:*}
    used=$(sed -E 's|.*#[[:space:]]*include[[:space:]]+"platapi/([^/"]+)/.*|\1|' <<<"$hit")
    r=$(rank "$used")
    if [ "$r" -lt 0 ]; then
      echo "$file: includes platapi/$used/, which is not a stage (${stages[*]})" >&2
      status=1
    elif [ "$r" -gt "$own" ]; then
      echo "$file: stage $stage reaches up to $used: ${hit#*:}" >&2
      status=1
    fi
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"platapi/[^/"]+/' \
             "$root/$stage"/*.h "$root/$stage"/*.cpp 2>/dev/null || true)
done
[ "$status" -eq 0 ] && echo "every stage uses only the stages before it (${stages[*]})"
exit "$status"
