# Shared by scripts/run, scripts/test, scripts/package, scripts/check-package and
# scripts/screenshot: installs what is missing and builds one tree.
# Usage (sourced): zelvane_install (what building and testing need) or zelvane_install_build (what
# building the program and its package needs), either with extra packages as arguments;
# zelvane_build <build-dir> [cmake options...]; zelvane_build_package <folder>

ZELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The program and its package.
ZELVANE_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libboost-dev libxxhash-dev
    libqt6svg6 # Qt's SVG icon engine, which draws the window icon at run time
    libxcb1-dev # the window's title-bar hints on X
    debhelper dpkg-dev file # the Debian package (debian/control names what it builds with)
)
# The tests, the sanitizer build and scripts/check-package.
ZELVANE_TEST_PACKAGES=(
    clang libclang-rt-dev libgtest-dev
    nginx-light tinyproxy
    xvfb
    dbus-daemon dbus-bin # a private session bus for the tests of the desktop pieces, and its monitor
    openbox # a real window manager for the window test that needs one
    desktop-file-utils appstream lintian devscripts # devscripts: hardening-check
)

# The services that packages in the list bring along. The tests start their own on free ports.
ZELVANE_SERVICES=(nginx tinyproxy)

zelvane_service_exists() {
    [ -e "/lib/systemd/system/$1.service" ] || [ -e "/etc/systemd/system/$1.service" ] ||
        [ -e "/etc/init.d/$1" ]
}

# Installs the packages, with every service start that a package script asks for refused, and
# switches off at boot the services that came with them. A service that was there before is left
# exactly as it was: running, stopped, enabled or not.
zelvane_apt_install() {
    local had=() unit
    for unit in "${ZELVANE_SERVICES[@]}"; do
        zelvane_service_exists "$unit" && had+=("$unit")
    done

    # policy-rc.d exit code 101: "action forbidden", honoured by invoke-rc.d and by
    # deb-systemd-invoke. A policy the machine has already is its owner's and stays.
    local policy=/usr/sbin/policy-rc.d placed=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Zelvane set-up: no service starts while it installs packages.\nexit 101\n' \
            >"$policy"
        chmod 755 "$policy"
        placed=1
    fi
    local status=0
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"; } || status=$?
    [ -z "$placed" ] || rm -f "$policy"

    for unit in "${ZELVANE_SERVICES[@]}"; do
        [[ " ${had[*]} " == *" $unit "* ]] && continue
        zelvane_service_exists "$unit" || continue
        # New with this install: kept from starting at boot, and stopped where the machine's own
        # policy let it start.
        if command -v systemctl >/dev/null; then
            systemctl disable "$unit" >/dev/null 2>&1 || true
        fi
        if [ -e "/etc/init.d/$unit" ] && command -v update-rc.d >/dev/null; then
            update-rc.d "$unit" disable >/dev/null 2>&1 || true
        fi
        if [ -z "$placed" ]; then
            if [ -d /run/systemd/system ]; then
                systemctl stop "$unit" >/dev/null 2>&1 || true
            elif [ -e "/etc/init.d/$unit" ]; then
                invoke-rc.d "$unit" stop >/dev/null 2>&1 || true
            fi
        fi
    done
    return "$status"
}

zelvane_install() {
    zelvane_install_packages "${ZELVANE_BUILD_PACKAGES[@]}" "${ZELVANE_TEST_PACKAGES[@]}" "$@"
}

zelvane_install_build() {
    zelvane_install_packages "${ZELVANE_BUILD_PACKAGES[@]}" "$@"
}

zelvane_install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Run this command as root (or install them with: sudo apt-get install ${missing[*]})." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    zelvane_apt_install "${missing[@]}"
}

zelvane_build() {
    local dir=$1
    shift
    cmake -S "$ZELVANE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# The upstream version: the Debian changelog's version without its revision, which must be the
# version of the CMake project.
zelvane_upstream_version() {
    local version upstream project
    version=$(dpkg-parsechangelog -l "$ZELVANE_ROOT/debian/changelog" -S Version) || return 1
    upstream=${version%-*}
    upstream=${upstream#*:}
    project=$(sed -n 's/^project(Zelvane VERSION \([^ )]*\).*/\1/p' "$ZELVANE_ROOT/CMakeLists.txt")
    if [ "$upstream" != "$project" ]; then
        echo "debian/changelog has version $version, CMakeLists.txt $project" >&2
        return 1
    fi
    echo "$upstream"
}

# Builds the source package of upstream form (3.0 (quilt)) and the binary one from the checkout,
# inside <folder>, with `dpkg-buildpackage -us -uc`; the checkout stays as it was:
# - <folder>/zelvane_<upstream>.orig.tar.xz, the upstream tarball: the checkout's files without
#   debian/, in the folder zelvane-<upstream>/, with owner, order and times fixed (the times of the
#   changelog's last entry), so that the same checkout gives the same tarball;
# - <folder>/zelvane-<upstream>/, the tarball unpacked with debian/ beside it, where the package is
#   built;
# - zelvane_<version>.dsc and .debian.tar.xz, zelvane_<version>_<arch>.deb and the .changes.
# Untracked files that git does not ignore go along, so that a new file counts before its commit.
# What the build prints goes to <folder>/build.log, and to the terminal when it fails.
zelvane_build_package() {
    local folder upstream source orig timestamp
    folder=$(realpath -m "$1")
    # The folder is emptied first: never the checkout, nor a folder that holds it.
    case "$ZELVANE_ROOT/" in
    "$folder"/*)
        echo "The package folder must not hold the checkout: $folder" >&2
        return 1
        ;;
    esac
    upstream=$(zelvane_upstream_version) || return 1
    timestamp=$(dpkg-parsechangelog -l "$ZELVANE_ROOT/debian/changelog" -S Timestamp)
    source=$folder/zelvane-$upstream
    orig=$folder/zelvane_$upstream.orig.tar.xz
    rm -rf "$folder"
    mkdir -p "$source"
    git -C "$ZELVANE_ROOT" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            # A tracked file deleted in the checkout is not part of it any more.
            if [ -e "$ZELVANE_ROOT/$file" ]; then printf '%s\0' "$file"; fi
        done | tar -C "$ZELVANE_ROOT" --null -T - -cf - | tar -C "$source" -xf -
    # Upstream's files are what the checkout holds but the packaging.
    mv "$source/debian" "$folder/debian"
    tar -C "$folder" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$timestamp" -cf - "zelvane-$upstream" | xz -9 -T1 >"$orig"
    mv "$folder/debian" "$source/debian"
    if ! (cd "$source" && dpkg-buildpackage -us -uc) >"$folder/build.log" 2>&1; then
        tail -n 60 "$folder/build.log" >&2
        echo "Building the package failed; the whole log is $folder/build.log" >&2
        return 1
    fi
}
