#!/usr/bin/env bash
# Builds the Debian packages of a build with CPack and checks them as Debian's own tools see them:
#   - the two packages and what each holds, file by file, and their Debian dependencies (each
#     package installed alone on an empty system, as apt would, against the machine's package
#     lists where it has them);
#   - installed with dpkg into a throw-away root (maintainer scripts outside a chroot, as
#     dpkg --root --force-script-chrootless runs them): the service's user in dialout and audio,
#     its working folder; removed and purged again: the user's files stay;
#   - desktop-file-validate on the desktop entries, appstreamcli on the metadata, man on every
#     manual page (no warning, and one for every program), systemd-analyze verify on both units and
#     systemd-analyze security on the system unit.
# Prints each failure and exits 1 when there was one.
#   tests/packaging/check_packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
# A program this script started is not left running, whatever happens.
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check WHAT COMMAND...: runs the command; any failure status, or anything it prints, is a failure.
check() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
    fail "$what"
    printf '%s\n' "$out" | sed 's/^/    /'
  fi
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
desktop=$work/out/ringvane_${version}-1_${arch}.deb
service=$work/out/ringvaned_${version}-1_${arch}.deb

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack"
  exit 1
}
for deb in "$desktop" "$service"; do
  [ -f "$deb" ] || fail "no package $(basename "$deb"); cpack made: $(ls "$work/out")"
done
[ "$failures" -eq 0 ] || exit 1

echo "== what each package holds"
# The files (not folders) of a package, as "MODE PATH".
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $1, $6}' | sort; }
expect_contents() {
  local deb=$1 expected
  expected=$(sort)
  if [ "$(contents "$deb")" != "$expected" ]; then
    fail "$(basename "$deb") holds other files than these"
    diff <(printf '%s\n' "$expected") <(contents "$deb") | sed 's/^/    /' || true
  fi
}
expect_contents "$desktop" <<'EOF'
-rwxr-xr-x ./usr/bin/ringvane
-rwxr-xr-x ./usr/bin/ringvane-import
-rwxr-xr-x ./usr/bin/ringvane-lend
-rwxr-xr-x ./usr/bin/ringvane-modemsim
-rwxr-xr-x ./usr/bin/ringvane-paged
-rw-r--r-- ./usr/share/applications/ringvane.desktop
-rw-r--r-- ./usr/share/doc/ringvane/README.md
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/ringvane.svg
-rw-r--r-- ./usr/share/man/man1/ringvane-import.1.gz
-rw-r--r-- ./usr/share/man/man1/ringvane-lend.1.gz
-rw-r--r-- ./usr/share/man/man1/ringvane-modemsim.1.gz
-rw-r--r-- ./usr/share/man/man1/ringvane-paged.1.gz
-rw-r--r-- ./usr/share/man/man1/ringvane.1.gz
-rw-r--r-- ./usr/share/metainfo/io.github.ringvane.Ringvane.metainfo.xml
-rw-r--r-- ./usr/share/ringvane/autostart/ringvane.desktop
EOF
expect_contents "$service" <<'EOF'
-rw-r--r-- ./usr/lib/systemd/system/ringvaned.service
-rw-r--r-- ./usr/lib/systemd/user/ringvaned.service
-rw-r--r-- ./usr/lib/sysusers.d/ringvaned.conf
-rw-r--r-- ./usr/lib/tmpfiles.d/ringvaned.conf
-rwxr-xr-x ./usr/sbin/ringvaned
-rw-r--r-- ./usr/share/doc/ringvaned/README.md
-rw-r--r-- ./usr/share/man/man8/ringvaned.8.gz
EOF
# The stripped programs carry no debugging sections.
for deb in "$desktop" "$service"; do dpkg -x "$deb" "$work/files"; done
for program in "$work"/files/usr/bin/* "$work"/files/usr/sbin/*; do
  if readelf -S "$program" | grep -q '\.debug_'; then fail "$(basename "$program") is not stripped"; fi
done

echo "== dependencies"
field() { dpkg-deb -f "$1" "$2"; }
# The package names of a Depends field, one a line.
names() { tr ',' '\n' | sed 's/([^)]*)//; s/|.*//; s/ //g' | grep -v '^$' | sort; }
[ "$(field "$desktop" Package)" = ringvane ] || fail "the desktop package is not called ringvane"
[ "$(field "$service" Package)" = ringvaned ] || fail "the service package is not called ringvaned"
for deb in "$desktop" "$service"; do
  name=$(basename "$deb")
  [ "$(field "$deb" Version)" = "${version}-1" ] || fail "$name: version $(field "$deb" Version)"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$name: architecture $(field "$deb" Architecture)"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$(basename "$deb"): no maintainer"
