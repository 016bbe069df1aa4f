#!/usr/bin/env bash
# Every relative link of README.md and doc/*.md leads to a file of the tree, and a link's
# #anchor to a heading of the Markdown file it names, so that moving text between the pages
# cannot leave a reader at a dead end. Web and mail addresses are not followed. Prints each
# broken link as "FILE: TARGET (reason)" and ends with status 1 when there is one.
# Usage: check_links.sh [TOP]   (TOP: the tree to check, by default this repository)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$top"

# Link targets of a Markdown file, one a line: code blocks and code spans left out.
links() {
  awk '
    /^[ \t]*(```|~~~)/ { fence = !fence; next }
    fence { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) \t]+/)) {
        print substr(line, RSTART + 2, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# The anchors of a Markdown file's headings as the web view makes them: lower case, everything
# but letters, digits, blanks, "-" and "_" left out, blanks turned into "-"; a repeated one
# gets "-1", "-2", ...
anchors() {
  awk '
    /^[ \t]*(```|~~~)/ { fence = !fence; next }
    fence { next }
    /^#+[ \t]/ {
      h = $0
      sub(/^#+[ \t]+/, "", h); sub(/[ \t]+#*[ \t]*$/, "", h)
      h = tolower(h)
      gsub(/[^a-z0-9 _-]/, "", h)
      gsub(/ /, "-", h)
      a = (h in seen) ? h "-" seen[h] : h
      seen[h]++
      print a
    }' "$1"
}

normalize() {
  # a/b/../c -> a/c, ./a -> a
  local path=$1 out=() part
  IFS=/ read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
      *) out+=("$part") ;;
    esac
  done
  (IFS=/; echo "${out[*]}")
}

broken=0
report() {
  echo "$1: $2 ($3)"
  broken=1
}

shopt -s nullglob
for page in README.md doc/*.md; do
  [ -f "$page" ] || continue
  dir=$(dirname "$page")
  while IFS= read -r target; do
    case $target in
      [a-zA-Z]*:*) continue ;;  # https:, mailto:, ...
    esac
    file=${target%%#*}
    anchor=
    [ "$file" = "$target" ] || anchor=${target#*#}
    if [ -z "$file" ]; then
      resolved=$page
    else
      resolved=$(normalize "$dir/$file")
    fi
    if [ ! -e "$resolved" ]; then
      report "$page" "$target" "no such file"
      continue
    fi
    if [ -n "$anchor" ] && [[ $resolved == *.md ]] && ! anchors "$resolved" | grep -qxF -- "$anchor"; then
      report "$page" "$target" "no such heading"
    fi
  done < <(links "$page")
done
exit $broken
