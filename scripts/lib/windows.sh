# The Windows lane: a mingw-w64 cross build of Varnel against wxWidgets for
# MSW, built once from Debian's own source package and cached outside the
# clone, then run under Wine. Sourced by scripts/test-windows.

varnel_windows_packages="g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev xz-utils make"
varnel_wx_msw_options="--host=x86_64-w64-mingw32 --disable-shared --with-msw --without-libpng --without-libjpeg --without-libtiff --without-expat --with-zlib=sys --with-regex=builtin --without-opengl --disable-stc --disable-webview --disable-mediactrl --disable-propgrid --disable-ribbon --disable-richtext --disable-aui --disable-html --disable-xrc --without-liblzma --disable-sound --disable-svg"

varnel_as_root() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Source lines beside Debian's binary ones, so that apt-get source works;
# the security suite too, so that the sources are those of the installed
# libraries.
varnel_debian_sources='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

varnel_enable_debian_sources() {
    local list=/etc/apt/sources.list.d/varnel-debian-sources.sources
    if [ "$(cat "$list" 2>/dev/null)" = "$varnel_debian_sources" ]; then
        return 0
    fi
    echo "Writing Debian source lines in $list"
    printf '%s\n' "$varnel_debian_sources" | varnel_as_root tee "$list" >/dev/null
    varnel_as_root apt-get update
}

varnel_cache_folder() {
    echo "${VARNEL_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/varnel}"
}

# Prints PREFIX once a build into it has completed: a cached one at once,
# else after running BUILD PREFIX in a fresh work folder beside it (kept,
# and named, when the build fails).
varnel_cached_build() {
    local prefix=$1 what=$2
    shift 2
    if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        return 0
    fi
    local work="$prefix.build"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    (cd "$work" && "$@" "$prefix") || { echo "building $what failed; see $work" >&2; return 1; }
    rm -rf "$work"
    touch "$prefix/.complete"
    echo "$prefix"
}

varnel_build_wx_msw() {
    local prefix=$1
    (
        set -e
        apt-get source --download-only wxwidgets3.2 >&2
        dpkg-source --no-check -x ./*.dsc source >&2
        mkdir build && cd build
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
            ../source/configure --prefix="$prefix" $varnel_wx_msw_options >&2
        make -j"$(nproc)" >&2
        make install >&2
    )
}

# Prints the prefix of a wxWidgets for MSW, building it when it is not cached.
varnel_wx_msw_prefix() {
    local version key
    version=$(apt-cache showsrc wxwidgets3.2 2>/dev/null | awk '/^Version:/ { print $2; exit }')
    [ -n "$version" ] || { echo "no source package wxwidgets3.2" >&2; return 1; }
    key=$(printf '%s %s %s' "$version" "$varnel_wx_msw_options" "$(x86_64-w64-mingw32-g++-posix -dumpversion)" | sha256sum | cut -c1-12)
    varnel_cached_build "$(varnel_cache_folder)/wxmsw-$version-$key" "wxWidgets for MSW" varnel_build_wx_msw
}

# The version apt-get source fetches of a source package (without its epoch).
varnel_source_version() {
    apt-get source --print-uris --only-source "$1" 2>/dev/null |
        sed -n "s/.* $1_\(.*\)\.dsc .*/\1/p" | head -n 1
}

# The archiver's libraries for Windows, static, from Debian's source
# packages: xz-utils (liblzma), libdeflate and bzip2; zlib is Debian's own
# build for mingw (libz-mingw-w64-dev).
varnel_windows_library_sources="xz-utils libdeflate bzip2"
varnel_windows_xz_options="--host=x86_64-w64-mingw32 --disable-shared --enable-static --enable-threads=vista --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls"

# One build step's output goes to a log of its own; on failure its end is shown.
varnel_quietly() {
    local log=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 30 "$log" >&2
        return 1
    fi
}

varnel_build_windows_libraries() {
    local versions=$1 prefix=$2 jobs
    jobs=$(nproc)
    local cc=x86_64-w64-mingw32-gcc-posix
    local cmake_cross=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
        -DCMAKE_C_COMPILER=$cc -DCMAKE_BUILD_TYPE=Release)
    local package
    for package in $varnel_windows_library_sources; do
        mkdir "$package"
        (cd "$package" && varnel_quietly ../build.log apt-get source --download-only --only-source "$package" &&
            varnel_quietly ../build.log dpkg-source --no-check -x ./*.dsc source) || return 1
    done
    mkdir -p "$prefix/include" "$prefix/lib" "$prefix/licences"
    for package in $varnel_windows_library_sources; do
        cp "$package/source/debian/copyright" "$prefix/licences/$package.txt"
    done
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licences/zlib.txt"

    # Several of them build at once: each alone uses few cores for long.
    (
        cd xz-utils/source &&
            varnel_quietly ../../xz.log env CC=$cc ./configure --prefix="$prefix" $varnel_windows_xz_options &&
            varnel_quietly ../../xz.log make -j"$jobs" -C src/liblzma &&
            varnel_quietly ../../xz.log make -C src/liblzma install
    ) &
    local xz=$!
    (
        cd libdeflate/source &&
            varnel_quietly ../../libdeflate.log make -j"$jobs" libdeflatestatic.lib CC=$cc \
                AR=x86_64-w64-mingw32-ar &&
            cp libdeflate.h "$prefix/include/" && cp libdeflatestatic.lib "$prefix/lib/libdeflate.a"
    ) &
    local deflate=$!
    (
        cd bzip2/source &&
            varnel_quietly ../../bzip2.log make -j"$jobs" libbz2.a CC=$cc \
                AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib &&
            cp bzlib.h "$prefix/include/" && cp libbz2.a "$prefix/lib/"
    ) &
    local bzip2=$!
    wait $xz && wait $deflate && wait $bzip2 && echo "$versions" >"$prefix/versions"
}

# The cross toolchain as its packages name it: the compiler says only its
# major version, and a rebuilt compiler or new system headers can change
# the code it makes.
varnel_windows_toolchain() {
    dpkg-query -W -f='${Package}=${Version} ' gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
        binutils-mingw-w64-x86-64
}

# Prints the prefix of the archiver's Windows libraries, building them when
# they are not cached. The cache is keyed by the source versions, the
# options, the toolchain and the build steps themselves, so that a change
# to any of them builds the libraries afresh.
varnel_windows_libraries_prefix() {
    local cache versions="" package key prefix
    cache=$(varnel_cache_folder)
    for package in $varnel_windows_library_sources; do
        local version
        version=$(varnel_source_version "$package")
        [ -n "$version" ] || { echo "no source package $package" >&2; return 1; }
        versions="$versions $package=$version"
    done
    versions="$versions zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
    key=$(printf '%s|%s|%s|%s' "$versions" "$varnel_windows_xz_options" "$(varnel_windows_toolchain)" \
        "$(declare -f varnel_build_windows_libraries varnel_quietly)" | sha256sum | cut -c1-12)
    prefix="$cache/winlibs-$key"
    [ -f "$prefix/.complete" ] || echo "Building the archiver's libraries for Windows:$versions" >&2
    varnel_cached_build "$prefix" "the archiver's libraries for Windows" \
        varnel_build_windows_libraries "$versions"
}
