# Debian's source packages for the scripts that build libraries from them (web-deps.sh,
# windows-deps.sh); sourced, not run. Each caller sets `tag` (its name in messages) first.
#   debsrc_enable          adds a deb-src entry for each Debian archive apt is configured with
#   debsrc_versions SRC    the versions apt lists for SRC, newest first
#   debsrc_key RECIPE SRC... sets debsrc_hash to the cache key, made of RECIPE and each
#                          source's newest listed version, and debsrc_listed to "src=version ..."
#   debsrc_fetch SRC DIR   unpacks the newest version of SRC that can be fetched into DIR and
#                          prints that version: a version the archive no longer serves (a stale
#                          index, a mirror behind) gives way to the next older one
#   debsrc_own DIR         makes DIR (as root where needed) and gives it to this user
#   debsrc_fetch_all SRC... fetches each source once into $work/src-SRC (the caller's work
#                          folder), marked with the version it got
#   dir_of SRC             the unpacked source's folder in $work
#   done_ NAME             true once the step NAME was built (the caller touches built-NAME)

debsrc_sudo=""
if [ "$(id -u)" -ne 0 ]; then debsrc_sudo="sudo"; fi

debsrc_enable() {
  # The entries go to files of their own (not the security archive, whose sources are the same
  # packages): deb822 stanzas from the .sources files, one-line entries from sources.list and
  # the .list files.
  local src_stanzas=/etc/apt/sources.list.d/quorvia99-web-src.sources
  local src_lines=/etc/apt/sources.list.d/quorvia99-web-src.list
  apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Version:' && return 0
  if [ ! -e "$src_stanzas" ] && [ ! -e "$src_lines" ]; then
    local stanzas lines f
    stanzas=$(mktemp) lines=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      # Only Debian's own archives: the stanzas that name a Debian keyring.
      awk -v RS= -v ORS='\n\n' '/Types:[^\n]*deb/ && /debian-archive-keyring/ && !/debian-security/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$stanzas"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk '$1 == "deb" && /\/debian/ && !/debian-security/ { $1 = "deb-src"; print }' "$f" >>"$lines"
    done
    if [ ! -s "$stanzas" ] && [ ! -s "$lines" ]; then
      echo "$tag: no Debian archive found in apt's sources to add a deb-src entry for" >&2
      rm -f "$stanzas" "$lines"
      return 1
    fi
    if [ -s "$stanzas" ]; then $debsrc_sudo install -m 644 "$stanzas" "$src_stanzas"; fi
    if [ -s "$lines" ]; then $debsrc_sudo install -m 644 "$lines" "$src_lines"; fi
    rm -f "$stanzas" "$lines"
  fi
  $debsrc_sudo apt-get update -qq
}

debsrc_versions() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -u -r -V
}

debsrc_key() {
  local recipe=$1 s v
  shift
  debsrc_listed=""
  for s in "$@"; do
    v=$(debsrc_versions "$s" | head -n 1)
    [ -n "$v" ] || { echo "$tag: no source package $s" >&2; return 1; }
    debsrc_listed+="$s=$v "
  done
  debsrc_hash=$(printf 'recipe %s: %s' "$recipe" "$debsrc_listed" | sha256sum | cut -c1-16)
}

debsrc_fetch() {
  local s=$1 dir=$2 v log
  log=$(mktemp)
  for v in $(debsrc_versions "$s"); do
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q --only-source "$s=$v") >"$log" 2>&1; then
      rm -f "$log"
      echo "$v"
      return 0
    fi
    echo "$tag: $s $v cannot be fetched; trying an older version" >&2
  done
  cat "$log" >&2
  rm -f "$log"
  echo "$tag: no version of the source package $s can be fetched" >&2
  return 1
}

debsrc_own() {
  $debsrc_sudo mkdir -p "$1"
  [ -w "$1" ] || $debsrc_sudo chown "$(id -u):$(id -g)" "$1"
}

debsrc_fetch_all() {
  local s v
  for s in "$@"; do
    [ -e "$work/src-$s/fetched" ] && continue
    v=$(debsrc_fetch "$s" "$work/src-$s")
    echo "$s=$v" >"$work/src-$s/fetched"
  done
}

dir_of() { find "$work/src-$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }
done_() { [ -e "$work/built-$1" ]; }
