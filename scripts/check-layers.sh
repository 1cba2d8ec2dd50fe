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
# Panels and displays are handed their data through feeds: none includes an engine or processor header, though
# both folders sit above them.
while IFS= read -r hit; do
  echo "panel or display reaching past its feeds: ${hit#"$here/"}"; status=1
done < <(grep -rHnE '^\s*#\s*include "(engine|processor)/' "$here/src/panels" "$here/src/displays" || true)
# A method is defined in the folder whose header declares its class. The cases that stay for now, each with its
# reason ("file Class"):
allowed=(
  # createEditor builds the editor, so that the processor never includes an editor header.
  "editor/PluginEditor.cpp GranularSynthAudioProcessor"
  # The engine side of an effect unit: it reads the whole track block or the engine, which effects/ may not include.
  "engine/BodyNote.cpp BodyStage"
)
headers=("$here"/src/*/*.h)
sources=("$here"/src/*/*.cpp "$here"/src/*/*.h)
while IFS= read -r away; do
  echo "method away from its class: $away"; status=1
done < <(awk -v root="$here/src/" -v allowed="$(printf '%s\n' "${allowed[@]}")" -v headerCount="${#headers[@]}" '
  function folderOf(path,   rel) { rel = substr(path, length(root) + 1); return substr(rel, 1, index(rel, "/") - 1) }
  BEGIN { n = split(allowed, list, "\n"); for (i = 1; i <= n; ++i) if (list[i] != "") ok[list[i]] = 1 }
  FNR == 1 { ++fileIndex }
  fileIndex <= headerCount {
    if (match($0, /^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?( *[:{].*)?$/)) {
      split($0, words, /[ :{]+/); home[words[2]] = home[words[2]] " " folderOf(FILENAME) " "
    }
    next
  }
  /^[A-Za-z_]/ && match($0, /([A-Za-z_][A-Za-z0-9_]*::)+~?[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/) {
    chain = substr($0, RSTART, RLENGTH); sub(/[ \t]*\($/, "", chain)
    count = split(chain, parts, "::"); folder = folderOf(FILENAME)
    for (k = 1; k < count; ++k) {
      if (!(parts[k] in home)) continue
      if (index(home[parts[k]], " " folder " ") == 0 && !((substr(FILENAME, length(root) + 1) " " parts[k]) in ok))
        printf "src/%s:%d %s (its class lives in%s)\n", substr(FILENAME, length(root) + 1), FNR, chain, home[parts[k]]
      break
    }
  }' "${headers[@]}" "${sources[@]}")
[ "$status" -eq 0 ] && echo "check-layers: ${#order[@]} folders, no upward include, no panel or display past its feeds, no method away from its class"
exit "$status"
