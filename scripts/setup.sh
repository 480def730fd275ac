# Shared by scripts/run and scripts/test: installs what is missing and builds one tree.
# Usage (sourced): zelvane_install; zelvane_build <build-dir> [cmake options...]

ZELVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ZELVANE_PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-dev pkg-config
    qt6-base-dev qt6-translations-l10n libgl-dev libboost-dev libgtest-dev
    libqt6svg6 # Qt's SVG icon engine, which draws the window icon at run time
    nginx-light tinyproxy
    xvfb libxcb1-dev
    desktop-file-utils appstream dpkg-dev file # scripts/check-package
)

zelvane_install() {
    local missing=()
    for p in "${ZELVANE_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Run this command as root (or install them with: sudo apt-get install ${missing[*]})." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
    # The packaged services are not ours to run; tests start their own on free ports.
    systemctl disable --now nginx tinyproxy >/dev/null 2>&1 || true
}

zelvane_build() {
    local dir=$1
    shift
    cmake -S "$ZELVANE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
