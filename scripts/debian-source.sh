# Sourced by the scripts that build a library from Debian's own source
# packages. The packages come through a source list of our own under
# $cache/apt: the system's apt sources stay as they are, and no root is
# needed. Needs $cache set.

debian_apt_options() {
  local apt=$cache/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  . /etc/os-release
  cat > "$apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $VERSION_CODENAME-security main
LIST
  apt_options=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
               -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User="$(id -un)")
}

# Brings the list of Debian's source packages up to date.
debian_source_update() {
  debian_apt_options
  apt-get "${apt_options[@]}" -q update >&2
}

# The newest version of source package $1 that Debian has, after an update.
debian_source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -1
}

# Downloads source packages $2... (package or package=version) into folder $1.
debian_source_fetch() {
  local into=$1; shift
  debian_apt_options
  mkdir -p "$into"
  (cd "$into" && apt-get "${apt_options[@]}" -q source --download-only "$@" >&2)
}
