# debian11_root.sh, sourced after lib.sh: debian11_root TAR [PACKAGE...] makes
# TAR, a Debian 11 root (glibc 2.31, the oldest release the archive serves)
# of the essential packages and PACKAGES, from the archive this machine's apt
# sources name. Made once: a later call that asks for the same packages
# finds it there.
debian11_root() {
  local tar=$1 include
  shift
  [[ ! -s $tar || $(cat "$tar.packages" 2>/dev/null) != "$*" ]] || return 0
  include=$(IFS=,; echo "$*")
  mmdebstrap --quiet --variant=essential --mode=root --format=tar ${include:+"--include=$include"} \
    bullseye "$tar.part" "$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/debian-archive")" ||
    fail "mmdebstrap could not make the root"
  mv "$tar.part" "$tar"
  printf '%s' "$*" >"$tar.packages"
}
