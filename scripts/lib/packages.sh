# Installs the Debian packages Varnel needs to build, run and test; skips what is present.
# Sourced by scripts/run and scripts/test.

varnel_build_packages="cmake ninja-build g++ pkg-config gzip libwxgtk3.2-dev liblzma-dev libbz2-dev libdeflate-dev zlib1g-dev"
# clang's libFuzzer and its symbolizer for the fuzz targets (scripts/fuzz), and
# Info-ZIP zip for their seeds.
varnel_fuzz_packages="clang libclang-rt-14-dev llvm-14 zip"
# bench/archiver-vs-7zz.sh: 7zz to compare with and to check, GNU time for
# peak memory, ImageMagick for the photos.
varnel_bench_packages="7zip time python3 imagemagick tar"
varnel_test_packages="libgtest-dev xvfb xauth xdotool 7zip zip python3 xfonts-base imagemagick desktop-file-utils x11-xserver-utils clang-format dpkg-dev file lintian appstream man-db libarchive-tools"

# Says which packages are missing and how to install them, for when this
# script cannot do it itself.
varnel_explain_missing_packages() {
    local reason=$1 missing=$2
    cat >&2 <<EOF
These Debian packages are missing:
  ${missing# }
They cannot be installed from here: $reason.
Install them as root, then run this again:
  apt-get update && apt-get install --no-install-recommends$missing
EOF
}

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
        if ! command -v sudo >/dev/null 2>&1; then
            varnel_explain_missing_packages "not running as root, and there is no sudo" "$missing"
            return 1
        fi
        # Without a terminal nobody can answer sudo's password prompt.
        if ! sudo -n true 2>/dev/null && [ ! -t 0 ]; then
            varnel_explain_missing_packages "sudo asks for a password, and there is no terminal" "$missing"
            return 1
        fi
        as_root="sudo"
    fi
    echo "Installing:$missing"
    $as_root apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
}