done
desktop_depends=$(field "$desktop" Depends | names)
service_depends=$(field "$service" Depends | names)
for needed in libqt6widgets6 qt6-qpa-plugins libasound2 libsndfile1 libmosquitto1 libc6; do
  grep -qx "$needed" <<<"$desktop_depends" || fail "ringvane does not depend on $needed"
done
for needed in systemd libasound2 libsndfile1 libmosquitto1 libc6; do
  grep -qx "$needed" <<<"$service_depends" || fail "ringvaned does not depend on $needed"
done
# Speech is loaded when first spoken, so apt installs it as a recommendation.
for deb in "$desktop" "$service"; do
  field "$deb" Recommends | names | grep -qx libespeak-ng1 ||
    fail "$(basename "$deb") does not recommend libespeak-ng1"
done
if grep -iE 'qt|x11|xcb|wayland|dbus' <<<"$service_depends"; then
  fail "ringvaned depends on a window system or a bus"
fi
# What `apt install ./ringvane_*.deb` and `apt install ./ringvaned_*.deb` would do on a system with
# no package installed yet, without doing it: every dependency, and theirs, must come from the
# distribution's archive, and the service must bring no Qt. Needs apt's package lists.
if apt-cache show libc6 >/dev/null 2>&1; then
  touch "$work/empty-status"
  for deb in "$desktop" "$service"; do
    if ! apt-get install --simulate -o Debug::NoLocking=1 -o Dir::State::status="$work/empty-status" \
      "$deb" >"$work/apt.log" 2>&1; then
      fail "apt cannot install $(basename "$deb") on an empty system"
      grep -vE '^(Inst|Conf) ' "$work/apt.log" | sed 's/^/    /'
    fi
    grep -q "^Inst $(field "$deb" Package) " "$work/apt.log" ||
      fail "apt would not install $(basename "$deb")"
  done
  if grep -E '^Inst libqt' "$work/apt.log"; then fail "installing ringvaned brings Qt"; fi
else
  echo "apt has no package lists here: the dependencies are not resolved against the archive"
fi

echo "== installed into a throw-away root, removed and purged"
# dpkg installs files owned by root and the postinst gives the folder to the user ringvane: both
# need root (as CI runs). Another user gets the other checks.
install_into_root() {
  root=$work/root
  mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root/etc"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  # A Debian system's users and groups (dialout, audio) come with its base system.
  cp /etc/passwd /etc/group "$root/etc/"
  dpkg_root() {
    dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" \
      >>"$work/dpkg.log" 2>&1
  }
  dpkg_root -i "$desktop" "$service" ||
    fail "dpkg -i failed: $(grep -v 'depends on\|is not installed' "$work/dpkg.log")"
  [ -x "$root/usr/sbin/ringvaned" ] || fail "ringvaned is not installed"
  [ "$("$root/usr/sbin/ringvaned" --version)" = "Ringvane $version" ] ||
    fail "the installed ringvaned does not run"
  user=$(grep '^ringvane:' "$root/etc/passwd" || true)
  [ -n "$user" ] || fail "no user ringvane"
  [ "$(cut -d: -f6,7 <<<"$user")" = /var/lib/ringvane:/usr/sbin/nologin ] ||
    fail "the user ringvane: $user"
  for group in dialout audio; do
    grep -qE "^$group:.*[:,]ringvane(,|$)" "$root/etc/group" ||
      fail "ringvane is not in the group $group"
  done
  state=$root/var/lib/ringvane
  uid=$(cut -d: -f3 <<<"$user")
  [ "$(stat -c '%a %u' "$state" 2>/dev/null)" = "750 $uid" ] ||
    fail "/var/lib/ringvane is not the user's folder, closed to others: $(stat -c '%a %u' "$state" 2>&1)"
  local settings='Port = "ttyACM0"' calls='12/16 15:40 Doe, John          5550142    DOE JOHN'
  printf '%s\n' "$settings" >"$state/SETUP.INI"
  printf '%s\n' "$calls" >"$state/log.txt"
  dpkg_root -r ringvane ringvaned || fail "dpkg -r failed"
  [ ! -e "$root/usr/sbin/ringvaned" ] && [ ! -e "$root/usr/bin/ringvane" ] ||
    fail "the programs stay after dpkg -r"
  dpkg_root -P ringvane ringvaned || fail "dpkg -P failed"
  [ "$(cat "$state/SETUP.INI" 2>&1)" = "$settings" ] && [ "$(cat "$state/log.txt" 2>&1)" = "$calls" ] ||
    fail "the user's files went with the package"
  [ -z "$(dpkg --root="$root" -l 2>/dev/null | grep '^[a-z][a-z] *ringvane')" ] ||
    fail "dpkg still lists a package"
}
if [ "$(id -u)" -eq 0 ]; then
  install_into_root
