#!/usr/bin/env bash
# Fails when a file in src/ includes a folder listed above its own in
# src/README.md: every folder includes only the folders below it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t order < <(sed -nE 's/^[0-9]+\. `([a-z]+)\/`.*/\1/p' "$here/src/README.md")
[ "${#order[@]}" -gt 0 ] || { echo "check-layers: no folder list in src/README.md"; exit 1; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for dir in "$here"/src/*/; do
  folder="$(basename "$dir")"
  if [ -z "${rank[$folder]+x}" ]; then
    echo "check-layers: src/$folder/ is not listed in src/README.md"; status=1; continue
  fi
  while IFS= read -r hit; do
    target="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")"
    if [ -n "${rank[$target]+x}" ] && [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "upward include: ${hit#"$here/"}"; status=1
    fi
  done < <(grep -rHnE '^\s*#\s*include "[a-z]+/' "$dir" || true)
done
[ "$status" -eq 0 ] && echo "check-layers: ${#order[@]} folders, no upward include"
exit "$status"
