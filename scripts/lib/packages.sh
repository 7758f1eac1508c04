# Installs the Debian packages Varnel needs to build, run and test; skips what is present.
# Sourced by scripts/run and scripts/test.

varnel_build_packages="cmake ninja-build g++ pkg-config libwxgtk3.2-dev libarchive-dev liblzma-dev libbz2-dev libdeflate-dev zlib1g-dev"
varnel_test_packages="libgtest-dev xvfb xauth xdotool 7zip libarchive-tools python3 xfonts-base imagemagick desktop-file-utils x11-xserver-utils clang-format"

varnel_install_packages() {
    local missing=""
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0

    local as_root=""
    if [ "$(id -u)" -ne 0 ]; then
        as_root="sudo"
    fi
    echo "Installing:$missing"
    $as_root apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
}
