#!/usr/bin/env bash
# Runs MAP on the cluster as N parts and merges them:
#
#   examples/slurm/submit.sh MAP N [ZELRUN OPTIONS...]
#
# Submits an array job of N tasks (part.sbatch: task K runs `zelrun --part
# K/N`) and a merge job (merge.sbatch: `zelrun --merge N`) that runs only
# when every task succeeded (afterok); when one fails for good the merge is
# cancelled (--kill-on-invalid-dep). Prints the two job ids, the array's
# first. Run it from the folder the map's paths are relative to, on the
# shared file system: every task and the merge work there. ZELRUN names the
# zelrun to run (default: zelrun on the PATH of the nodes); SBATCH_OPTIONS
# adds sbatch options to both jobs (a partition, an account, a time limit).
set -euo pipefail
map=${1:?usage: submit.sh MAP N [ZELRUN OPTIONS...]}
parts=${2:?usage: submit.sh MAP N [ZELRUN OPTIONS...]}
shift 2
case "$parts" in '' | *[!0-9]* | 0) echo "submit.sh: N is a number of parts, 1 or more" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
logs=${ZEL_SLURM_LOGS:-slurm-logs}
mkdir -p "$logs"
# shellcheck disable=SC2086
array=$(sbatch --parsable ${SBATCH_OPTIONS:-} --chdir="$PWD" --array="0-$((parts - 1))" \
  --output="$logs/%x-%A_%a.out" --export=ALL "$here/part.sbatch" "$map" "$@")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${SBATCH_OPTIONS:-} --chdir="$PWD" --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --output="$logs/%x-%j.out" --export=ALL "$here/merge.sbatch" "$map" "$parts" "$@")
merge=${merge%%;*}
echo "$array $merge"
