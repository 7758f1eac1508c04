# The Windows lane: a mingw-w64 cross build of Varnel against wxWidgets for
# MSW, built once from Debian's own source package and cached outside the
# clone, then run under Wine. Sourced by scripts/test-windows.

varnel_windows_packages="g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev xz-utils make"
varnel_wx_msw_options="--host=x86_64-w64-mingw32 --disable-shared --with-msw --without-libpng --without-libjpeg --without-libtiff --without-expat --with-zlib=sys --with-regex=builtin --without-opengl --disable-stc --disable-webview --disable-mediactrl --disable-propgrid --disable-ribbon --disable-richtext --disable-aui --disable-html --disable-xrc --without-liblzma --disable-sound --disable-svg"

varnel_as_root() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Source lines beside Debian's binary ones, so that apt-get source works.
varnel_enable_debian_sources() {
    if apt-get source --print-uris wxwidgets3.2 >/dev/null 2>&1; then
        return 0
    fi
    local list=/etc/apt/sources.list.d/varnel-debian-sources.sources
    echo "Adding Debian source lines in $list"
    varnel_as_root tee "$list" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    varnel_as_root apt-get update
}

# Prints the prefix of a wxWidgets for MSW, building it when it is not cached.
varnel_wx_msw_prefix() {
    local cache=${VARNEL_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/varnel}
    local version key prefix
    version=$(apt-cache showsrc wxwidgets3.2 2>/dev/null | awk '/^Version:/ { print $2; exit }')
    [ -n "$version" ] || { echo "no source package wxwidgets3.2" >&2; return 1; }
    key=$(printf '%s %s %s' "$version" "$varnel_wx_msw_options" "$(x86_64-w64-mingw32-g++-posix -dumpversion)" | sha256sum | cut -c1-12)
    prefix="$cache/wxmsw-$version-$key"
    if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        return 0
    fi
    local work="$cache/wxmsw-build-$key"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    (
        set -e
        cd "$work"
        apt-get source --download-only wxwidgets3.2 >&2
        dpkg-source --no-check -x ./*.dsc source >&2
        mkdir build && cd build
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
            ../source/configure --prefix="$prefix" $varnel_wx_msw_options >&2
        make -j"$(nproc)" >&2
        make install >&2
    ) || { echo "building wxWidgets for MSW failed; see $work" >&2; return 1; }
    rm -rf "$work"
    touch "$prefix/.complete"
    echo "$prefix"
}
