#!/usr/bin/env bash
# grammar_test.sh SOURCE WORK: copies the editor package SOURCE to WORK,
# installs its test runner there from npm (once; package-lock.json pins it)
# and runs the grammar tests. Exits 77 (a skip) only when npm is missing or
# the npm registry cannot be reached, saying so.
set -uo pipefail
source=$1
work=$2
if ! command -v npm >/dev/null 2>&1; then
  echo "skipped: npm is not installed (Debian package npm)"
  exit 77
fi
mkdir -p "$work"
cp -r "$source"/package.json "$source"/package-lock.json "$source"/syntaxes "$source"/tests "$work"/
cd "$work" || exit 1
if [ ! -x node_modules/.bin/vscode-tmgrammar-test ]; then
  if ! npm ci --no-audit --no-fund --silent >npm.log 2>&1; then
    if grep -qiE 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT|network' npm.log; then
      echo "skipped: the npm registry cannot be reached"
      cat npm.log
      exit 77
    fi
    cat npm.log
    exit 1
  fi
fi
node_modules/.bin/vscode-tmgrammar-test -g syntaxes/zelmap.tmLanguage.json 'tests/*.map'
