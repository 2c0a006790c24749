#!/usr/bin/env bash
# One part of a partitioned run: array task K of N runs the map as part K/N.
# Submit it with submit.sh (or by hand: sbatch --array=0-N-1 part.sbatch MAP).
#SBATCH --job-name=zel-part
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail
map=${1:?usage: part.sbatch MAP [ZELRUN OPTIONS...]}
shift
: "${SLURM_ARRAY_TASK_ID:?run this as an array job: sbatch --array=0-N-1 part.sbatch MAP}"
: "${SLURM_ARRAY_TASK_COUNT:?}"
# zelrun's exit status is the task's: a part that fails fails the array, and
# the merge that depends on it (afterok) never runs.
exec "${ZELRUN:-zelrun}" --quiet --part "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" "$@" "$map"