else
  echo "not root: the packages are not installed into a throw-away root"
fi

files=$work/files
echo "== desktop entries and AppStream metadata"
for entry in usr/share/applications/ringvane.desktop usr/share/ringvane/autostart/ringvane.desktop; do
  check "desktop-file-validate $entry" desktop-file-validate "$files/$entry"
  grep -qx "Exec=sh -c \"exec '/usr/bin/ringvane' .*" "$files/$entry" ||
    fail "$entry does not start /usr/bin/ringvane"
done
if ! appstreamcli validate-tree --no-net "$files" >"$work/appstream.log" 2>&1; then
  fail "appstreamcli validate-tree"
  sed 's/^/    /' "$work/appstream.log"
fi

echo "== manual pages"
for program in "$files"/usr/bin/* "$files"/usr/sbin/*; do
  name=$(basename "$program")
  section=1
  [[ $program == */sbin/* ]] && section=8
  page=$files/usr/share/man/man$section/$name.$section.gz
  if [ ! -f "$page" ]; then
    fail "no manual page for $name"
    continue
  fi
  check "man --warnings -l $name.$section" \
    sh -c 'MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$1" >/dev/null' sh "$page"
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "^NAME" ||
    fail "$name.$section has no NAME section"
done

echo "== service units"
# systemd-analyze checks the programs a unit runs and the manual pages it names: the unit is
# verified with its programs' paths inside the unpacked package and the package's manual pages.
units=$work/units
mkdir -p "$units/system" "$units/user" "$units/runtime"
chmod 700 "$units/runtime"
for kind in system user; do
  sed "s#/usr/sbin/#$files/usr/sbin/#" "$files/usr/lib/systemd/$kind/ringvaned.service" \
    >"$units/$kind/ringvaned.service"
done
grep -qx "ExecStart=/usr/sbin/ringvaned --folder %S/ringvane" \
  "$files/usr/lib/systemd/system/ringvaned.service" ||
  fail "the system unit does not start /usr/sbin/ringvaned in its state folder"
check "systemd-analyze verify (system unit)" env MANPATH="$files/usr/share/man" \
  systemd-analyze verify "$units/system/ringvaned.service"
check "systemd-analyze verify (user unit)" \
  env MANPATH="$files/usr/share/man" XDG_RUNTIME_DIR="$units/runtime" \
  systemd-analyze --user verify "$units/user/ringvaned.service"
# The user unit's command, run as systemd runs it ("$$" is a "$"): ringvaned in
# $XDG_STATE_HOME/ringvane, else ~/.local/state/ringvane, made on the first start.
command=$(sed -n 's/^ExecStart=//p' "$units/user/ringvaned.service" | sed 's/\$\$/$/g')
for state_home in "" "$work/state home"; do
  home=$work/home
  mkdir -p "$home" "$work/run"
  chmod 700 "$work/run"
  environment=(env -i "HOME=$home" "XDG_RUNTIME_DIR=$work/run" PATH=/usr/bin:/bin)
  [ -n "$state_home" ] && environment+=("XDG_STATE_HOME=$state_home")
  eval 'exec "${environment[@]}"' "$command" >"$work/user-unit.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -S "$work/run/RINGVANE" ] && break; sleep 0.1; done
  kill -TERM "$pid"
  wait "$pid" || fail "the user unit's command ended with status $?: $(cat "$work/user-unit.log")"
  pid=
  folder=${state_home:-$home/.local/state}/ringvane
  [ -f "$folder/SETUP.INI" ] ||
    fail "the user unit's command did not work in $folder: $(cat "$work/user-unit.log")"
  rm -rf "$home" "$work/run" "$work/state home"
done

# The exposure systemd-analyze rates the system unit's sandbox with: 0 safe to 10 unsafe, "OK" up to
# 3.9; the threshold is given in tenths.
if ! systemd-analyze security --offline=yes --threshold=16 "$units/system/ringvaned.service" \
  >"$work/security.log" 2>&1; then
  fail "the system unit's exposure is above 1.6 (16 in tenths)"
  grep -E '^✗|Overall' "$work/security.log" | sed 's/^/    /'
fi
grep 'Overall exposure' "$work/security.log" || true

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the packages are as they should be"
