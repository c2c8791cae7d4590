#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or when the engine, the
# platform layer, the controllers or the found-file matchers (ui/tools/match) include a Qt
# header. Each offending line is printed.
#   platform < storage < state < filesystems < discovery < scan < controllers < ui < app
set -uo pipefail
cd "$(dirname "$0")/.."

rank() {  # path -> rank of its layer, or nothing for folders outside the layers
  case "$1" in
    platform/*) echo 0 ;;
    storage/*) echo 1 ;;
    state/*) echo 2 ;;
    filesystems/*) echo 3 ;;
    discovery/*) echo 4 ;;
    scan/*) echo 5 ;;
    app/controllers/*) echo 6 ;;
    ui/*) echo 7 ;;
    app/*) echo 8 ;;
  esac
}

bad=0
while IFS= read -r file; do
  own=$(rank "$file")
  [ -n "$own" ] || continue
  while IFS= read -r hit; do
    line=${hit%%:*}
    text=${hit#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=$(rank "${BASH_REMATCH[1]}")
      if [ -n "$target" ] && [ "$target" -gt "$own" ]; then
        echo "$file:$line: includes a higher layer: $text"
        bad=1
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<Q ]] && { [ "$own" -le 6 ] || [[ $file == ui/tools/match/* ]]; }; then
      echo "$file:$line: Qt header below the user interface: $text"
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c')

if [ "$bad" -ne 0 ]; then
  echo "check-layers: includes against the layer order"
  exit 1
fi
echo "check-layers: ok"
