#!/usr/bin/env bash
# The merge of a partitioned run: puts the outputs of the N parts together
# into the targets one run over the whole input writes ({part} as "all").
#SBATCH --job-name=zel-merge
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
set -euo pipefail
map=${1:?usage: merge.sbatch MAP N [ZELRUN OPTIONS...]}
parts=${2:?usage: merge.sbatch MAP N [ZELRUN OPTIONS...]}
shift 2
exec "${ZELRUN:-zelrun}" --quiet --merge "$parts" "$@" "$map"
